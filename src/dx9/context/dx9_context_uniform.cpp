// The Direct3D 9 context's shader constants: the uniform entries of a pass, the values of a
// proto gathered into constant registers, and their upload with each draw.
#include "dx9/context/dx9_context.h"

#include "dx9/dx9_error.h"
#include "dx9/shader/dx9_shader.h"
#include "kernel/assert.h"
#include "kernel/msg.h"
#include "render/draw/r_effect.h"
#include "render/draw/r_proto.h"

#include <cstring>

namespace kelvo::dx9 {
namespace {

// The name of parameter index of a shader item ("" when it has none).
const char* shader_param_name(const c_item_t* item, uint32_t index) {
    const resource_unit_u* unit = item ? item->unit.get() : nullptr;
    if (!unit || !unit->is_kind_of(&dx9_shader_u::descriptor) || !item->holds_data())
        return "";
    const auto* bytes = static_cast<const uint8_t*>(item->data);
    dx9_shader_header_t header;
    memcpy(&header, bytes, sizeof header);
    if (index >= header.count)
        return "";
    // Computed in 64 bits so that a large index times the entry size cannot wrap. The name offset
    // read from the entry counts from the entry itself, not from the start of the shader data.
    const uint64_t entry = header.table_offset + uint64_t(index) * sizeof(dx9_shader_param_t);
    dx9_shader_param_t param;
    memcpy(&param, bytes + entry, sizeof param);
    return param.name_offset ? reinterpret_cast<const char*>(bytes + entry + param.name_offset)
                             : "";
}

// Appends an entry per binding with the register of its parameter in program. A parameter
// whose registers would run past the last one is left out with its error.
void add_entries(c_item_t* program, const array_t<effect_param_t>& bindings,
                 array_dyn_t<uniform_entry_t>& out) {
    for (const effect_param_t& binding : bindings) {
        if (binding.location < 0)
            continue;
        const int32_t code = dx9_shader_param_code(program, uint32_t(binding.location));
        // A negative code means there is no register to fill, so the binding gets no entry and no
        // message.
        if (code < 0)
            continue;
        const uint32_t count = uniform_register_count(binding.type);
        // The sum is the register after the last one used: a type 15 value takes 4, so at code 252
        // it ends at 256 and fits, while at 253 it reaches 257 and is left out.
        // uniform_store_t::set does no range check of its own and relies on this one.
        if (uint32_t(code) + count > uniform_store_t::REGISTERS) {
            msg_error("[dx9] Parameter %s of (%s) needs constant registers beyond 255.",
                      shader_param_name(program, uint32_t(binding.location)),
                      program ? program->name() : "");
            continue;
        }
        // Inserting at index count() appends. The entry keeps a pointer into the pass's parameter
        // array, so that array must neither move nor go away while the setup is in use.
        out.prepend_copy(out.count(), uniform_entry_t{uint32_t(code), &binding});
    }
}

} // namespace

// Requires r below REGISTERS. highest is the last register written, -1 for an empty store, and
// everything from 0 up to it holds defined words.
void uniform_store_t::set(uint32_t r, const uint32_t (&words)[4]) {
    if (int32_t(r) > highest) {
        // The upload sends one block starting at register 0, so registers jumped over are zeroed:
        // setting 3 in an empty store clears 0, 1 and 2. This also wipes vertex values left behind
        // when apply_uniforms reuses the store for the fragment stage.
        for (int32_t skipped = highest + 1; skipped < int32_t(r); ++skipped)
            memset(registers[skipped], 0, sizeof registers[skipped]);
        highest = int32_t(r);
    }
    memcpy(registers[r], words, sizeof words);
}

// Types 13 to 21 repeat the counts 2, 3, 4. Zero marks an unsupported type, which
// build_uniform_packet treats as fatal.
uint32_t uniform_register_count(uint32_t type) {
    if (type >= 1 && type <= 12)
        return 1;
    switch (type) {
    case 13:
    case 16:
    case 19:
        return 2;
    case 14:
    case 17:
    case 20:
        return 3;
    case 15:
    case 18:
    case 21:
        return 4;
    default:
        return 0;
    }
}

// False means only that there are no entries. With entries it returns true even if every value was
// missing, which is why apply_uniforms also tests highest before uploading.
bool build_uniform_packet(uniform_store_t& store, const array_t<uniform_entry_t>& entries,
                          render_item_t* item, uniform_setup_t* setup) {
    if (entries.count() == 0)
        return false;
    const r_proto_t* proto = item->proto;
    for (const uniform_entry_t& entry : entries) {
        const effect_param_t& binding = *entry.binding;
        const uint32_t registers = uniform_register_count(binding.type);
        if (registers == 0)
            K_FATAL("Uniform type not supported!");
        const auto* value =
            static_cast<const uint32_t*>(effect_param_value(binding, proto->packets));
        if (!value) {
            // The flag belongs to the setup, which both stages share, so one item reports a
            // missing packet once and not with each draw. Without a setup nothing is reported.
            if (setup && !setup->packet_error_reported) {
                setup->packet_error_reported = true;
                const auto* pass = live_as<effect_pass_u>(item->pass.get());
                const effect_u* effect = pass ? pass->effect.get() : nullptr;
                msg_error("[dx9] Effect %s needs a %s packet in slot %d; the parameter is not set.",
                          effect ? effect->get_description_name() : "",
                          binding.packet_class ? binding.packet_class->type_name : "parameter",
                          int(binding.slot));
            }
            // The parameter's registers are not written: they go up as zeros if a higher register
            // is set after them in the store, and above highest they are not sent, so the device
            // keeps what it had.
            continue;
        }
        // Columns per register: vectors of types 1-12 take (type - 1) % 4 + 1 words, matrices
        // as many words per register as they have registers.
        const uint32_t width = binding.type <= 12 ? (binding.type - 1) % 4 + 1 : registers;
        for (uint32_t r = 0; r < registers; ++r) {
            // Words beyond width stay zero. Type 3 gives (3 - 1) % 4 + 1 = 3 words in one
            // register; type 14 gives 3 registers of 3 words, read from value at words 0, 3 and 6.
            // The copy is bit for bit, with no conversion to float.
            uint32_t words[4] = {};
            memcpy(words, value + r * width, width * sizeof(uint32_t));
            store.set(entry.first_register + r, words);
        }
    }
    return true;
}

// Appends to both lists without clearing them, so the setup should come in empty. An item whose
// pass is no longer live leaves it untouched.
void context_t::build_uniform_setup(render_item_record_t* item, uniform_setup_t& setup) {
    const effect_pass_u* pass = live_as<effect_pass_u>(item->pass.get());
    if (!pass)
        return;
    add_entries(pass->vertex_program.get(), pass->vertex_params, setup.vertex);
    add_entries(pass->fragment_program.get(), pass->fragment_params, setup.fragment);
}

// False means that Direct3D refused an upload; an item without a setup, or one with missing
// values, still counts as success.
bool context_t::apply_uniforms(render_item_record_t* item) {
    uniform_setup_t* setup = item->uniforms;
    if (!setup)
        return true;
    uniform_store_t store;
    if (build_uniform_packet(store, setup->vertex, item, setup) && store.highest >= 0) {
        // highest is an index, so the count is one more: with highest 7, eight registers go up.
        const HRESULT result =
            d3d_device->SetVertexShaderConstantF(0, store.registers[0], UINT(store.highest + 1));
        if (FAILED(result)) {
            log_render_item(item);
            log_error("Failed to submit vertex uniform packet.", result);
            return false;
        }
    }
    // Empties the store for the fragment stage; otherwise the vertex stage's range would be
    // uploaded again as pixel shader constants.
    store.highest = -1;
    if (build_uniform_packet(store, setup->fragment, item, setup) && store.highest >= 0) {
        const HRESULT result =
            d3d_device->SetPixelShaderConstantF(0, store.registers[0], UINT(store.highest + 1));
        if (FAILED(result)) {
            log_render_item(item);
            log_error("Failed to submit fragment uniform packet.", result);
            return false;
        }
    }
    return true;
}

} // namespace kelvo::dx9

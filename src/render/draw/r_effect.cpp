/*
 * Builds an effect's passes from its description and draws protos with them. init_passes picks a
 * technique, has create_pass make a unit for each record, fills its four files and calls init,
 * where the binding helpers resolve names into the pass's lists of inputs, parameters and
 * samplers. draw_passes later walks those lists for a proto, turning its buffer references and
 * packets into calls on the context. The files must be in their slots before init, because the
 * helpers look names up in the programs and the texture state.
 */
#include "render/draw/r_effect.h"

#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "render/draw/r_proto.h"
#include "render/draw/r_vertex_format.h"
#include "render/formats/rfx/r_rfx.h"
#include "render/formats/tstate/r_tstate.h"
#include "render/front/r_context.h"
#include "units/unit_system.h"

#include <iterator>

namespace kelvo {

const unit_attribute_t effect_pass_u::attributes[] = {
    {&effect_pass_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t effect_pass_u::descriptor =
    unit_describe("effect_pass", "effect_pass_u", &unit_create<effect_pass_u>, &unit_t::descriptor,
                  effect_pass_u::attributes);

const unit_attribute_t effect_u::attributes[] = {
    {&effect_u::descriptor, 0, UAT_END, nullptr, ""},
};
// No create function is given: create_pass is pure virtual, so the class cannot be instantiated.
const unit_descriptor_t effect_u::descriptor =
    unit_describe("effect", "effect_u", nullptr, &unit_t::descriptor, effect_u::attributes);

const unit_descriptor_t* effect_pass_u::get_descriptor() const {
    return &descriptor;
}

void effect_pass_u::destroy() {
    render_state.reset();
    texture_state.reset();
    vertex_program.reset();
    fragment_program.reset();
    effect.reset();
    unit_t::destroy();
}

namespace {

// Component type and count of each element kind (index: kind).
struct component_t {
    uint8_t type;
    uint8_t count;
};
// The order of the rows must match the values element.kind() returns; kind 7, for example, reads
// as three floats.
constexpr component_t element_components[] = {
    {0, 0},
    {R_COMP_U8, 3},
    {R_COMP_U8, 4},
    {R_COMP_U16, 1},
    {R_COMP_U32, 1},
    {R_COMP_FLOAT, 1},
    {R_COMP_FLOAT, 2},
    {R_COMP_FLOAT, 3},
    {R_COMP_FLOAT, 4},
};

// The stream data of each attribute slot, and the vertex count of the reference that feeds it.
struct slot_data_t {
    r_stream_entry_t entry;
    uint32_t count;
};

// Gives the log calls a printable string even for an empty slot.
const char* item_name(const c_item_ptr_t& item) {
    return item.get() ? item->name() : "";
}

} // namespace

void effect_pass_u::update(r_proto_t*) {}

// Streams are a separate step so that draw_passes can rebind them alone when the rest of the
// set-up still holds.
void effect_pass_u::bind_vertex_data(r_proto_t* proto) {
    bind_streams(proto);
    set_params(vertex_program.get(), vertex_params, proto);
}

// Works in two steps: the elements of the proto's vertex buffers are first sorted by attribute
// slot, then the pass's inputs pick from those slots. This lets one buffer layout serve programs
// that use different inputs at different locations.
void effect_pass_u::bind_streams(r_proto_t* proto) {
    // Only the slots whose bit is set in filled are written; the others read as empty.
    slot_data_t slots[R_ATTRIBUTE_SLOTS];
    uint32_t filled = 0;
    for (const buffer_ref_t& ref : proto->streams) {
        const r_vertex_format_t& format = *ref.format;
        const r_data_span_t span = ref.span();
        for (uint32_t e = 0; e < format.element_count; ++e) {
            const r_vertex_element_t& element = format.elements[e];
            // The slot indexes the array and the bit mask below, so an element outside the range
            // is left out.
            if (element.slot >= R_ATTRIBUTE_SLOTS)
                continue;
            const uint32_t kind = element.kind();
            // A kind beyond the table gets type 0 and count 0 instead of a read past its end.
            const component_t c =
                kind < std::size(element_components) ? element_components[kind] : component_t{0, 0};
            // When two references supply the same slot, the later one in proto->streams replaces
            // the earlier.
            slot_data_t& slot = slots[element.slot];
            slot.entry.buffer = ref.buffer;
            // Span start plus the element's place in the vertex: a span at 256 with an element at
            // 12 gives 268.
            slot.entry.offset = span.start + element.offset();
            slot.entry.component_type = c.type;
            slot.entry.component_count = c.count;
            slot.entry.stride = uint8_t(format.stride);
            slot.entry.flags = element.normalized() ? R_STREAM_NORMALIZED : 0;
            // The location belongs to the program, not the buffer; it is filled in per input
            // further down.
            slot.entry.location = 0;
            slot.count = span.count;
            filled |= 1u << element.slot;
        }
    }
    r_index_stream_t indices = {};
    // Only the first index reference is used, always as 16-bit indices. Without one the zeroed
    // stream is still sent, with an index count of 0.
    if (proto->indices.count() != 0) {
        const buffer_ref_t& ref = proto->indices[0];
        const r_data_span_t span = ref.span();
        indices.entry.buffer = ref.buffer;
        indices.entry.offset = span.start;
        indices.entry.component_type = R_COMP_U16;
        indices.entry.component_count = 1;
        indices.entry.stride = uint8_t(ref.format->stride);
        indices.index_count = span.count;
    }
    r_stream_set_t streams = {};
    for (const effect_attribute_t& attribute : vertex_inputs) {
        if (streams.entry_count >= int32_t(R_STREAM_ENTRIES) || attribute.slot >= R_ATTRIBUTE_SLOTS)
            break;
        r_stream_entry_t& entry = streams.entries[streams.entry_count++];
        // An input the proto has no data for still gets an entry, zeroed but with its location, so
        // the context is told about it too.
        entry = (filled >> attribute.slot) & 1 ? slots[attribute.slot].entry : r_stream_entry_t{};
        entry.location = uint32_t(attribute.location);
    }
    // The position slot alone decides the vertex count; a proto without positions gets 0.
    streams.vertex_count = (filled >> R_ATTR_POSITION) & 1 ? slots[R_ATTR_POSITION].count : 0;
    context->vertex_stream(&streams);
    context->index_stream(&indices);
}

void effect_pass_u::bind_fragment_params(r_proto_t* proto) {
    set_params(fragment_program.get(), fragment_params, proto);
}

void effect_pass_u::set_params(c_item_t* program, const array_t<effect_param_t>& params,
                               r_proto_t* proto) {
    // Values are fetched from the proto's packets at each call. A null value leaves that uniform
    // untouched, and the loop goes on with the next parameter.
    for (const effect_param_t& param : params) {
        const void* value = effect_param_value(param, proto->packets);
        if (value) {
            context->gfx_uniform(program, shader::param_type_t(param.type),
                                 uint32_t(param.location), value);
        } else if (!packet_error_reported) {
            // The flag is shared by the vertex and fragment calls, so a pass logs one message in
            // total, not one per program.
            packet_error_reported = true;
            const effect_u* owner = effect.get();
            msg_error(
                "[r_effect] Effect %s needs a %s packet in slot %d; the parameter is not set.",
                owner ? owner->get_description_name() : "",
                param.packet_class ? param.packet_class->type_name : "parameter", int(param.slot));
        }
    }
}

void effect_pass_u::apply_proto_state(r_proto_t*) {}

void effect_pass_u::bind_samplers(r_proto_t* proto) {
    t_state_t* state = t_state_of(texture_state.get());
    if (!state)
        return;
    for (const effect_sampler_t& sampler : samplers) {
        // The binding index was resolved in bind_sampler; the texture itself is looked up per
        // proto, since it can depend on the material.
        c_item_t* texture =
            state->get_texture(sampler.binding, proto->material.get(), item_name(texture_state));
        context->gfx_sampler_object(texture, fragment_program.get(), uint32_t(sampler.location));
    }
}

bool effect_pass_u::bind_attribute(const char* name, uint32_t slot) {
    const int32_t location = context->gfx_uniform_address(vertex_program.get(), name);
    if (location == -1)
        return false;
    // Inserting at index count() puts the entry at the end, so inputs keep the order in which they
    // were bound.
    return vertex_inputs.prepend_copy(vertex_inputs.count(), effect_attribute_t{location, slot});
}

namespace {

bool bind_param(r_context_t* context, c_item_t* program, array_t<effect_param_t>& params,
                const effect_param_t& source, const char* name) {
    // Works on a copy, so one source, whose location starts as -1, can be bound under several
    // names or to both programs.
    effect_param_t param = source;
    param.location = context->gfx_uniform_address(program, name);
    if (param.location == -1)
        return false;
    return params.prepend_copy(params.count(), param);
}

} // namespace

bool effect_pass_u::bind_vertex_param(const effect_param_t& source, const char* name) {
    return bind_param(context, vertex_program.get(), vertex_params, source, name);
}

bool effect_pass_u::bind_fragment_param(const effect_param_t& source, const char* name) {
    return bind_param(context, fragment_program.get(), fragment_params, source, name);
}

// The name must be known on both sides: the fragment program gives the location, the texture state
// the binding. Location 5 and binding 2 are stored as {5, 2}. Nothing is added unless both lookups
// succeed.
bool effect_pass_u::bind_sampler(const char* name) {
    if (!fragment_program.get()) {
        msg_error("[r_effect] No shader item provided for sampler binding (%s)", name);
        return false;
    }
    const int32_t location = context->gfx_uniform_address(fragment_program.get(), name);
    if (location == -1) {
        msg_error("[r_effect] Sampler binding (%s) not found in fragment program (%s)", name,
                  item_name(fragment_program));
        return false;
    }
    t_state_t* state = t_state_of(texture_state.get());
    const int32_t binding = state ? state->find_binding(name) : -1;
    if (binding == -1) {
        msg_error("[r_effect] Sampler binding (%s) not found (%s - %s)", name,
                  item_name(fragment_program), item_name(texture_state));
        return false;
    }
    return samplers.prepend_copy(samplers.count(), effect_sampler_t{location, uint32_t(binding)});
}

// Overrides must have the context set before they use the binding helpers, which resolve names
// through it.
bool effect_pass_u::init(r_context_t* target) {
    context = target;
    return true;
}

const unit_descriptor_t* effect_u::get_descriptor() const {
    return &descriptor;
}

void effect_u::destroy() {
    release_passes();
    description.reset();
    unit_t::destroy();
}

namespace {

// The item of a pass's file, held by slot; null when it cannot be had. The file is loaded now,
// so one that is missing or does not load is reported once here and leaves the slot empty
// instead of being tried again at every draw.
void effect_pass_file(c_item_ptr_t& slot, const std::string& name) {
    c_item_t* item = name.empty() ? nullptr
                                  : mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF,
                                                    string(name.c_str()), nullptr, 0);
    // The slot takes its reference before the one from the lookup is dropped, so the item stays
    // referenced throughout.
    slot = item;
    if (item)
        item->drop_reference(); // the slot holds its own
}

} // namespace

// Passes are appended to those already held, so release_passes has to come before a rebuild for
// another path.
bool effect_u::init_passes(r_context_t* context, uint32_t path) {
    const rfx_info_t* info = rfx_info_of(description.get());
    if (!info)
        return false;
    const rfx_technique_t* technique = nullptr;
    for (const rfx_technique_t& t : info->techniques)
        if (t.path == path) {
            technique = &t;
            break;
        }
    if (!technique)
        return false;
    // Set before the loop, so create_pass and init can already read them; they also stay set if a
    // pass then fails.
    flags = info->flags;
    this->path = path;
    for (size_t i = 0; i < technique->passes.size(); ++i) {
        const rfx_pass_t& record = technique->passes[i];
        // The local owner keeps the unit until push_back, so a pass whose init fails is destroyed
        // on return.
        owner_ptr_t<effect_pass_u> pass(create_pass(record.cls.c_str()));
        if (!pass.get()) {
            msg_error("[r_effect] Failed to create pass unit!");
            return false;
        }
        effect_pass_file(pass->render_state, record.state_setup);
        effect_pass_file(pass->texture_state, record.texture_setup);
        effect_pass_file(pass->vertex_program, record.vertex_setup);
        effect_pass_file(pass->fragment_program, record.fragment_setup);
        if (!pass->init(context)) {
            msg_error("[r_effect] Init failed for: %s, pass: %u", record.cls.c_str(), unsigned(i));
            return false;
        }
        passes.push_back(std::move(pass));
    }
    return true;
}

// The description and flags are kept, so init_passes can run again from the same description.
void effect_u::release_passes() {
    passes.clear();
    queue = nullptr;
    path = 0;
}

void effect_u::draw_passes(r_context_t* context, r_proto_t* proto, bool setup_held) const {
    // Restricted to one pass: with two, the state left after a proto is that of the second pass,
    // not what the first needs. The streams are still bound because each proto brings its own
    // buffers.
    if (setup_held && passes.size() == 1 && passes[0].get()) {
        context->flush_pending();
        passes[0]->bind_streams(proto);
        context->gfx_draw(proto);
        return;
    }
    for (const owner_ptr_t<effect_pass_u>& owned : passes) {
        effect_pass_u* pass = owned.get();
        if (!pass)
            continue;
        context->flush_pending();
        // Must precede the parameter steps: a parameter may point at a variable of the pass that
        // update has just computed.
        pass->update(proto);
        context->gfx_vertex_shader(pass->vertex_program.get());
        pass->bind_vertex_data(proto);
        context->gfx_fragment_shader(pass->fragment_program.get());
        pass->bind_fragment_params(proto);
        context->apply_state_block(pass->render_state.get());
        // Follows the state block so that the proto's own settings override those of the block.
        pass->apply_proto_state(proto);
        pass->bind_samplers(proto);
        context->flush_state();
        context->gfx_draw(proto);
    }
}

const char* effect_u::get_description_name() const {
    return description.get() ? description->name() : "";
}

effect_pass_u* effect_create_pass_unit(const char* cls, effect_u* effect) {
    unit_system_t* system = get_default_unit_system();
    if (!system)
        return nullptr;
    unit_base_t* unit = system->create_unit(string(cls));
    if (!unit)
        return nullptr;
    // Any class name known to the unit system can arrive here, so the kind is checked before the
    // cast; a unit of another kind is destroyed through its own descriptor.
    if (!unit->is_kind_of(&effect_pass_u::descriptor)) {
        unit->get_descriptor()->destroy(unit, system);
        return nullptr;
    }
    auto* pass = static_cast<effect_pass_u*>(unit);
    // Linked here, before init runs, so the pass can already reach its effect there.
    pass->effect = effect;
    return pass;
}

} // namespace kelvo

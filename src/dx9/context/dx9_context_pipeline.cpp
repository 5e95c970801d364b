// The Direct3D 9 context's pipeline setups: the render-state records of passes, the caches,
// and building, applying and releasing the setups of render items.
#include "dx9/context/dx9_context.h"

#include "dx9/dx9_error.h"
#include "render/draw/r_effect.h"
#include "render/formats/state/r_state.h"

#include <bit>
#include <cstdio>
#include <utility>

namespace kelvo::dx9 {
namespace {

// The block's blend codes. The constant factors (10-13) use the blend factor state, which is
// left at its default white: they act as one and zero, as the render core remaps them for a
// context without constant blend colours.
const D3DBLEND blend_factors[] = {
    D3DBLEND_ZERO,           D3DBLEND_ONE,
    D3DBLEND_SRCCOLOR,       D3DBLEND_SRCALPHA,
    D3DBLEND_DESTCOLOR,      D3DBLEND_DESTALPHA,
    D3DBLEND_INVSRCCOLOR,    D3DBLEND_INVSRCALPHA,
    D3DBLEND_INVDESTCOLOR,   D3DBLEND_INVDESTALPHA,
    D3DBLEND_BLENDFACTOR,    D3DBLEND_BLENDFACTOR,
    D3DBLEND_INVBLENDFACTOR, D3DBLEND_INVBLENDFACTOR,
};

// The engine's compare codes.
const D3DCMPFUNC compare_functions[] = {
    D3DCMP_ALWAYS,   D3DCMP_LESS,         D3DCMP_LESSEQUAL, D3DCMP_EQUAL,
    D3DCMP_NOTEQUAL, D3DCMP_GREATEREQUAL, D3DCMP_GREATER,   D3DCMP_NEVER,
};

// Codes outside the maps (records not read from files) count as the first entry.
uint32_t blend_factor(uint32_t code) {
    return code < std::size(blend_factors) ? blend_factors[code] : D3DBLEND_ZERO;
}

uint32_t compare_function(uint32_t code) {
    return code < std::size(compare_functions) ? compare_functions[code] : D3DCMP_ALWAYS;
}

// The polygon offset: -5 units of the 24-bit depth buffer, and a slope factor of -1.
const uint32_t DEPTH_BIAS = std::bit_cast<uint32_t>(-5.0f / 16777216.0f);
const uint32_t SLOPE_SCALE_DEPTH_BIAS = std::bit_cast<uint32_t>(-1.0f);

// The setup of the key in the cache; on a miss a new one, filled by build and inserted. Null
// when it cannot be inserted.
template <typename T, typename Build>
T* cached_setup(map_tiny_t<pass_key_t, auto_ptr_t<T>>& cache, const pass_key_t& key, Build build) {
    if (auto_ptr_t<T>* found = cache.find(key))
        return found->get();
    auto_ptr_t<T> made(new T);
    build(*made);
    T* setup = made.get();
    return cache.insert(key, std::move(made)) ? setup : nullptr;
}

} // namespace

void build_state_entries(const r_state_t& block, array_dyn_t<state_entry_t>& out) {
    auto add = [&out](D3DRENDERSTATETYPE state, uint32_t value) {
        out.prepend_copy(out.count(), state_entry_t{state, value});
    };
    add(D3DRS_COLORWRITEENABLE, (block.color_mask[0] ? D3DCOLORWRITEENABLE_RED : 0) |
                                    (block.color_mask[1] ? D3DCOLORWRITEENABLE_GREEN : 0) |
                                    (block.color_mask[2] ? D3DCOLORWRITEENABLE_BLUE : 0) |
                                    (block.color_mask[3] ? D3DCOLORWRITEENABLE_ALPHA : 0));

    if (block.blend) {
        add(D3DRS_SRCBLEND, blend_factor(block.blend_src));
        add(D3DRS_DESTBLEND, blend_factor(block.blend_dst));
        add(D3DRS_ALPHABLENDENABLE, TRUE);
    } else {
        add(D3DRS_ALPHABLENDENABLE, FALSE);
    }

    if (block.alpha_test) {
        add(D3DRS_ALPHATESTENABLE, TRUE);
        add(D3DRS_ALPHAFUNC, compare_function(block.alpha_func));
        // x 255 truncated, clamped to 0..255; NaN counts as 0.
        const float reference = block.alpha_ref * 255.0f;
        add(D3DRS_ALPHAREF, !(reference > 0.0f)   ? 0u
                            : reference >= 255.0f ? 255u
                                                  : uint32_t(reference));
    } else {
        add(D3DRS_ALPHATESTENABLE, FALSE);
    }

    if (block.depth_test) {
        add(D3DRS_ZENABLE, D3DZB_TRUE);
        add(D3DRS_ZWRITEENABLE, block.depth_write ? TRUE : FALSE);
        add(D3DRS_ZFUNC, compare_function(block.depth_func));
        add(D3DRS_DEPTHBIAS, block.polygon_offset ? DEPTH_BIAS : 0);
        add(D3DRS_SLOPESCALEDEPTHBIAS, block.polygon_offset ? SLOPE_SCALE_DEPTH_BIAS : 0);
    } else {
        add(D3DRS_ZWRITEENABLE, FALSE);
        add(D3DRS_ZENABLE, D3DZB_FALSE);
        add(D3DRS_DEPTHBIAS, 0);
        add(D3DRS_SLOPESCALEDEPTHBIAS, 0);
    }

    if (block.cull)
        add(D3DRS_CULLMODE, block.cull_face == CULL_BACK ? D3DCULL_CCW : D3DCULL_CW);
    else
        add(D3DRS_CULLMODE, D3DCULL_NONE);
}

bool context_t::build_pipeline_setup(render_item_t* item) {
    auto* record = static_cast<render_item_record_t*>(item);
    if (!build_vertex_declaration(record))
        return false;

    const pass_key_t key{record->pass};
    const effect_pass_u* pass = live_as<effect_pass_u>(record->pass.get());
    record->uniforms = cached_setup(uniform_cache, key, [this, record](uniform_setup_t& setup) {
        build_uniform_setup(record, setup);
    });
    record->shader = cached_setup(shader_cache, key, [pass](shader_setup_t& setup) {
        if (pass) {
            setup.vertex_program = pass->vertex_program.get();
            setup.fragment_program = pass->fragment_program.get();
        }
    });
    // A pass without a readable render state gets the states of the default block.
    record->states = cached_setup(state_cache, key, [pass](state_setup_t& setup) {
        const r_state_t* block = pass ? r_state_of(pass->render_state.get()) : nullptr;
        build_state_entries(block ? *block : r_state_t{}, setup.entries);
    });
    if (!record->uniforms || !record->shader || !record->states)
        return false;
    return build_texture_setup(record);
}

void context_t::release_pipeline_setup(render_item_t* item) {
    auto* record = static_cast<render_item_record_t*>(item);
    if (current_shader == record->shader)
        current_shader = nullptr;
    if (current_declaration == record->declaration)
        current_declaration = nullptr;
    if (current_state == record->states)
        current_state = nullptr;
    if (current_textures == record->textures.get())
        current_textures = nullptr;
    record->shader = nullptr;
    record->declaration = nullptr;
    record->uniforms = nullptr;
    record->states = nullptr;
    record->textures.reset();
    record->streams.reset();
    record->declaration_refused = false;
}

bool context_t::apply_pipeline_setup(render_item_t* item) {
    auto* record = static_cast<render_item_record_t*>(item);
    if (record->declaration_refused)
        return false;
    if (record->shader != current_shader) {
        if (!apply_shader_setup(record->shader))
            return false;
        current_shader = record->shader;
    }
    if (record->declaration != current_declaration) {
        IDirect3DVertexDeclaration9* declaration =
            record->declaration ? record->declaration->declaration.get() : nullptr;
        const HRESULT result = d3d_device->SetVertexDeclaration(declaration);
        if (FAILED(result)) {
            log_error("Failed to set vertex declaration.", result);
            return false;
        }
        current_declaration = record->declaration;
    }
    if (!apply_streams(record))
        return false;
    if (record->textures.get() != current_textures) {
        if (!apply_texture_setup(record))
            return false;
        current_textures = record->textures.get();
    }
    if (record->states != current_state && !apply_state_setup(record->states))
        return false;
    return apply_uniforms(record);
}

bool context_t::apply_state_setup(state_setup_t* setup) {
    bool taken = true;
    if (setup) {
        const bool swap = cull_swapped();
        for (const state_entry_t& entry : setup->entries) {
            uint32_t value = entry.value;
            if (swap && entry.state == D3DRS_CULLMODE && value != D3DCULL_NONE)
                value = value == D3DCULL_CW ? D3DCULL_CCW : D3DCULL_CW;
            const HRESULT result = d3d_device->SetRenderState(entry.state, value);
            if (FAILED(result)) {
                char message[80];
                snprintf(message, sizeof message, "SetRenderState() failed, command %u, value %u.",
                         unsigned(entry.state), value);
                log_error(message, result);
                taken = false;
            }
        }
    }
    // After a refused entry the device holds part of this setup: none is current, so the
    // next item sends its own again.
    current_state = taken ? setup : nullptr;
    return taken;
}

void context_t::reset_pipeline_cache() {
    current_shader = nullptr;
    current_declaration = nullptr;
    current_state = nullptr;
    current_textures = nullptr;
}

} // namespace kelvo::dx9

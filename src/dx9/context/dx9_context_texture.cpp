// The Direct3D 9 context's textures: making the Direct3D texture of a texture object, writing
// its image levels, the texture and sampler setups of render items and the copy of a screen
// rectangle into a texture.
#include "dx9/context/dx9_context.h"
#include "dx9/device/dx9_device.h"
#include "dx9/dx9_error.h"
#include "dx9/shader/dx9_shader.h"
#include "dx9/texture/dx9_texture_format.h"
#include "kernel/image/image.h"
#include "kernel/msg.h"
#include "render/draw/r_dyntex.h"
#include "render/draw/r_effect.h"
#include "render/draw/r_proto.h"
#include "render/formats/texobj/r_texobj.h"
#include "render/formats/tstate/r_tstate.h"
#include "render/front/gfx_front.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kelvo::dx9 {
namespace {

// What creation and upload both derive from a texture object.
struct texture_plan_t {
    uint32_t map_type = 0;
    uint32_t image_format = 0;
    uint32_t width = 0; // level 0 of the image
    uint32_t height = 0;
    level_range_t levels;
    uint32_t created_width = 0; // the Direct3D texture's level 0
    uint32_t created_height = 0;
};

// Reads the texture object (its data fixed by the caller); false for a texture of size 0 or
// without a first map's image.
bool plan_texture(tobj_t& tobj, texture_plan_t& plan) {
    uint32_t depth = 0;
    tobj.get_size(plan.width, plan.height, depth);
    if (!plan.width || !plan.height)
        return false;
    plan.map_type = tobj.header.map_type;
    // A texture made at run time (a drawable's target) has no image to take a format from.
    plan.image_format = tobj.format || tobj.maps[0].get() ? tobj.get_format() : 0;
    uint32_t held = 1;
    if (c_item_t* first_map = tobj.maps[0].get()) {
        c_item_guard_t access(first_map);
        if (const auto* image = static_cast<const hbmp_t*>(access.data))
            held = image->levels ? image->levels : 1;
    }
    plan.levels = texture_level_range(plan.width, plan.height, held, tobj.header.mip_filter,
                                      gfx_get_texture_detail(), tobj.header.detail_bias);
    const uint32_t least = image_format_is_dxt(plan.image_format) ? 4 : 1;
    plan.created_width = std::max(level_side(plan.width, plan.levels.first), least);
    plan.created_height = std::max(level_side(plan.height, plan.levels.first), least);
    return true;
}

uint32_t map_count(uint32_t map_type) {
    return map_type == TOBJ_MAP_CUBE ? 6 : 1;
}

// Whether an image can fill the planned levels: the first map's size and format, and every
// level from the first on held or, past the last one held, made from it (which a block format
// cannot be).
bool image_usable(const hbmp_t* image, const texture_plan_t& plan) {
    return image && image->width == plan.width && image->height == plan.height &&
           image->format == plan.image_format && image->levels &&
           (uint32_t(image->levels) >= plan.levels.first + plan.levels.count ||
            !image_format_is_dxt(image->format));
}

// Writes level i of one map (face, for cube maps) of target from its image level first + i, or
// made from the last level held when the image does not hold that one. Locks and unlocks
// through lock(level, out) and unlock(level); false when an unlock failed.
template <typename Lock, typename Unlock>
bool write_levels(const hbmp_t& image, const texture_plan_t& plan, D3DFORMAT format,
                  uint32_t levels, Lock lock, Unlock unlock) {
    const uint32_t last_held = uint32_t(image.levels) - 1;
    std::vector<uint8_t> made;
    for (uint32_t i = 0; i < levels; ++i) {
        const uint32_t source = plan.levels.first + i;
        const uint8_t* pixels = image.mip_address(std::min(source, last_held));
        uint32_t byte_size = image.mip_size(std::min(source, last_held));
        if (source > last_held) {
            reduce_level(pixels, level_side(image.width, last_held),
                         level_side(image.height, last_held), img_bytes_per_pixel(image.format),
                         source - last_held, made);
            pixels = made.data();
            byte_size = uint32_t(made.size());
        }
        char message[64];
        D3DLOCKED_RECT locked = {};
        HRESULT result = lock(i, locked);
        if (FAILED(result) || !locked.pBits) {
            snprintf(message, sizeof message, "Failed to lock miplevel %u.", unsigned(i));
            log_error(message, result);
            continue;
        }
        texture_surface_copy(static_cast<uint8_t*>(locked.pBits), pixels, byte_size,
                             level_side(image.width, source),
                             level_side(image.height, source), format, image.format,
                             uint32_t(locked.Pitch));
        result = unlock(i);
        if (FAILED(result)) {
            snprintf(message, sizeof message, "Failed to unlock miplevel %u.", unsigned(i));
            log_error(message, result);
            return false;
        }
    }
    return true;
}

// Writes every usable map of the texture object into target (a 2D or cube texture of the
// plan's levels and format). A map that cannot fill them is left unwritten with one error.
void write_maps(c_item_t* item, tobj_t& tobj, const texture_plan_t& plan, D3DFORMAT format,
                IDirect3DBaseTexture9* target) {
    const uint32_t levels = std::min(plan.levels.count, uint32_t(target->GetLevelCount()));
    for (uint32_t k = 0; k < map_count(plan.map_type); ++k) {
        c_item_t* map = tobj.maps[k].get();
        c_item_guard_t access(map);
        const auto* image = static_cast<const hbmp_t*>(access.data);
        if (!image_usable(image, plan)) {
            msg_error("[dx9] Texture map %u of (%s) has no usable image.", unsigned(k),
                      item->name());
            continue;
        }
        if (plan.map_type == TOBJ_MAP_CUBE) {
            auto* cube = static_cast<IDirect3DCubeTexture9*>(target);
            const auto face = D3DCUBEMAP_FACES(k);
            write_levels(
                *image, plan, format, levels,
                [&](uint32_t i, D3DLOCKED_RECT& out) {
                    return cube->LockRect(face, i, &out, nullptr, 0);
                },
                [&](uint32_t i) { return cube->UnlockRect(face, i); });
        } else {
            auto* flat = static_cast<IDirect3DTexture9*>(target);
            write_levels(
                *image, plan, format, levels,
                [&](uint32_t i, D3DLOCKED_RECT& out) {
                    return flat->LockRect(i, &out, nullptr, 0);
                },
                [&](uint32_t i) { return flat->UnlockRect(i); });
        }
    }
}

IDirect3DBaseTexture9* hardware_texture(c_item_t* item) {
    return (item->flags & C_ITEM_HW_VALID)
               ? reinterpret_cast<IDirect3DBaseTexture9*>(item->hw_object)
               : nullptr;
}

// Whether an item of a texture state gives a texture to bind: it has its Direct3D texture, or
// the data to make one from (a texture whose file is missing has none).
bool gives_texture(c_item_t* item) {
    if (!item)
        return false;
    if (item->flags & C_ITEM_HW_VALID)
        return true;
    c_item_guard_t access(item);
    return access.data != nullptr;
}

} // namespace

D3DFORMAT context_t::texture_format(uint32_t image_format) {
    const format_candidates_t candidates = texture_format_candidates(image_format);
    for (uint32_t i = 0; i < candidates.count; ++i)
        if (SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0,
                                             D3DRTYPE_TEXTURE, candidates.formats[i])))
            return candidates.formats[i];
    msg_error("[dx9] Unsupported format encountered %u", unsigned(image_format));
    return D3DFMT_UNKNOWN;
}

bool context_t::texture_create(c_item_t* item, DWORD usage, D3DFORMAT format) {
    c_item_guard_t access(item);
    auto* tobj = static_cast<tobj_t*>(access.data);
    texture_plan_t plan;
    if (!tobj || !plan_texture(*tobj, plan))
        return false;
    // A texture made again replaces the one the item holds.
    if (item->flags & C_ITEM_HW_VALID)
        texture_free(item);
    const D3DPOOL pool = usage ? D3DPOOL_DEFAULT : owner()->texture_pool;
    if (format == D3DFMT_UNKNOWN)
        format = texture_format(plan.image_format);
    if (format == D3DFMT_UNKNOWN ||
        FAILED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE,
                                      format))) {
        msg_error("[dx9] Texture format not supported.");
        return false;
    }
    IDirect3DBaseTexture9* made = nullptr;
    if (plan.map_type == TOBJ_MAP_1D || plan.map_type == TOBJ_MAP_2D) {
        IDirect3DTexture9* texture = nullptr;
        const HRESULT result =
            d3d_device->CreateTexture(plan.created_width, plan.created_height, plan.levels.count,
                                      usage, format, pool, &texture, nullptr);
        if (FAILED(result) || !texture) {
            log_error("Failed to create 2D texture.", result);
            return false;
        }
        made = texture;
    } else if (plan.map_type == TOBJ_MAP_CUBE) {
        IDirect3DCubeTexture9* texture = nullptr;
        const HRESULT result = d3d_device->CreateCubeTexture(
            plan.created_width, plan.levels.count, usage, format, pool, &texture, nullptr);
        if (FAILED(result) || !texture) {
            log_error("Failed to create CUBE texture.", result);
            return false;
        }
        made = texture;
    } else {
        return true;
    }
    item->flags |= C_ITEM_HW_VALID;
    item->hw_object = reinterpret_cast<uintptr_t>(made);
    return true;
}

void context_t::texture_upload(c_item_t* item) {
    c_item_guard_t access(item);
    auto* tobj = static_cast<tobj_t*>(access.data);
    IDirect3DBaseTexture9* texture = hardware_texture(item);
    texture_plan_t plan;
    if (!tobj || !texture || !plan_texture(*tobj, plan) ||
        (plan.map_type != TOBJ_MAP_1D && plan.map_type != TOBJ_MAP_2D &&
         plan.map_type != TOBJ_MAP_CUBE)) {
        item->flags &= ~R_ITEM_REUPLOAD;
        return;
    }
    // The texture's own format: a render target's may differ from the image's choice.
    D3DSURFACE_DESC desc = {};
    const bool cube = plan.map_type == TOBJ_MAP_CUBE;
    if (cube)
        static_cast<IDirect3DCubeTexture9*>(texture)->GetLevelDesc(0, &desc);
    else
        static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &desc);
    if (desc.Width != plan.created_width || desc.Height != plan.created_height) {
        // Made at another detail setting: its levels are not those of the plan.
        msg_error("[dx9] Texture map %u of (%s) has no usable image.", 0u, item->name());
        item->flags &= ~R_ITEM_REUPLOAD;
        return;
    }
    if (desc.Pool != D3DPOOL_DEFAULT) {
        write_maps(item, *tobj, plan, desc.Format, texture);
    } else {
        com_pointer_t<IDirect3DBaseTexture9> staging;
        const UINT levels = texture->GetLevelCount();
        HRESULT result;
        if (cube) {
            IDirect3DCubeTexture9* made = nullptr;
            result = d3d_device->CreateCubeTexture(desc.Width, levels, 0, desc.Format,
                                                   D3DPOOL_SYSTEMMEM, &made, nullptr);
            *staging.receive() = made;
        } else {
            IDirect3DTexture9* made = nullptr;
            result = d3d_device->CreateTexture(desc.Width, desc.Height, levels, 0, desc.Format,
                                               D3DPOOL_SYSTEMMEM, &made, nullptr);
            *staging.receive() = made;
        }
        if (SUCCEEDED(result) && staging) {
            write_maps(item, *tobj, plan, desc.Format, staging.get());
            result = d3d_device->UpdateTexture(staging.get(), texture);
        }
        if (FAILED(result) || !staging) {
            msg_error("[dx9] Failed to update texture surface on init (%s).", item->name());
            return;
        }
    }
    item->flags |= C_ITEM_HW_MARK;
    item->flags &= ~R_ITEM_REUPLOAD;
}

void context_t::texture_reload(c_item_t* item) {
    texture_upload(item);
}

void context_t::texture_free(c_item_t* item) {
    IDirect3DBaseTexture9* texture = reinterpret_cast<IDirect3DBaseTexture9*>(item->hw_object);
    item->flags &= ~(C_ITEM_HW_VALID | C_ITEM_HW_MARK);
    item->hw_object = 0;
    if (texture)
        texture->Release();
}

bool context_t::build_texture_setup(render_item_record_t* record) {
    const auto* pass = live_as<effect_pass_u>(record->pass.get());
    record->textures.reset(new texture_setup_t);
    t_state_t* state = pass ? t_state_of(pass->texture_state.get()) : nullptr;
    if (!state)
        return true;
    const device_t* device = owner();
    sampler_defaults_t defaults;
    defaults.min_filter = device->min_filter;
    defaults.mag_filter = device->mag_filter;
    defaults.mip_filter = device->mip_filter;
    defaults.anisotropy = device->anisotropy_supported != 0;
    defaults.anisotropy_min = device->anisotropy_min;
    defaults.anisotropy_max = device->anisotropy_max;
    defaults.anisotropy_factor = gfx_get_anisotropy_factor();
    c_item_t* program = pass->fragment_program.get();
    c_item_t* material = record->proto ? record->proto->material.get() : nullptr;
    texture_setup_t& setup = *record->textures;
    for (const effect_sampler_t& binding : pass->samplers) {
        const int32_t code =
            binding.location < 0 ? -1 : dx9_shader_param_code(program, uint32_t(binding.location));
        if (code < 0)
            continue;
        if (code > 15) {
            msg_error("[dx9] Sampler %u of (%s) is out of range.", unsigned(code),
                      program ? program->name() : "");
            continue;
        }
        // A sampler whose texture is missing keeps its entry: applying it unbinds the sampler,
        // so the shader does not read what an earlier item left there.
        setup.textures.prepend_copy(setup.textures.count(),
                                    texture_entry_t{uint32_t(code), binding.binding});
        c_item_t* texture =
            state->get_texture(binding.binding, material, pass->texture_state.get()->name());
        if (!texture)
            continue;
        c_item_guard_t access(texture);
        if (const auto* tobj = static_cast<const tobj_t*>(access.data))
            build_sampler_entries(uint32_t(code), tobj->header, defaults, setup.samplers);
    }
    return true;
}

bool context_t::apply_texture_setup(render_item_record_t* record) {
    texture_setup_t* setup = record->textures.get();
    if (!setup)
        return true;
    const auto* pass = live_as<effect_pass_u>(record->pass.get());
    t_state_t* state = pass ? t_state_of(pass->texture_state.get()) : nullptr;
    c_item_t* material = record->proto ? record->proto->material.get() : nullptr;
    for (const texture_entry_t& entry : setup->textures) {
        c_item_t* texture =
            state ? state->get_texture(entry.binding, material, pass->texture_state.get()->name())
                  : nullptr;
        // Null for a missing texture: the sampler is unbound.
        IDirect3DBaseTexture9* hardware = nullptr;
        if (gives_texture(texture)) {
            if (!(texture->flags & C_ITEM_HW_VALID))
                hw_load(texture);
            hardware = hardware_texture(texture);
            if (!hardware) {
                log_error("Fixme: Texture hw handle invalid.", E_FAIL);
                return false;
            }
            if (texture->flags & R_ITEM_REUPLOAD)
                texture_reload(texture);
        }
        const HRESULT result = d3d_device->SetTexture(entry.sampler, hardware);
        if (FAILED(result)) {
            log_error("Failed to set texture!", result);
            return false;
        }
    }
    for (const sampler_entry_t& entry : setup->samplers) {
        const HRESULT result = d3d_device->SetSamplerState(entry.sampler, entry.state, entry.value);
        if (FAILED(result)) {
            log_error("Failed to set sampler state!", result);
            return false;
        }
    }
    return true;
}

void context_t::surface_copy_rect(c_item_t* item, r_surface_type_t, int32_t, int32_t,
                                  const rectangle_t<int>& rect) {
    com_pointer_t<IDirect3DSurface9> target;
    if (FAILED(d3d_device->GetRenderTarget(0, target.receive())) || !target)
        return;
    if (!(item->flags & C_ITEM_HW_VALID)) {
        texture_create(item, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8);
        if (!(item->flags & C_ITEM_HW_VALID))
            hw_load(item);
    }
    IDirect3DBaseTexture9* texture = hardware_texture(item);
    if (!texture || texture->GetType() != D3DRTYPE_TEXTURE) {
        msg_error("[dx9] Surface copy rectangle failed!");
        return;
    }
    com_pointer_t<IDirect3DSurface9> surface;
    HRESULT result =
        static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(0, surface.receive());
    if (SUCCEEDED(result) && surface) {
        const LONG height = clip.top;
        const RECT source = {rect.left, height - rect.top, rect.right, height - rect.bottom};
        result =
            d3d_device->StretchRect(target.get(), &source, surface.get(), nullptr, D3DTEXF_NONE);
    }
    if (FAILED(result) || !surface) {
        msg_error("[dx9] Surface copy rectangle failed!");
        return;
    }
    item->flags |= C_ITEM_HW_MARK;
}

} // namespace kelvo::dx9

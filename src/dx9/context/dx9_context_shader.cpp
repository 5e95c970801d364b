// The Direct3D 9 context's hardware copies of resource items (textures and the compiled
// shaders) and the parameter lookup of compiled shaders.
#include "dx9/context/dx9_context.h"
#include "dx9/dx9_error.h"
#include "dx9/shader/dx9_shader.h"
#include "kernel/assert.h"
#include "kernel/mm/c_item.h"
#include "kernel/msg.h"

#include <cstdio>
#include <cstring>

namespace kelvo::dx9 {
namespace {

// The unit of a shader item of the class, or a fatal assertion for an item of another unit.
template <class U>
U* shader_unit_of(c_item_t* item) {
    resource_unit_u* unit = item->unit.get();
    if (!unit || !unit->is_kind_of(&U::descriptor))
        K_FATAL("[dx9] Unknown item hardware type!");
    return static_cast<U*>(unit);
}

// The bytecode of a shader item, its data fixed; null when the data cannot be had.
const DWORD* fixed_bytecode(c_item_t* item) {
    const auto* bytes = static_cast<const uint8_t*>(item->fix_data());
    if (!bytes)
        return nullptr;
    dx9_shader_header_t header;
    memcpy(&header, bytes, sizeof header);
    return reinterpret_cast<const DWORD*>(bytes + header.code_offset);
}

// Makes the Direct3D shader of an item of unit class U with create(code, slot) from the bytecode
// of its data: the handle, or 0 with the failure (a format naming the item) logged.
template <class U, class F>
uintptr_t create_shader(c_item_t* item, const char* failure, F create) {
    U* unit = shader_unit_of<U>(item);
    const DWORD* code = fixed_bytecode(item);
    const HRESULT result = code ? create(code, unit->shader.receive()) : E_FAIL;
    if (code)
        item->unfix_data();
    if (SUCCEEDED(result) && unit->shader)
        return reinterpret_cast<uintptr_t>(unit->shader.get());
    unit->shader.reset();
    char text[512];
    snprintf(text, sizeof text, failure, item->name());
    log_error(text, result);
    return 0;
}

} // namespace

void context_t::hw_load(c_item_t* item) {
    if (item->flags & C_ITEM_HW_VALID)
        K_FATAL("The resource hardware context is already valid, yet requested to be allocated "
                "again!");
    uintptr_t handle = 0;
    switch (item->hw_kind) {
    case DX9_ITEM_TEXTURE:
        // texture_create marks the item and keeps the texture as its handle.
        if (texture_create(item, 0, D3DFMT_UNKNOWN) && (item->flags & C_ITEM_HW_VALID))
            texture_upload(item);
        else
            msg_error("[dx9] Failed to create texture in hw_load().");
        return;
    case DX9_ITEM_VERTEX_SHADER:
        handle = create_shader<dx9_vertex_shader_u>(
            item, "Failed to hw_load() vertex shader (%s)",
            [&](const DWORD* code, IDirect3DVertexShader9** out) {
                return d3d_device->CreateVertexShader(code, out);
            });
        break;
    case DX9_ITEM_PIXEL_SHADER:
        handle =
            create_shader<dx9_pixel_shader_u>(item, "Failed to hw_load() pixel shader (%s).",
                                              [&](const DWORD* code, IDirect3DPixelShader9** out) {
                                                  return d3d_device->CreatePixelShader(code, out);
                                              });
        break;
    default:
        K_FATAL("[dx9] Unknown item hardware type!");
    }
    if (!handle)
        return;
    item->flags |= C_ITEM_HW_VALID;
    item->hw_object = handle;
}

void context_t::hw_free(c_item_t* item) {
    if (!(item->flags & C_ITEM_HW_VALID))
        K_FATAL("The resource hardware context is not valid, yet requested to be freed!");
    switch (item->hw_kind) {
    case DX9_ITEM_TEXTURE:
        texture_free(item);
        break;
    case DX9_ITEM_VERTEX_SHADER:
        shader_unit_of<dx9_vertex_shader_u>(item)->shader.reset();
        break;
    case DX9_ITEM_PIXEL_SHADER:
        shader_unit_of<dx9_pixel_shader_u>(item)->shader.reset();
        break;
    default:
        K_FATAL("[dx9] Unknown item hardware type!");
    }
    item->flags &= ~C_ITEM_HW_VALID;
    item->hw_object = 0;
}

int32_t context_t::gfx_uniform_address(c_item_t* program, const char* name) {
    return dx9_shader_param_find(program, name);
}

} // namespace kelvo::dx9

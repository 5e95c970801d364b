// The Direct3D 9 shader units: compiled vertex (".vso") and pixel (".pso") shader files, kept
// whole as their item's data, with the Direct3D shader made from them by the render context.
//
// The file: "SHDO", u32 version 2, u32 offset of the bytecode, u32 offset of the parameter
// table, u32 (not read), u32 parameter count; then 12-byte table entries {u32 (not read), u32
// offset of the parameter's code byte, u32 offset of its zero-terminated name (0: the empty
// name)}, both offsets from the entry's start. A parameter's index is its location. The load
// refuses a file whose header, table, offsets or token stream do not hold inside the data, so
// the context reads every one of them without further checks.
//
// While attached to an item every unit holds the module's guard process, so the module finishes
// stopping only after its shaders.
#pragma once

#include "dx9/dx9_com.h"
#include "kernel/mm/resource_unit.h"

#include <cstdint>

#include <d3d9.h>

namespace kelvo {

class vprocess_t;

// The item types the context's hardware operations dispatch on.
inline constexpr uint32_t DX9_ITEM_TEXTURE = 4;
inline constexpr uint32_t DX9_ITEM_VERTEX_SHADER = 18;
inline constexpr uint32_t DX9_ITEM_PIXEL_SHADER = 19;

// The header and table entry of the file.
struct dx9_shader_header_t {
    char signature[4];
    uint32_t version;
    uint32_t code_offset;
    uint32_t table_offset;
    uint32_t unused;
    uint32_t count;
};
static_assert(sizeof(dx9_shader_header_t) == 24);

struct dx9_shader_param_t {
    uint32_t unused;
    uint32_t code_offset; // from the entry's start
    uint32_t name_offset; // from the entry's start; 0 for the empty name
};
static_assert(sizeof(dx9_shader_param_t) == 12);

// Whether size bytes are a shader file of the kind (pixel or vertex) whose header, table, codes,
// names and token stream all lie inside them.
bool dx9_shader_file_valid(const void* data, uint64_t size, bool pixel);

// The 8-bit code of parameter index of a loaded shader item (its first constant register, its
// sampler number or its vertex input's semantic code); -1 when the item holds no shader data or
// has no such parameter.
int32_t dx9_shader_param_code(const c_item_t* item, uint32_t index);
// The index of the item's first parameter whose name equals name byte for byte (a name offset
// of 0 is the empty name); -1 when the item holds no shader data or has no such parameter.
int32_t dx9_shader_param_find(const c_item_t* item, const char* name);

// "dx9_resource": the base of the driver's units. Attaching holds the module's guard; loading
// reads the whole file; the hardware operations go to the current render context.
class dx9_resource_u : public resource_unit_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit dx9_resource_u(unit_system_t* system) : resource_unit_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;

    void attach_item(c_item_t* target) override;
    void detach_item() override;
    // Whether the whole file is now the item's data.
    bool load() override;
    void hw_load() override;
    void hw_free() override;

  private:
    vprocess_t* held_guard = nullptr;
};

// "dx9_shader": a unit whose file is a compiled shader of its kind. The load refuses a file
// that is not one with "[dx9] Shader object (%s) does not have a valid signature or is
// outdated." and keeps no data.
class dx9_shader_u : public dx9_resource_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit dx9_shader_u(unit_system_t* system) : dx9_resource_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;

    void attach_item(c_item_t* target) override;
    bool load() override;
    // Through the current context; without one the shader is released here and the item
    // marked freed.
    void hw_free() override;
    // Drops the Direct3D shader.
    virtual void release_shader() = 0;

  protected:
    virtual bool is_pixel() const = 0;
};

// "dx9_vertex_shader": items of type 18.
class dx9_vertex_shader_u : public dx9_shader_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit dx9_vertex_shader_u(unit_system_t* system) : dx9_shader_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;
    void release_shader() override { shader.reset(); }

    dx9::com_pointer_t<IDirect3DVertexShader9> shader; // null until made in hardware

  protected:
    bool is_pixel() const override { return false; }
};

// "dx9_pixel_shader": items of type 19.
class dx9_pixel_shader_u : public dx9_shader_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit dx9_pixel_shader_u(unit_system_t* system) : dx9_shader_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;
    void release_shader() override { shader.reset(); }

    dx9::com_pointer_t<IDirect3DPixelShader9> shader;

  protected:
    bool is_pixel() const override { return true; }
};

} // namespace kelvo

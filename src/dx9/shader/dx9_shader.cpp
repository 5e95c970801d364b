// The driver's unit classes: attaching with the module's guard held, loading and checking the
// compiled shader files, and the hardware operations handed to the current render context.
#include "dx9/shader/dx9_shader.h"

#include "dx9/module/dx9_module.h"
#include "dx9/shader_code/dx9_shader_code.h"
#include "kernel/mm/c_item.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "render/front/gfx_front.h"

#include <cstring>

namespace kelvo {

// Defines a unit class's static attribute list, its descriptor and the virtual getter that returns
// it. The attribute list holds only the end entry, and base::descriptor links the class to its
// parent.
#define DX9_UNIT_DESCRIBE(cls, type_name, create, base)                                            \
    const unit_attribute_t cls::attributes[] = {{&cls::descriptor, 0, UAT_END, nullptr, ""}};      \
    const unit_descriptor_t cls::descriptor =                                                      \
        unit_describe(type_name, #cls, create, &base::descriptor, cls::attributes);                \
    const unit_descriptor_t* cls::get_descriptor() const {                                         \
        return &descriptor;                                                                        \
    }

// The two base classes pass no create function; dx9_shader_u could not have one, since
// release_shader and is_pixel are pure virtual there.
DX9_UNIT_DESCRIBE(dx9_resource_u, "dx9_resource", nullptr, resource_unit_u)
DX9_UNIT_DESCRIBE(dx9_shader_u, "dx9_shader", nullptr, dx9_resource_u)
DX9_UNIT_DESCRIBE(dx9_vertex_shader_u, "dx9_vertex_shader", &unit_create<dx9_vertex_shader_u>,
                  dx9_shader_u)
DX9_UNIT_DESCRIBE(dx9_pixel_shader_u, "dx9_pixel_shader", &unit_create<dx9_pixel_shader_u>,
                  dx9_shader_u)

#undef DX9_UNIT_DESCRIBE

namespace {

// Copies instead of casting because the table offset need not be a multiple of four. It checks no
// bounds; callers must know that four bytes at the offset exist.
uint32_t read_u32(const uint8_t* bytes, uint64_t at) {
    uint32_t value;
    memcpy(&value, bytes + at, 4);
    return value;
}

} // namespace

bool dx9_shader_file_valid(const void* data, uint64_t size, bool pixel) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || size < sizeof(dx9_shader_header_t))
        return false;
    dx9_shader_header_t header;
    memcpy(&header, bytes, sizeof header);
    if (memcmp(header.signature, "SHDO", 4) != 0 || header.version != 2)
        return false;
    // Bytecode is a stream of 32-bit tokens, so it has to start on a multiple of four and before
    // the end of the data.
    if (header.code_offset % 4 != 0 || header.code_offset >= size)
        return false;
    // The sums are made in 64 bits, so a huge count or offset from the file cannot wrap round and
    // pass the size test.
    const uint64_t table = header.table_offset;
    if (table + uint64_t(header.count) * sizeof(dx9_shader_param_t) > size)
        return false;
    for (uint32_t i = 0; i < header.count; ++i) {
        // Both offsets count from the entry, not from the file. With the table at 24, entry 1 lies
        // at 36; a code offset of 24 points to byte 60, so the file needs at least 61 bytes.
        const uint64_t entry = table + uint64_t(i) * sizeof(dx9_shader_param_t);
        if (entry + read_u32(bytes, entry + 4) >= size)
            return false;
        const uint32_t name = read_u32(bytes, entry + 8);
        if (name == 0)
            continue;
        // The terminator must be found before the data ends, because the name search later runs
        // strcmp on these bytes without a limit.
        const uint64_t start = entry + name;
        if (start >= size || !memchr(bytes + start, 0, size_t(size - start)))
            return false;
    }
    // The header stores no bytecode length, so the check gets everything up to the file's end and
    // stops by itself at the end token.
    return dx9::shader_code_check(bytes + header.code_offset, size_t(size - header.code_offset),
                                  pixel)
        .ok;
}

namespace {

// The data of a shader item with its header; null for other items and items without data.
// Only a shader unit's load has checked that the table holds inside the data.
const uint8_t* shader_data(const c_item_t* item, dx9_shader_header_t& header) {
    // The kind test comes before the header is read, since another unit's data need not begin with
    // this header.
    const resource_unit_u* unit = item ? item->unit.get() : nullptr;
    if (!unit || !unit->is_kind_of(&dx9_shader_u::descriptor) || !item->holds_data())
        return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(item->data);
    memcpy(&header, bytes, sizeof header);
    return bytes;
}

} // namespace

int32_t dx9_shader_param_code(const c_item_t* item, uint32_t index) {
    dx9_shader_header_t header;
    const uint8_t* bytes = shader_data(item, header);
    if (!bytes || index >= header.count)
        return -1;
    const uint64_t entry = header.table_offset + uint64_t(index) * sizeof(dx9_shader_param_t);
    // The code is one unsigned byte, 0 to 255, so it cannot be confused with the -1 returned for a
    // missing parameter.
    return bytes[entry + read_u32(bytes, entry + 4)];
}

int32_t dx9_shader_param_find(const c_item_t* item, const char* name) {
    dx9_shader_header_t header;
    const uint8_t* bytes = shader_data(item, header);
    if (!bytes || !name)
        return -1;
    // Searches in table order, so with duplicate names the lowest index wins.
    for (uint32_t i = 0; i < header.count; ++i) {
        const uint64_t entry = header.table_offset + uint64_t(i) * sizeof(dx9_shader_param_t);
        const uint32_t offset = read_u32(bytes, entry + 8);
        const char* text = offset ? reinterpret_cast<const char*>(bytes + entry + offset) : "";
        if (strcmp(text, name) == 0)
            return int32_t(i);
    }
    return -1;
}

void dx9_resource_u::attach_item(c_item_t* target) {
    resource_unit_u::attach_item(target);
    // The guard that was held is remembered, so that detaching drops the hold on that same guard.
    // Without a guard the unit attaches and holds nothing.
    if (dx9_dlguard_t* guard = dx9_dlguard_t::instance) {
        guard->add_hold();
        held_guard = guard;
    }
}

void dx9_resource_u::detach_item() {
    // Clearing the pointer keeps a repeated detach from dropping the hold twice.
    if (held_guard) {
        held_guard->drop_hold();
        held_guard = nullptr;
    }
    resource_unit_u::detach_item();
}

bool dx9_resource_u::load() {
    return item && ld_load_file(item) != nullptr;
}

void dx9_resource_u::hw_load() {
    if (item)
        gfx_hw_load(item);
}

void dx9_resource_u::hw_free() {
    if (item)
        gfx_hw_free(item);
}

void dx9_shader_u::hw_free() {
    if (!item)
        return;
    gfx_hw_free(item);
    // Without a current context the shader is dropped here, so that no item keeps one of a
    // device that is gone.
    if (item->flags & C_ITEM_HW_VALID) {
        // The flag and hw_object are cleared together with the release, so the item no longer
        // claims a hardware shader after its reference is gone.
        release_shader();
        item->flags &= ~C_ITEM_HW_VALID;
        item->hw_object = 0;
    }
}

void dx9_shader_u::attach_item(c_item_t* target) {
    dx9_resource_u::attach_item(target);
    // Set at attach time, before any hardware load, because the context picks the operation by
    // this kind: 19 for pixel shaders, 18 for vertex shaders.
    target->hw_kind = is_pixel() ? DX9_ITEM_PIXEL_SHADER : DX9_ITEM_VERTEX_SHADER;
}

bool dx9_shader_u::load() {
    if (!dx9_resource_u::load())
        return false;
    // This is the one full check of the file. The parameter lookups afterwards test only that the
    // item holds data and then follow its offsets.
    if (item->holds_data() && dx9_shader_file_valid(item->data, item->size, is_pixel()))
        return true;
    msg_error("[dx9] Shader object (%s) does not have a valid signature or is outdated.",
              item->name());
    // Refused data must not stay on the item, or the parameter lookups would read its unchecked
    // table.
    unload();
    return false;
}

} // namespace kelvo

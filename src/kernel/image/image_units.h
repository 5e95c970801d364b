// The image resource units: Targa, PNG and DDS files decoded into an image block (image.h),
// and "plain", the fall-back class that reads any other file whole.
//
// An image that cannot be read or decoded does not fail its resource: the item gets the 1 x 1
// magenta image instead, so that a missing texture shows on screen. Only a plain resource
// reports a failed load.
//
// While attached to an item every unit of these classes holds the memory server process "mm",
// which therefore cannot finish stopping before the units are gone. Texture units mark their
// item with render kind 2; the renderer makes and frees the hardware copies itself.
#pragma once

#include "kernel/mm/resource_unit.h"

#include <cstdint>

namespace kelvo {

// The base of the decoded images; abstract (its load is the base's false).
class loader_texture_u : public resource_unit_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit loader_texture_u(unit_system_t* system) : resource_unit_u(system) {}

    const unit_descriptor_t* get_descriptor() const override;
    void attach_item(c_item_t* target) override;
    void detach_item() override;
    // The block moved as a whole: level 0 follows the header again.
    void after_move(void* old_data, void* new_data) override;
    void hw_load() override {}
    void hw_free() override {}
};

class targa_u : public loader_texture_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit targa_u(unit_system_t* system) : loader_texture_u(system) {}

    const unit_descriptor_t* get_descriptor() const override;
    bool load() override;
    // 0 when the item holds no data, or after an unpinned item was loaded again, or after a
    // pinned item's block was decoded again in place; RESOURCE_RELOAD_NOT_IN_PLACE (the old
    // image stays) when the file cannot be read or decoded or needs a block of another size.
    uint32_t reload() override;
};

class png_u : public loader_texture_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit png_u(unit_system_t* system) : loader_texture_u(system) {}

    const unit_descriptor_t* get_descriptor() const override;
    bool load() override;
};

class dds_u : public loader_texture_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit dds_u(unit_system_t* system) : loader_texture_u(system) {}

    const unit_descriptor_t* get_descriptor() const override;
    bool load() override;
};

// Any file, read whole (ld_load_file); its load fails when the file cannot be read.
class plain_u : public resource_unit_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit plain_u(unit_system_t* system) : resource_unit_u(system) {}

    const unit_descriptor_t* get_descriptor() const override;
    void attach_item(c_item_t* target) override;
    void detach_item() override;
    bool load() override;
};

// The loader records "plain" (every path), "dds" (".dds"), "png" (".png") and "targa" (".tga"),
// registered in that order and unregistered together.
void img_loaders_register();
void img_loaders_unregister();
// Destroys the unused items of the four classes.
void img_flush_unused();

} // namespace kelvo

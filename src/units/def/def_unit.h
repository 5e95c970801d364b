// The resource class of `.def` files (type name "def"). The item's name is the file's path; its
// data is the parsed root def_t, owned by the unit while the data is valid, never a block of the
// memory pool. `.def` resources are kept out of the least-recently-used list, so they are never
// evicted. The loader binding the extension ".def" to this class is registered by the module
// that uses the files.
#pragma once

#include "kernel/mm/c_item.h"
#include "units/def/def.h"

#include <cstdint>

namespace kelvo {

// Answer of def_u::reload while the item is locked.
inline constexpr uint32_t DEF_RELOAD_LOCKED = 5;

class def_u : public resource_unit_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit def_u(unit_system_t* system) : resource_unit_u(system) {}

    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    // As the base, and bars the item from the least-recently-used list.
    void attach_item(c_item_t* target) override;
    // Parses the file named by the item into a new root (private roots for private items) and
    // makes it the item's data; false, item unchanged, when it cannot be read or parsed.
    bool load() override;
    // Deletes the root.
    void unload() override;
    // RESOURCE_RELOAD_DONE with nothing to do (no valid data) or when the file was parsed anew
    // and replaced the old root; DEF_RELOAD_LOCKED while the item is locked;
    // RESOURCE_RELOAD_NOT_IN_PLACE when the file no longer parses (the old root stays).
    uint32_t reload() override;

    // The item's root; null while its data is not valid.
    def_t* root() const;
};

} // namespace kelvo

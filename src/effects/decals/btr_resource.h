// k-DOP tree resources: ".btr" files (effects/decals/btr_tree.h) loaded by the resource manager as
// `kdop_u` units into one block of node records, ready to be walked from `root`.
//
// Every resource of the game-support module derives from `gamesup_resource_u`, which holds the
// game module while it is attached to an item, so that the module cannot be unloaded while such
// a resource exists. The game module installs the hold and release hooks at its load and
// registers the ".btr" loader (`kdop_loader_setup`); both go again at its unload.
//
// Loading refuses a file that ends before its tree does and a tree too large for a resource
// block ("[kdop] ..." error, no data); a missing or unreadable file fails without a message of
// its own. The memory manager may move the block (the links are relocated) or evict it (it is
// read again on the next use).
#pragma once

#include "kernel/mm/resource_unit.h"
#include "kernel/util/kdop_tree.h"

#include <cstdint>

namespace kelvo {

// The game module's hold: called once by every game-support resource attached to an item, and
// release once when it is detached.
struct gamesup_module_hooks_t {
    void (*hold)();
    void (*release)();
};
// Null removes the hooks; nothing is called without them.
void gamesup_set_module_hooks(const gamesup_module_hooks_t* hooks);

class gamesup_resource_u : public resource_unit_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit gamesup_resource_u(unit_system_t* system) : resource_unit_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;

    // As the base, then the module hold is taken.
    void attach_item(c_item_t* target) override;
    // Drops the hold taken, then as the base.
    void detach_item() override;

    bool holds_module = false;
};

class kdop_u : public gamesup_resource_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit kdop_u(unit_system_t* system) : gamesup_resource_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;

    bool load() override;
    // Moves every link of the tree by the distance of the move, through the old block.
    void before_move(void* old_data, void* new_data) override;

    // The root record, loading the data first; null when it cannot be had. Valid until the
    // data moves or goes: callers that keep it fix the item's data.
    const kdop_node_t* root();
};

// Registers (phase 0) or unregisters (phase 1) the loader that binds ".btr" to `kdop_u`; either
// is done once however often it is asked. True unless the registration failed.
bool kdop_loader_setup(int32_t phase);

} // namespace kelvo

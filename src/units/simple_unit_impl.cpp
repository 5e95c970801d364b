#include "units/unit_base.h"

#include "k3core/strings/strings_local.h"
#include "kernel/assert.h"
#include "units/unit_system.h"

namespace kelvo {

// Creates a unit of the same class in this unit's system, then copies the attribute tables
// class level by class level from the topmost class below "unit_base" down to the unit's own.
// A copy that fails at some level leaves a half-made unit that nothing references: it is
// destroyed and deleted at once instead of being left in memory.
unit_base_t* unit_base_t::clone() const {
    const unit_descriptor_t* own = get_descriptor();
    if (!own->create) {
        string_local_t<256> message;
        message.format("Can not clone instance of abstract class %s.", own->class_name);
        K_FATAL(message.c_str());
    }
    unit_system_t* system = get_unit_system(system_index());
    if (!system) {
        return nullptr;
    }
    unit_base_t* copy = own->create(system);
    if (!copy) {
        return nullptr;
    }

    // The class chain below "unit_base", own class first.
    const unit_descriptor_t* levels[64];
    uint32_t depth = 0;
    for (const unit_descriptor_t* d = own; d && d->parent; d = d->parent) {
        K_ASSERT(depth < 64, "Unit class chains are at most 64 classes deep.");
        levels[depth++] = d;
    }
    while (depth > 0) {
        const unit_descriptor_t* level = levels[--depth];
        if (!clone_attributes_to(level, copy)) {
            copy->destroy();
            own->destroy(copy, system);
            return nullptr;
        }
    }
    return copy;
}

} // namespace kelvo

// The render targets: the render module running on the memory server, the engine's own effect
// classes in a default unit system, and the demo data (data/base, read-only) mounted below the
// input device, so that an input's references to effects, states, programs and materials find
// the files the program ships.
#pragma once

#include "fuzz_support.h"
#include "kernel/mm/c_item.h"
#include "kernel/startup/render_steps.h"
#include "render/draw/r_generic_effects.h"
#include "render/formats/rfx/r_effect_man.h"
#include "units/units.h"

namespace kelvo_fuzz {

inline void start_render() {
    static const bool started = [] {
        start_memory_server();
        static kelvo::unit_bank_t bank;
        static kelvo::unit_system_t system{&bank};
        kelvo::set_default_unit_system(&system);
        kelvo::ufs_mount(true, KELVO_FUZZ_DATA, kelvo::FS_TYPE_HOST_DIR, "", -1);
        kelvo::render_module_start();
        kelvo::r_generic_effects_register();
        return true;
    }();
    (void)started;
}

// The item of path (of class cls, or by its extension when null), referenced, in the mode
// given; null when the manager answers none.
inline kelvo::c_item_t* get_item(const char* path, uint32_t mode,
                                 const kelvo::unit_descriptor_t* cls = nullptr) {
    return kelvo::mm_get_resource(mode | kelvo::MM_GET_KEEP_REF, kelvo::string(path), cls, 0);
}

// Drops the reference and ends the input's resources as a frame would; the effects made from
// the demo data stay, as in the program.
inline void end_item(kelvo::c_item_t* item) {
    if (item)
        item->drop_reference();
    flush_resources();
}

} // namespace kelvo_fuzz

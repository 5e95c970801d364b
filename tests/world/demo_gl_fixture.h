// The demo data's GL tests on the real GL system library (needs a display; the reference is
// Mesa under Xvfb): the game's effects, model and hookup classes, the world's unit classes (the
// street signs' among them), the render queues and global packets, a window on the ARB2 path,
// and the world services with the game's units and stand-ins of the missions the demo city's
// quest point names (a world's load_missions). Each test adds the data and builders it reads,
// between open_render and open_demo_render.
#pragma once

#include "../../tools/demo_missions.h"
#include "effects/family/omb_effect.h"
#include "effects/packets/rpp_packets.h"
#include "effects/particles/flare_hookups.h"
#include "effects/particles/particles.h"
#include "models/model_inst.h"
#include "models/model_object.h"
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"
#include "support/gl_window_fixture.h"
#include "units/tie/unit_resource_tie.h"
#include "world/game_data.h"
#include "world/items/sign_item.h"
#include "world/world_ctrl_fixture.h"

namespace kelvo {

class demo_gl_services_t : public test_world_services_t {
  public:
    owner_units_t* game_units() override { return &units; }
    void load_missions(owner_units_t& out, const char*) override {
        for (owner_ptr_t<unit_base_t>& held : demo_mission_stand_ins(get_default_unit_system()))
            out.prepend_move(out.count(), std::move(held));
    }
    owner_units_t units;
};

class demo_gl_fixture : public gl_window_fixture {
  protected:
    // After open_render and the test's data (the effects are read from it).
    void open_demo_render(uint32_t size) {
        register_generic_effects();
        ASSERT_TRUE(omb_effects_register());
        ASSERT_TRUE(gfx_create_queues());
        resource_unit_tie_t::install();
        model_classes_apply(0);
        model_object_classes_apply(0);
        ASSERT_TRUE(fx_hookup_classes_apply(0));
        world_register_game_data_types(&bank);
        sign_register_types(&bank);
        // The hookups hold a particle set with its generator ("chopper.particles").
        bank.register_type(&particle_gen_u::descriptor);
        ASSERT_NO_FATAL_FAILURE(open_window(size, GFX_PATH_ARB2));
        gfx_stacks_reset();
        ASSERT_TRUE(rpp_create());
        world_set_services(&services);
    }

    // What the test made of the world's units must be gone by now. A device the test mounted is
    // unmounted (and deleted) before the file system goes.
    void close_demo_render(fs_device_t* mounted = nullptr) {
        services.units.clear();
        unit_flush_deferred_destroy();
        world_set_services(nullptr);
        deactivate_window();
        while (gfx_view_depth() > 0)
            gfx_view_pop();
        rpp_destroy();
        gfx_stacks_reset();
        gfx_free_queues();
        close_window();
        fx_hookup_classes_apply(1);
        model_object_classes_apply(1);
        model_classes_apply(1);
        r_effect_man_free();
        mm_flush_unused(nullptr);
        unit_flush_deferred_destroy();
        omb_effects_unregister();
        if (mounted) {
            ufs_get_device()->unmount(mounted);
            delete mounted;
        }
        close_render();
        unit_resource_tie_delete();
    }

    demo_gl_services_t services;
};

} // namespace kelvo

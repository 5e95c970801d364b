// The render module's processes and the present step, on the memory server of a temporary
// root folder.
#include "kernel/cvar/cvar.h"
#include "kernel/resource_test_fixture.h"
#include "kernel/startup/render_steps.h"
#include "render/formats/font/r_font.h"
#include "render/formats/material/r_material.h"
#include "render/formats/rfx/r_rfx.h"
#include "render/formats/state/r_state.h"
#include "render/formats/texobj/r_texobj.h"
#include "render/formats/tstate/r_tstate.h"
#include "render/front/gfx_front.h"
#include "render/front/render_module.h"
#include "render/r_effect_fixture.h"
#include "render/render_fake.h"
#include "units/def/def_unit.h"
#include "units/def/scan_text_arena.h"
#include "units/tie/unit_resource_tie.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace kelvo {
namespace {

using namespace render_fake;
using strings = std::vector<std::string>;

// Runs the gfx front on the memory server, with one call log that a test hands to its fake
// drivers, devices and contexts. Tests start the module's processes themselves and drive them
// through the scheduler, either tick by tick to see the steps of a stop or all at once with
// stop_everything.
class RenderModuleTest : public resource_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        gfx_init();
    }
    void TearDown() override {
        // The order matters: the device is deselected first, then the processes are stopped and
        // run until they end, and only then is the gfx front closed. The base fixture goes last,
        // since the guard process holds "mm" while it runs.
        gfx_set_device(nullptr);
        vprocess_stop_all();
        vprocess_run();
        gfx_done();
        resource_fixture::TearDown();
    }

    vprocess_t* mm() const { return vprocess_find("mm"); }
    // Stops every process and runs the scheduler until all have gone.
    void stop_everything() {
        vprocess_stop_all();
        vprocess_run();
    }

    call_log_t log;
};

TEST_F(RenderModuleTest, CoreSetUpInstallsTheWorkingResourceTie) {
    render_core_setup();
    // The cast tells the working tie from the one left after shutdown. That one is still not null,
    // so the pointer can be used at any time, but it is of another type.
    EXPECT_NE(dynamic_cast<resource_unit_tie_t*>(unit_resource_tie()), nullptr);
    render_core_shutdown();
    ASSERT_NE(unit_resource_tie(), nullptr);
    EXPECT_EQ(dynamic_cast<resource_unit_tie_t*>(unit_resource_tie()), nullptr);
}

TEST_F(RenderModuleTest, GuardHoldsMmAndTakesItsLoadersAlongWhenItStops) {
    // Taken as a baseline because "mm" may have other holders. The test looks only at the
    // difference the guard makes.
    const int32_t holds_before = mm()->hold_count;
    render_module_start();
    vprocess_t* guard = render_module_guard();
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(vprocess_find("__dl_guard"), guard);
    EXPECT_EQ(guard->priority, 1000);
    EXPECT_EQ(mm()->hold_count, holds_before + 1);

    write_file("/a.def", "x : 1\n");
    // Shows that the extension gives the module's class while the guard runs, so that the opposite
    // result after the stop means something. The item also exists when the stop begins, and the
    // guard has to finish in spite of it.
    c_item_t* item = mm_get_resource(MM_GET_NAMED, string("/a.def"), nullptr, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->unit->is_kind_of(&def_u::descriptor));

    // The guard stops alone: "mm" runs on, and the module's extensions give its classes no
    // more.
    guard->signal(false);
    // The stop is spread over several ticks. The limit of 8 turns a guard that never ends into a
    // failed assertion instead of a hang.
    for (int tick = 0; tick < 8 && render_module_guard(); ++tick)
        vprocess_tick();
    ASSERT_EQ(render_module_guard(), nullptr);
    EXPECT_EQ(mm()->hold_count, holds_before);
    EXPECT_EQ(scan_text_arena(), nullptr);
    // None of these files is written. A get by name makes the item all the same and picks its
    // class from the extension, and that choice is what the loop checks.
    const std::pair<const char*, const unit_descriptor_t*> loaders[] = {
        {"/b.font", &font_u::descriptor}, {"/b.mat", &material_u::descriptor},
        {"/b.def", &def_u::descriptor},   {"/b.tobj", &r_texobj_u::descriptor},
        {"/b.rfx", &rfx_u::descriptor},   {"/b.ts", &t_state_u::descriptor}};
    for (auto [name, cls] : loaders) {
        SCOPED_TRACE(name);
        c_item_t* after = mm_get_resource(MM_GET_NAMED, string(name), nullptr, 0);
        ASSERT_NE(after, nullptr);
        EXPECT_FALSE(after->unit->is_kind_of(cls));
    }
}

// The guard's stop steps over a font whose page material has a texture object, and an effect.
class RenderGuardStopTest : public effect_fixture {
  protected:
    // Walks the manager's buckets directly. Asking through mm_get_resource would create a missing
    // item and so answer yes for any name.
    bool has_item(const char* name) const {
        for (const memory_manager_t::item_bucket_t& bucket : manager().buckets)
            for (const c_item_t* item = bucket.head; item; item = item->bucket_next)
                if (strcmp(item->name(), name) == 0)
                    return true;
        return false;
    }
};

// Every resource class of the module holds the guard from attach to detach, so the guard
// cannot finish stopping under any of them.
TEST_F(RenderGuardStopTest, EveryAttachedResourceHoldsTheGuard) {
    vprocess_t* guard = render_module_guard();
    ASSERT_NE(guard, nullptr);
    for (const char* name : {"/h.font", "/h.mat", "/h.tobj", "/h.rfx", "/h.ts"}) {
        SCOPED_TRACE(name);
        // Read again for each class, so a hold left behind by one of them does not shift the
        // numbers of the next.
        const int32_t holds = guard->hold_count;
        // Getting the item by name is enough to attach it; no file of this name has to exist. The
        // kept reference keeps the item from being flushed until it is dropped below.
        c_item_t* item = mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string(name), nullptr, 0);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(guard->hold_count, holds + 1);
        item->drop_reference();
        mm_flush_unused(nullptr);
        // The item has to be really gone, or the hold count checked next would say nothing about
        // detaching.
        EXPECT_FALSE(has_item(name));
        EXPECT_EQ(guard->hold_count, holds);
    }
}

TEST_F(RenderGuardStopTest, EffectsGoFirstThenResourcesClassByClassThenTheLoaders) {
    // Builds a chain of holders: the font holds the material, and the material holds the texture
    // object and names effect "e". The order in which the links disappear shows the order of the
    // stop.
    write_texture_objects({"/t/a.tobj"});
    write_file("/m.mat", "material : \"e\" {\n  texture : \"/t/a.tobj\"\n}\n");
    write_file("/f.font", "image : /m.mat\n$65, 0, 0, 8, 8, 0, 0, 0\n");
    write_file("/fx/e.rfx", test_rfx());
    r_effect_man_add_folder("/fx");
    ASSERT_NE(r_effect_man_get_effect("e"), nullptr);
    // Loading the font alone brings in the material and the texture object, as the loop below
    // confirms.
    ASSERT_NE(mm_get_resource(MM_GET_LOADED, string("/f.font"), nullptr, 0), nullptr);
    for (const char* name : {"/fx/e.rfx", "/f.font", "/m.mat", "/t/a.tobj"})
        ASSERT_TRUE(has_item(name)) << name;
    ASSERT_NE(scan_text_arena(), nullptr);
    EXPECT_EQ(scan_text_arena()->block_size(), 16384u);

    vprocess_t* guard = render_module_guard();
    guard->signal(false);
    vprocess_tick(); // stop state 1: only the effects go
    EXPECT_EQ(r_effect_man_get_effect("e"), nullptr);
    for (const char* name : {"/fx/e.rfx", "/f.font", "/m.mat", "/t/a.tobj"})
        EXPECT_TRUE(has_item(name)) << name;

    // Each class is flushed once in this pass. The texture object's turn comes while "/m.mat"
    // still holds it, so it survives; the font goes before the material, which is then free to go
    // in the same pass. The texture object has to wait for a later tick.
    vprocess_tick(); // state 2: one pass over the classes
    EXPECT_FALSE(has_item("/fx/e.rfx"));
    EXPECT_FALSE(has_item("/f.font"));
    EXPECT_FALSE(has_item("/m.mat"));   // after the font that held it
    EXPECT_TRUE(has_item("/t/a.tobj")); // before the material that held it
    EXPECT_EQ(render_module_guard(), guard);
    // The loaders and the arena stay until the last step.
    c_item_t* late = mm_get_resource(MM_GET_NAMED, string("/late.def"), nullptr, 0);
    // Asked for in the middle of the stop, this adds one more item that the remaining ticks must
    // clear, which the end of the test checks.
    ASSERT_NE(late, nullptr);
    EXPECT_TRUE(late->unit->is_kind_of(&def_u::descriptor));
    EXPECT_NE(scan_text_arena(), nullptr);

    for (int tick = 0; tick < 8 && render_module_guard(); ++tick)
        vprocess_tick();
    EXPECT_EQ(render_module_guard(), nullptr);
    EXPECT_FALSE(has_item("/t/a.tobj"));
    EXPECT_FALSE(has_item("/late.def"));
    EXPECT_EQ(scan_text_arena(), nullptr);
}

TEST_F(RenderModuleTest, StartingTheDevicesMakesTheRenderProcessOnce) {
    fake_driver_t first("first", &log), second("second", &log);
    first.device_names = {"a"};
    second.device_names = {"b"};
    // The order of registration is the order in which the devices are created, as the log shows
    // below: each driver creates and probes its own device before the next one starts.
    gfx_register_driver(&first);
    gfx_register_driver(&second);
    gfx_start_devices();
    vprocess_t* process = gfx_render_process();
    ASSERT_NE(process, nullptr);
    // The lookup by name finds the same process that gfx_render_process returns, although two
    // drivers were started.
    EXPECT_EQ(vprocess_find("__rend_proc"), process);
    EXPECT_EQ(process->priority, 0);
    EXPECT_EQ(log.calls,
              (strings{"create_devices first", "probe a", "create_devices second", "probe b"}));

    // Render states hold the process while attached; the stop flushes them first.
    c_item_t* state = mm_get_resource(MM_GET_NAMED, string("/pass.rs"), nullptr, 0);
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->unit->is_kind_of(&r_state_u::descriptor));
    // An exact count works here because the process is new and the render state is its only
    // holder.
    EXPECT_EQ(process->hold_count, 1);

    stop_everything();
    EXPECT_EQ(gfx_render_process(), nullptr);
    // Zero means that "mm" has ended as well, so TearDown finds nothing more to stop.
    EXPECT_EQ(vprocess_count(), 0u);
}

TEST_F(RenderModuleTest, ASettingChangeDropsHardwareCopiesOnceAtTheNextPresent) {
    fake_device_t device("dev", &log);
    fake_context_t context(&device, &log);
    write_file("/t.bin", "texture");
    // The smart pointer keeps the item alive across the presents, so its flags can be read after
    // each one.
    c_item_ptr_t item = mm_get_resource(MM_GET_LOADED, string("/t.bin"), nullptr, 0);
    ASSERT_NE(item.get(), nullptr);
    // No hardware copy is made. Setting the flag by hand is enough, because the test only watches
    // whether a present clears it.
    item->flags |= C_ITEM_HW_VALID;

    cvar_find("r_anisotropy_factor")->set("0.5");
    EXPECT_NE(item->flags & C_ITEM_HW_VALID, 0u); // nothing until the frame is shown
    gfx_present(&context);
    EXPECT_EQ(item->flags & C_ITEM_HW_VALID, 0u);
    item->flags |= C_ITEM_HW_VALID; // made again on use
    // The setting has not changed since the last present, so the flag must survive this one. If
    // the change stayed pending, the copies would be dropped again on each frame.
    gfx_present(&context);
    EXPECT_NE(item->flags & C_ITEM_HW_VALID, 0u);
    EXPECT_EQ(log.calls, (strings{"present dev", "present dev"}));
    // This second change gets a present of its own, so the test does not end with a change still
    // waiting.
    cvar_find("r_anisotropy_factor")->set("0.25");
    gfx_present(&context);
    item.reset();
}

} // namespace
} // namespace kelvo

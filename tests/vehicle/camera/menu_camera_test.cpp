// The menu camera: its overlay window from the demo data's script, the move it follows along
// the current scene, the fade markup of view 10, and the window's end with the camera.
#include "kernel/math/quaternion.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_widgets.h"
#include "vehicle/camera/menu_camera.h"
#include "world/game_data.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace kelvo {
namespace {

// Tests a menu camera from outside: create it through the unit system, drive it with update and
// set_fade, then read back its clock, placement and the overlay's text. Creating a camera is what
// loads its overlay window, so the script must already be in the fixture's folder and a test that
// wants another script replaces it first. The fixture owns the cameras and the scene, and tests
// work with raw pointers into them. Releasing an owner only queues the destruction, so a test that
// checks for it flushes the queue as well.
std::string source_text(const std::string& path) {
    std::ifstream in(std::string(KELVO_DATA_SOURCE) + path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class menu_camera_test : public ui_fixture {
  protected:
    // A fatal assertion leaves only the function it is in, so the macro is what stops this method
    // when the base set-up has failed.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_fixture::SetUp());
        write_file("/ui/camera_obscura.sii", source_text("/ui/camera_obscura.sii"));
    }
    // Members are destroyed only after TearDown returns, so the owners are emptied and the
    // deferred destructions run here, before the base fixture is taken down.
    void TearDown() override {
        cameras.clear();
        scene.reset();
        unit_flush_deferred_destroy();
        ui_fixture::TearDown();
    }

    // The returned pointer stays good until cameras is cleared. A later call may grow the vector,
    // which moves the owners but not the units.
    menu_camera_u* make_camera() {
        auto* c = static_cast<menu_camera_u*>(
            get_default_unit_system()->create_unit(&menu_camera_u::descriptor));
        cameras.emplace_back(c);
        return c;
    }
    // A scene moving from (0, 0, 0) to (10, 20, -30) between 2 s and 4 s, turning a quarter
    // round y.
    menu_scene_data_u* make_scene() {
        // The start placement is left as created; the expected positions in the tests count on it
        // being the origin.
        auto* s = static_cast<menu_scene_data_u*>(
            get_default_unit_system()->create_unit(&menu_scene_data_u::descriptor));
        scene = s;
        s->camera_end_placement.position = {10.0f, 20.0f, -30.0f};
        s->camera_end_placement.orientation = quat_from_euler_deg({90.0f, 0.0f, 0.0f});
        s->camera_start_timer = 2.0f;
        s->camera_end_timer = 4.0f;
        return s;
    }
    // Gives null without a window or without view 10, so callers can tell a missing view from an
    // empty one.
    static ui::text_u* fade_view(menu_camera_u* c) {
        auto* w = ui::unit_as<ui::window_u>(c->overlay_window.get());
        return w ? ui::unit_as<ui::text_u>(w->find_view(10, true)) : nullptr;
    }
    static std::string fade_text(menu_camera_u* c) {
        ui::text_u* view = fade_view(c);
        return view ? view->text.c_str() : "no view";
    }

    std::vector<owner_ptr_t<unit_base_t>> cameras;
    owner_ptr_t<unit_base_t> scene;
};

// The alpha is put before the black colour as it stands, without padding: "2" gives color=2000000,
// with seven digits.
std::string fade_markup(const char* alpha) {
    return std::string("<img src=/material/ui/white.mat xscale=stretch yscale=stretch color=") +
           alpha + "000000>";
}

TEST_F(menu_camera_test, overlay_is_the_hidden_obscure_window_and_goes_with_the_camera) {
    menu_camera_u* c = make_camera();
    auto* w = ui::unit_as<ui::window_u>(c->overlay_window.get());
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->window_name.c_str(), "obscure");
    EXPECT_STREQ(w->window_class.c_str(), "camera");
    EXPECT_EQ(w->window_flags, 0u);
    EXPECT_FALSE(w->is_visible());
    EXPECT_EQ(ui::manager()->find_window("camera", "obscure", false), w);
    // The data's view 10 starts clear.
    EXPECT_EQ(fade_text(c), fade_markup("0"));

    ui::manager()->show_window(w, 0);
    ASSERT_TRUE(w->is_visible());
    // The window goes with the camera's destruction, also while a link keeps the camera's
    // memory.
    const link_ptr_t<unit_base_t> window(w);
    // Links do not keep the units alive; they read null once the flush has destroyed them.
    const link_ptr_t<unit_base_t> camera(c);
    cameras.clear();
    unit_flush_deferred_destroy();
    EXPECT_EQ(camera.get(), nullptr);
    EXPECT_EQ(window.get(), nullptr);
    EXPECT_TRUE(ui::manager()->visible_windows.empty());
    EXPECT_TRUE(ui::manager()->hidden_windows.empty());
}

TEST_F(menu_camera_test, clone_loads_a_window_of_its_own_and_copies_the_placement) {
    menu_camera_u* c = make_camera();
    c->position = {1.0f, 2.0f, 3.0f};
    // This owner is local, so it lets go before TearDown, whose flush then destroys the copy.
    owner_ptr_t<unit_base_t> copy(c->clone());
    auto* d = static_cast<menu_camera_u*>(copy.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->get_descriptor(), &menu_camera_u::descriptor);
    EXPECT_FLOAT_EQ(d->position.y, 2.0f);
    ASSERT_NE(d->overlay_window.get(), nullptr);
    EXPECT_NE(d->overlay_window.get(), c->overlay_window.get());
    EXPECT_EQ(ui::manager()->hidden_windows.size(), 2u);
}

TEST_F(menu_camera_test, follows_the_scene_move_with_its_own_clock) {
    menu_camera_u* c = make_camera();
    menu_scene_data_u* s = make_scene();
    const quat_t quarter = s->camera_end_placement.orientation;

    // Without a scene only the clock runs.
    c->position = {7.0f, 7.0f, 7.0f};
    c->update(1.0f);
    EXPECT_FLOAT_EQ(c->time, 1.0f);
    EXPECT_FLOAT_EQ(c->position.x, 7.0f);

    c->scene = s;
    const struct {
        float dt, time, s;
    } steps[] = {
        {0.5f, 1.5f, 0.0f},     // before the start timer: the start placement
        {0.5f, 2.0f, 0.0f},     // at it
        {1.0f, 3.0f, 0.5f},     // halfway
        {0.5f, 3.5f, 0.84375f}, // 3 (3/4)^2 - 2 (3/4)^3
        {1.5f, 5.0f, 1.0f},     // after the end timer: the end placement
    };
    // The steps share one camera and add up from the 1 s already on its clock, so their order
    // matters. At 3.5 s the fraction is (3.5 - 2) / (4 - 2) = 0.75, eased to 0.84375, which puts x
    // at 8.4375.
    for (const auto& step : steps) {
        c->update(step.dt);
        SCOPED_TRACE(step.time);
        EXPECT_FLOAT_EQ(c->time, step.time);
        EXPECT_NEAR(c->position.x, 10.0f * step.s, 1e-5f);
        EXPECT_NEAR(c->position.y, 20.0f * step.s, 1e-5f);
        EXPECT_NEAR(c->position.z, -30.0f * step.s, 1e-5f);
        const quat_t expected = quat_slerp_direct(quarter, quat_identity(), step.s);
        EXPECT_NEAR(c->orientation.w, expected.w, 1e-5f);
        EXPECT_NEAR(c->orientation.y, expected.y, 1e-5f);
    }

    // Equal timers: the start placement up to and including that time, the end after it.
    s->camera_end_timer = 2.0f;
    // With both timers at 2 the move has no length to divide by. The clock reaches exactly 2.0,
    // still the start, and then 2.25, which is past it.
    c->time = 1.5f;
    c->update(0.5f);
    EXPECT_FLOAT_EQ(c->position.x, 0.0f);
    c->update(0.25f);
    EXPECT_FLOAT_EQ(c->position.x, 10.0f);

    // A scene that is gone leaves the camera where it is.
    scene.reset();
    unit_flush_deferred_destroy();
    c->update(1.0f);
    // The clock runs on without a scene: 2.25 + 1 = 3.25.
    EXPECT_FLOAT_EQ(c->time, 3.25f);
    EXPECT_FLOAT_EQ(c->position.x, 10.0f);
}

TEST_F(menu_camera_test, fade_writes_the_alpha_into_view_10) {
    menu_camera_u* c = make_camera();
    ui::text_u* view = fade_view(c);
    ASSERT_NE(view, nullptr);
    // The alpha is the value times 255, cut off rather than rounded: 0.5 gives 127.5, so 127 or
    // 7f, and 0.01 gives 2.55, so 2. Values above 1 are held at ff, while negative ones and
    // not-a-number end at 0.
    const struct {
        float value;
        const char* alpha;
    } cases[] = {
        {1.5f, "ff"}, {1.0f, "ff"}, {0.5f, "7f"}, {0.25f, "3f"},
        {0.01f, "2"}, {0.0f, "0"},  {-1.0f, "0"}, {std::numeric_limits<float>::quiet_NaN(), "0"},
    };
    for (const auto& fade : cases) {
        SCOPED_TRACE(fade.value);
        // Both are reset for each case; otherwise the second "ff" would pass on the text left by
        // the first.
        view->text.assign("old");
        view->built = 1;
        c->set_fade(fade.value);
        EXPECT_EQ(fade_text(c), fade_markup(fade.alpha));
        // Laid out again.
        EXPECT_EQ(view->built, 0);
    }
}

TEST_F(menu_camera_test, fade_without_the_window_or_its_view_changes_nothing) {
    // A window without view 10.
    write_file("/ui/camera_obscura.sii",
               window_script(" my_children[]: .w.t\n",
                             "ui::text : .w.t {\n id: 11\n text: \"keep\"\n my_parent: .w\n}\n"));
    menu_camera_u* c = make_camera();
    auto* w = ui::unit_as<ui::window_u>(c->overlay_window.get());
    ASSERT_NE(w, nullptr);
    // View 11 is also a text, so its unchanged "keep" shows that the fade does not fall back to
    // another view.
    c->set_fade(0.5f);
    EXPECT_STREQ(static_cast<ui::text_u*>(w->find_view(11, true))->text.c_str(), "keep");

    // No script: no window, and the camera still moves.
    ASSERT_TRUE(std::filesystem::remove(host_path("/ui/camera_obscura.sii")));
    // The first camera still holds its window; only this one is created after the script has gone.
    menu_camera_u* bare = make_camera();
    EXPECT_EQ(bare->overlay_window.get(), nullptr);
    EXPECT_TRUE(messages.has("Failed to load ui script '/ui/camera_obscura.sii'", MSG_ERROR));
    bare->set_fade(1.0f);
    bare->scene = make_scene();
    // A single step of 5 s passes the end timer of 4 s, so the camera lands on the end placement
    // at once.
    bare->update(5.0f);
    EXPECT_FLOAT_EQ(bare->position.x, 10.0f);
}

} // namespace
} // namespace kelvo

// The dial gauge and the picture-in-picture view, made from a UI script: the needle angle of the
// value, the clamped setters, the sweep at 150 degrees per second, the jump, the needle quad
// about its pivot, a missing material that draws nothing; the picture drawn through the
// registered scene inside the view's pixel rectangle with the viewport restored.
#include "render/front/r_viewport.h"
#include "screens/screens.h"
#include "screens/ui_gauge.h"
#include "screens/ui_map.h"
#include "screens/ui_pip.h"
#include "ui/ui_fixture.h"
#include "units/reg_phase.h"
#include "units/unit_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

class UiGaugeTest : public ui_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_fixture::SetUp());
        screens_classes(0);
    }
    void TearDown() override {
        ui::manager()->visible_windows.clear();
        windows.clear();
        unit_flush_deferred_destroy();
        ui_pip_set_scene(nullptr);
        screens_classes(1);
        ui_fixture::TearDown();
    }

    // A shown window with one view of the class, id 9, at 100 ... 200 on both axes.
    template <typename T>
    T* show(const char* type, const std::string& body) {
        write_file("/w.sii", window_script(" my_children[]: .w.g\n",
                                           std::string(type) +
                                               " : .w.g {\n id: 9\n coords_l: 100\n"
                                               " coords_r: 200\n coords_b: 100\n coords_t: 200\n"
                                               " my_parent: .w\n" +
                                               body + "}\n",
                                           1024, 768));
        ui::window_u* w = load("/w.sii", "w", "");
        if (!w)
            return nullptr;
        ui::manager()->show_window(w, 0);
        return ui::unit_as<T>(w->find_view(9, false));
    }
};

TEST_F(UiGaugeTest, AngleOfTheValueAndClampedSetters) {
    ui_gauge_u* g = show<ui_gauge_u>("ui_gauge", "");
    ASSERT_NE(g, nullptr);
    const struct {
        float value, angle;
    } rows[] = {{0, -90}, {50, 0}, {100, 90}, {150, 90}, {-5, -90}};
    for (const auto& r : rows) {
        g->set_value(r.value);
        EXPECT_FLOAT_EQ(g->target_angle(), r.angle) << r.value;
    }
    EXPECT_EQ(g->set_value(150.0f), 0.0f) << "the old value";
    EXPECT_EQ(g->value, 100.0f);
    EXPECT_EQ(g->set_min(-10.0f), -90.0f);
    EXPECT_EQ(g->min, 0.0f);
    EXPECT_EQ(g->set_max(400.0f), 90.0f);
    EXPECT_EQ(g->max, 360.0f);
    EXPECT_EQ(g->set_range(0.0f), 100.0f);
    EXPECT_EQ(g->target_angle(), 0.0f) << "no range: the needle rests at min";

    // Script attributes are taken as they are.
    ui_gauge_u* s = show<ui_gauge_u>("ui_gauge", " min: -120\n max: 120\n range: 200\n");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->min, -120.0f);
    s->set_value(50.0f);
    EXPECT_FLOAT_EQ(s->target_angle(), -60.0f);
}

// A new gauge starts at -100 degrees and sweeps to its target; a 90-degree jump takes 0.6 s,
// never overshooting; set_value_now and smooth_move off jump at the next drawing.
TEST_F(UiGaugeTest, NeedleSweepsAndJumps) {
    ui_gauge_u* g = show<ui_gauge_u>("ui_gauge", "");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->shown_angle, -100.0f);
    g->update_needle(0.05f);
    EXPECT_FLOAT_EQ(g->shown_angle, -92.5f);
    g->update_needle(0.05f);
    EXPECT_FLOAT_EQ(g->shown_angle, -90.0f);

    g->set_range(90.0f);
    g->min = 0.0f;
    g->max = 90.0f;
    g->shown_angle = 0.0f;
    g->set_value(90.0f);
    std::vector<float> seen;
    for (int i = 0; i < 7; ++i) {
        g->update_needle(0.1f);
        seen.push_back(g->shown_angle);
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(seen[i], 15.0f * float(i + 1), 1e-3f);
    EXPECT_NEAR(seen[5], 90.0f, 1e-3f);
    EXPECT_EQ(seen[6], 90.0f);

    g->set_value(0.0f);
    g->update_needle(0.1f);
    EXPECT_NEAR(g->shown_angle, 75.0f, 1e-3f) << "sweeping down";
    g->set_value_now(45.0f);
    g->update_needle(0.0f);
    EXPECT_EQ(g->shown_angle, 45.0f);
    EXPECT_FALSE(g->jump);
    g->smooth_move = false;
    g->set_value(0.0f);
    g->update_needle(0.0f);
    EXPECT_EQ(g->shown_angle, 0.0f);
}

// The 2 x 2 needle with its pivot at (1, 2) from its top left, centred at (150, 150) + (10, -5),
// upright at 0 degrees and turned clockwise at 90.
TEST_F(UiGaugeTest, NeedleQuadTurnsAboutItsPivot) {
    ui_gauge_u* g = show<ui_gauge_u>("ui_gauge", " material: \"/m/img.mat\"\n xref_pos: 1\n"
                                                 " yref_pos: 2\n off_x: 10\n off_y: -5\n"
                                                 " smooth_move: false\n");
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->needle_material.get(), nullptr);
    EXPECT_EQ(g->picture_width, 2u);
    EXPECT_EQ(g->picture_height, 2u);
    struct corner_t {
        float x, y;
    };
    const struct {
        float value;
        corner_t corners[4];
    } rows[] = {
        {50, {{159, 147}, {161, 147}, {159, 145}, {161, 145}}},
        {100, {{162, 146}, {162, 144}, {160, 146}, {160, 144}}},
    };
    for (const auto& r : rows) {
        g->set_value(r.value);
        g->update_needle(0.0f);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(g->vertices[i].x, r.corners[i].x, 1e-4f) << r.value << " " << i;
            EXPECT_NEAR(g->vertices[i].y, r.corners[i].y, 1e-4f) << r.value << " " << i;
            EXPECT_EQ(g->vertices[i].color, 0xFFFFFFFFu);
        }
    }
    EXPECT_EQ(g->vertices[3].u, 1.0f);
    EXPECT_EQ(g->vertices[3].v, 1.0f);
    g->set_colour(0xFF0000FFu);
    EXPECT_EQ(g->needle_colour, 0xFF0000FFu);

    // Drawn among the window's items while shown, not while hidden.
    ui::window_u* w = g->root_window();
    gfx_release_protos(&w->render_items);
    g->render(nullptr);
    ASSERT_EQ(w->render_items.protos.count(), 1u);
    EXPECT_EQ(w->render_items.protos[0], g->proto);
    gfx_release_protos(&w->render_items);
    g->set_visible(false);
    g->render(nullptr);
    EXPECT_EQ(w->render_items.protos.count(), 0u);
}

TEST_F(UiGaugeTest, MissingMaterialDrawsNothing) {
    ui_gauge_u* g = show<ui_gauge_u>("ui_gauge", " material: \"/m/none.mat\"\n");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->needle_material.get(), nullptr);
    ui::window_u* w = g->root_window();
    gfx_release_protos(&w->render_items);
    g->render(nullptr);
    g->render(&context);
    EXPECT_EQ(w->render_items.protos.count(), 0u);
    EXPECT_EQ(g->shown_angle, -100.0f) << "nothing moved";
    // Naming an existing material later loads it.
    g->material = "/m/img.mat";
    g->on_change(ui::CHANGE_CONTENT);
    EXPECT_NE(g->needle_material.get(), nullptr);
}

struct pip_call_t {
    bool mirror;
    viewport_t view;
    uint32_t depth;
};
std::vector<pip_call_t> pip_calls;

void record_pip_scene(r_context_t*, bool mirror) {
    pip_calls.push_back({mirror, gfx_view_get(), gfx_view_depth()});
}

// The scene is drawn inside the view's pixel rectangle with near 1, far 200 and 70 degrees,
// mirrored as the attribute says; the viewport stack is back as it was afterwards. Hidden or
// without a scene nothing is drawn and nothing fails.
TEST_F(UiGaugeTest, PictureInPictureDrawsTheSceneInItsRectangle) {
    ui::set_screen_size(2048, 1536);
    ui_pip_u* p = show<ui_pip_u>("ui_pip", " mirror: true\n");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->mirror);
    // Without a viewport around it only the picture's own viewport is set.
    draw_fixture::log.clear();
    p->render(&context);
    EXPECT_EQ(draw_fixture::log.named("set_viewport").size(), 1u);
    EXPECT_EQ(gfx_view_depth(), 0u);
    ui_pip_set_scene(&record_pip_scene);
    pip_calls.clear();
    viewport_t outer;
    outer.left = 0;
    outer.right = 2048;
    outer.bottom = 0;
    outer.top = 1536;
    gfx_view_push(outer);
    p->render(&context);
    ASSERT_EQ(pip_calls.size(), 1u);
    const pip_call_t& call = pip_calls[0];
    EXPECT_TRUE(call.mirror);
    EXPECT_EQ(call.depth, 2u);
    EXPECT_EQ(call.view.mirror, 1);
    EXPECT_EQ(call.view.left, 200.0f);
    EXPECT_EQ(call.view.right, 400.0f);
    EXPECT_EQ(call.view.bottom, 200.0f);
    EXPECT_EQ(call.view.top, 400.0f);
    EXPECT_EQ(call.view.z_near, 1.0f);
    EXPECT_EQ(call.view.z_far, 200.0f);
    EXPECT_EQ(call.view.fov_deg, 70.0f);
    EXPECT_EQ(gfx_view_depth(), 1u);
    EXPECT_EQ(gfx_view_get().right, 2048.0f);

    p->mirror = false;
    p->render(&context);
    ASSERT_EQ(pip_calls.size(), 2u);
    EXPECT_FALSE(pip_calls[1].mirror);
    EXPECT_EQ(pip_calls[1].view.mirror, 0);
    p->set_visible(false);
    p->render(&context);
    EXPECT_EQ(pip_calls.size(), 2u);
    gfx_view_pop();
    ui::set_screen_size(1024, 768);
}

// The mini-map draws all its road batches in one call, the overlay in two (markers, then the
// arrow and route batches), each inside the view's pixel rectangle; the viewport comes back.
TEST_F(UiGaugeTest, MapViewsDrawTheirBatchesInTheirRectangle) {
    const vec3_t corners[4] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    const float uv[4][2] = {};
    ui_map_u* map = show<ui_map_u>("ui_map", "");
    ASSERT_NE(map, nullptr);
    for (uint32_t i = 0; i < 1213; ++i)
        map->segments.add_quad(corners, 1, uv);
    ASSERT_EQ(map->segments.segments.count(), 2u);
    viewport_t outer;
    outer.left = 0;
    outer.right = 1024;
    outer.bottom = 0;
    outer.top = 768;
    gfx_view_push(outer);
    draw_fixture::log.clear();
    map->render(&context);
    EXPECT_EQ(draw_fixture::log.named("draw_render_items").size(), 1u);
    const std::vector<std::string> views = draw_fixture::log.named("set_viewport");
    ASSERT_FALSE(views.empty());
    EXPECT_EQ(views.front(), "set_viewport 100 200 200 100");
    EXPECT_EQ(views.back(), "set_viewport 0 1024 768 0") << "the outer viewport restored";
    EXPECT_EQ(gfx_view_depth(), 1u);
    EXPECT_EQ(gfx_view_get().right, 1024.0f);
    r_queue_t queue;
    map->segments.queue(queue, nullptr);
    EXPECT_EQ(queue.protos.count(), 2u) << "one render item per batch";
    gfx_release_protos(&queue);

    ui_map_overlay_u* overlay = show<ui_map_overlay_u>("ui_map_overlay", "");
    ASSERT_NE(overlay, nullptr);
    overlay->update({0, 0, 0}, {1, 0, 0, 0}, 1.0f);
    draw_fixture::log.clear();
    overlay->render(&context);
    EXPECT_EQ(draw_fixture::log.named("draw_render_items").size(), 2u);
    EXPECT_EQ(gfx_view_depth(), 1u);
    overlay->set_visible(false);
    draw_fixture::log.clear();
    overlay->render(&context);
    EXPECT_TRUE(draw_fixture::log.named("draw_render_items").empty());
    gfx_view_pop();
}

// The program's start hands the HUD state the screens' services; they set the dial and give
// both map views the range and the focus.
TEST_F(UiGaugeTest, InstalledServicesReachTheViews) {
    screens_install();
    auto* services = dynamic_cast<screens_hud_services_t*>(ghud_get_services());
    ASSERT_NE(services, nullptr);

    ui_gauge_u* g = show<ui_gauge_u>("ui_gauge", "");
    ASSERT_NE(g, nullptr);
    services->set_gauge_value(g, 40.0f);
    EXPECT_EQ(g->value, 40.0f);
    services->set_gauge_value(nullptr, 1.0f);

    ui_map_u* map = show<ui_map_u>("ui_map", "");
    ui_map_overlay_u* overlay = show<ui_map_overlay_u>("ui_map_overlay", "");
    ASSERT_NE(map, nullptr);
    ASSERT_NE(overlay, nullptr);
    services->update_map(map, overlay, 1050.0f);
    EXPECT_EQ(map->range, 1050.0f);
    EXPECT_EQ(overlay->range, 1050.0f);
    EXPECT_NEAR(map->orientation.x, 0.7071068f, 1e-5f) << "the overlay's camera turn";
    EXPECT_EQ(map->built_centre.x, 0.0f) << "built at the origin without a world";
    services->update_map(overlay, map, 1000.0f);
    EXPECT_EQ(map->range, 1050.0f) << "views of other classes are left alone";

    ghud_set_services(nullptr);
}

} // namespace
} // namespace kelvo

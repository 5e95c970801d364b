// The demo HUD drawn on the GL driver from the staged data (needs a display; the reference is
// Mesa under Xvfb): the dial's needle turns with its value, the score digits show their cells of
// the strip, the demo font draws the gear letter, the map overlay draws the bus arrow, and the
// debriefing panel keeps its rows, counts, points and high scores in their columns.
#include "effects/packets/rpp_packets.h"
#include "gl/gl_program_loaders.h"
#include "kernel/sys_messages.h"
#include "management/ghud.h"
#include "render/r_draw_fixture.h"
#include "screens/screens.h"
#include "screens/ui_gauge.h"
#include "screens/ui_map.h"
#include "support/gl_device_environment.h"
#include "ui/core/ui_handler.h"
#include "ui/core/ui_manager.h"
#include "ui/markup/kmt.h"
#include "ui/templates/ui_template.h"
#include "units/unit_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {
namespace {

testing::Environment* const hud_environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

constexpr uint32_t SCREEN_W = 1024;
constexpr uint32_t SCREEN_H = 768;

void hud_view_classes(int32_t phase) {
    reg_phase_t reg(phase);
    if (phase == 0) {
        ui::register_view_classes(reg);
        ui::register_handler_class(reg);
        reg.apply_unit_type(&ui::template_manager_u::descriptor);
        ui::register_widget_classes(reg);
        screens_classes(0);
    } else {
        screens_classes(1);
        ui::register_widget_classes(reg);
        reg.apply_unit_type(&ui::template_manager_u::descriptor);
        ui::register_handler_class(reg);
        ui::register_view_classes(reg);
    }
}

class HudDrawGlTest : public effect_fixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_device_environment_t::probe_result);
        device = gl_device_environment_t::device;
        ASSERT_NO_FATAL_FAILURE(effect_fixture::SetUp());
        loaders.register_all();
        std::filesystem::copy(KELVO_DATA_BASE, folder,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        reg_phase_t reg(0);
        r_packet_classes_apply(reg);
        r_generic_effects_register();
        ASSERT_TRUE(gfx_create_queues());
        ASSERT_TRUE(rpp_create());
        hud_view_classes(0);
        ASSERT_NO_FATAL_FAILURE(
            gl_open_window_context(device, SCREEN_W, SCREEN_H, window, context));
        ASSERT_TRUE(device->has_path(GFX_PATH_GL1X));
        context->set_path(GFX_PATH_GL1X);
        r_effect_man_activate(context, GFX_PATH_GL1X);
        ASSERT_TRUE(kmt_init());
        ui::create_manager();
        ui::set_screen_size(SCREEN_W, SCREEN_H);
        templates = get_default_unit_system()->create_unit(&ui::template_manager_u::descriptor);
        ASSERT_NE(templates.get(), nullptr);
        ASSERT_TRUE(
            unit_set_name(true, "ui.template.manager", static_cast<unit_t*>(templates.get())));
        ui::load_templates(static_cast<ui::template_manager_u*>(templates.get()));
        ghud_set_services(&services);
        ASSERT_TRUE(hud.init());
        ui::manager()->show_window(hud.window(), 0);
    }

    void TearDown() override {
        EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
        hud.release();
        templates.reset();
        if (ui::process_t* m = ui::manager()) {
            m->visible_windows.clear();
            m->hidden_windows.clear();
            m->script_windows.clear();
        }
        unit_flush_deferred_destroy();
        ghud_set_services(nullptr);
        if (context) {
            r_effect_man_deactivate();
            context->reset_state();
        }
        kmt_shutdown();
        hud_view_classes(1);
        rpp_destroy();
        gfx_free_queues();
        r_effect_man_free();
        mm_flush_unused(&r_state_u::descriptor);
        gl_close_window_context(device, window, context);
        loaders.unregister_all();
        effect_fixture::TearDown();
    }

    // One UI frame into a cleared window, and its pixels (RGB, top row first).
    std::vector<uint8_t> frame() {
        ui::manager()->render_window_to(hud.window(), context,
                                        {0, float(SCREEN_W), float(SCREEN_H), 0},
                                        vec4_t{0.0f, 0.0f, 0.0f, 1.0f});
        std::vector<uint8_t> pixels(SCREEN_W * SCREEN_H * 3, 0);
        device->read_pixels(pixels.data(), rectangle_t<int>{0, int(SCREEN_W), int(SCREEN_H), 0});
        return pixels;
    }
    // Pixels of the box (UI units = pixels, y up) whose three channels pass the test.
    template <typename F>
    static uint32_t count(const std::vector<uint8_t>& pixels, int x0, int x1, int y0, int y1,
                          F&& test) {
        uint32_t n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = &pixels[(size_t(SCREEN_H - 1 - y) * SCREEN_W + size_t(x)) * 3];
                n += test(p[0], p[1], p[2]) ? 1 : 0;
            }
        return n;
    }
    static bool white(uint8_t r, uint8_t g, uint8_t b) { return r > 150 && g > 150 && b > 150; }

    gl_program_loaders_t loaders;
    gl_device_t* device = nullptr;
    oswindow_t* window = nullptr;
    gl_context_t* context = nullptr;
    owner_ptr_t<unit_base_t> templates;
    screens_hud_services_t services;
    ghud_t hud;
    captured_messages_t messages;
};

// The dial's pivot sits at the centre of view 220 (942, 112); the dial turns from -120 to 120
// degrees: at the middle of its range the needle points up, at 7/8 of it right.
TEST_F(HudDrawGlTest, TheNeedleTurnsWithTheDial) {
    auto* dial = ui::unit_as<ui_gauge_u>(hud.find_view(220));
    ASSERT_NE(dial, nullptr);
    const int cx = 942, cy = 112;
    dial->set_value_now(dial->range / 2.0f);
    std::vector<uint8_t> up = frame();
    EXPECT_GT(count(up, cx - 3, cx + 3, cy + 10, cy + 50, white), 40u);
    EXPECT_EQ(count(up, cx + 10, cx + 50, cy - 3, cy + 3, white), 0u);
    dial->set_value_now(dial->range * 0.875f);
    std::vector<uint8_t> right = frame();
    EXPECT_GT(count(right, cx + 10, cx + 50, cy - 3, cy + 3, white), 40u);
    EXPECT_EQ(count(right, cx - 3, cx + 3, cy + 10, cy + 50, white), 0u);
}

// The score 12345 lights every digit cell; a score of 0 shows zeros, whose middle column is
// dark above the slash (the "0" glyph is hollow there) while "1" lights it.
TEST_F(HudDrawGlTest, ScoreDigitsShowTheirCells) {
    hud.set_digits(2200, 12345);
    std::vector<uint8_t> pixels = frame();
    for (uint32_t id = 2200; id <= 2240; id += 10) {
        ui::view_u* v = hud.find_view(id);
        ASSERT_NE(v, nullptr);
        const int x0 = int(v->coords_l), y0 = int(v->coords_b);
        EXPECT_GT(count(pixels, x0, x0 + 16, y0, y0 + 32, white), 20u) << id;
    }
    ui::view_u* units = hud.find_view(2240); // the ten-thousands digit: "1"
    const int x0 = int(units->coords_l) + 7, y0 = int(units->coords_b);
    EXPECT_GT(count(pixels, x0, x0 + 2, y0 + 10, y0 + 22, white), 10u);
    hud.set_digits(2200, 0);
    pixels = frame();
    EXPECT_EQ(count(pixels, x0, x0 + 2, y0 + 17, y0 + 21, white), 0u);
}

// The gear letter in the demo font, and the bus arrow in the middle of the map in green.
TEST_F(HudDrawGlTest, GearLetterAndBusArrow) {
    hud.update_dashboard(0.0f, 0.0f, 0.0f, 0, 0.0f);
    auto* overlay = ui::unit_as<ui_map_overlay_u>(hud.find_view(1001));
    ASSERT_NE(overlay, nullptr);
    overlay->update({0, 0, 0}, {1, 0, 0, 0}, 1.0f);
    hud.find_view(1010)->set_visible(true); // the map panel follows "g_show_map", absent here
    std::vector<uint8_t> pixels = frame();
    ui::view_u* gear = hud.find_view(250);
    EXPECT_GT(count(pixels, int(gear->coords_l), int(gear->coords_r), int(gear->coords_b),
                    int(gear->coords_t), white),
              20u);
    const auto green = [](uint8_t r, uint8_t g, uint8_t b) {
        return g > 150 && r < 100 && b < 100;
    };
    EXPECT_GT(count(pixels, 92, 112, 92, 112, green), 100u) << "the arrow at the map's centre";
    EXPECT_EQ(count(pixels, 2, 40, 2, 40, green), 0u);
}

// The debriefing panel slid in at its place as a finished debriefing leaves it: each row's text,
// count and points in their own columns, the total, the high-score rows and the name line over
// the name column of a new entry, with nothing lit outside the panel.
TEST_F(HudDrawGlTest, TheDebriefingPanelShowsItsColumns) {
    hud.slide_panel(3, 1.0f);
    const char* rows[4][3] = {{"Passengers transported", "3", "150"},
                              {"Mission time", "100%", "1000"},
                              {"Driving bonuses", "3x", "220"},
                              {"Driving penalties", "1", "-80"}};
    const auto set = [&](uint32_t id, const char* text) {
        auto* view = ui::unit_as<ui::text_common_u>(hud.find_view(id));
        ASSERT_NE(view, nullptr) << id;
        view->value = text;
        view->on_change(ui::CHANGE_CONTENT);
    };
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 3; ++c)
            set(3000 + 10 * r + 2 * c, rows[r][c]);
    set(3042, "Total");
    set(3044, "1290");
    set(3100, "1|Ann|2400");
    set(3101, "2|NoName|1290");
    for (uint32_t id = 3202; id <= 3210; id += 2)
        hud.find_view(id)->set_visible(false);
    std::vector<uint8_t> pixels = frame();
    const auto yellow = [](uint8_t r, uint8_t g, uint8_t b) {
        return r > 150 && g > 150 && b < 120;
    };
    const auto cyan = [](uint8_t r, uint8_t g, uint8_t b) { return r < 150 && g > 150 && b > 150; };
    const auto blue = [](uint8_t r, uint8_t g, uint8_t b) { return b > r + 32; };
    const auto box = [&](uint32_t id, auto test) {
        ui::view_u* v = hud.find_view(id);
        return count(pixels, int(v->coords_l), int(v->coords_r), int(v->coords_b), int(v->coords_t),
                     test);
    };
    for (uint32_t r = 0; r < 4; ++r) {
        SCOPED_TRACE(rows[r][0]);
        EXPECT_GT(box(3000 + 10 * r, white), 60u);
        // Each column keeps its own: the longest text does not run into the count.
        EXPECT_GT(box(3002 + 10 * r, yellow), 10u);
        EXPECT_EQ(box(3002 + 10 * r, white), 0u);
        EXPECT_GT(box(3004 + 10 * r, white), 20u);
    }
    // The longest row text is whole on its line: its second word reaches the column's end.
    ui::view_u* longest = hud.find_view(3000);
    EXPECT_GT(count(pixels, int(longest->coords_l) + 110, int(longest->coords_r),
                    int(longest->coords_b), int(longest->coords_t), white),
              20u);
    EXPECT_GT(box(3044, cyan), 60u);
    EXPECT_GT(box(3101, white), 40u);
    EXPECT_GT(box(3101, yellow), 20u);
    EXPECT_GT(box(3200, blue), 2000u) << "the name line's strip over the new entry's row";
}

} // namespace
} // namespace kelvo

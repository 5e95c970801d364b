// The demo HUD script with its templates and looks from the staged data: every view id the HUD
// state addresses is there with its class, the gauge has its needle, the ticker its child, and a
// digit lays the strip out from its cell's top at the view's top.
#include "management/ghud.h"
#include "screens/screens.h"
#include "screens/staged_data.h"
#include "screens/ui_gauge.h"
#include "screens/ui_map.h"
#include "screens/ui_pip.h"
#include "ui/console/ui_inputline.h"
#include "ui/templates/ui_template.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_widgets.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

// Every view id of the HUD state's contract.
const uint32_t contract_ids[] = {
    100,  110,  120,  122,  130,  132,  140,  150,  160,  165,  172,  174,  200,  201,  210,  220,
    250,  300,  350,  360,  400,  405,  410,  415,  417,  420,  425,  427,  430,  435,  437,  440,
    450,  451,  455,  456,  460,  461,  462,  463,  464,  465,  466,  500,  505,  700,  720,  730,
    740,  750,  760,  770,  1000, 1001, 1010, 1015, 1020, 2000, 2010, 2020, 2100, 2110, 2120, 2130,
    2140, 2150, 2200, 2210, 2220, 2230, 2240, 310,  320,  3201, 3203, 3205, 3207, 3209, 3211, 4000,
    3000, 3002, 3004, 3006, 3010, 3012, 3014, 3016, 3020, 3022, 3024, 3026, 3030, 3032, 3034, 3036,
    3042, 3044, 3100, 3101, 3102, 3103, 3104, 3105, 3200, 3202, 3204, 3206, 3208, 3210,
};

class HudDemoDataTest : public ui_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_fixture::SetUp());
        screens_classes(0);
        for (const char* file :
             {"ui/ghud.sii", "ui/ghud_ticker.sii", "ui/template/text.sii", "ui/template/button.sii",
              "ui/template/frame.sii", "ui/template/slider.sii", "ui/template/inputline.sii",
              "material/ui/hud/needle.tobj", "material/ui/hud/digits.tobj",
              "material/ui/hud/needle.tga", "material/ui/hud/digits.tga"}) {
            const std::string bytes = staged_demo_file(file);
            ASSERT_FALSE(bytes.empty()) << file;
            write_file(std::string("/") + file, bytes);
        }
        // The looks with the test's effect.
        for (const char* name : {"needle", "digits"})
            write_file(std::string("/material/ui/hud/") + name + ".mat",
                       std::string("material : \"dry.void\" { texture : \"") + name +
                           ".tobj\" }\n");
        make_template_manager();
    }
    void TearDown() override {
        hud.release();
        unit_flush_deferred_destroy();
        screens_classes(1);
        ui_fixture::TearDown();
    }

    ghud_t hud;
};

TEST_F(HudDemoDataTest, TheScriptHoldsTheHudsViews) {
    ASSERT_TRUE(hud.init());
    for (uint32_t id : contract_ids)
        EXPECT_NE(hud.find_view(id), nullptr) << id;
    EXPECT_NE(ui::unit_as<ui_map_u>(hud.map_view.get()), nullptr);
    EXPECT_NE(ui::unit_as<ui_map_overlay_u>(hud.map_overlay.get()), nullptr);
    for (uint32_t id : {500u, 505u}) {
        auto* pip = ui::unit_as<ui_pip_u>(hud.find_view(id));
        ASSERT_NE(pip, nullptr) << id;
        EXPECT_TRUE(pip->mirror);
        EXPECT_FALSE(pip->visible) << "hidden until a mirror is wanted";
    }
    auto* dial = ui::unit_as<ui_gauge_u>(hud.find_view(220));
    ASSERT_NE(dial, nullptr);
    EXPECT_NE(dial->needle_material.get(), nullptr);
    EXPECT_EQ(dial->picture_width, 8u);
    EXPECT_EQ(dial->picture_height, 64u);
    auto* ticker = ui::unit_as<ui::portal_u>(hud.find_view(350));
    ASSERT_NE(ticker, nullptr);
    ASSERT_NE(ticker->child_window(), nullptr);
    EXPECT_NE(ui::unit_as<ui::text_common_u>(ticker->child_window()->find_view(100, false)),
              nullptr);
    for (uint32_t id : contract_ids)
        if (id != 110 && id != 150 && id != 210 && id < 2000)
            EXPECT_TRUE(ui::unit_as<ui::text_common_u>(hud.find_view(id)) ||
                        ui::unit_as<ui::group_u>(hud.find_view(id)) ||
                        ui::unit_as<ui::view_u>(hud.find_view(id)))
                << id;
}

// The debriefing panel inside its 300 x 400 units: four rows of text, count, points and a
// hidden view, the total, six high-score rows in the mission selection's row look, and over the
// name column of each row a hidden name group holding its entry line.
TEST_F(HudDemoDataTest, TheDebriefingPanelHoldsItsRowsAndNameGroups) {
    ASSERT_TRUE(hud.init());
    ui::view_u* panel = hud.find_view(700);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->coords_r - panel->coords_l, 300.0f);
    EXPECT_EQ(panel->coords_t - panel->coords_b, 400.0f);
    std::vector<uint32_t> texts = {3042, 3044};
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t id : {3000u, 3002u, 3004u, 3006u})
            texts.push_back(id + 10 * r);
    for (uint32_t i = 0; i < 6; ++i)
        texts.push_back(3100 + i);
    for (uint32_t id : texts) {
        auto* view = ui::unit_as<ui::text_common_u>(hud.find_view(id));
        ASSERT_NE(view, nullptr) << id;
        EXPECT_TRUE(view->is_inside(panel)) << id;
        EXPECT_GE(view->coords_l, panel->coords_l) << id;
        EXPECT_LE(view->coords_r, panel->coords_r) << id;
        EXPECT_GE(view->coords_b, panel->coords_b) << id;
        EXPECT_LE(view->coords_t, panel->coords_t) << id;
        EXPECT_GE(view->coords_t - view->coords_b, 20.0f) << id << ": a line of the demo font";
        EXPECT_NE(view->look(), nullptr) << id;
    }
    for (uint32_t i = 0; i < 6; ++i) {
        auto* row = ui::unit_as<ui::text_common_u>(hud.find_view(3100 + i));
        ASSERT_NE(row->look(), nullptr);
        EXPECT_EQ(std::string(row->look()->name.c_str()), "score_row");
        auto* group = ui::unit_as<ui::group_u>(hud.find_view(3200 + 2 * i));
        ASSERT_NE(group, nullptr) << 3200 + 2 * i;
        auto* line = ui::unit_as<ui::inputline_u>(hud.find_view(3201 + 2 * i));
        ASSERT_NE(line, nullptr) << 3201 + 2 * i;
        EXPECT_TRUE(line->is_inside(group));
        EXPECT_GT(line->limit, 0u);
        // Over the row's name column: the row's height, right of its place number.
        EXPECT_EQ(line->coords_b, row->coords_b);
        EXPECT_EQ(line->coords_t, row->coords_t);
        EXPECT_GT(line->coords_l, row->coords_l + 16.0f);
        EXPECT_LT(line->coords_r, row->coords_r - 40.0f);
    }
}

// A digit at rest on 7 shows the strip from cell 8's top at the view's top, at the strip's own
// scale, cut at the view's bottom: the view's 32 units hold exactly that cell.
TEST_F(HudDemoDataTest, ADigitShowsOneCellOfTheStrip) {
    ASSERT_TRUE(hud.init());
    ui::manager()->show_window(hud.window(), 0);
    hud.set_digits(2200, 7);
    auto* digit = ui::unit_as<ui::text_common_u>(hud.find_view(2200));
    ASSERT_NE(digit, nullptr);
    digit->build();
    digit->items.rewind();
    kmt_item_t* image = nullptr;
    while (kmt_item_t* item = digit->items.next_item())
        if (item->is_image())
            image = item;
    ASSERT_NE(image, nullptr);
    EXPECT_FLOAT_EQ(image->tex.top, 0.5f);
    EXPECT_FLOAT_EQ(image->quad.top, digit->coords_t);
    EXPECT_FLOAT_EQ(image->quad.top - image->quad.bottom, 32.0f);
    EXPECT_FLOAT_EQ(image->tex.bottom, 0.5f + 1.0f / 16.0f) << "one cell of the strip";
    EXPECT_EQ(digit->coords_t - digit->coords_b, 32.0f);
}

} // namespace
} // namespace kelvo

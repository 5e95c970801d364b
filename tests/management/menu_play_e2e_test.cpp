// The menus in the built program on the packed demo data (the play harness, Xvfb). "menu": from
// the demo drive "exit" typed into the console leads through the loading screen to the menu
// scene, which fades in with the replayed bus driving between two captures; the drive wound on
// to its end fades over to the next scene. The pictures show a scene, not a black or a frozen
// screen, and the run logs no error or warning line. "menu_scenes": each menu scene of the demo
// data in a large window, captured without the menu windows.
#include "management/demo_log.h"
#include "management/packed_demo_run.h"
#include "management/png_pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace menu_play {
namespace {

namespace fs = std::filesystem;
using kelvo::png_pixels_t;
using kelvo::changed_share;
using kelvo::lit_share;
using kelvo::read_screenshot;

class MenuPlayTest : public kelvo::packed_demo_run_fixture {
  protected:
    MenuPlayTest() : kelvo::packed_demo_run_fixture("KELVO_HARNESS") {}
};

TEST_F(MenuPlayTest, ExitLeadsToTheLivingMenuSceneAndItsNextScene) {
    ASSERT_NO_FATAL_FAILURE(pack("g_console 1\nmap demo mission.demo\n"));
    const kelvo::program_result_t result = run_scenario("menu", "640x480");
    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    ASSERT_NE(out.find("[harness] end menu failures=0"), std::string::npos) << out;
    EXPECT_NE(out.find("[harness] game mode 1"), std::string::npos) << out;

    const fs::path shots = game_home / "screenshot";
    const png_pixels_t a = read_screenshot(shots, "menu_a_");
    const png_pixels_t b = read_screenshot(shots, "menu_b_");
    const png_pixels_t next = read_screenshot(shots, "menu_next_");
    ASSERT_FALSE(a.rgb.empty() || b.rgb.empty() || next.rgb.empty()) << out;
    ASSERT_TRUE(a.width == b.width && a.height == b.height);
    // A scene, not the black of a fade, in every picture; the bus drives between the first two.
    for (const png_pixels_t* picture : {&a, &b, &next})
        EXPECT_GT(lit_share(*picture), 0.5);
    EXPECT_GT(changed_share(a, b), 0.01);

    const std::vector<std::string> left = kelvo::unexpected_log_lines(out);
    EXPECT_TRUE(left.empty()) << left.front();
}

// The number after the report's text; -1 without the report.
double number_after(const std::string& out, const std::string& text) {
    const size_t at = out.find("[harness] " + text);
    double value = -1.0;
    if (at == std::string::npos ||
        std::sscanf(out.c_str() + at + 10 + text.size(), "%lf", &value) != 1)
        return -1.0;
    return value;
}

// The pixels of rows y0 up to y1 that are not black.
uint32_t lit_pixels(const png_pixels_t& picture, uint32_t y0, uint32_t y1) {
    uint32_t lit = 0;
    for (uint32_t y = y0; y < y1 && y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.at(x, y);
            lit += p[0] + p[1] + p[2] > 30 ? 1 : 0;
        }
    return lit;
}

// The menu scenes at 1280 x 1024 with the menu windows hidden (the "menu_scenes" scenario): the
// game viewport leaves a black band of 11% of the height above and below it, which no draw of
// the scene reaches (the bus's light and shadow projections included). The town scene's camera
// looks at the town through its whole move, and the world draws the rows of houses it has in
// view, at its first placement and at its last, however far from the bus it stands. The bus
// shows its "traffic" part and hides its number.
TEST_F(MenuPlayTest, MenuScenesFillTheGameViewportAndTheTownSceneShowsTheTown) {
    ASSERT_NO_FATAL_FAILURE(pack("g_console 1\n"));
    const kelvo::program_result_t result = run_scenario("menu_scenes", "1280x1024");
    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    ASSERT_NE(out.find("[harness] end menu_scenes failures=0"), std::string::npos) << out;
    for (const char* scene : {"scene.menu.follow", "scene.menu.town"})
        EXPECT_NE(out.find(std::string("[harness] ") + scene +
                           " bus yes traffic shown number hidden"),
                  std::string::npos)
            << out;

    const double off = number_after(out, "camera move town off at most ");
    EXPECT_TRUE(off >= 0.0 && off < 30.0) << out;
    for (const char* capture : {"scene_town_first", "scene_town_last"}) {
        const std::string label = std::string(capture) + " house rows in view ";
        const double in_view = number_after(out, label);
        EXPECT_GT(in_view, 0.0) << out;
        EXPECT_EQ(number_after(out, label + std::to_string(int(in_view)) + " drawn "), in_view)
            << out;
    }

    const fs::path shots = game_home / "screenshot";
    for (const char* capture : {"scene_follow_", "scene_town_first_", "scene_town_last_"}) {
        const png_pixels_t picture = read_screenshot(shots, capture);
        ASSERT_EQ(picture.width, 1280u) << capture;
        ASSERT_EQ(picture.height, 1024u) << capture;
        const uint32_t band = uint32_t(std::floor(0.11 * picture.height + 0.5));
        EXPECT_EQ(lit_pixels(picture, 0, band), 0u) << capture;
        EXPECT_EQ(lit_pixels(picture, picture.height - band, picture.height), 0u) << capture;
        // The scene between the bands.
        EXPECT_GT(lit_share(kelvo::crop(picture, 0, band, picture.width, picture.height - band)),
                  0.5)
            << capture;
    }
    const std::vector<std::string> left = kelvo::unexpected_log_lines(out);
    EXPECT_TRUE(left.empty()) << left.front();
}

} // namespace
} // namespace menu_play

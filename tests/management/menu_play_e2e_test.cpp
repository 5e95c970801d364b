// The menus in the built program on the packed demo data (the play harness's "menu" scenario,
// Xvfb): from the demo drive "exit" typed into the console leads through the loading screen to
// the menu scene, which fades in with the replayed bus driving between two captures; the drive
// wound on to its end fades over to the next scene. The pictures show a scene, not a black or a
// frozen screen, and the run logs no error or warning line.
#include "management/demo_log.h"
#include "management/packed_demo_run.h"
#include "management/png_pixels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace menu_play {
namespace {

namespace fs = std::filesystem;
using kelvo::png_pixels_t;
using kelvo::read_png;

class MenuPlayTest : public kelvo::packed_demo_run_fixture {
  protected:
    MenuPlayTest() : kelvo::packed_demo_run_fixture("KELVO_HARNESS") {}
};

// The screenshot whose name is prefix followed by its five-digit number.
png_pixels_t screenshot(const fs::path& folder, const std::string& prefix) {
    if (fs::is_directory(folder))
        for (const auto& file : fs::directory_iterator(folder)) {
            const std::string name = file.path().filename().string();
            if (name.size() == prefix.size() + 9 && name.rfind(prefix, 0) == 0 &&
                name.find_first_not_of("0123456789", prefix.size()) == prefix.size() + 5)
                return read_png(file.path());
        }
    return {};
}

// The share of pixels that are not near black.
double lit_share(const png_pixels_t& picture) {
    uint32_t lit = 0;
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.at(x, y);
            lit += p[0] + p[1] + p[2] > 60 ? 1 : 0;
        }
    return double(lit) / double(picture.width * picture.height);
}

// The share of pixels that differ by more than 30 over the three channels.
double changed_share(const png_pixels_t& a, const png_pixels_t& b) {
    uint32_t changed = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            const uint8_t* p = a.at(x, y);
            const uint8_t* q = b.at(x, y);
            changed += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30;
        }
    return double(changed) / double(a.width * a.height);
}

TEST_F(MenuPlayTest, ExitLeadsToTheLivingMenuSceneAndItsNextScene) {
    ASSERT_NO_FATAL_FAILURE(pack("g_console 1\nmap demo mission.demo\n"));
    const kelvo::program_result_t result = run_scenario("menu", "640x480");
    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    ASSERT_NE(out.find("[harness] end menu failures=0"), std::string::npos) << out;
    EXPECT_NE(out.find("[harness] game mode 1"), std::string::npos) << out;

    const fs::path shots = game_home / "screenshot";
    const png_pixels_t a = screenshot(shots, "menu_a_");
    const png_pixels_t b = screenshot(shots, "menu_b_");
    const png_pixels_t next = screenshot(shots, "menu_next_");
    ASSERT_FALSE(a.rgb.empty() || b.rgb.empty() || next.rgb.empty()) << out;
    ASSERT_TRUE(a.width == b.width && a.height == b.height);
    // A scene, not the black of a fade, in every picture; the bus drives between the first two.
    for (const png_pixels_t* picture : {&a, &b, &next})
        EXPECT_GT(lit_share(*picture), 0.5);
    EXPECT_GT(changed_share(a, b), 0.01);

    const std::vector<std::string> left = kelvo::unexpected_log_lines(out);
    EXPECT_TRUE(left.empty()) << left.front();
}

} // namespace
} // namespace menu_play

// The AI traffic in the built program on the packed demo data (the play harness's "cars"
// scenario, Xvfb): a car of the traffic stands in view with the game paused, captured with the
// traffic, without its shadow decals, without it and with the car's headlights on. The car's
// projected box shows the car, not the road; its shadow darkens the road at the car's base inside
// the projected footprint and nowhere else; its headlights brighten the road ahead of it and
// nowhere else; the run logs no error or warning line but the demo data's known gap.
#include "management/demo_log.h"
#include "management/packed_demo_run.h"
#include "management/png_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace traffic_play {
namespace {

namespace fs = std::filesystem;
using kelvo::difference;
using kelvo::png_pixels_t;
using kelvo::rect_t;
using kelvo::reported_rect;

class TrafficPlayTest : public kelvo::packed_demo_run_fixture {
  protected:
    TrafficPlayTest() : kelvo::packed_demo_run_fixture("KELVO_HARNESS") {}
};

// Channel by channel, a is darker than b by more than margin.
bool darker(const uint8_t* a, const uint8_t* b, int margin) {
    for (int k = 0; k < 3; ++k)
        if (int(a[k]) + margin >= int(b[k]))
            return false;
    return true;
}

// b is brighter than a by more than 15 over the three channels, and in none darker.
bool brightened(const uint8_t* a, const uint8_t* b) {
    int gain = 0;
    for (int k = 0; k < 3; ++k) {
        if (b[k] < a[k])
            return false;
        gain += int(b[k]) - int(a[k]);
    }
    return gain > 15;
}

TEST_F(TrafficPlayTest, ACarStandsOnTheRoadWithItsShadowAtItsBase) {
    ASSERT_NO_FATAL_FAILURE(pack("map demo mission.demo\n"));
    const kelvo::program_result_t result = run_scenario("cars", "640x480");
    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    ASSERT_NE(out.find("[harness] end cars failures=0"), std::string::npos) << out;

    const fs::path shots = game_home / "screenshot";
    const png_pixels_t cars = kelvo::read_screenshot(shots, "cars_");
    const png_pixels_t bare = kelvo::read_screenshot(shots, "cars_noshadow_");
    const png_pixels_t road = kelvo::read_screenshot(shots, "road_");
    const png_pixels_t lit = kelvo::read_screenshot(shots, "lights_");
    ASSERT_FALSE(cars.rgb.empty() || bare.rgb.empty() || road.rgb.empty() || lit.rgb.empty())
        << out;
    for (const png_pixels_t* picture : {&cars, &bare, &lit})
        ASSERT_TRUE(picture->width == road.width && picture->height == road.height);
    rect_t body, footprint, near;
    ASSERT_TRUE(reported_rect(out, "car box", road, 0, body)) << out;
    ASSERT_TRUE(reported_rect(out, "shadow footprint", road, 0, footprint)) << out;
    ASSERT_TRUE(reported_rect(out, "shadow footprint", road, 3, near)) << out;

    // The car: most of its projected box is not the road that the frame without it shows.
    uint32_t car_pixels = 0, box_pixels = 0;
    for (int y = body.y0; y < body.y1; ++y)
        for (int x = body.x0; x < body.x1; ++x, ++box_pixels)
            car_pixels += difference(bare.at(x, y), road.at(x, y)) > 30 ? 1 : 0;
    EXPECT_GT(car_pixels, box_pixels / 3) << car_pixels << " of " << box_pixels;

    // The shadow: on the road the car leaves uncovered inside the footprint it darkens the
    // road; outside the footprint it darkens nothing. The HUD's top panel (its ticker scrolls and
    // its clock runs between the captures) is left out.
    const int below_top_panel = int(road.height) / 8;
    uint32_t shaded = 0, uncovered = 0, stray = 0;
    for (int y = below_top_panel; y < int(road.height); ++y)
        for (int x = 0; x < int(road.width); ++x) {
            const bool dark = darker(cars.at(x, y), bare.at(x, y), 8);
            if (footprint.contains(x, y) && difference(bare.at(x, y), road.at(x, y)) <= 6) {
                ++uncovered;
                shaded += dark && darker(cars.at(x, y), road.at(x, y), 8) ? 1 : 0;
            } else if (!near.contains(x, y)) {
                stray += dark ? 1 : 0;
            }
        }
    EXPECT_GT(shaded, 20u) << shaded << " of " << uncovered << " road pixels of the footprint";
    EXPECT_GT(shaded, uncovered / 4) << shaded << " of " << uncovered;
    EXPECT_LT(stray, 10u) << "pixels darkened outside the footprint";

    // The headlights: the patch ahead of the car brightens the road there, and nothing outside
    // it and the car.
    rect_t light_near, light_far;
    ASSERT_TRUE(reported_rect(out, "light near", road, 0, light_near)) << out;
    ASSERT_TRUE(reported_rect(out, "light far", road, 0, light_far)) << out;
    const rect_t patch = {
        std::min(light_near.x0, light_far.x0) - 3, std::min(light_near.y0, light_far.y0) - 3,
        std::max(light_near.x1, light_far.x1) + 3, std::max(light_near.y1, light_far.y1) + 3};
    uint32_t lit_road = 0, lit_stray = 0;
    for (int y = below_top_panel; y < int(road.height); ++y)
        for (int x = 0; x < int(road.width); ++x) {
            const bool brighter = brightened(cars.at(x, y), lit.at(x, y));
            if (patch.contains(x, y))
                lit_road += brighter && difference(cars.at(x, y), road.at(x, y)) <= 6 ? 1 : 0;
            else if (!body.contains(x, y))
                lit_stray += brighter ? 1 : 0;
        }
    EXPECT_GT(lit_road, 20u) << "road pixels brightened by the headlights";
    EXPECT_LT(lit_stray, 10u) << "pixels brightened outside the headlight patch";

    const std::vector<std::string> left = kelvo::unexpected_log_lines(out);
    EXPECT_TRUE(left.empty()) << left.front();
}

} // namespace
} // namespace traffic_play

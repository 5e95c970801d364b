// The map writer as the build runs it: two runs over the staged data write the same bytes, the
// bytes the build packed, for the map and for its top view; data it cannot build the city from
// fails without a map.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

tool_result_t run_mapwrite(const fs::path& folder, const fs::path& data, const fs::path& output,
                           const fs::path& image = {}) {
    std::vector<std::string> arguments = {data.string(), output.string()};
    if (!image.empty())
        arguments.push_back(image.string());
    return run_tool(KELVO_MAPWRITE, arguments, folder / "errors.txt", 60);
}

// The top view's pixel (red, green, blue) under the city's point (x, z): 512 pixels square, a
// metre each, the origin in the middle, north (-z) up; the file holds BGRA rows bottom first.
struct rgb_t {
    int r, g, b;
};
rgb_t map_pixel(const std::string& tga, float x, float z) {
    const long column = long(x + 256.0f), row = long(z + 256.0f);
    const size_t at = 18 + size_t((511 - row) * 512 + column) * 4;
    return {uint8_t(tga[at + 2]), uint8_t(tga[at + 1]), uint8_t(tga[at])};
}

TEST(MapwriteTool, WritesTheSameMapEveryRun) {
    temp_folder_t temp{"mapwrite_test_"};
    const fs::path& folder = temp.path();
    ASSERT_FALSE(folder.empty());
    const tool_result_t first =
        run_mapwrite(folder, KELVO_DATA_BASE, folder / "a.mbd", folder / "a.tga");
    ASSERT_EQ(first.exit_code, 0) << first.errors;
    const tool_result_t second =
        run_mapwrite(folder, KELVO_DATA_BASE, folder / "b.mbd", folder / "b.tga");
    ASSERT_EQ(second.exit_code, 0) << second.errors;
    const std::string a = read_host_file(folder / "a.mbd");
    EXPECT_GT(a.size(), 4096u);
    EXPECT_TRUE(a == read_host_file(folder / "b.mbd"));
    EXPECT_TRUE(a == read_host_file(fs::path(KELVO_DATA_BASE) / "map" / "demo.mbd"));
    const std::string image = read_host_file(folder / "a.tga");
    EXPECT_TRUE(image == read_host_file(folder / "b.tga"));
    EXPECT_TRUE(image == read_host_file(fs::path(KELVO_DATA_BASE) / "material/ui/mission/map.tga"));
}

// The top view is an uncompressed 512 x 512 true-colour image with alpha, bottom row first;
// road colour lies on the loop's four edges, its corners, the cross street and the junctions,
// the stop colour on the three stops, the ground colour in the town between the roads and
// outside the loop.
TEST(MapwriteTool, DrawsTheRoadsWhereTheCityHasThem) {
    temp_folder_t temp{"mapwrite_test_"};
    const fs::path& folder = temp.path();
    ASSERT_FALSE(folder.empty());
    const tool_result_t run =
        run_mapwrite(folder, KELVO_DATA_BASE, folder / "a.mbd", folder / "map.tga");
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    const std::string tga = read_host_file(folder / "map.tga");
    ASSERT_EQ(tga.size(), 18u + 512u * 512u * 4u);
    const std::string header = tga.substr(0, 18);
    EXPECT_EQ(header[2], 2); // uncompressed true colour
    EXPECT_EQ(uint8_t(header[12]) + 256 * uint8_t(header[13]), 512);
    EXPECT_EQ(uint8_t(header[14]) + 256 * uint8_t(header[15]), 512);
    EXPECT_EQ(header[16], 32);
    EXPECT_EQ(header[17], 8); // bottom-left origin, 8 alpha bits
    const rgb_t road = map_pixel(tga, 100, -150);
    const rgb_t stop = map_pixel(tga, 60, -147.75f);
    const rgb_t ground = map_pixel(tga, 100, -60);
    EXPECT_TRUE(road.r != ground.r || road.g != ground.g || road.b != ground.b);
    EXPECT_TRUE(stop.b != road.b && stop.b != ground.b);
    auto same = [](rgb_t a, rgb_t b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
    const struct {
        float x, z;
        const char* what;
    } roads[] = {
        {-100, -150, "north edge"},       {150, 150, "south edge"},
        {225, -80, "east edge"},          {-225, 80, "west edge"},
        {0, 60, "cross street"},          {0, -146, "north junction"},
        {0, 146, "south junction"},       {216, -141, "north-east corner"},
        {-216, 141, "south-west corner"}, {100, -154, "north edge's kerb"},
    };
    for (const auto& p : roads)
        EXPECT_TRUE(same(map_pixel(tga, p.x, p.z), road)) << p.what;
    for (const auto& p : {std::pair{222.75f, 0.0f}, {-60.0f, 147.75f}})
        EXPECT_TRUE(same(map_pixel(tga, p.first, p.second), stop)) << p.first;
    const struct {
        float x, z;
        const char* what;
    } grounds[] = {
        {-100, 60, "town"},
        {100, -158, "beyond the north kerb"},
        {245, 0, "east of the loop"},
        {0, -200, "north of the loop"},
        {230, -145, "outside the north-east corner"},
        {-255, -255, "the image's corner"},
    };
    for (const auto& p : grounds)
        EXPECT_TRUE(same(map_pixel(tga, p.x, p.z), ground)) << p.what;
}

// Data the city cannot be built from fails with exit code 2 and writes no map: without the
// world definitions (no junction can be placed), and without the street names the signs show
// (which the engine itself does not report).
TEST(MapwriteTool, FailsWithoutTheDataItNeeds) {
    temp_folder_t temp{"mapwrite_test_"};
    const fs::path& folder = temp.path();
    ASSERT_FALSE(folder.empty());
    fs::create_directories(folder / "empty");
    fs::copy(KELVO_DATA_BASE, folder / "no_names", fs::copy_options::recursive);
    fs::remove_all(folder / "no_names" / "def" / "road");
    for (const char* data : {"empty", "no_names"}) {
        SCOPED_TRACE(data);
        const tool_result_t result = run_mapwrite(folder, folder / data, folder / "x.mbd");
        EXPECT_EQ(result.exit_code, 2) << result.errors;
        EXPECT_NE(result.errors.find("could not be built"), std::string::npos) << result.errors;
        EXPECT_FALSE(fs::exists(folder / "x.mbd"));
    }
}

} // namespace
} // namespace kelvo

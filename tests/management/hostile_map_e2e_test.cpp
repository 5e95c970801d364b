// Hostile copies of the demo city played by the built program on the packed demo data (Xvfb):
// items that name entries outside their tables log one error each and stay inert while the
// drive runs, a road without a look ("none") is no error, a map whose item count does not match
// its records is refused with one error and the game goes on, and sky rows whose textures were
// refused leave the skybox drawn with the textures it holds.
#include "../../tools/demo_missions.h"
#include "../../tools/modelwrite.h"
#include "management/packed_demo_run.h"
#include "support/text_lines.h"
#include "units/tie/unit_resource_tie.h"
#include "world/items/buildings_item.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world/map_file.h"
#include "world/world_ctrl_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace hostile_map {
namespace {

namespace fs = std::filesystem;
using namespace kelvo;

// The staged demo data beside the built program.
fs::path staged_data() {
    const char* program = getenv("KELVO_OMBILA");
    return program ? fs::path(program).parent_path().parent_path().parent_path() / "base_stage"
                   : fs::path();
}

// The demo city loaded by the world's own map reader over the staged definitions, changed by
// a test and written back by the map writer.
class demo_map_editor_t : public world_ctrl_fixture {
  public:
    void TestBody() override {}

    // The bytes of "/map/demo.mbd" after edit changed its items; empty when the map did not
    // load or save.
    std::string edited(const std::function<void(base_ctrl_u&)>& edit) {
        SetUp();
        std::string bytes;
        if (!HasFatalFailure())
            bytes = load_edit_save(edit);
        world.reset();
        TearDown();
        unit_resource_tie_delete();
        return bytes;
    }

  private:
    std::string load_edit_save(const std::function<void(base_ctrl_u&)>& edit) {
        resource_unit_tie_t::install();
        for (const char* dir : {"def", "map", "model", "material", "system", "unit"})
            fs::copy(staged_data() / dir, folder / dir, fs::copy_options::recursive);
        world->resource_server =
            static_cast<resource_server_u*>(units.create_unit(&resource_server_u::descriptor));
        // The map's quest point names its mission.
        const std::vector<owner_ptr_t<unit_base_t>> missions = demo_mission_stand_ins(&units);
        file_t* file = fs_open("/map/demo.mbd");
        const bool loaded = file && load_map(world.get(), file, {0, 0, 0});
        delete file;
        EXPECT_TRUE(loaded);
        if (!loaded)
            return {};
        edit(*world.get());
        return saved([&](file_t* out) { return save_map(world.get(), out); });
    }
};

template <typename T>
std::vector<T*> items_of(base_ctrl_u& world, kdop_item_type_t type) {
    std::vector<T*> out;
    for (const owner_ptr_t<kdop_item_u>& item : world.items)
        if (item.get() && item->type_id() == type)
            out.push_back(static_cast<T*>(item.get()));
    return out;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class HostileCityRunTest : public packed_demo_run_fixture {
  protected:
    HostileCityRunTest() : packed_demo_run_fixture("KELVO_HARNESS") {}

    // The drive on the map, through the harness's start-up scenario: the drive loads and draws
    // under the loading screen, the prompt is dismissed and the running drive draws.
    program_result_t drive(const std::string& map) {
        pack("map demo mission.demo\n", {{"map/demo.mbd", map}});
        return run_scenario("startup", "320x200");
    }
};

// The game itself, for start-up scripts that end it.
using HostileCityGameTest = packed_demo_run_fixture;

// Every other road names a look outside the look table, the ones between have look -1
// ("none"); every buildings row names a scheme outside its table; every junction names a
// vegetation scheme outside its table at each node. Each refused item logs one error for all the
// frames drawn; a road without a look logs none.
TEST_F(HostileCityRunTest, ItemsOutsideTheirTablesLogOnceAndStayInert) {
    std::vector<std::string> refused, unlooked;
    const std::string map = demo_map_editor_t().edited([&](base_ctrl_u& world) {
        const std::vector<road_item_u*> roads = items_of<road_item_u>(world, KDOP_ITEM_ROAD);
        for (size_t i = 0; i < roads.size(); ++i) {
            roads[i]->look = i % 2 ? -1 : 99;
            (i % 2 ? unlooked : refused)
                .push_back("Road " + std::to_string(roads[i]->map_index()) + " ");
        }
        for (buildings_item_u* row : items_of<buildings_item_u>(world, KDOP_ITEM_BUILDINGS)) {
            row->scheme = 99;
            refused.push_back("Buildings item " + std::to_string(row->map_index()) + " ");
        }
        for (prefab_item_u* junction : items_of<prefab_item_u>(world, KDOP_ITEM_PREFAB)) {
            for (int16_t& scheme : junction->node_vegetation)
                scheme = 99;
            refused.push_back("Prefab " + std::to_string(junction->map_index()) + " ");
        }
    });
    ASSERT_FALSE(map.empty());
    ASSERT_FALSE(unlooked.empty());

    const program_result_t result = drive(map);
    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.output;
    EXPECT_EQ(count_of(result.output, "[harness] FAIL"), 0u) << result.output;
    EXPECT_EQ(count_of(result.output, "[harness] drive running: frame presented"), 1u)
        << result.output;
    size_t logged = 0;
    for (const std::string& item : refused) {
        const size_t lines = count_of(result.output, item + "refers to");
        EXPECT_LE(lines, 1u) << item;
        logged += lines;
    }
    // The items in view were built, and refused, while many frames were drawn.
    EXPECT_GE(logged, 3u) << result.output;
    for (const std::string& item : unlooked)
        EXPECT_EQ(count_of(result.output, item), 0u) << item;
    EXPECT_EQ(count_of(result.output, "entry 4294967295"), 0u);
}

// The item count one short: the records that follow the last counted item are not nodes. The
// map is refused with one error before any node is read, and the game goes on to quit.
TEST_F(HostileCityGameTest, AMapWhoseRecordsDoNotAddUpIsRefused) {
    std::string map = read_host_file(staged_data() / "map" / "demo.mbd");
    ASSERT_GT(map.size(), 12u);
    uint32_t items = 0;
    std::memcpy(&items, map.data() + 8, 4);
    --items;
    std::memcpy(map.data() + 8, &items, 4);
    pack("map demo mission.demo\nquit\n", {{"map/demo.mbd", map}});

    const program_result_t result = run_windowed();
    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.output;
    EXPECT_EQ(count_of(result.output, "[game] The map's records do not add up"), 1u)
        << result.output;
    EXPECT_EQ(count_of(result.output, "Error loading map /map/demo.mbd"), 1u) << result.output;
    EXPECT_EQ(count_of(result.output, "wrong item index"), 0u);
    EXPECT_EQ(count_of(result.output, "Map successfully loaded"), 0u);
}

// Both sky rows name the skybox's own materials in place of their textures: each refused slot
// is said once at the load, and the skybox is drawn with the textures its materials hold, never
// with an empty slot.
TEST_F(HostileCityRunTest, RefusedSkyRowsLeaveTheSkyboxTextured) {
    std::string sky = read_host_file(staged_data() / "def" / "sky_data.def");
    for (const auto& [texture, material] : {std::pair{"day_top.tobj", "skybox_top.mat"},
                                            {"dusk_top.tobj", "skybox_top.mat"},
                                            {"day.tobj", "skybox_side.mat"},
                                            {"dusk.tobj", "skybox_side.mat"}}) {
        const size_t at = sky.find(texture);
        ASSERT_NE(at, std::string::npos) << texture;
        sky.replace(at, std::strlen(texture), material);
    }
    pack("map demo mission.demo\n", {{"def/sky_data.def", sky}});

    const program_result_t result = run_scenario("startup", "320x200");
    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.output;
    EXPECT_EQ(count_of(result.output, "[harness] drive running: frame presented"), 1u)
        << result.output;
    EXPECT_EQ(count_of(result.output, "which is no texture"), 4u) << result.output;
    EXPECT_EQ(count_of(result.output, "texture_object: NULL item"), 0u);
}

// The demo junction's descriptor with 2,000 curves more, laid over its first curve in a fan
// (each leads into the next four) that its first four curves lead into: routes through it stop
// at their step limit with one error for each junction, and the drive starts.
TEST_F(HostileCityRunTest, RoutesThroughAJunctionOfManyCurvesAreCut) {
    model_write::prefab_t junction;
    std::string error;
    ASSERT_TRUE(model_write::parse_prefab(
        read_host_file(fs::path(KELVO_DATA_SOURCE) / "model" / "demo" / "ground.kdd.desc"),
        junction, error))
        << error;
    const int32_t first = int32_t(junction.curves.size());
    constexpr int32_t FAN = 2000;
    for (int32_t i = 0; i < 4; ++i)
        junction.curves[size_t(i)].successors = {first};
    for (int32_t k = 0; k < FAN; ++k) {
        model_write::prefab_curve_t curve = junction.curves[0];
        curve.successors.clear();
        for (int32_t next = 4 * k + 1; next <= 4 * k + 4 && next < FAN; ++next)
            curve.successors.push_back(first + next);
        junction.curves.push_back(curve);
    }
    pack("map demo mission.demo\n",
         {{"model/demo/ground.kdd", model_write::write_prefab(junction)}});

    const program_result_t result = run_scenario("startup", "320x200");
    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.output;
    EXPECT_EQ(count_of(result.output, "[harness] drive running: frame presented"), 1u)
        << result.output;
    const size_t cut = count_of(result.output, "steps; it is cut there.");
    EXPECT_GE(cut, 1u) << result.output;
    EXPECT_LE(cut, 2u) << result.output;
}

} // namespace
} // namespace hostile_map

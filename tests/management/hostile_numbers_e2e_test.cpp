// Numbers the physics cannot take, in the demo data's map and definitions, given to the built
// program through its "map" command on the packed demo data (Xvfb): each load ends in its error
// naming the file and the field, and the program goes on to quit cleanly, without a physics
// assertion. The drive tests play on through the play harness while the physics steps.
#include "../../tools/modelwrite.h"
#include "management/packed_demo_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace hostile_numbers {
namespace {

namespace fs = std::filesystem;

class HostileNumbersRunTest : public kelvo::packed_demo_run_fixture {
  protected:
    explicit HostileNumbersRunTest(const char* program = "KELVO_OMBILA")
        : packed_demo_run_fixture(program) {}

    fs::path stage() const {
        return fs::path(getenv(variable)).parent_path().parent_path().parent_path() /
               "base_stage";
    }
    std::string staged(const std::string& name) const {
        return ufs_test::read_host_file(stage() / name);
    }

    // The staged demo data with the files of replaced put in place of theirs, and autoexec.
    void pack_replaced(const std::string& autoexec,
                       const std::vector<std::pair<std::string, std::string>>& replaced) {
        std::vector<ufs_test::zip_entry_t> entries = {{"autoexec.cfg", autoexec, 8}};
        for (const auto& [name, text] : replaced)
            entries.push_back({name, text, 8});
        for (const auto& file : fs::recursive_directory_iterator(stage())) {
            const std::string name = fs::relative(file.path(), stage()).generic_string();
            bool kept = file.is_regular_file() && name != "autoexec.cfg";
            for (const auto& entry : replaced)
                kept = kept && entry.first != name;
            const uint16_t method = file.path().extension() == ".ogg" ? 0 : 8;
            if (kept)
                entries.push_back({name, ufs_test::read_host_file(file.path()), method});
        }
        ufs_test::write_host_file(folder / "base.krv", ufs_test::zip_build(entries));
    }

    // The demo map with the position of its last node (the record before the 12-byte map
    // vector) set to p.
    std::string map_with_last_node_at(float x, float y, float z) const {
        std::string map = staged("map/demo.mbd");
        const float p[3] = {x, y, z};
        std::memcpy(map.data() + map.size() - 12 - 37, p, sizeof p);
        return map;
    }

    // The demo drive with the replaced files; the program must end by itself, cleanly, with
    // every one of the expected lines and neither the physics's assertion nor a crash.
    void expect_refused(const std::vector<std::pair<std::string, std::string>>& replaced,
                        const std::vector<std::string>& expected) {
        ASSERT_NO_FATAL_FAILURE(pack_replaced("map demo mission.demo\nquit\n", replaced));
        const kelvo::program_result_t result = run_windowed();
        EXPECT_TRUE(result.exited && result.exit_code == 0) << result.output;
        for (const std::string& line : expected)
            EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n"
                                                                   << result.output;
        EXPECT_EQ(result.output.find("[ode]"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("ssertion"), std::string::npos) << result.output;
    }
};

// A node at NaN, or a stop node at 1e20, refuses the map: the drive is not built and the
// program returns to where it came from.
TEST_F(HostileNumbersRunTest, NodesThePhysicsCannotPlaceRefuseTheMap) {
    const struct {
        float x;
        const char* error;
    } cases[] = {
        {std::nanf(""), "[data] /map/demo.mbd: node position (nan, 0, 0.5) is not finite"},
        {1e20f, "[data] /map/demo.mbd: node position (1e+20, 0, 0.5) is not finite or beyond"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        expect_refused({{"map/demo.mbd", map_with_last_node_at(c.x, 0.0f, 0.5f)}},
                       {c.error, "Error loading map /map/demo.mbd"});
    }
}

// The bus's chassis with a NaN drag, and its brakes with a balance of 5: the definition is
// refused with its error, so the bus is never built of it.
TEST_F(HostileNumbersRunTest, ADefinitionThePhysicsCannotTakeIsRefused) {
    const struct {
        const char* file;
        const char* line;
        const char* hostile;
        const char* error;
    } cases[] = {
        {"def/vehicle/chasis/bus.sii", " cdrag: ", " cdrag: &7fc00000",
         "[data] chasis_data 'chasis.bus': cdrag nan is not a finite number within [0, 50]."},
        {"def/vehicle/brakes/bus.sii", " balance: ", " balance: 5",
         "[data] brakes_data 'brakes.bus': balance 5 is not a finite number within [0, 1]."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string text = staged(c.file);
        // The field's whole line, whatever value the demo data gives it.
        const size_t at = text.find(c.line);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, text.find('\n', at) - at, c.hostile);
        expect_refused({{c.file, text}},
                       {c.error, std::string("Unable to load unit defined in /") + c.file});
    }
}

// The map's start position (its last 12 bytes) NaN: the map is refused with its error, as a
// node position is, and the drive is not built of it.
TEST_F(HostileNumbersRunTest, AStartPositionThatIsNotANumberRefusesTheMap) {
    std::string map = staged("map/demo.mbd");
    const float nan = std::nanf("");
    std::memcpy(map.data() + map.size() - 12, &nan, 4);
    expect_refused({{"map/demo.mbd", map}},
                   {"[data] /map/demo.mbd: start position (nan, ", "Error loading map /map/demo.mbd"});
}

// The demo drive played by the harness (the drive is made, then runs a game second, while the
// town shelter stands in view with its collision) on hostile data.
class HostileNumbersDriveTest : public HostileNumbersRunTest {
  protected:
    HostileNumbersDriveTest() : HostileNumbersRunTest("KELVO_HARNESS") {}

    // The drive with the replaced files ends cleanly, with the one expected error line once,
    // and nothing refused or trapped in the physics.
    void expect_drive_with(const std::pair<std::string, std::string>& replaced,
                           const std::string& error) {
        ASSERT_NO_FATAL_FAILURE(pack_replaced("map demo mission.demo\n", {replaced}));
        const kelvo::program_result_t result = run_scenario("load", "320x200");
        EXPECT_TRUE(result.exited && result.exit_code == 0) << result.output;
        EXPECT_NE(result.output.find("[harness] end load failures=0"), std::string::npos)
            << result.output;
        size_t lines = 0;
        for (size_t at = result.output.find(error); at != std::string::npos;
             at = result.output.find(error, at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << error << "\n" << result.output;
        for (const char* trap : {"ssertion", "[phys] Refused", "[Ode] A shape"})
            EXPECT_EQ(result.output.find(trap), std::string::npos) << trap << "\n"
                                                                   << result.output;
    }
};

// The town shelter 1e20 m behind its node stopped the physics three seconds into the drive:
// the offset is refused where the definitions are read, and the shelter stands on its node.
TEST_F(HostileNumbersDriveTest, ABusStopOffsetBeyondItsRangeIsRefusedAtTheLoad) {
    std::string stops = staged("def/world/bus_stop.def");
    const std::string shelter = "/model/demo/shelter.kmc|0|";
    const size_t at = stops.find(shelter);
    ASSERT_NE(at, std::string::npos);
    stops.replace(at, shelter.size(), "/model/demo/shelter.kmc|99999999999999999999|");
    expect_drive_with({"def/world/bus_stop.def", stops},
                      "[game] 'model1' defined in file '/def/world/bus_stop.def': its offset "
                      "'99999999999999999999' is no finite number within [-1000, 1000]; 0 is "
                      "kept.");
}

// The town shelter's collision, its back wall, with a value ODE would trap on or crash in: the
// collision is refused with its error when the shelter is built, and the drive goes on without
// it.
TEST_F(HostileNumbersDriveTest, ShelterCollisionsThePhysicsCannotTakeAreRefused) {
    struct collision_case_t {
        const char* name;
        std::function<void(model_write::collision_t&)> spoil;
        const char* error;
    };
    const collision_case_t cases[] = {
        {"a box 1e30 m long", [](model_write::collision_t& c) { c.primitives[0].sides.z = 1e30f; },
         "record 1 (box) has its sides out of range."},
        {"a physics material past the table",
         [](model_write::collision_t& c) { c.materials[0] = 99; },
         "record 1 (box) has its material out of range."},
        {"a box turned by zero",
         [](model_write::collision_t& c) {
             c.primitives[0].orientation = {0, 0, 0, 0};
         },
         "record 1 (box) has its orientation out of range."},
        {"a mesh with a vertex 1e30 m away",
         [](model_write::collision_t& c) {
             c.meshes.push_back({{{0, 0, 0}, {1, 0, 0}, {0, 1e30f, 0}}, {0, 1, 2}});
             c.primitives[0] = {};
             c.primitives[0].kind = kelvo::MODEL_PRIM_MESH;
         },
         "record 1 (mesh) has its vertices out of range."},
    };
    for (const collision_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        model_write::collision_t wall;
        wall.materials = {0};
        wall.primitives.resize(1);
        wall.primitives[0].surface = 0.5f;
        wall.primitives[0].centre = {0.0f, 1.3f, -6.0f};
        wall.primitives[0].sides = {4.0f, 2.6f, 0.15f};
        c.spoil(wall);
        expect_drive_with({"model/demo/shelter.kmc", model_write::write_collision(wall)},
                          std::string("[model] Model collision '/model/demo/shelter.kmc': ") +
                              c.error);
    }
}

} // namespace
} // namespace hostile_numbers

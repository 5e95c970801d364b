// Numbers the physics cannot take, in the demo data's map and definitions, given to the built
// program through its "map" command on the packed demo data (Xvfb): each load ends in its error
// naming the file and the field, and the program goes on to quit cleanly, without a physics
// assertion.
#include "management/packed_demo_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace hostile_numbers {
namespace {

namespace fs = std::filesystem;

class HostileNumbersRunTest : public kelvo::packed_demo_run_fixture {
  protected:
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

} // namespace
} // namespace hostile_numbers

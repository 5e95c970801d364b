// Map names that are not maps, typed into the built program on the packed demo data (Xvfb): the
// drive is refused with its error and the program goes on to quit cleanly; a name that would
// read a cvar or end its word stays one name.
#include "support/program_run.h"
#include "ufs/ufs_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace hostile_i87 {
namespace {

namespace fs = std::filesystem;
using ufs_test::read_host_file;
using ufs_test::write_host_file;

class HostileMapRunTest : public kelvo::program_run_fixture {
  protected:
    HostileMapRunTest() : program_run_fixture("KELVO_OMBILA", "game/bin") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(program_run_fixture::SetUp());
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "the test needs a display";
        fs::create_directories(game_home / "save");
    }

    // The staged demo data with the start-up script, packed where the program looks.
    void pack(const std::string& autoexec) {
        const fs::path stage =
            fs::path(getenv(variable)).parent_path().parent_path().parent_path() / "base_stage";
        ASSERT_TRUE(fs::exists(stage / "def" / "world" / "road.def")) << stage;
        std::vector<ufs_test::zip_entry_t> entries = {{"autoexec.cfg", autoexec, 8}};
        for (const auto& file : fs::recursive_directory_iterator(stage)) {
            const std::string name = fs::relative(file.path(), stage).generic_string();
            if (file.is_regular_file() && name != "autoexec.cfg")
                entries.push_back({name, read_host_file(file.path()), 8});
        }
        write_host_file(folder / "base.krv", ufs_test::zip_build(entries));
    }

    kelvo::program_result_t run_windowed() const {
        return run({"-log", "run.log", "-env", "r_fullscreen=0", "r_mode=320x200"},
                   {{"XDG_DOCUMENTS_DIR", (folder / "home" / "Documents").string()}});
    }

    const fs::path game_home = folder / "home" / "Documents" / "Ombila";
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(HostileMapRunTest, AMissingMapIsRefusedAndTheGameQuits) {
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"map nosuchmap", "Map /map/nosuchmap.mbd doesn't exist !"},
        {"map \"no such\" mission.none", "Map /map/no such.mbd doesn't exist !"},
        {"map '$g_lang'", "Map /map/$g_lang.mbd doesn't exist !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_NO_FATAL_FAILURE(pack(std::string(c.line) + "\nquit\n"));
        const kelvo::program_result_t result = run_windowed();
        EXPECT_TRUE(result.exited && result.exit_code == 0) << result.output;
        EXPECT_TRUE(contains(result.output, c.error)) << result.output;
    }
}

} // namespace
} // namespace hostile_i87

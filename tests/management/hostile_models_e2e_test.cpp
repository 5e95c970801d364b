// Runs the built program on the packed demo data with hostile model files in place of demo ones:
// each is refused with its error, read and reported once however many definitions name it,
// and the game goes on to its start-up script's end and quits cleanly.
#include "support/program_run.h"
#include "ufs/ufs_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace hostile_models_e2e {

namespace fs = std::filesystem;

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The program copied to "<folder>/game/bin", where it finds the archive at "../../base.krv".
class HostileModelRunTest : public kelvo::program_run_fixture {
  protected:
    HostileModelRunTest() : program_run_fixture("KELVO_OMBILA", "game/bin") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(program_run_fixture::SetUp());
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "the test needs a display";
        stage = fs::path(getenv(variable)).parent_path().parent_path().parent_path() / "base_stage";
        ASSERT_TRUE(fs::exists(stage / "model" / "demo" / "cube.kmd")) << stage;
    }

    // The staged demo data with "quit" as its start-up script and the named entries replaced.
    void pack(const std::map<std::string, std::string>& replaced) const {
        std::vector<ufs_test::zip_entry_t> entries = {{"autoexec.cfg", "quit\n", 8}};
        for (const auto& file : fs::recursive_directory_iterator(stage)) {
            const std::string name = fs::relative(file.path(), stage).generic_string();
            if (!file.is_regular_file() || name == "autoexec.cfg")
                continue;
            const auto found = replaced.find(name);
            entries.push_back(
                {name,
                 found != replaced.end() ? found->second : ufs_test::read_host_file(file.path()),
                 8});
        }
        ufs_test::write_host_file(folder / "base.krv", ufs_test::zip_build(entries));
    }

    fs::path stage;
};

// The demo cube's descriptor is named by nine definitions, the strip's animation by the mover
// and the animated-model definitions: a cut copy of each gives one error each.
TEST_F(HostileModelRunTest, CutModelFilesAreRefusedOnceAndTheGameGoesOn) {
    const std::string cube = ufs_test::read_host_file(stage / "model" / "demo" / "cube.kmd");
    const std::string strip = ufs_test::read_host_file(stage / "model" / "demo" / "strip.kma");
    ASSERT_GT(cube.size(), 64u);
    ASSERT_GT(strip.size(), 64u);
    ASSERT_NO_FATAL_FAILURE(pack({{"model/demo/cube.kmd", cube.substr(0, cube.size() / 2)},
                                  {"model/demo/strip.kma", strip.substr(0, strip.size() - 8)}}));
    const kelvo::program_result_t result =
        run({"-log", "run.log", "-env", "r_fullscreen=0", "r_mode=320x200"},
            {{"XDG_DOCUMENTS_DIR", (folder / "home" / "Documents").string()}});
    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.output;
    EXPECT_EQ(
        occurrences(result.output, "[model] Model descriptor '/model/demo/cube.kmd' is malformed."),
        1u)
        << result.output;
    EXPECT_EQ(
        occurrences(result.output, "[model] Model animation '/model/demo/strip.kma' is malformed."),
        1u)
        << result.output;
}

} // namespace hostile_models_e2e

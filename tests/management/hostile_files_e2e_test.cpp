// Hostile user files through the built program on the packed demo data, on the display of the
// test run (Xvfb): a controls file that cannot be read gives its error, the game starts and quits
// cleanly, and the file stays as it was; so does a high-score table of seven rows in the save
// folder.
#include "management/unreadable_controls.h"
#include "support/program_run.h"
#include "ufs/ufs_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace hostile_files {
namespace {

namespace fs = std::filesystem;
using ufs_test::read_host_file;
using ufs_test::write_host_file;

// The program runs from <folder>/game/bin, so that it finds the archive at <folder>/base.krv.
class HostileFilesRunTest : public kelvo::program_run_fixture {
  protected:
    HostileFilesRunTest() : program_run_fixture("KELVO_OMBILA", "game/bin") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(program_run_fixture::SetUp());
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "the test needs a display";
        fs::create_directories(game_home / "save");
        // The staged demo data, with a start-up script that quits after the first frame.
        const fs::path stage =
            fs::path(getenv(variable)).parent_path().parent_path().parent_path() / "base_stage";
        ASSERT_TRUE(fs::exists(stage / "def" / "world" / "road.def")) << stage;
        std::vector<ufs_test::zip_entry_t> entries = {{"autoexec.cfg", "quit\n", 8}};
        for (const auto& file : fs::recursive_directory_iterator(stage)) {
            const std::string name = fs::relative(file.path(), stage).generic_string();
            if (file.is_regular_file() && name != "autoexec.cfg")
                entries.push_back({name, read_host_file(file.path()), 8});
        }
        write_host_file(folder / "base.krv", ufs_test::zip_build(entries));
    }

    // A run in a window of the test display.
    kelvo::program_result_t run_windowed() const {
        return run({"-log", "run.log", "-env", "r_fullscreen=0", "r_mode=320x200"},
                   {{"XDG_DOCUMENTS_DIR", (folder / "home" / "Documents").string()}});
    }

    const fs::path game_home = folder / "home" / "Documents" / "Ombila";
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(HostileFilesRunTest, UnreadableControlsGiveAnErrorAndStayAsTheyWere) {
    std::string high_scores = "SiiNunit\n{\nhigh_score_data_table : .t {\n data_table: 7\n";
    for (int k = 0; k < 7; ++k)
        high_scores += " data_table[" + std::to_string(k) + "]: .r" + std::to_string(k) + "\n";
    high_scores += "}\n";
    for (int k = 0; k < 7; ++k)
        high_scores += "high_score_data : .r" + std::to_string(k) + " {\n score: 7\n}\n";
    high_scores += "}\n";
    write_host_file(game_home / "save" / "route1.sii", high_scores);

    for (const kelvo::unreadable_controls_t& c : kelvo::unreadable_controls()) {
        SCOPED_TRACE(c.what);
        write_host_file(game_home / "controls.def", c.content);
        const kelvo::program_result_t result = run_windowed();
        EXPECT_TRUE(result.exited && result.exit_code == 0) << result.output;
        EXPECT_TRUE(contains(result.output, c.error)) << result.output;
        EXPECT_TRUE(contains(result.output, "[inp] Can not read game bindings")) << result.output;
        EXPECT_FALSE(contains(result.output, "[inp] Cannot save")) << result.output;
        // Compared whole, without printing a megabyte of a failed comparison.
        EXPECT_TRUE(read_host_file(game_home / "controls.def") == c.content);
        EXPECT_EQ(read_host_file(game_home / "save" / "route1.sii"), high_scores);
    }
}

} // namespace
} // namespace hostile_files

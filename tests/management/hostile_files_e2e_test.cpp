// Hostile user files through the built program on the packed demo data, on the display of the
// test run (Xvfb): a controls file that cannot be read gives its error, the game starts and quits
// cleanly, and the file stays as it was; so does a high-score table of seven rows in the save
// folder.
#include "ufs/ufs_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace hostile_files {
namespace {

namespace fs = std::filesystem;
using ufs_test::read_host_file;
using ufs_test::write_host_file;

struct hostile_run_t {
    bool clean_exit;
    std::string output; // standard output and standard error
};

class HostileFilesRunTest : public testing::Test {
  protected:
    void SetUp() override {
        const char* built = getenv("KELVO_OMBILA");
        ASSERT_NE(built, nullptr) << "KELVO_OMBILA is not set";
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "the test needs a display";
        ASSERT_FALSE(tree.empty());
        fs::create_directories(tree / "game" / "bin");
        fs::create_directories(game_home / "save");
        fs::copy_file(built, tree / "game" / "bin" / "ombila");

        // The staged demo data, with a start-up script that quits after the first frame.
        const fs::path stage = fs::path(built).parent_path().parent_path().parent_path() /
                               "base_stage";
        ASSERT_TRUE(fs::exists(stage / "def" / "world" / "road.def")) << stage;
        std::vector<ufs_test::zip_entry_t> entries = {{"autoexec.cfg", "quit\n", 8}};
        for (const auto& file : fs::recursive_directory_iterator(stage)) {
            const std::string name = fs::relative(file.path(), stage).generic_string();
            if (file.is_regular_file() && name != "autoexec.cfg")
                entries.push_back({name, read_host_file(file.path()), 8});
        }
        write_host_file(tree / "base.krv", ufs_test::zip_build(entries));
    }

    // Runs the program in a window from another folder; a run that does not end within the
    // limit is killed and fails the test.
    hostile_run_t run() const {
        const fs::path output = tree / "output.txt";
        const fs::path program = tree / "game" / "bin" / "ombila";
        const pid_t child = fork();
        if (child == 0) {
            if (chdir("/") != 0)
                _exit(126);
            setenv("HOME", (tree / "home").c_str(), 1);
            unsetenv("XDG_DOCUMENTS_DIR");
            FILE* out = freopen(output.c_str(), "w", stdout);
            if (!out || dup2(fileno(stdout), STDERR_FILENO) < 0)
                _exit(126);
            execl(program.c_str(), program.c_str(), "-log", "run.log", "-env", "r_fullscreen=0",
                  "r_mode=320x200", static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                ADD_FAILURE() << "the program did not end in time";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {WIFEXITED(status) && WEXITSTATUS(status) == 0, read_host_file(output)};
    }

    kelvo::temp_folder_t temp{"hostile_files_"};
    const fs::path& tree = temp.path();
    const fs::path game_home = tree / "home" / "Documents" / "Ombila";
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

    const struct {
        const char* what;
        std::string content;
        const char* error;
    } cases[] = {
        {"a missing brace", "def commands { }\ndef impulses { def w { impulse:\"horn\" }\n",
         "Malformed definition file '/home/controls.def'."},
        {"a file that includes itself",
         "def commands { }\ndef impulses { }\n@include \"/home/controls.def\"\n",
         "Malformed definition file '/home/controls.def'."},
        {"a file of NUL bytes", std::string((1u << 20) + 1, '\0'),
         "The file '/home/controls.def' is too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_host_file(game_home / "controls.def", c.content);
        const hostile_run_t result = run();
        EXPECT_TRUE(result.clean_exit) << result.output;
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

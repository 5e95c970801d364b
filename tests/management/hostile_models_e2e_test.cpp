// Runs the built program on the packed demo data with hostile model files in place of demo ones:
// each is refused with its error, read and reported once however many definitions name it,
// and the game goes on to its start-up script's end and quits cleanly.
#include "ufs/ufs_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace hostile_models_e2e {

namespace fs = std::filesystem;

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class HostileModelRunTest : public testing::Test {
  protected:
    void SetUp() override {
        const char* built = getenv("KELVO_OMBILA");
        ASSERT_NE(built, nullptr) << "KELVO_OMBILA is not set";
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "the test needs a display";
        stage = fs::path(built).parent_path().parent_path().parent_path() / "base_stage";
        ASSERT_TRUE(fs::exists(stage / "model" / "demo" / "cube.kmd")) << stage;
        tree = ufs_test::make_temp_folder();
        fs::create_directories(tree / "game" / "bin");
        fs::create_directories(tree / "home");
        fs::copy_file(built, tree / "game" / "bin" / "ombila");
    }
    void TearDown() override { fs::remove_all(tree); }

    // The staged demo data with "quit" as its start-up script and the named entries replaced.
    void pack(const std::map<std::string, std::string>& replaced) const {
        std::vector<ufs_test::zip_entry_t> entries = {{"autoexec.cfg", "quit\n", 8}};
        for (const auto& file : fs::recursive_directory_iterator(stage)) {
            const std::string name = fs::relative(file.path(), stage).generic_string();
            if (!file.is_regular_file() || name == "autoexec.cfg")
                continue;
            const auto found = replaced.find(name);
            entries.push_back({name,
                               found != replaced.end() ? found->second
                                                       : ufs_test::read_host_file(file.path()),
                               8});
        }
        ufs_test::write_host_file(tree / "base.krv", ufs_test::zip_build(entries));
    }

    // Runs the program in a window of 320 x 200; the output (standard output and error) and
    // whether it exited with 0.
    bool run(std::string& output) const {
        const fs::path program = tree / "game" / "bin" / "ombila";
        const fs::path printed = tree / "output.txt";
        const pid_t child = fork();
        if (child == 0) {
            if (chdir("/") != 0)
                _exit(126);
            setenv("HOME", (tree / "home").c_str(), 1);
            unsetenv("XDG_DOCUMENTS_DIR");
            FILE* out = freopen(printed.c_str(), "w", stdout);
            if (!out || dup2(fileno(stdout), STDERR_FILENO) < 0)
                _exit(126);
            const char* argv[] = {program.c_str(), "-log", "run.log", "-env",
                                  "r_fullscreen=0", "r_mode=320x200", nullptr};
            execv(program.c_str(), const_cast<char* const*>(argv));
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
        output = ufs_test::read_host_file(printed);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    fs::path stage, tree;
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
    std::string output;
    EXPECT_TRUE(run(output)) << output;
    EXPECT_EQ(occurrences(output, "[model] Model descriptor '/model/demo/cube.kmd' is malformed."),
              1u)
        << output;
    EXPECT_EQ(occurrences(output, "[model] Model animation '/model/demo/strip.kma' is malformed."),
              1u)
        << output;
}

} // namespace hostile_models_e2e

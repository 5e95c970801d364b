// The built program on the packed demo data with hostile texts and definitions: a translation
// that names its own token, a terrain profile longer than the line tokenizer holds and numbers
// that are not finite. Each ends in its message, and the game goes on to its end.
#include "ufs/ufs_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr auto HOSTILE_DEFS_RUN_LIMIT = std::chrono::seconds(120);

class HostileDefsRunTest : public testing::Test {
  protected:
    void SetUp() override {
        const char* built = getenv("KELVO_OMBILA");
        ASSERT_NE(built, nullptr) << "KELVO_OMBILA is not set";
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "the test needs a display";
        stage = fs::path(built).parent_path().parent_path().parent_path() / "base_stage";
        ASSERT_TRUE(fs::exists(stage / "script" / "en_us" / "local.def")) << stage;
        tree = ufs_test::make_temp_folder();
        fs::create_directories(tree / "game" / "bin");
        fs::create_directories(tree / "home");
        fs::copy_file(built, tree / "game" / "bin" / "ombila");
    }
    void TearDown() override { fs::remove_all(tree); }

    // Packs the staged demo data with the files of replaced put in place of theirs.
    void pack(const std::vector<std::pair<std::string, std::string>>& replaced) const {
        std::vector<ufs_test::zip_entry_t> entries = {{"autoexec.cfg", "quit\n", 8}};
        for (const auto& [name, text] : replaced)
            entries.push_back({name, text, 8});
        for (const auto& file : fs::recursive_directory_iterator(stage)) {
            const std::string name = fs::relative(file.path(), stage).generic_string();
            bool kept = file.is_regular_file() && name != "autoexec.cfg";
            for (const auto& entry : replaced)
                kept = kept && entry.first != name;
            if (kept)
                entries.push_back({name, ufs_test::read_host_file(file.path()), 8});
        }
        ufs_test::write_host_file(tree / "base.krv", ufs_test::zip_build(entries));
    }

    // Runs the program to its end (killed after HOSTILE_DEFS_RUN_LIMIT); true for exit code 0.
    // The log is left in log.
    bool run_to_end() {
        const std::string program = (tree / "game" / "bin" / "ombila").string();
        const std::string home = "HOME=" + (tree / "home").string();
        std::vector<std::string> texts = {program, "-log",           "run.log",
                                          "-env",  "r_fullscreen=0", "r_mode=320x200"};
        std::vector<char*> argv, envp;
        for (std::string& text : texts)
            argv.push_back(text.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = {home};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("HOME=", 0) != 0 &&
                std::string(*e).rfind("XDG_DOCUMENTS_DIR=", 0) != 0)
                environment.push_back(*e);
        for (std::string& text : environment)
            envp.push_back(text.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string output = (tree / "output.txt").string();
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t child = 0;
        const int spawned =
            posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        if (spawned != 0)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + HOSTILE_DEFS_RUN_LIMIT;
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
        log = ufs_test::read_host_file(tree / "game" / "bin" / "run.log");
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    size_t lines_with(const std::string& part) const {
        size_t n = 0;
        for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1))
            ++n;
        return n;
    }

    fs::path stage, tree;
    std::string log;
};

TEST_F(HostileDefsRunTest, SelfNamingTextsLongListsAndNaNsEndInTheirMessages) {
    std::string texts = ufs_test::read_host_file(stage / "script" / "en_us" / "local.def");
    const std::string name_line = " game_name: \"Ombila\"";
    const size_t at = texts.find(name_line);
    ASSERT_NE(at, std::string::npos);
    std::string self;
    for (int k = 0; k < 200; ++k)
        self += "@@game_name@@";
    texts.replace(at, name_line.size(), " game_name: \"" + self + "\"");

    std::string heights;
    for (int k = 0; k < 200; ++k)
        heights += (k ? ";" : "") + std::to_string(k);
    const std::string terrains =
        "def terrains {\n material_count: 1\n material0: \"/material/demo/checker.mat\"\n"
        " profile_count: 1\n profile_name0: \"Long\"\n profile_height0: \"" +
        heights + "\"\n profile_step0: \"1;nan;inf\"\n}\n";
    pack({{"script/en_us/local.def", texts}, {"def/world/terrain.def", terrains}});

    EXPECT_TRUE(run_to_end()) << log;
    EXPECT_GE(lines_with("[localize] The text grows beyond 65536 characters; the rest is "
                         "dropped."),
              1u)
        << log;
    EXPECT_EQ(lines_with("[game] Terrain profile 'profile_height0' defined in file "
                         "'/def/world/terrain.def' has 200 values; only the first 64 are used."),
              1u)
        << log;
    EXPECT_EQ(lines_with("[game] 'profile_step0' defined in file '/def/world/terrain.def' holds "
                         "'nan', which is no finite number; 0 is used."),
              1u)
        << log;
    EXPECT_EQ(lines_with("[game] Faults not listed for the 'profile' table of file "
                         "'/def/world/terrain.def': 1 more."),
              1u)
        << log;
}

} // namespace

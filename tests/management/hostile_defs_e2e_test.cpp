// The built program on the packed demo data with a hostile translation: a text that names its own
// token ends in its message, and the game goes on to its end. (The world definitions are read
// when a world starts; their limits are checked where the world loads them.)
#include "support/program_run.h"
#include "ufs/ufs_test_util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* HOSTILE_DEFS_RUN_LIMIT_SECONDS = "120";

// The program copied to "<folder>/game/bin", where it finds the archive at "../../base.krv".
class HostileDefsRunTest : public kelvo::program_run_fixture {
  protected:
    HostileDefsRunTest() : program_run_fixture("KELVO_OMBILA", "game/bin") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(program_run_fixture::SetUp());
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "the test needs a display";
        stage = fs::path(getenv(variable)).parent_path().parent_path().parent_path() / "base_stage";
        ASSERT_TRUE(fs::exists(stage / "script" / "en_us" / "local.def")) << stage;
    }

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
        ufs_test::write_host_file(folder / "base.krv", ufs_test::zip_build(entries));
    }

    // Runs the program to its end, under coreutils' timeout, which kills it after
    // HOSTILE_DEFS_RUN_LIMIT_SECONDS; true for exit code 0. The log is left in log.
    bool run_to_end() {
        std::vector<std::string> texts = {"timeout",        "-s",
                                          "KILL",           HOSTILE_DEFS_RUN_LIMIT_SECONDS,
                                          program.string(), "-log",
                                          "run.log",        "-env",
                                          "r_fullscreen=0", "r_mode=320x200"};
        std::vector<std::string> environment = {"HOME=" + (folder / "home").string()};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("HOME=", 0) != 0 &&
                std::string(*e).rfind("XDG_DOCUMENTS_DIR=", 0) != 0)
                environment.push_back(*e);
        std::vector<char*> argv, envp;
        for (std::string& text : texts)
            argv.push_back(text.data());
        argv.push_back(nullptr);
        for (std::string& text : environment)
            envp.push_back(text.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string output = (folder / "output.txt").string();
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t child = 0;
        const int spawned =
            posix_spawnp(&child, "timeout", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        int status = 0;
        if (spawned != 0 || waitpid(child, &status, 0) != child)
            return false;
        log = ufs_test::read_host_file(program.parent_path() / "run.log");
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        EXPECT_NE(code, 128 + SIGKILL) << "the program did not end in time";
        return code == 0;
    }

    size_t lines_with(const std::string& part) const {
        size_t n = 0;
        for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1))
            ++n;
        return n;
    }

    fs::path stage;
    std::string log;
};

TEST_F(HostileDefsRunTest, ASelfNamingTextEndsInItsMessage) {
    std::string texts = ufs_test::read_host_file(stage / "script" / "en_us" / "local.def");
    const std::string name_line = " game_name: \"Ombila\"";
    const size_t at = texts.find(name_line);
    ASSERT_NE(at, std::string::npos);
    std::string self;
    for (int k = 0; k < 200; ++k)
        self += "@@game_name@@";
    texts.replace(at, name_line.size(), " game_name: \"" + self + "\"");

    pack({{"script/en_us/local.def", texts}});

    EXPECT_TRUE(run_to_end()) << log;
    EXPECT_GE(lines_with("[localize] The text grows beyond 65536 characters; the rest is "
                         "dropped."),
              1u)
        << log;
}

} // namespace

// Runs the built program in a temporary tree laid out as the build lays it out:
//
//   <tree>/game/bin/ombila     the copied program (its folder is the working folder)
//   <tree>/base.krv            the archive each test writes ("../../base.krv")
//   <tree>/home/               HOME of the run
//
// Without a render driver every start-up ends in the no-graphics stop, whose text goes to the
// log and standard error. The runs have no display, so nothing can wait for a user.
#include "support/generic_effect_entries.h"
#include "ufs/ufs_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ufs_test::read_host_file;
using ufs_test::write_host_file;
using ufs_test::zip_entry_t;

struct run_result_t {
    bool clean_exit;    // exit code 0
    std::string output; // standard output and standard error
    std::string log;
};

class GameRunTest : public testing::Test {
  protected:
    void SetUp() override {
        const char* built = getenv("KELVO_OMBILA");
        ASSERT_NE(built, nullptr) << "KELVO_OMBILA is not set";
        tree = ufs_test::make_temp_folder();
        bin = tree / "game" / "bin";
        home = tree / "home";
        fs::create_directories(bin);
        fs::create_directories(home);
        fs::copy_file(built, bin / "ombila");
    }
    void TearDown() override { fs::remove_all(tree); }

    void write_archive(const std::vector<zip_entry_t>& entries) const {
        write_host_file(tree / "base.krv", ufs_test::zip_build(kelvo::with_generic_effects(entries)));
    }

    // Runs from another folder with HOME set and no display.
    run_result_t run() const {
        const fs::path output = tree / "output.txt";
        const fs::path program = bin / "ombila";
        const pid_t child = fork();
        if (child == 0) {
            if (chdir("/") != 0)
                _exit(126);
            setenv("HOME", home.c_str(), 1);
            for (const char* name : {"XDG_DOCUMENTS_DIR", "DISPLAY", "WAYLAND_DISPLAY"})
                unsetenv(name);
            FILE* out = freopen(output.c_str(), "w", stdout);
            if (!out || dup2(fileno(stdout), STDERR_FILENO) < 0)
                _exit(126);
            execl(program.c_str(), program.c_str(), "-log", "run.log", nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return {WIFEXITED(status) && WEXITSTATUS(status) == 0, read_host_file(output),
                read_host_file(bin / "run.log")};
    }

    fs::path tree, bin, home;
};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The log holds every line of the script, then its effects, in order; "quit" waits on the
// game's queue, which runs only once frames run, so the start-up goes on to the video mode.
TEST_F(GameRunTest, AutoexecRunsInOrderThenTheStartStopsWithoutGraphics) {
    write_archive({
        {"autoexec.cfg",
         "echo \"autoexec begins\"\n"
         "uset g_speed 7\n"
         "g_speed 9\n"
         "echo \"speed is $g_speed\"\n"
         "exec /script/second.cfg\n"
         "quit\n",
         8},
        {"script/second.cfg", "echo \"second script ran\"\r\n", 8},
    });
    const run_result_t result = run();
    EXPECT_FALSE(result.clean_exit) << result.output;
    const std::string& log = result.log;
    const std::vector<std::string> in_order = {
        "Ombila init ver.1.5 (rev. 26144)", " : autoexec begins\r\n", " : speed is 9\r\n",
        " : second script ran\r\n",         "@@sys_no_graphics@@",
    };
    size_t previous = 0;
    for (const std::string& text : in_order) {
        SCOPED_TRACE(text);
        const size_t at = log.find(text);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_GE(at, previous);
        previous = at;
    }
    EXPECT_FALSE(has(log, " : quit\r\n")) << log;
    EXPECT_TRUE(has(result.output, "@@sys_no_graphics@@")) << result.output;

    // After the home mount the crash record goes into the home folder; "/home/save" exists.
    const fs::path game_home = home / "Documents" / "Ombila";
    EXPECT_TRUE(has(read_host_file(game_home / "game.crash"), "NONCONTINUABLE_EXCEPTION"));
    EXPECT_TRUE(fs::is_directory(game_home / "save"));
}

TEST_F(GameRunTest, SymlinksLinkTheFirstWordToTheSecond) {
    write_archive({
        {"symlinks.txt", "/alias /real\nlonely\n\t/other\f/elsewhere extra\n", 8},
        {"real/second.cfg", "echo \"linked script ran\"\n", 8},
        {"autoexec.cfg", "exec /alias/second.cfg\n", 8},
    });
    const run_result_t result = run();
    EXPECT_TRUE(has(result.log, "[ufs] registered symlink from /alias to /real")) << result.log;
    EXPECT_TRUE(has(result.log, "[ufs] registered symlink from /other to /elsewhere"));
    EXPECT_TRUE(has(result.log, " : linked script ran\r\n")) << result.log;
    EXPECT_FALSE(has(result.log, "lonely")) << result.log;
    EXPECT_TRUE(has(result.log, "@@sys_no_graphics@@"));
}

TEST_F(GameRunTest, TranslationFolderOverridesArchiveScripts) {
    write_archive({
        {"script/second.cfg", "echo \"archive script\"\n", 8},
        {"autoexec.cfg", "exec /script/second.cfg\n", 8},
    });
    write_host_file(bin / "translation" / "second.cfg", "echo \"translated script\"\n");
    const run_result_t result = run();
    EXPECT_TRUE(has(result.log, " : translated script\r\n")) << result.log;
    EXPECT_FALSE(has(result.log, "archive script")) << result.log;
}

uint32_t le16(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8;
}
uint32_t le32(const std::string& bytes, size_t at) {
    return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

// The archive the build packs from data/base: a zip whose every entry is deflated but the Ogg
// sounds and videos (stored, for their streamers seek in them), holding the start-up script, with which the
// program runs to the no-graphics stop.
TEST_F(GameRunTest, PackedDemoDataRunsToTheNoGraphicsStop) {
    const fs::path packed =
        fs::path(getenv("KELVO_OMBILA")).parent_path() / ".." / ".." / "base.krv";
    const std::string archive = read_host_file(packed);
    ASSERT_GE(archive.size(), 22u) << packed;
    const size_t end = archive.size() - 22; // no archive comment
    ASSERT_EQ(le32(archive, end), 0x06054B50u);
    const uint32_t entries = le16(archive, end + 10);
    std::vector<std::string> names;
    for (size_t at = le32(archive, end + 16), n = 0; n < entries; ++n) {
        ASSERT_LE(at + 46, end);
        ASSERT_EQ(le32(archive, at), 0x02014B50u);
        const std::string name = archive.substr(at + 46, le16(archive, at + 28));
        const std::string suffix = name.size() > 4 ? name.substr(name.size() - 4) : "";
        const bool stored = suffix == ".ogg" || suffix == ".ogv";
        EXPECT_EQ(le16(archive, at + 10), stored ? 0u : 8u) << name << " is not packed as it should";
        names.push_back(name);
        at += 46 + le16(archive, at + 28) + le16(archive, at + 30) + le16(archive, at + 32);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "autoexec.cfg"), names.end());

    fs::copy_file(packed, tree / "base.krv");
    const run_result_t result = run();
    EXPECT_FALSE(result.clean_exit) << result.output;
    EXPECT_TRUE(
        has(result.log, "[zipfs] base.krv: mounted ok, " + std::to_string(entries) + " entries"))
        << result.log;
    EXPECT_TRUE(has(result.log, "Ombila init")) << result.log;
    EXPECT_FALSE(has(result.log, "/autoexec.cfg")) << result.log;
    EXPECT_TRUE(has(result.log, "@@sys_no_graphics@@")) << result.log;
}

struct failed_start_case_t {
    const char* what;
    bool archive;
    const char* home_file; // a plain file made at this path below HOME, if any
    bool home_is_file;
    std::vector<std::string> messages; // "<home>" stands for the game's home folder
};

// The file system set-up stops the program with its own messages before anything else runs.
TEST_F(GameRunTest, FileSystemFailuresStopTheStart) {
    const failed_start_case_t cases[] = {
        {"missing archive",
         false,
         nullptr,
         false,
         {"[ufs] Unable to mount required device! (../../base.krv)",
          "The game filesystem failed to initialize, aborting now..."}},
        {"home folder cannot be made",
         true,
         "Documents/Ombila",
         false,
         {"[ufs] Unable to create directory '<home>'.", "[ufs] Home directory mount failed!",
          "[ufs] Failed to mount home directory '<home>'",
          "Failed to mount application home directory!"}},
        {"documents folder cannot be made",
         true,
         nullptr,
         true,
         {"[ufs] Failed to determine application directory!",
          "The game filesystem failed to initialize, aborting now..."}},
    };
    for (const failed_start_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home);
        fs::remove(tree / "base.krv");
        if (c.home_is_file)
            write_host_file(home, "not a folder");
        else
            fs::create_directories(home);
        if (c.home_file)
            write_host_file(home / c.home_file, "not a folder");
        if (c.archive)
            write_archive({{"autoexec.cfg", "echo \"autoexec ran\"\n", 8}});

        const run_result_t result = run();
        EXPECT_FALSE(result.clean_exit) << result.output;
        const std::string game_home = (home / "Documents" / "Ombila").string();
        for (std::string text : c.messages) {
            if (const size_t at = text.find("<home>"); at != std::string::npos)
                text.replace(at, 6, game_home);
            EXPECT_TRUE(has(result.log, text)) << text << "\n" << result.log;
        }
        EXPECT_FALSE(has(result.log, "Ombila init")) << result.log;
        EXPECT_FALSE(has(result.log, "autoexec ran"));
    }
}

} // namespace

// The file system's defences in the built program: hostile archive names and symlinks, a FIFO
// where a script should be, failed host transfers and a log in a missing folder. The program
// runs in a temporary tree laid out as the build lays it out:
//
//   <tree>/game/bin/ombila     the copied program (its folder is the working folder)
//   <tree>/base.krv            the archive each test writes ("../../base.krv")
//   <tree>/home/               HOME of the run; the game's home is home/Documents/Ombila
//
// Without a render driver every start ends in the no-graphics stop. A run that has not ended
// after a minute is killed and reported, so a blocking file operation fails instead of hanging.
#include "support/generic_effect_entries.h"
#include "ufs_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ufs_test::read_host_file;
using ufs_test::write_host_file;
using ufs_test::zip_entry_t;

struct run_result_t {
    bool ended;         // false: killed after the time limit
    std::string output; // standard output and standard error
    std::string log;    // bin/run.log
};

struct run_options_t {
    std::vector<std::string> args{"-log", "run.log"};
    uint64_t file_size_limit = 0; // bytes; 0 for none
};

class FileSystemRunTest : public testing::Test {
  protected:
    void SetUp() override {
        const char* built = getenv("KELVO_OMBILA");
        ASSERT_NE(built, nullptr) << "KELVO_OMBILA is not set";
        ASSERT_FALSE(tree.empty());
        fs::create_directories(bin);
        fs::create_directories(game_home);
        fs::copy_file(built, bin / "ombila");
    }

    void write_archive(const std::vector<zip_entry_t>& entries) const {
        write_host_file(tree / "base.krv",
                        ufs_test::zip_build(kelvo::with_generic_effects(entries)));
    }

    // Runs from another folder with HOME set and no display. The output comes through a pipe,
    // which a file size limit does not touch.
    run_result_t run(const run_options_t& options = {}) const {
        const fs::path program = bin / "ombila";
        std::vector<const char*> argv{program.c_str()};
        for (const std::string& arg : options.args)
            argv.push_back(arg.c_str());
        argv.push_back(nullptr);
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0)
            return {false, "<no pipe>", ""};
        const pid_t child = fork();
        if (child == 0) {
            if (chdir("/") != 0)
                _exit(126);
            setenv("HOME", home.c_str(), 1);
            for (const char* name : {"XDG_DOCUMENTS_DIR", "DISPLAY", "WAYLAND_DISPLAY"})
                unsetenv(name);
            if (options.file_size_limit != 0) {
                // Writes past the limit fail as on a full disk instead of ending the process.
                signal(SIGXFSZ, SIG_IGN);
                struct rlimit limit {
                    options.file_size_limit, options.file_size_limit
                };
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    _exit(126);
            }
            close(pipe_fds[0]);
            if (dup2(pipe_fds[1], STDOUT_FILENO) < 0 || dup2(pipe_fds[1], STDERR_FILENO) < 0)
                _exit(126);
            execv(program.c_str(), const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        close(pipe_fds[1]);
        fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
        std::string output;
        char buffer[4096];
        int status = 0;
        bool ended = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            ssize_t got;
            while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
                output.append(buffer, size_t(got));
            if (ended || std::chrono::steady_clock::now() >= deadline)
                break;
            ended = waitpid(child, &status, WNOHANG) == child;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        close(pipe_fds[0]);
        return {ended, output, read_host_file(bin / "run.log")};
    }

    kelvo::temp_folder_t temp{"kelvo_fs_e2e_"};
    const fs::path& tree = temp.path();
    const fs::path bin = tree / "game" / "bin";
    const fs::path home = tree / "home";
    const fs::path game_home = home / "Documents" / "Ombila";
};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Entry names with "." and ".." components land where their canonical names say; an entry
// that climbs out of the archive is dropped as incompatible.
TEST_F(FileSystemRunTest, ArchiveEntryNamesAreCanonical) {
    write_archive({
        {"./autoexec.cfg", "exec /unit/x.cfg\n", 8},
        {"unit/hookup/../x.cfg", "echo \"canonical entry ran\"\n", 8},
        {"../evil.cfg", "echo \"escaped entry ran\"\n", 8},
    });
    const run_result_t result = run();
    ASSERT_TRUE(result.ended) << result.output;
    const size_t entries = 3 + kelvo::with_generic_effects({}).size();
    EXPECT_TRUE(has(result.log, "[zipfs] base.krv: mounted ok, " + std::to_string(entries) +
                                    " entries"))
        << result.log;
    EXPECT_TRUE(has(result.log, "[zipfs] Failed to process incompatible zip entry: ../evil.cfg"));
    EXPECT_TRUE(has(result.log, " : canonical entry ran\r\n")) << result.log;
    EXPECT_FALSE(has(result.log, "escaped entry ran"));
    EXPECT_TRUE(has(result.log, "@@sys_no_graphics@@"));
}

// A link into its own tree and a link to a relative target are refused; the good one works.
TEST_F(FileSystemRunTest, SymlinksIntoTheirOwnTreeOrToRelativeTargetsAreRefused) {
    write_archive({
        {"symlinks.txt", "/x/y /x\n/evil rel\n/alias /real\n", 8},
        {"real/second.cfg", "echo \"linked script ran\"\n", 8},
        {"autoexec.cfg", "exec /alias/second.cfg\n", 8},
    });
    const run_result_t result = run();
    ASSERT_TRUE(result.ended) << result.output;
    for (const char* text : {
             "[ufs] Symlink creation failure, location (/x/y) lies inside the target (/x)!",
             "[ufs] failed to create symlink from /x/y to /x",
             "[ufs] Symlink creation failure, target (rel) is not an absolute path!",
             "[ufs] failed to create symlink from /evil to rel",
             "[ufs] registered symlink from /alias to /real",
             " : linked script ran\r\n",
             "@@sys_no_graphics@@",
         })
        EXPECT_TRUE(has(result.log, text)) << text << "\n" << result.log;
}

// "/autoexec.cfg" leads to a FIFO in the home folder: the start script is "not a file" and the
// start goes on, where it used to wait for a writer forever.
TEST_F(FileSystemRunTest, FifoInsteadOfAScriptDoesNotBlockTheStart) {
    write_archive({{"symlinks.txt", "/autoexec.cfg /home/pipe.cfg\n", 8}});
    ASSERT_EQ(mkfifo((game_home / "pipe.cfg").c_str(), 0600), 0);
    const run_result_t result = run();
    ASSERT_TRUE(result.ended) << "the start blocked\n" << result.output;
    EXPECT_TRUE(has(result.log, "[fs] Unable to open file for reading. (/autoexec.cfg)"))
        << result.log;
    EXPECT_TRUE(has(result.log, "Failed to open /autoexec.cfg"));
    EXPECT_TRUE(has(result.log, "@@sys_no_graphics@@"));
}

// A read past the end of the archive (a local header offset beyond it) names the archive and
// the reason before the archive's own message.
TEST_F(FileSystemRunTest, FailedHostReadNamesTheFileAndTheReason) {
    std::string archive = ufs_test::zip_build({
        {"autoexec.cfg", "echo \"autoexec ran\"\n"},
        {"lost.cfg", "echo \"lost\"\n"},
    });
    // The second directory record's local header offset points far beyond the archive.
    const size_t end = archive.size() - 22;
    const size_t second = archive.find("PK\x01\x02", archive.find("PK\x01\x02") + 1);
    ASSERT_LT(second, end);
    archive.replace(second + 42, 4, "\x00\x00\x10\x00", 4);
    write_host_file(tree / "base.krv", archive);
    const run_result_t result = run();
    ASSERT_TRUE(result.ended) << result.output;
    const std::string read_failed =
        "[fs] Unable to read file. (../../base.krv @ 1048576, 30 bytes: end of file)";
    const std::string header_failed = "[zipfs] error reading local header @ 1048576 (lost.cfg)";
    ASSERT_TRUE(has(result.log, read_failed)) << result.log;
    EXPECT_LT(result.log.find(read_failed), result.log.find(header_failed));
    EXPECT_TRUE(has(result.log, "[zipfs] Failed to process incompatible zip entry: lost.cfg"));
    EXPECT_TRUE(has(result.log, " : autoexec ran\r\n"));
}

// The log's own file meets the file size limit: the failed write names the file and the system's
// reason on standard output (the log cannot take it any more), and the run goes on.
TEST_F(FileSystemRunTest, FailedHostWriteNamesTheFileAndTheReason) {
    write_archive({{"autoexec.cfg", "echo \"autoexec ran\"\n", 8}});
    run_options_t options;
    options.file_size_limit = 300;
    const run_result_t result = run(options);
    ASSERT_TRUE(result.ended) << result.output;
    EXPECT_TRUE(has(result.output, "*** ERROR *** : [fs] Unable to write file. (run.log @ "))
        << result.output;
    EXPECT_TRUE(has(result.output, " bytes: File too large)\r\n")) << result.output;
    EXPECT_TRUE(has(result.output, "[fs] Unable to write the log file; it is closed."));
    EXPECT_TRUE(has(result.output, "@@sys_no_graphics@@"));
    EXPECT_LE(result.log.size(), 300u);
}

// "-log sub/run.log": the log's missing folders are made.
TEST_F(FileSystemRunTest, LogInAMissingFolderIsCreated) {
    write_archive({{"autoexec.cfg", "echo \"autoexec ran\"\n", 8}});
    run_options_t options;
    options.args = {"-log", "logs/sub/run.log"};
    const run_result_t result = run(options);
    ASSERT_TRUE(result.ended) << result.output;
    EXPECT_FALSE(has(result.output, "Unable to create file")) << result.output;
    const std::string log = read_host_file(bin / "logs/sub/run.log");
    EXPECT_TRUE(has(log, "******** : log created on : ")) << log;
    EXPECT_TRUE(has(log, " : autoexec ran\r\n")) << log;
    EXPECT_TRUE(has(log, "@@sys_no_graphics@@")) << log;
}

} // namespace

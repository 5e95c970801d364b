// Runs the built program on a copy in a temporary folder: the program changes into its own
// folder and writes its log and crash log there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

struct run_result_t {
    bool exited;
    int exit_code;
    std::string output; // standard output and standard error
};

class OmbilaTest : public testing::Test {
  protected:
    void SetUp() override {
        const char* built = getenv("KELVO_OMBILA");
        ASSERT_NE(built, nullptr) << "KELVO_OMBILA is not set";
        char pattern[] = "/tmp/kelvo_ombila_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        fs::create_directory(folder / "home");
        program = folder / "ombila";
        fs::copy_file(built, program);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs the copy from another folder, so that only its change into its own folder puts
    // the files there.
    run_result_t run(const std::vector<std::string>& args) {
        const fs::path output = folder / "output.txt";
        const pid_t child = fork();
        if (child == 0) {
            if (chdir("/") != 0)
                _exit(126);
            setenv("HOME", (folder / "home").c_str(), 1);
            FILE* out = freopen(output.c_str(), "w", stdout);
            if (!out || dup2(fileno(stdout), STDERR_FILENO) < 0)
                _exit(126);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(output)};
    }

    std::vector<std::string> log_files() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".log")
                names.push_back(entry.path().filename());
        return names;
    }

    fs::path folder;
    fs::path program;
};

// The copy has no data archive beside it, so the run goes through the kernel's start-up into
// the game's file-system set-up and stops there; the log shows both.
TEST_F(OmbilaTest, LogsWithALimitUntilTheGameStops) {
    const run_result_t result = run({"-log", "run.log", "0x1000"});
    const std::string log = read_file(folder / "run.log");
    EXPECT_EQ(log.rfind("******** : log created on : ", 0), 0u) << log;
    EXPECT_NE(log.find(" : [cpu] "), std::string::npos) << log;
    EXPECT_NE(log.find("[ufs] Unable to mount required device! (../../base.krv)"),
              std::string::npos)
        << log;
    EXPECT_LE(log.size(), 0x1000u + 200u) << "the limit counts the text of every line";
    EXPECT_NE(result.output.find("[ufs] Unable to mount required device!"), std::string::npos);
}

// The limit is read with automatic base; the header alone counts 70 bytes, so a limit below
// that keeps every message out of the file.
TEST_F(OmbilaTest, LogLimitIsReadWithAutomaticBase) {
    struct limit_case_t {
        const char* limit;
        bool messages_written;
    };
    const limit_case_t cases[] = {{"0x40", false}, {"0100", false}, {"100", true}, {"0", true}};
    for (const limit_case_t& c : cases) {
        SCOPED_TRACE(c.limit);
        run({"-log", "limit.log", c.limit});
        const std::string log = read_file(folder / "limit.log");
        EXPECT_EQ(log.rfind("******** : log created on : ", 0), 0u) << log;
        EXPECT_EQ(count_of(log, "\r\n") > 1, c.messages_written) << log;
    }
}

TEST_F(OmbilaTest, LogFileOnlyWithTheSwitch) {
    struct log_case_t {
        std::vector<std::string> args;
        std::vector<std::string> files;
    };
    std::vector<std::string> past_64(62, "-filler");
    past_64.push_back("-log");     // the 64th argument, still seen
    past_64.push_back("late.log"); // the 65th, dropped: "-log" stands alone
    const log_case_t cases[] = {
        {{}, {}},
        {{"-nocpu"}, {}},
        {{"-log"}, {"kelvo3d.log"}},
        {{"-log", "-nocpu"}, {"kelvo3d.log"}},
        {past_64, {"kelvo3d.log"}},
    };
    for (const log_case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.args.size() << " arguments");
        run(c.args);
        EXPECT_EQ(log_files(), c.files);
        for (const std::string& name : c.files)
            fs::remove(folder / name);
    }
}

bool is_frame_line(const std::string& line) {
    if (line.size() < 20 || line.compare(16, 2, "  ") != 0)
        return false;
    return line.find_first_not_of("0123456789ABCDEF") == 16;
}

TEST_F(OmbilaTest, CrashesLeaveRecordsInTheCrashLog) {
    struct crash_case_t {
        const char* kind;
        const char* exception_line;
    };
    const crash_case_t cases[] = {
        {"null", "Exception code: C0000005 ACCESS_VIOLATION\n"},
        {"div", "Exception code: C0000094 INT_DIVIDE_BY_ZERO\n"},
        {"assert", "Exception code: C0000025 NONCONTINUABLE_EXCEPTION\n"},
    };
    const fs::path crash_log = folder / "kelvo3d.crash";
    for (const crash_case_t& c : cases) {
        SCOPED_TRACE(c.kind);
        fs::remove(crash_log);
        const run_result_t result = run({"-crashtest", c.kind});
        EXPECT_FALSE(result.exited && result.exit_code == 0) << result.output;
        const std::string record = read_file(crash_log);
        EXPECT_EQ(count_of(record, "\n-----------------------------------------\n"), 1u) << record;
        EXPECT_NE(record.find(c.exception_line), std::string::npos) << record;
        // A non-empty call stack: a frame line right after the column header.
        const size_t header = record.find("\nCall stack:\nAddress ");
        ASSERT_NE(header, std::string::npos) << record;
        const size_t first_frame = record.find('\n', header + 13) + 1;
        EXPECT_TRUE(
            is_frame_line(record.substr(first_frame, record.find('\n', first_frame) - first_frame)))
            << record;
    }
}

TEST_F(OmbilaTest, AssertionLogsItsLineAndTwoCrashesAppendTwoRecords) {
    const run_result_t result = run({"-log", "-crashtest", "assert"});
    EXPECT_NE(result.output.find("*** ERROR *** : src/main/main.cpp("), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("Crash test assertion."), std::string::npos) << result.output;
    EXPECT_NE(read_file(folder / "kelvo3d.log").find("Crash test assertion."), std::string::npos);
    run({"-crashtest", "null"});
    const std::string records = read_file(folder / "kelvo3d.crash");
    EXPECT_EQ(
        count_of(records, "\n-----------------------------------------\nCrash log created on: "),
        2u)
        << records;
    EXPECT_LT(records.find("NONCONTINUABLE_EXCEPTION"), records.find("ACCESS_VIOLATION"));
}

} // namespace

/*
 * Checks how the stored command line is searched for switches and their parameters, where its
 * limits of 128 arguments and 2048 bytes cut it off, and how an engine run ends when the
 * application's init fails. The arguments are state shared by the whole process: cmdline_set
 * replaces them, and cmdline_find picks the switch that cmdline_param and cmdline_param_count then
 * read, so a find has to come first. The startup tests run in child processes, because the
 * application callbacks can be set only once in a process.
 */
#include "kernel/startup/cmdline.h"
#include "kernel/startup/startup.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// The pointers are good only until this call returns, while the tests read the arguments later.
// That works because cmdline_set copies the texts into its own store.
void set_args(const std::vector<std::string>& args) {
    std::vector<const char*> texts;
    for (const std::string& arg : args)
        texts.push_back(arg.c_str());
    cmdline_set(static_cast<int32_t>(texts.size()), texts.data());
}

TEST(CmdlineTest, SwitchSearchAndParameters) {
    set_args({"ombila", "-log", "a.log", "0x1000", "-nocpu", "-env", "x=1", "-env", "y=2"});
    struct find_case_t {
        const char* name;
        int32_t start;
        int32_t index;
        int32_t param_count;
    };
    // The count includes the switch itself and stops before the next argument that starts with a
    // dash: "-log", "a.log" and "0x1000" make 3. Names must match whole and in the same case, and
    // "x=1" shows that any argument can be found, not just a switch.
    const find_case_t cases[] = {
        {"-log", 0, 1, 3},  {"-nocpu", 0, 4, 1}, {"-env", 0, 5, 2},  {"-env", 6, 7, 2},
        {"-LOG", 0, -1, 0}, {"-lo", 0, -1, 0},   {"-log", 2, -1, 0}, {"x=1", 0, 6, 1},
    };
    for (const find_case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " from " << c.start);
        EXPECT_EQ(cmdline_find(c.name, c.start), c.index);
        if (c.index >= 0) {
            EXPECT_EQ(cmdline_param_count(), c.param_count);
        }
    }

    ASSERT_EQ(cmdline_find("-log", 0), 1);
    EXPECT_STREQ(cmdline_param(0), "-log");
    EXPECT_STREQ(cmdline_param(2), "0x1000");
    EXPECT_STREQ(cmdline_param(3), "-nocpu"); // past its parameters: the next switch
    // The switch is at 7, so parameter 1 is argument 8, the last one, and parameter 2 would be
    // argument 9.
    ASSERT_EQ(cmdline_find("-env", 6), 7);
    EXPECT_STREQ(cmdline_param(1), "y=2");
    EXPECT_EQ(cmdline_param(2), nullptr); // past the last stored argument
}

TEST(CmdlineTest, SettingAgainForgetsTheFoundSwitch) {
    set_args({"ombila", "-log"});
    ASSERT_EQ(cmdline_find("-log", 0), 1);
    // The same texts are set again, so only the act of setting can have cleared the found switch.
    set_args({"ombila", "-log"});
    EXPECT_EQ(cmdline_param_count(), 0);
    EXPECT_EQ(cmdline_param(0), nullptr);
}

TEST(CmdlineTest, AtMost128ArgumentsAreStored) {
    std::vector<std::string> args(130, "-a");
    // Index 127 is the last that fits and 128 the first that is cut.
    args[127] = "-last";
    args[128] = "-cut";
    set_args(args);
    EXPECT_EQ(cmdline_count(), 128);
    EXPECT_EQ(cmdline_find("-last", 0), 127);
    EXPECT_EQ(cmdline_find("-cut", 0), -1);
}

// The texts share one 2048-byte store: what does not fit is dropped, never written past it.
TEST(CmdlineTest, ArgumentsThatDoNotFitTheStoreAreDropped) {
    set_args({"ombila", std::string(2040, 'a')});
    EXPECT_EQ(cmdline_count(), 2); // 7 + 2041 = 2048 bytes: fits exactly
    EXPECT_EQ(std::string(cmdline_arg(1)), std::string(2040, 'a'));

    set_args({"ombila", std::string(2041, 'a')});
    EXPECT_EQ(cmdline_count(), 1); // one byte too many

    // "-log" would fit after the 7 bytes of "ombila", but storing stops at the first text that is
    // too long.
    set_args({"ombila", std::string(3000, 'b'), "-log"});
    EXPECT_EQ(cmdline_count(), 1);
    EXPECT_EQ(cmdline_find("-log", 0), -1); // nothing after the one that did not fit
}

bool no_init() {
    return true;
}
void no_shutdown() {}

TEST(StartupTest, ApplicationCallbacksCanBeSetOnce) {
    EXPECT_DEATH(
        {
            set_application_callbacks(no_init, no_shutdown);
            set_application_callbacks(no_init, no_shutdown);
        },
        "Application init callback aready set!");
    // The init callback is null here, so its own check does not fire first and the one for the
    // shutdown callback is reached.
    EXPECT_DEATH(
        {
            set_application_callbacks(nullptr, no_shutdown);
            set_application_callbacks(nullptr, no_shutdown);
        },
        "Application shutdown callback aready set!");
}

bool init_that_fails() {
    return false;
}
// Writes to stderr because that is the stream EXPECT_EXIT matches its pattern against.
void shutdown_that_reports() {
    fprintf(stderr, "shutdown callback ran\n");
}

// A failed module load still runs the scheduler until every process has stopped, calls the
// shutdown callback and shuts down in order: the run ends with 0 and the log's last line.
TEST(StartupTest, FailedInitStillShutsDownInOrderAndReturnsZero) {
    // The folder belongs to the parent process, so the log outlives the child and can be read
    // after it exits.
    temp_folder_t temp("kelvo_startup_");
    ASSERT_FALSE(temp.path().empty());
    const std::string log_path = (temp.path() / "run.log").string();
    const char* const args[] = {"ombila", "-log", log_path.c_str(), "0x1000"};
    EXPECT_EXIT(
        {
            set_application_callbacks(init_that_fails, shutdown_that_reports);
            exit(engine_run(4, args));
        },
        testing::ExitedWithCode(0), "shutdown callback ran");
    const std::string log = read_host_file(log_path);
    EXPECT_EQ(log.rfind("******** : log created on : ", 0), 0u) << log;
    const std::string last = " : [sys] process shutdown\r\n";
    // Stops the test here if the log is too short, since the subtraction below would wrap around.
    ASSERT_GE(log.size(), last.size()) << log;
    EXPECT_EQ(log.substr(log.size() - last.size()), last) << log;
}

} // namespace
} // namespace kelvo

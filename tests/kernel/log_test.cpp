#include "kernel/log.h"
#include "support/temp_folder.h"
#include "ufs/ufs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <unistd.h>

namespace kelvo {
namespace {

class LogTest : public testing::Test {
  protected:
    // The log file is created through the host folder device.
    void SetUp() override {
        ASSERT_FALSE(folder.empty());
        fs_create_devices();
    }
    void TearDown() override {
        log_close();
        fs_destroy_devices();
    }
    std::string read_log() const { return read_host_file(path); }

    temp_folder_t temp{"kelvo_log_"};
    std::string folder = temp.path().string();
    std::string path = folder + "/kelvo3d.log";
};

const std::string header_re = "\\*{8} : log created on : \\w+ \\w+ \\d\\d \\d{4} @ "
                              "\\d\\d:\\d\\d:\\d\\d\r\n";
const std::string time_re = "\\d\\d:\\d\\d:\\d\\d : ";

TEST_F(LogTest, ConsoleMessagesReachStdoutAndHistoryButNotTheFile) {
    log_open(path.c_str(), 0);
    testing::internal::CaptureStdout();
    msg_console("[test] console only");
    msg_info("[test] info");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[test] console only\r\n[test] info\r\n");
    ASSERT_EQ(log_get_history_count(), 2u);
    EXPECT_STREQ(log_get_history_line(1).text.c_str(), "[test] console only");
    EXPECT_EQ(log_get_history_line(1).level, MSG_CONSOLE);
    log_close();
    EXPECT_TRUE(std::regex_match(read_log(), std::regex(header_re + time_re + "\\[test\\] info\r\n")))
        << read_log();
}

TEST_F(LogTest, WarningsAndErrorsGoToStderrWithTheirPrefix) {
    testing::internal::CaptureStderr();
    msg_warning("[test] %d", 7);
    msg_error("[test] bad");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "*** WARNING *** : [test] 7\r\n*** ERROR *** : [test] bad\r\n");
}

// Header counts 70; each line 10 plus its text: 95 after the first 15-character text, 120 after
// the second, which passes 100, so the truncation line follows it and the third is dropped.
TEST_F(LogTest, SizeLimitWritesOneTruncationLineThenNothing) {
    log_open(path.c_str(), 100);
    msg_info("fifteen chars 1");
    msg_info("fifteen chars 2");
    msg_info("fifteen chars 3");
    log_close();
    EXPECT_TRUE(std::regex_match(
        read_log(), std::regex(header_re + time_re + "fifteen chars 1\r\n" + time_re +
                               "fifteen chars 2\r\n\\*{6} The log file exceeded its limit size, "
                               "truncated\\.")))
        << read_log();
}

TEST_F(LogTest, NoFileNameMeansNoFileButAWorkingHistory) {
    log_open("", 0);
    msg_info("kept");
    EXPECT_EQ(log_get_history_count(), 1u);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

// Missing folders on the way are made; a file in the way of one is not replaced.
TEST_F(LogTest, UncreatableFileReportsAndKeepsTheHistory) {
    write_host_file(folder + "/missing", "a file, not a folder");
    testing::internal::CaptureStderr();
    log_open((folder + "/missing/kelvo3d.log").c_str(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("*** ERROR *** : [fs] Unable to create file. (" + folder +
                       "/missing/kelvo3d.log)"),
              std::string::npos);
    msg_info("still kept");
    EXPECT_STREQ(log_get_history_line(0).text.c_str(), "still kept");
}

TEST_F(LogTest, MissingFoldersOfTheFileAreMade) {
    log_open((folder + "/sub/deeper/run.log").c_str(), 0);
    msg_info("[test] in a sub-folder");
    log_close();
    EXPECT_TRUE(
        std::regex_match(read_host_file(folder + "/sub/deeper/run.log"),
                         std::regex(header_re + time_re + "\\[test\\] in a sub-folder\r\n")));
}

TEST_F(LogTest, HistoryKeepsTheLast256) {
    log_open("", 0);
    for (int i = 1; i <= 300; ++i)
        msg_console("message %d", i);
    EXPECT_EQ(log_get_history_count(), 256u);
    EXPECT_STREQ(log_get_history_line(0).text.c_str(), "message 300");
    EXPECT_STREQ(log_get_history_line(255).text.c_str(), "message 45");
    EXPECT_EQ(log_get_history_line(255).length, 10u);
    EXPECT_DEATH(log_get_history_line(256), "Index outside array boundaries\\.");
}

// The file size limit of a process is POSIX's.
#ifndef _WIN32
// A write that fails (here: beyond the file size limit of the process) used to make the file
// layer log an error, which re-entered the log handler without end. Now the error reaches
// standard output only and the file is given up.
TEST_F(LogTest, FailedWriteStopsTheFileWithoutRecursion) {
    log_open(path.c_str(), 0);
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit small = old_limit;
    small.rlim_cur = 200;
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);

    testing::internal::CaptureStderr();
    for (int i = 0; i < 20; ++i)
        msg_info("[test] a line long enough to pass the limit soon %d", i);
    std::string err = testing::internal::GetCapturedStderr();

    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    // The file layer names the file and the reason; then the log gives the file up.
    const std::string failed = "*** ERROR *** : [fs] Unable to write file. (" + path + " @ ";
    const std::string closed =
        " bytes: File too large)\r\n"
        "*** ERROR *** : [fs] Unable to write the log file; it is closed.\r\n";
    EXPECT_EQ(err.rfind(failed, 0), 0u) << err;
    EXPECT_TRUE(err.ends_with(closed)) << err;
    EXPECT_EQ(log_get_history_count(), 20u); // the nested error skipped the history
    msg_info("[test] after");
    log_close();
    EXPECT_LE(read_log().size(), 200u);
}
#endif

class counting_handler_t : public message_handler_t {
  public:
    void handle(const string& text, uint32_t level) override {
        ++calls;
        if (calls < 5)
            msg_info("[test] nested %d", calls);
    }
    int calls = 0;
};

TEST(MessageHandlerTest, HandlersAreNotReenteredAndUnregisterCleanly) {
    auto* handler = new counting_handler_t;
    testing::internal::CaptureStdout();
    msg_info("[test] outer");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(handler->calls, 1);
    EXPECT_EQ(out, "[test] outer\r\n[test] nested 1\r\n");
    delete handler;
    counting_handler_t* stray = reinterpret_cast<counting_handler_t*>(&out);
    EXPECT_DEATH(message_handler_remove(stray), "Iterator outside array boundaries\\.");
}

} // namespace
} // namespace kelvo

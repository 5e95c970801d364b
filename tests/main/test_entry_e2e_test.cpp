// Runs the test build of the program entry (tests/main/test_entry.cpp) on a copy in a temporary
// folder: the engine's start-up and shut-down as the program runs them, and the crash records
// of faults made once the engine is up.
#include "support/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

class TestEntryTest : public program_run_fixture {
  protected:
    TestEntryTest() : program_run_fixture("KELVO_TEST_ENTRY") {}

    std::string crash_log() const { return read_host_file(folder / "kelvo3d.crash"); }
};

// Later steps rely on what earlier ones made: the operating system is probed before the
// processor report, the timer report follows it, "sys_init" registers the idle process "init"
// before the memory server "mm" is registered (their ids), the failed init callback stops every
// process, and the shut-down ends the run. The lines must come in this order; lines of other
// subsystems may stand between them.
TEST_F(TestEntryTest, StartUpAndShutDownRunInTheirOrder) {
    const program_result_t result = run({"no-fault"});
    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.output;
    const char* const expected[] = {
        "[sys] running on ",
        "[sys] DirectX version : ",
        "[cpu] ",
        "[cpu] Features utilized: ",
        "[sys] using ",
        "[mem] physical memory detected ",
        "[mem] virtual memory detected ",
        "[mem] Trying to allocate memory pool ",
        "[cor] vprocess [1] (init) killed",
        "[cor] vprocess [2] (mm) killed",
        "[sys] process shutdown",
    };
    size_t found = 0;
    for (const std::string& line : lines_of(result.output))
        if (found < std::size(expected) && line.rfind(expected[found], 0) == 0)
            ++found;
    EXPECT_EQ(found, std::size(expected))
        << "missing or out of order: " << expected[std::min(found, std::size(expected) - 1)] << "\n"
        << result.output;
}

bool is_frame_line(const std::string& line) {
    if (line.size() < 20 || line.compare(16, 2, "  ") != 0)
        return false;
    return line.find_first_not_of("0123456789ABCDEF") == 16;
}

TEST_F(TestEntryTest, CrashesLeaveRecordsInTheCrashLog) {
    struct crash_case_t {
        const char* kind;
        const char* exception_line;
    };
    const crash_case_t cases[] = {
        {"null", "Exception code: C0000005 ACCESS_VIOLATION\n"},
        {"div", "Exception code: C0000094 INT_DIVIDE_BY_ZERO\n"},
        {"assert", "Exception code: C0000025 NONCONTINUABLE_EXCEPTION\n"},
    };
    for (const crash_case_t& c : cases) {
        SCOPED_TRACE(c.kind);
        fs::remove(folder / "kelvo3d.crash");
        const program_result_t result = run({c.kind});
        EXPECT_FALSE(result.exited && result.exit_code == 0) << result.output;
        const std::string record = crash_log();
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

// The function that failed ends in the call that never returns: its frame is still named, in
// its readable form.
TEST_F(TestEntryTest, AssertionLogsItsLineAndItsRecordNamesTheFunction) {
    const program_result_t result = run({"assert", "-log"});
    EXPECT_NE(result.output.find("*** ERROR *** : tests/main/test_entry.cpp("), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("Crash test assertion."), std::string::npos) << result.output;
    EXPECT_NE(read_host_file(folder / "kelvo3d.log").find("Crash test assertion."),
              std::string::npos);
    const std::string record = crash_log();
    EXPECT_NE(record.find("  test_entry::fail_assertion()+"), std::string::npos) << record;
}

TEST_F(TestEntryTest, TwoCrashesAppendTwoRecords) {
    run({"assert"});
    run({"null"});
    const std::string records = crash_log();
    EXPECT_EQ(
        count_of(records, "\n-----------------------------------------\nCrash log created on: "),
        2u)
        << records;
    EXPECT_LT(records.find("NONCONTINUABLE_EXCEPTION"), records.find("ACCESS_VIOLATION"));
}

// The leak check at the end of a run completes while a thread is alive whose thread-local block
// of a loaded module starts 16 bytes past a page start (where the GL driver's blocks land
// now and then), and it still fails a run that loses a block of its own.
TEST_F(TestEntryTest, LeakCheckAtTheEndOfARun) {
    const char* module = getenv("KELVO_TLS_MODULE");
    ASSERT_NE(module, nullptr) << "KELVO_TLS_MODULE is not set";
    const program_result_t placed = run({"tls", module});
    EXPECT_NE(placed.output.find("module block placed\n"), std::string::npos) << placed.output;
    EXPECT_TRUE(placed.exited && placed.exit_code == 0) << placed.output;

#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "The lost block is found by LeakSanitizer, in the sanitizer build only.";
#endif
    const program_result_t lost = run({"leak"});
    EXPECT_TRUE(lost.exited && lost.exit_code != 0) << lost.output;
    EXPECT_NE(lost.output.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos)
        << lost.output;
    EXPECT_NE(lost.output.find("tests/main/test_entry.cpp:"), std::string::npos) << lost.output;
}

} // namespace
} // namespace kelvo

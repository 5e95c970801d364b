// Runs the built program on a copy in a temporary folder: the program changes into its own
// folder and writes its log there.
#include "support/generic_effect_entries.h"
#include "support/program_run.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

class OmbilaTest : public program_run_fixture {
  protected:
    OmbilaTest() : program_run_fixture("KELVO_OMBILA") {}

    std::string read_file(const fs::path& path) const { return read_host_file(path); }

    std::vector<std::string> log_files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".log")
                names.push_back(entry.path().filename());
        return names;
    }
};

// The copy has no data archive beside it, so the run goes through the kernel's start-up into
// the game's file-system set-up and stops there. With a limit the run exceeds, the file keeps
// the header (counted as 70) and the messages up to the first one whose text (counted with 10
// for its time) passes the limit, then the truncation text and nothing more.
TEST_F(OmbilaTest, LogsUntilItsLimitIsPassed) {
    const uint32_t limit = 0x200;
    const program_result_t result = run({"-log", "run.log", "0x200"});
    EXPECT_NE(result.output.find("[ufs] Unable to mount required device!"), std::string::npos);
    const std::string log = read_file(folder / "run.log");
    EXPECT_EQ(log.rfind("******** : log created on : ", 0), 0u) << log;
    const std::string truncated = "****** The log file exceeded its limit size, truncated.";
    ASSERT_GT(log.size(), truncated.size());
    EXPECT_EQ(log.substr(log.size() - truncated.size()), truncated) << log;
    EXPECT_EQ(log.find("[ufs]"), std::string::npos) << "a message past the limit was written";

    std::vector<std::string> lines;
    std::istringstream in(log.substr(0, log.size() - truncated.size()));
    for (std::string line; std::getline(in, line, '\n');)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 3u) << log;
    uint32_t counted = 70;
    for (size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_LE(counted, limit) << "written past the limit";
        const size_t text = lines[i].find(" : ") + 3;
        ASSERT_EQ(lines[i].back(), '\r');
        counted += 10 + uint32_t(lines[i].size() - 1 - text);
    }
    EXPECT_GT(counted, limit);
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

// The program in <folder>/game/bin with its data archive at "../../base.krv", on the display of
// the test run: the start-up script quits after the first frame.
class OmbilaDisplayTest : public program_run_fixture {
  protected:
    OmbilaDisplayTest() : program_run_fixture("KELVO_OMBILA", "game/bin") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(program_run_fixture::SetUp());
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "the test needs a display";
        write_host_file(folder / "base.krv",
                        ufs_test::zip_build(with_generic_effects({{"autoexec.cfg", "quit\n", 8}})));
    }
};

// An empty session bus address, which the bus library takes for none, leaves the library
// nothing to launch a bus with: the run ends cleanly, its leak check included.
TEST_F(OmbilaDisplayTest, EmptySessionBusAddressEndsCleanly) {
    const program_result_t result =
        run({"-env", "r_fullscreen=0", "r_mode=320x200"}, {{"DBUS_SESSION_BUS_ADDRESS", ""}});
    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.output;
    EXPECT_NE(result.output.find("[gl] Context shutdown"), std::string::npos) << result.output;
}

} // namespace
} // namespace kelvo

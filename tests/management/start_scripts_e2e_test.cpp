// The built program's start on the packed demo data (Xvfb): a plain start logs no error and
// registers each unit type once, and start-up scripts that run themselves again from many lines
// end in a clear error with a bounded log, and the game still starts and quits.
#include "management/packed_demo_run.h"
#include "ufs/ufs_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace start_scripts {
namespace {

using StartRunTest = kelvo::packed_demo_run_fixture;
using ufs_test::write_host_file;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

size_t line_count(const std::string& text) {
    size_t n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

TEST_F(StartRunTest, APlainStartLogsNoErrorAndRegistersEachUnitTypeOnce) {
    ASSERT_NO_FATAL_FAILURE(pack("quit\n"));
    const kelvo::program_result_t result = run_windowed();
    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.output;
    EXPECT_FALSE(contains(result.output, "registered twice")) << result.output;
    EXPECT_FALSE(contains(result.output, "*** ERROR ***")) << result.output;
}

// A script of 1,000 lines that each run it again, ending in "quit" (which the budget drops: the
// other script quits). Each line used to start a budget of its own: 7 million error lines.
std::string exec_lines(const std::string& path) {
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "exec " + path + "\n";
    return text + "quit\n";
}

TEST_F(StartRunTest, StartScriptsThatRunThemselvesEndInAnErrorWithABoundedLog) {
    const struct {
        const char* what;
        std::string autoexec;
        std::string config;
        const char* error;
    } cases[] = {
        {"autoexec.cfg", exec_lines("/autoexec.cfg"), "quit\n",
         "[sys] Stopped executing /autoexec.cfg, a script run runs at most 16384 lines."},
        {"config.cfg", "quit\n", exec_lines("/home/config.cfg"),
         "[sys] Stopped executing /home/config.cfg, a script run runs at most 16384 lines."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(pack(c.autoexec));
        write_host_file(game_home / "config.cfg", c.config);
        // Each line of the script (1,001) and of the scripts it runs (16,384 at most) logs
        // itself and one line more, and the rest of a start logs some 100 lines. The unbounded
        // run passed the output limit within seconds.
        const kelvo::program_result_t result = run_windowed(uintmax_t(16) << 20);
        ASSERT_FALSE(result.output_limit_hit) << "the output passed 16 MB";
        EXPECT_TRUE(result.exited && result.exit_code == 0) << result.output.substr(0, 4096);
        EXPECT_TRUE(contains(result.output, c.error)) << result.output.substr(0, 4096);
        EXPECT_LT(line_count(result.output), 2u * (1001u + 16384u) + 1000u);
    }
}

} // namespace
} // namespace start_scripts

#include "kernel/cmd_vfs_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

class exec_fixture : public vfs_fixture {
  protected:
    void TearDown() override {
        cvars_free_dynamic();
        vfs_fixture::TearDown();
    }
};

TEST_F(exec_fixture, runs_every_existing_path_in_order) {
    write_file("b.cfg", "uset t_b 2\r\nuset t_order b\r\n");
    write_file("c.cfg", "uset t_order c\n");
    EXPECT_EQ(cmd_execute("exec /missing.cfg /b.cfg /c.cfg", CMD_NOW), CMD_DONE);
    EXPECT_TRUE(
        messages.has("[sys] Failed to execute (/missing.cfg), the file does not exist.", MSG_INFO));
    EXPECT_TRUE(messages.has("[sys] Executing /b.cfg ...", MSG_INFO));
    ASSERT_NE(cvar_find("t_b"), nullptr);
    EXPECT_STREQ(cvar_find("t_b")->get_string(), "2");
    EXPECT_STREQ(cvar_find("t_order")->get_string(), "c");

    EXPECT_EQ(cmd_execute("exec", CMD_NOW), CMD_DONE);
    EXPECT_TRUE(messages.has(
        "Execute commands in files : exec filename1 [filename2 [filename3 ...]]", MSG_INFO));
}

// A script that runs itself used to recurse until the stack ran out.
TEST_F(exec_fixture, self_running_script_stops_at_the_nesting_limit) {
    write_file("self.cfg", "echo down\nexec /self.cfg\necho up\n");
    EXPECT_EQ(cmd_execute("exec /self.cfg", CMD_NOW), CMD_DONE);
    EXPECT_EQ(messages.count("[sys] Executing /self.cfg ...", MSG_INFO), 16u);
    EXPECT_EQ(messages.count("down", MSG_INFO), 16u);
    EXPECT_EQ(messages.count("up", MSG_INFO), 16u);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{
                  "[sys] Failed to execute (/self.cfg), scripts nest deeper than 16 levels."});

    // The nesting count is back at 0 afterwards.
    write_file("one.cfg", "echo once\n");
    EXPECT_EQ(cmd_execute("exec /one.cfg", CMD_NOW), CMD_DONE);
    EXPECT_EQ(messages.count("once", MSG_INFO), 1u);
}

// A script that runs itself twice ran 2^16 times before the depth limit stopped it.
TEST_F(exec_fixture, one_script_run_runs_a_bounded_number_of_scripts) {
    write_file("twice.cfg", "exec /twice.cfg /twice.cfg\n");
    EXPECT_EQ(cmd_execute("exec /twice.cfg", CMD_NOW), CMD_DONE);
    EXPECT_EQ(messages.count("[sys] Executing /twice.cfg ...", MSG_INFO), 1024u);
    EXPECT_TRUE(messages.has("[sys] Failed to execute (/twice.cfg), a script run runs at most "
                             "1024 scripts.",
                             MSG_ERROR));

    // The next outermost exec starts counting afresh.
    write_file("one.cfg", "echo once\n");
    EXPECT_EQ(cmd_execute("exec /one.cfg", CMD_NOW), CMD_DONE);
    EXPECT_EQ(messages.count("once", MSG_INFO), 1u);
}

// A script that runs itself twice after a run of unknown commands logged an error for every
// line of each of its 1024 runs: the scripts one script run runs post a bounded number of lines,
// and the first one refused says so.
TEST_F(exec_fixture, one_script_run_runs_a_bounded_number_of_lines) {
    std::string flood;
    for (uint32_t i = 0; i < 200; ++i)
        flood += "zzz" + std::to_string(i) + "\n";
    write_file("flood.cfg", flood + "exec /flood.cfg\nexec /flood.cfg\n");
    EXPECT_EQ(cmd_execute("exec /flood.cfg", CMD_NOW), CMD_DONE);
    const std::vector<std::string> errors = messages.texts(MSG_ERROR);
    EXPECT_LE(errors.size(), 200u + 16384u + 1u);
    EXPECT_EQ(messages.count("[sys] Stopped executing /flood.cfg, a script run runs at most 16384 "
                             "lines.",
                             MSG_ERROR),
              1u);

    // The last line allowed runs, the one after it does not.
    std::string flat;
    for (uint32_t i = 0; i <= 16384; ++i)
        flat += "echo line\n";
    write_file("flat.cfg", flat);
    write_file("outer.cfg", "exec /flat.cfg\n");
    messages.lines.clear();
    EXPECT_EQ(cmd_execute("exec /outer.cfg", CMD_NOW), CMD_DONE);
    EXPECT_EQ(messages.count("line", MSG_INFO), 16384u);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{
                  "[sys] Stopped executing /flat.cfg, a script run runs at most 16384 lines."});

    // The next outermost exec starts counting afresh.
    write_file("one.cfg", "echo once\n");
    EXPECT_EQ(cmd_execute("exec /one.cfg", CMD_NOW), CMD_DONE);
    EXPECT_EQ(messages.count("once", MSG_INFO), 1u);
}

// The start-up runs its scripts with cmd_run_script, and each "exec" line of such a script used
// to start a budget of its own: a start-up script of many lines that run it again logged millions
// of lines. Everything the script runs shares one budget; its own lines, read whole from its
// file, all run.
TEST_F(exec_fixture, the_scripts_a_script_runs_share_one_budget) {
    std::string deep;
    for (uint32_t i = 0; i < 2000; ++i)
        deep += "exec /deep.cfg\n";
    write_file("deep.cfg", deep);
    cmd_run_script("exec /deep.cfg\nexec /deep.cfg\nexec /deep.cfg\n", -1);
    EXPECT_EQ(messages.count("exec /deep.cfg", MSG_INFO), 3u + 16384u);
    EXPECT_EQ(messages.count("[sys] Stopped executing /deep.cfg, a script run runs at most 16384 "
                             "lines.",
                             MSG_ERROR),
              1u);

    std::string store;
    for (uint32_t i = 0; i < 20000; ++i)
        store += "echo line\n";
    messages.lines.clear();
    cmd_run_script(store.c_str(), int64_t(store.size()));
    EXPECT_EQ(messages.count("line", MSG_INFO), 20000u);
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
}

} // namespace
} // namespace kelvo

// A queue that a handler unregisters, and registers again, while the queue's pump runs it.
#include "kernel/cmd/cmd.h"
#include "kernel/sys_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

cmd_queue_t* replaced_queue = nullptr;
std::vector<std::string> ran;
int32_t replace_result = CMD_DONE;

// "t_replace": registers its queue anew (once), posts a line to it and answers replace_result.
// "t_note": records its argument.
int32_t t_replace_handler(cmd_call_t* call) {
    ran.push_back(call->args[1].c_str());
    if (call->resume_state == CMD_NOW) {
        cmd_queue_unregister(replaced_queue);
        EXPECT_TRUE(cmd_queue_register(replaced_queue, 4));
        EXPECT_TRUE(cmd_post("t_note posted_meanwhile", 4));
    }
    return replace_result;
}

int32_t t_note_handler(cmd_call_t* call) {
    ran.push_back(call->args[1].c_str());
    return CMD_DONE;
}

TEST(cmd_queue_replace, running_step_ends_safely_and_lines_posted_meanwhile_stay) {
    console_command_t t_replace{"t_replace", t_replace_handler};
    console_command_t t_note{"t_note", t_note_handler};
    cmd_register(&t_replace, 4);
    cmd_register(&t_note, 4);
    cmd_queue_t queue;
    replaced_queue = &queue;

    // Done and suspended answers of the running step alike.
    for (int32_t result : {CMD_DONE, CMD_FAILED, 3}) {
        SCOPED_TRACE(result);
        captured_messages_t messages;
        ran.clear();
        replace_result = result;
        ASSERT_TRUE(cmd_queue_register(&queue, 4));
        ASSERT_TRUE(cmd_post("t_replace step", CMD_NOW));
        ASSERT_TRUE(cmd_post("t_note dropped_with_the_queue", CMD_NOW));

        cmd_queue_pump(4);
        EXPECT_EQ(ran, (std::vector<std::string>{"step"}));
        EXPECT_EQ(queue.id, 4);
        EXPECT_EQ(queue.lines.count(), 1u);
        EXPECT_EQ(queue.resume_state, CMD_NOW);

        cmd_queue_pump(4);
        EXPECT_EQ(ran, (std::vector<std::string>{"step", "posted_meanwhile"}));
        EXPECT_EQ(queue.lines.count(), 0u);
        EXPECT_EQ(messages.count("t_note posted_meanwhile", MSG_INFO), 1u);
        cmd_queue_unregister(&queue);
    }
    cmd_unregister(&t_replace);
    cmd_unregister(&t_note);
    EXPECT_EQ(cmd_first(), nullptr);
}

} // namespace
} // namespace kelvo

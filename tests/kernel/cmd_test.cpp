/*
 * Tests the console: commands and cvars run directly, queues that hold posted lines until they are
 * pumped, and scripts run line by line. Handlers append what they receive to the global calls
 * list, and captured_messages_t collects the log, so a test runs lines and then compares both. The
 * registries are global and point at records owned by the tests. Whatever a test registers must
 * therefore be unregistered before its record goes out of scope, and the fixture's TearDown checks
 * that no command is left.
 */
#include "kernel/cmd/cmd.h"
#include "kernel/cvar/cvar.h"
#include "kernel/sys_messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// The defaulted comparison covers name, resume state and arguments, so a test can compare a whole
// history of calls at once.
struct recorded_call_t {
    std::string command;
    int32_t resume_state;
    std::vector<std::string> args;
    bool operator==(const recorded_call_t&) const = default;
};

// Global because handlers are plain functions that receive nothing but the call; SetUp empties it
// for each test.
std::vector<recorded_call_t> calls;
// Results the slow handler gives, one per call.
std::vector<int32_t> slow_results;

recorded_call_t record(cmd_call_t* call) {
    recorded_call_t r{call->command->name, call->resume_state, {}};
    for (const string_heap_t& arg : call->args)
        r.args.push_back(arg.c_str());
    return r;
}

int32_t t_rec_handler(cmd_call_t* call) {
    calls.push_back(record(call));
    return CMD_DONE;
}

// Takes its answer from the front of slow_results, or CMD_DONE once that is empty. A positive
// answer such as 5 suspends the line, and the next pump calls the handler again with resume_state
// 5.
int32_t t_slow_handler(cmd_call_t* call) {
    calls.push_back(record(call));
    int32_t result = slow_results.empty() ? CMD_DONE : slow_results.front();
    if (!slow_results.empty())
        slow_results.erase(slow_results.begin());
    // Lines posted while a line is suspended wait behind it.
    if (call->resume_state == CMD_NOW)
        cmd_post("t_rec posted_by_handler", 1);
    return result;
}

class cmd_fixture : public testing::Test {
  protected:
    void SetUp() override {
        calls.clear();
        slow_results.clear();
        cmd_register(&t_rec, CMD_NOW);
        cmd_register_kernel_commands();
    }
    // Static cvars are unregistered while owned still holds them. A hash of 0 marks a record that
    // is no longer registered, so it is passed over.
    void TearDown() override {
        cmd_unregister(&t_rec);
        cmd_unregister_kernel_commands();
        for (auto& cvar : owned)
            if (cvar->hash != 0)
                cvar_unregister(cvar.get());
        cvars_free_dynamic();
        EXPECT_EQ(cmd_first(), nullptr);
    }
    // A static record of the test, registered now; the fixture unregisters it at the end.
    cvar_t& add_static(const char* name, const char* default_value, cvar_kind_t kind) {
        // The record lives on the heap, so the registered address and the returned reference stay
        // valid when the vector grows.
        owned.push_back(std::make_unique<cvar_t>(name, default_value, kind, 0));
        cvar_register(owned.back().get(), false);
        return *owned.back();
    }
    std::vector<std::vector<std::string>> recorded_args() const {
        std::vector<std::vector<std::string>> out;
        for (const recorded_call_t& c : calls)
            out.push_back(c.args);
        return out;
    }

    console_command_t t_rec{"t_rec", t_rec_handler};
    std::vector<std::unique_ptr<cvar_t>> owned;
    captured_messages_t messages;
};

// A line's first word is looked up as a command or a cvar. A cvar name alone prints its value and
// default, and with an argument it sets the value. Anything else fails, as do empty and null
// lines.
TEST_F(cmd_fixture, execute_results_for_commands_cvars_and_unknown_lines) {
    cvar_t& level = add_static("t_level", "3", CVAR_INT);

    EXPECT_EQ(cmd_execute("t_rec 'a b' \"c\\\"d\" e\\ f", CMD_NOW), CMD_DONE);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"t_rec", "a b", "c\"d", "e f"}));
    EXPECT_EQ(calls[0].resume_state, CMD_NOW);

    EXPECT_EQ(cmd_execute("t_level", CMD_NOW), CMD_DONE);
    EXPECT_TRUE(messages.has("\"t_level\" is:\"3\" default:\"3\"", MSG_INFO));
    EXPECT_EQ(cmd_execute("t_level 7", CMD_NOW), CMD_DONE);
    EXPECT_EQ(level.get_int(), 7);

    EXPECT_EQ(cmd_execute("t_nothing 1", CMD_NOW), CMD_FAILED);
    EXPECT_TRUE(messages.has("[cmd] 't_nothing 1' - unknown command", MSG_ERROR));
    EXPECT_EQ(cmd_execute("", CMD_NOW), CMD_FAILED);
    EXPECT_EQ(cmd_execute(nullptr, CMD_NOW), CMD_FAILED);

    // Only first runs are logged.
    EXPECT_TRUE(messages.has("t_level 7", MSG_INFO));
    // A resume state other than CMD_NOW marks a continued line: the handler receives the 4 and the
    // line is not logged again.
    EXPECT_EQ(cmd_execute("t_rec resumed", 4), CMD_DONE);
    EXPECT_FALSE(messages.has("t_rec resumed", MSG_INFO));
    EXPECT_EQ(calls.back().resume_state, 4);
}

TEST_F(cmd_fixture, echo_expands_cvars_and_logs_the_line_as_typed) {
    add_static("t_name", "hello", CVAR_STRING);
    // Drops anything logged during set-up, since the comparison below is with the complete list of
    // messages.
    messages.lines.clear();
    EXPECT_EQ(cmd_execute("echo $t_name", CMD_NOW), CMD_DONE);
    EXPECT_EQ(cmd_execute("echo ${t_name}x $t_missing", CMD_NOW), CMD_DONE);
    EXPECT_EQ(cmd_execute("echo", CMD_NOW), CMD_DONE);
    // Each line is logged unexpanded, followed by its output. The missing variable adds nothing,
    // not even a trailing space after "hellox", and a bare echo prints no text of its own.
    EXPECT_EQ(messages.texts(MSG_INFO),
              (std::vector<std::string>{"echo $t_name", "hello", "echo ${t_name}x $t_missing",
                                        "hellox", "echo"}));
}

// A wrong argument count logs an error and creates no cvar, yet the command still answers
// CMD_DONE. For an unknown name uset makes a dynamic cvar whose default is the given value; an
// existing one is changed in place and marked modified.
TEST_F(cmd_fixture, uset_needs_exactly_two_arguments) {
    cvar_t& level = add_static("t_level", "3", CVAR_INT);

    EXPECT_EQ(cmd_execute("uset t_new", CMD_NOW), CMD_DONE);
    EXPECT_EQ(cmd_execute("uset t_new a b", CMD_NOW), CMD_DONE);
    EXPECT_EQ(messages.count("uset : wrong param count", MSG_ERROR), 2u);
    EXPECT_EQ(cvar_find("t_new"), nullptr);

    EXPECT_EQ(cmd_execute("uset t_new \"a b\"", CMD_NOW), CMD_DONE);
    cvar_t* made = cvar_find("t_new");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->dynamic);
    EXPECT_STREQ(made->get_string(), "a b");
    EXPECT_STREQ(made->default_text, "a b");

    EXPECT_EQ(cmd_execute("uset t_level 9", CMD_NOW), CMD_DONE);
    EXPECT_EQ(level.get_int(), 9);
    EXPECT_TRUE(level.modified);

    // "set" is a registered command that changes nothing.
    EXPECT_EQ(cmd_execute("set t_level 1", CMD_NOW), CMD_DONE);
    EXPECT_EQ(level.get_int(), 9);
}

// The second registration under a taken name is ignored, queue id included, so t_rec keeps CMD_NOW
// instead of getting 1. Unregistering a name that is already gone does nothing, which TearDown
// relies on after this test.
TEST_F(cmd_fixture, registry_keeps_one_record_per_name) {
    console_command_t other{"t_rec", t_slow_handler};
    cmd_register(&other, 1);
    EXPECT_EQ(cmd_find("t_rec"), &t_rec);
    EXPECT_EQ(t_rec.queue_id, CMD_NOW);
    // Unregistering by a record of the same name removes the registered one.
    cmd_unregister(&other);
    EXPECT_EQ(cmd_find("t_rec"), nullptr);
    cmd_unregister(&t_rec);
    EXPECT_EQ(cmd_find("exec")->hash, cmd_hash("exec"));
    EXPECT_EQ(cmd_hash(""), 0u);
    // The hash multiplies by 31 and adds the next character, starting from 0: "ab" gives 97 * 31 +
    // 98 = 3105.
    EXPECT_EQ(cmd_hash("ab"), 97u * 31 + 98);
}

// A suspended line stays at the head of its queue and ends the pump, so nothing behind it
// overtakes it.
TEST_F(cmd_fixture, queued_line_resumes_and_later_lines_wait_behind_it) {
    console_command_t t_slow{"t_slow", t_slow_handler};
    console_command_t t_queued{"t_queued", t_rec_handler};
    cmd_register(&t_slow, 1);
    cmd_register(&t_queued, 1);
    cmd_queue_t queue;
    ASSERT_TRUE(cmd_queue_register(&queue, 1));

    // The first run of t_slow answers 5 and suspends, the second finishes.
    slow_results = {5, CMD_DONE};
    EXPECT_TRUE(cmd_post("t_slow x", CMD_NOW)); // its command names queue 1
    EXPECT_TRUE(cmd_post("t_queued y", CMD_NOW));
    EXPECT_TRUE(calls.empty());

    cmd_queue_pump(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (recorded_call_t{"t_slow", CMD_NOW, {"t_slow", "x"}}));
    // The three lines are the suspended t_slow, t_queued, and the t_rec line that the handler
    // posted during its first run.
    EXPECT_EQ(queue.lines.count(), 3u);
    EXPECT_EQ(queue.resume_state, 5);

    // Resumes t_slow with 5 and, once it is done, goes on through the other two lines in the order
    // they were posted. The resumed run posts nothing more, so the queue ends up empty.
    cmd_queue_pump(1);
    EXPECT_EQ(calls, (std::vector<recorded_call_t>{
                         {"t_slow", CMD_NOW, {"t_slow", "x"}},
                         {"t_slow", 5, {"t_slow", "x"}},
                         {"t_queued", CMD_NOW, {"t_queued", "y"}},
                         {"t_rec", CMD_NOW, {"t_rec", "posted_by_handler"}},
                     }));
    EXPECT_EQ(queue.lines.count(), 0u);
    EXPECT_EQ(queue.resume_state, CMD_NOW);
    EXPECT_EQ(messages.count("t_slow x", MSG_INFO), 1u);

    // The queue and both commands are locals, so they have to leave the registries before the test
    // returns.
    cmd_queue_unregister(&queue);
    cmd_unregister(&t_slow);
    cmd_unregister(&t_queued);
}

TEST_F(cmd_fixture, queue_registration_and_unknown_ids) {
    console_command_t t_queued{"t_queued", t_rec_handler};
    cmd_register(&t_queued, 1);
    // CMD_NOW leaves the choice to the command, which names queue 1. No such queue is registered
    // yet, so the post is refused.
    EXPECT_FALSE(cmd_post("t_queued", CMD_NOW));
    EXPECT_TRUE(messages.has("Unknown queue id: 1", MSG_ERROR));
    cmd_queue_pump(7);
    EXPECT_TRUE(messages.has("Unknown command queue id: 7", MSG_ERROR));

    cmd_queue_t q1, q2, q3;
    ASSERT_TRUE(cmd_queue_register(&q1, 1));
    ASSERT_TRUE(cmd_queue_register(&q2, 2));
    ASSERT_TRUE(cmd_queue_register(&q3, 3));
    cmd_queue_t spare;
    EXPECT_FALSE(cmd_queue_register(&spare, 2));
    EXPECT_TRUE(messages.has("Message Queue id: 2 already used!", MSG_ERROR));
    // A queue can hold one id at a time, so q3 is refused even though id 4 is free, and the
    // message names its current id.
    EXPECT_FALSE(cmd_queue_register(&q3, 4));
    EXPECT_TRUE(messages.has("Message Queue 3 already registered!", MSG_ERROR));

    // q1 is the oldest, the last in the registry; the others stay reachable.
    EXPECT_TRUE(cmd_post("t_rec one", 1));
    cmd_queue_unregister(&q1);
    EXPECT_EQ(q1.id, CMD_NOW);
    EXPECT_EQ(q1.lines.count(), 0u);
    EXPECT_FALSE(cmd_post("t_rec lost", 1));
    EXPECT_TRUE(cmd_post("t_rec two", 2));
    EXPECT_TRUE(cmd_post("t_rec three", 3));
    // Pumping 3 before 2 shows that a pump runs its own queue alone: "three" comes first although
    // it was posted last. "t_rec one" does not appear, because it was dropped together with q1.
    cmd_queue_pump(3);
    cmd_queue_pump(2);
    EXPECT_EQ(recorded_args(),
              (std::vector<std::vector<std::string>>{{"t_rec", "three"}, {"t_rec", "two"}}));
    cmd_queue_unregister(&q3);
    cmd_queue_unregister(&q2);
    EXPECT_TRUE(cmd_queue_register(&q1, 1)); // a dropped queue can come back
    cmd_queue_unregister(&q1);
    cmd_unregister(&t_queued);
}

// A # starts a comment even inside quotes: "b#c" is cut to an open quote and b, which still gives
// the token b. Lines left blank run nothing, and the last line needs no line end.
TEST_F(cmd_fixture, script_lines_comments_and_line_ends) {
    const char* script = "t_rec a # comment\r\n"
                         "#only a comment\n"
                         "   \t\r\n"
                         "\tt_rec \"b#c\"\r\n"
                         "t_rec c#\n"
                         "\n"
                         "t_rec d";
    cmd_run_script(script, -1);
    EXPECT_EQ(recorded_args(),
              (std::vector<std::vector<std::string>>{
                  {"t_rec", "a"}, {"t_rec", "b"}, {"t_rec", "c"}, {"t_rec", "d"}}));

    // An explicit length ends the text mid-line.
    calls.clear();
    // "t_rec e" and its line end take 8 characters, so 15 leaves 7 for the second line: "t_rec f".
    cmd_run_script("t_rec e\nt_rec fgh", 15);
    EXPECT_EQ(recorded_args(),
              (std::vector<std::vector<std::string>>{{"t_rec", "e"}, {"t_rec", "f"}}));
}

TEST_F(cmd_fixture, over_long_script_line_is_cut_at_the_buffer) {
    const std::string word(2000, 'x');
    const std::string script = "t_rec first\n\nt_rec " + word + "\nt_rec after";
    cmd_run_script(script.c_str(), int64_t(script.size()));
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].args[1], word.substr(0, 1023 - 6));
    EXPECT_EQ(calls[2].args[1], "after");
    EXPECT_TRUE(messages.has("[cmd] Script line 3 is longer than 1023 characters; the rest is "
                             "ignored.",
                             MSG_WARNING));
}

} // namespace
} // namespace kelvo

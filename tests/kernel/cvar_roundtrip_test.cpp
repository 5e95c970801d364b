// Saved settings come back as they were, values that could not come back are refused, a record
// standing behind another can always be unregistered, and reals are read as decimal numbers.
#include "kernel/cmd_vfs_fixture.h"
#include "kernel/startup/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

class cvar_roundtrip : public cvar_records_fixture {
  protected:
    void TearDown() override {
        cvar_records_fixture::TearDown();
        cmdline_set(0, nullptr);
        EXPECT_EQ(cvar_first(), nullptr);
    }
};

// "#" in a value is written escaped and read back; the comment rule stays for the rest.
TEST_F(cvar_roundtrip, hashes_in_values_survive_the_store) {
    struct stored_t {
        const char* name;
        const char* value;
        const char* line; // as written to the store
    };
    const stored_t stored[] = {
        {"t_colour", "#ff0000", "uset t_colour \"\\#ff0000\""},
        {"t_inner", "a#b", "uset t_inner \"a\\#b\""},
        {"t_escaped", "\\#", "uset t_escaped \"\\\\\\#\""},
        {"t_ends", "x #", "uset t_ends \"x \\#\""},
        {"t_plain", "1024x768x32x0", "uset t_plain \"1024x768x32x0\""},
    };
    for (const stored_t& s : stored)
        ASSERT_TRUE(add(s.name, "default").set(s.value));
    ASSERT_TRUE(cvars_save("/home/config.cfg"));
    std::string expected = "# kelvo3d variable config data\r\n\r\n";
    for (size_t i = std::size(stored); i-- > 0;)
        expected += std::string(stored[i].line) + "\r\n";
    EXPECT_EQ(read_file("home/config.cfg"), expected);

    drop_records();
    for (const stored_t& s : stored)
        add(s.name, "default");
    EXPECT_EQ(cmd_execute("exec /home/config.cfg", CMD_NOW), CMD_DONE);
    for (const stored_t& s : stored) {
        SCOPED_TRACE(s.name);
        EXPECT_STREQ(cvar_find(s.name)->get_string(), s.value);
    }
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

// What scripts written by hand mean is unchanged: an unescaped "#" starts a comment, also
// after an escaped backslash.
TEST_F(cvar_roundtrip, script_comments_start_at_unescaped_hashes) {
    write_file("s.cfg", "echo a#b\n"
                        "echo \"c\\#d\" # comment\n"
                        "echo e\\\\#f\n"
                        "\\#g\n");
    messages.lines.clear();
    EXPECT_EQ(cmd_execute("exec /s.cfg", CMD_NOW), CMD_DONE);
    EXPECT_EQ(messages.texts(MSG_INFO),
              (std::vector<std::string>{"exec /s.cfg", "[sys] Executing /s.cfg ...", "echo a", "a",
                                        "echo \"c\\#d\"", "c#d", "echo e\\\\", "e\\", "\\#g"}));
    EXPECT_EQ(messages.texts(MSG_ERROR), (std::vector<std::string>{"[cmd] '\\#g' - unknown command"}));
}

// A line break would split the stored line: every way in refuses it.
TEST_F(cvar_roundtrip, values_with_line_breaks_are_refused) {
    cvar_t& mode = add("t_mode", "800x600");
    for (const char* text : {"a\nuset t_other 1", "a\r", "\n"}) {
        SCOPED_TRACE(text);
        messages.lines.clear();
        EXPECT_FALSE(mode.set(text));
        EXPECT_EQ(messages.texts(MSG_ERROR),
                  (std::vector<std::string>{"[cvar] t_mode: a value may not hold a line break"}));
    }
    EXPECT_STREQ(mode.get_string(), "800x600");
    EXPECT_FALSE(mode.modified);

    EXPECT_EQ(cmd_execute("uset t_new \"a\nb\"", CMD_NOW), CMD_DONE);
    EXPECT_EQ(cvar_find("t_new"), nullptr);
    const char* args[] = {"ombila", "-env", "t_early=x\ny", "t_mode=1\r\n2", "t_fine=z"};
    cmdline_set(5, args);
    apply_env_switches();
    EXPECT_EQ(cvar_find("t_early"), nullptr);
    EXPECT_STREQ(mode.get_string(), "800x600");
    ASSERT_NE(cvar_find("t_fine"), nullptr);
    EXPECT_STREQ(cvar_find("t_fine")->get_string(), "z");
}

// The second record of a name stands behind the first; its owner may unregister and free it
// wherever it stands, and the chain closes over the gap.
TEST_F(cvar_roundtrip, records_behind_others_unregister_from_any_place) {
    cvar_t& front = add("t_rate", "1", 0);
    auto behind = std::make_unique<cvar_t>("t_rate", "2", CVAR_STRING, 0);
    auto last = std::make_unique<cvar_t>("t_rate_module", "3", CVAR_STRING, 0);
    cvar_register(behind.get(), false);
    ASSERT_EQ(front.shadow_next, behind.get());
    cvar_register(last.get(), false);
    behind->link_shadow(last.get());
    EXPECT_STREQ(front.get_string(), "3");

    // The middle record goes: the front record now reaches the last one.
    messages.lines.clear();
    cvar_unregister(behind.get());
    EXPECT_TRUE(messages.lines.empty());
    EXPECT_EQ(behind->hash, 0u);
    EXPECT_EQ(behind->shadow_next, nullptr);
    EXPECT_EQ(behind->shadow_prev, nullptr);
    EXPECT_EQ(front.shadow_next, last.get());
    EXPECT_EQ(last->shadow_prev, &front);
    behind.reset();
    EXPECT_TRUE(front.set("4"));
    EXPECT_STREQ(front.get_string(), "4");

    // The end of the chain goes.
    cvar_unregister(last.get());
    last.reset();
    EXPECT_EQ(front.shadow_next, nullptr);
    EXPECT_TRUE(front.set("5"));
    EXPECT_STREQ(cvar_find("t_rate")->get_string(), "5");

    // A record behind another is registered: registering it again is refused.
    cvar_t& again = add("t_rate", "6", 0);
    cvar_register(&again, false);
    EXPECT_TRUE(messages.has(
        "[cvar] Ignoring attempt to register a cvar 't_rate' for the second time.", MSG_WARNING));
    EXPECT_EQ(front.shadow_next, &again);
}

TEST_F(cvar_roundtrip, reals_are_read_as_decimal_numbers_only) {
    cvar_t& scale = add("t_scale", "0", 0);
    struct real_case_t {
        const char* text;
        float value;
    };
    const real_case_t cases[] = {
        {"2.5", 2.5f},   {"-.5", -0.5f},     {" +3", 3.0f},     {"1e3", 1000.0f},
        {"7.", 7.0f},    {"1.5e-1x", 0.15f}, {"2e", 2.0f},      {"4e+", 4.0f},
        {"0x10", 0.0f},  {"0X1p3", 0.0f},    {"inf", 0.0f},     {"-infinity", 0.0f},
        {"nan", 0.0f},   {"NAN(1)", 0.0f},   {".", 0.0f},       {"", 0.0f},
        {"1e999", 0.0f}, {"-1e999", 0.0f},   {"abc", 0.0f},     {"12abc", 12.0f},
    };
    for (const real_case_t& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(scale.set(c.text));
        EXPECT_FLOAT_EQ(cvar_get_float(&scale), c.value);
    }
}

} // namespace
} // namespace kelvo

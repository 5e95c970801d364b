/*
 * Exercises the cvar registry: hashing, lookup by name, registration and removal, early values
 * from the command line, shadow records and console lines. The fixture owns the static records,
 * and the tests watch the results through cvar_find, the reg_next list, captured messages and the
 * callback log. An early value goes through set_command_line and then a switch function, which
 * puts it in a dynamic record; a static record registered later under that name replaces it. The
 * registry is shared by the tests, so teardown empties it.
 */
#include "kernel/cvar/cvar.h"
#include "kernel/startup/cmdline.h"
#include "kernel/sys_messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// One log for the callbacks of different records, so that a test can compare the order in which
// they ran. SetUp clears it.
std::vector<std::string> callback_log;

bool log_s_callback(cvar_t*, const char* text) {
    callback_log.push_back(std::string("s:") + text);
    return true;
}
bool log_ds8_callback(cvar_t*, const char* text) {
    callback_log.push_back(std::string("ds8:") + text);
    return true;
}
// Returning false vetoes the change; the log entry proves that the callback was asked at all.
bool refuse_callback(cvar_t*, const char* text) {
    callback_log.push_back(std::string("refused:") + text);
    return false;
}

// Counts by walking the list instead of asking cvar_find, which would return one record even if
// the name were listed twice.
size_t registered_named(const char* name) {
    size_t n = 0;
    for (cvar_t* cvar = cvar_first(); cvar; cvar = cvar->reg_next)
        n += std::string(cvar->name) == name;
    return n;
}

// Puts a program name in front, as in argv, so that the switches begin at the second argument.
void set_command_line(std::vector<const char*> args) {
    args.insert(args.begin(), "ombila");
    cmdline_set(int32_t(args.size()), args.data());
}

class cvar_fixture : public testing::Test {
  protected:
    void SetUp() override { callback_log.clear(); }
    void TearDown() override {
        // A hash of 0 marks a record that is not registered; cvar_hash replaces a sum of 0, so no
        // name can collide with the mark. Records a test has already removed are skipped here and
        // cause no warning.
        for (auto& cvar : owned)
            if (cvar->hash != 0)
                cvar_unregister(cvar.get());
        cvars_free_dynamic();
        cmdline_set(0, nullptr);
        // A record left over here would turn up in the next test's lookups and list checks.
        EXPECT_EQ(cvar_first(), nullptr);
    }
    // A static record of the test, registered now; the fixture unregisters it at the end.
    cvar_t& add_static(const char* name, const char* default_value, cvar_kind_t kind,
                       uint32_t flags, cvar_callback_t callback = nullptr) {
        // Each record has its own heap block because the registry links records by address;
        // growing the vector moves the pointers and leaves the records in place.
        owned.push_back(std::make_unique<cvar_t>(name, default_value, kind, flags, callback));
        cvar_register(owned.back().get(), false);
        return *owned.back();
    }

    std::vector<std::unique_ptr<cvar_t>> owned;
    captured_messages_t messages;
};

TEST(cvar_hash, sums_signed_bytes_and_replaces_zero) {
    struct hash_case_t {
        const char* name;
        uint32_t hash;
    };
    // "ab" gives 97 + 98 = 195. The byte 0x80 counts as -128, which is 0xFFFFFF80 once unsigned.
    // An empty name sums to 0 and so gets 13385.
    const hash_case_t cases[] = {
        {"", 13385},         {"a", 97}, {"ab", 195}, {"\x80", 0xFFFFFF80u}, // bytes count as signed
        {"\xFF\x01", 13385},                                                // -1 + 1 = 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cvar_hash(c.name), c.hash);
    }
}

// Lookups go through a name index beside the registry list; both must agree through every way
// a record comes and goes.
TEST_F(cvar_fixture, lookups_follow_every_registration_and_removal) {
    // Equal byte sums, prefixes and longer names are told apart.
    cvar_t& ab = add_static("ab", "1", CVAR_STRING, 0);
    cvar_t& ba = add_static("ba", "2", CVAR_STRING, 0);
    EXPECT_EQ(cvar_find("ab"), &ab);
    EXPECT_EQ(cvar_find("ba"), &ba);
    EXPECT_EQ(cvar_find("a"), nullptr);
    EXPECT_EQ(cvar_find("abc"), nullptr);

    // A record behind another leaves without taking the front record's name along.
    cvar_t& behind = add_static("ab", "3", CVAR_STRING, 0);
    cvar_unregister(&behind);
    EXPECT_EQ(cvar_find("ab"), &ab);
    cvar_unregister(&ab);
    EXPECT_EQ(cvar_find("ab"), nullptr);
    EXPECT_EQ(cvar_find("ba"), &ba);
    cvar_register(&ab, false);
    EXPECT_EQ(cvar_find("ab"), &ab);

    // Many records, every other one gone again: the rest are found and keep their list order.
    std::vector<cvar_t*> many;
    for (int i = 0; i < 1000; ++i)
        many.push_back(&add_static(("t_" + std::to_string(i)).c_str(), "v", CVAR_STRING, 0));
    for (int i = 0; i < 1000; i += 2)
        cvar_unregister(many[size_t(i)]);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(cvar_find(("t_" + std::to_string(i)).c_str()), i % 2 ? many[size_t(i)] : nullptr)
            << i;
    const cvar_t* cvar = cvar_first();
    // The list runs newest first: t_999, t_997 and so on down to t_1. Then comes ab, which was
    // registered again after ba and before the thousand.
    for (int i = 999; i > 0; i -= 2, cvar = cvar->reg_next)
        ASSERT_EQ(cvar, many[size_t(i)]) << i;
    EXPECT_EQ(cvar, &ab);

    // With the registry emptied and filled again, lookups start over.
    for (auto& record : owned)
        if (record->hash != 0)
            cvar_unregister(record.get());
    EXPECT_EQ(cvar_find("ba"), nullptr);
    cvar_register(&ba, false);
    EXPECT_EQ(cvar_find("ba"), &ba);
}

TEST_F(cvar_fixture, env_value_is_taken_over_by_the_later_registration) {
    // Each "-env" takes the arguments behind it up to the next switch. "broken" has no '=' and
    // costs only an error message; the pairs around it still count.
    set_command_line({"-env", "r_mode=1024x768x32x0", "broken", "-log", "-env", "g_lang=de"});
    apply_env_switches();
    EXPECT_TRUE(messages.has("invalid env: broken", MSG_ERROR));

    cvar_t* early = cvar_find("r_mode");
    ASSERT_NE(early, nullptr);
    EXPECT_TRUE(early->dynamic);
    EXPECT_TRUE(early->archive);
    // Having a value from the command line does not mark the early record modified; the static
    // record is marked once it takes the value over.
    EXPECT_FALSE(early->modified);
    EXPECT_STREQ(early->get_string(), "1024x768x32x0");
    ASSERT_NE(cvar_find("g_lang"), nullptr); // the second "-env" counts too
    EXPECT_EQ(cvar_find("-log"), nullptr);

    // The early value beats the default 800x600x32x0. It passes through the callback like a set,
    // and the dynamic record leaves the list, so the name stays there once.
    cvar_t& r_mode =
        add_static("r_mode", "800x600x32x0", CVAR_STRING, CVAR_ARCHIVE, log_s_callback);
    EXPECT_EQ(cvar_find("r_mode"), &r_mode);
    EXPECT_EQ(registered_named("r_mode"), 1u);
    EXPECT_STREQ(r_mode.get_string(), "1024x768x32x0");
    EXPECT_TRUE(r_mode.modified);
    EXPECT_FALSE(r_mode.dynamic);
    EXPECT_EQ(callback_log, std::vector<std::string>{"s:1024x768x32x0"});
}

TEST_F(cvar_fixture, refused_values_change_nothing) {
    set_command_line({"-env", "t_veto=early"});
    apply_env_switches();
    cvar_t& veto = add_static("t_veto", "default", CVAR_STRING, 0, refuse_callback);
    // The takeover asks the callback too; the refused early value is gone with its record.
    EXPECT_EQ(cvar_find("t_veto"), &veto);
    EXPECT_STREQ(veto.get_string(), "default");
    EXPECT_FALSE(veto.modified);

    EXPECT_FALSE(veto.set("other"));
    EXPECT_STREQ(veto.get_string(), "default");
    EXPECT_FALSE(veto.modified);
    // One entry for the takeover and one for the explicit set: the callback sees each new text
    // before it could be stored.
    EXPECT_EQ(callback_log, (std::vector<std::string>{"refused:early", "refused:other"}));

    // This record has no callback, so the flag alone must refuse the set.
    cvar_t& info = add_static("t_info", "fixed", CVAR_STRING, CVAR_READ_ONLY);
    EXPECT_FALSE(info.set("x"));
    EXPECT_TRUE(messages.has("[cvar] t_info is read only", MSG_ERROR));
    EXPECT_STREQ(info.get_string(), "fixed");
    EXPECT_FALSE(info.modified);
}

// An early value for a read-only cvar used to keep the static record out of the registry, so
// the early value was read in its place.
TEST_F(cvar_fixture, read_only_registration_replaces_the_early_record) {
    set_command_line({"-env", "t_info=forged"});
    apply_env_switches();
    cvar_t& info = add_static("t_info", "real", CVAR_STRING, CVAR_READ_ONLY);
    EXPECT_EQ(cvar_find("t_info"), &info);
    EXPECT_EQ(registered_named("t_info"), 1u);
    EXPECT_STREQ(cvar_find("t_info")->get_string(), "real");
    EXPECT_TRUE(messages.has(
        "[cvar] Ignoring the value 'forged' given for the read-only cvar 't_info'.", MSG_WARNING));

    // "-lenv" after registration writes the value field, but reads keep the default.
    set_command_line({"-lenv", "t_info=late"});
    apply_lenv_switches();
    EXPECT_STREQ(info.get_string(), "real");
}

TEST_F(cvar_fixture, shadow_reads_the_module_record_and_writes_both) {
    cvar_t& s_mix_rate = add_static("s_mix_rate", "22050", CVAR_INT, CVAR_ARCHIVE, log_s_callback);
    cvar_t& ds8_mix_rate =
        add_static("ds8_mix_rate", "48000", CVAR_INT, CVAR_ARCHIVE, log_ds8_callback);
    // Links the module record behind the generic one. cvar_find still returns s_mix_rate, but
    // reading it gives the 48000 of the record behind it, not its own default 22050.
    cvar_set_shadow("s_mix_rate", &ds8_mix_rate);

    EXPECT_STREQ(cvar_find("s_mix_rate")->get_string(), "48000");
    EXPECT_EQ(cvar_find("s_mix_rate")->get_int(), 48000);
    EXPECT_TRUE(cvar_console_command("s_mix_rate 44100"));
    EXPECT_EQ(callback_log, (std::vector<std::string>{"s:44100", "ds8:44100"}));
    // Looks at the value fields directly, since get_string on the generic record would answer with
    // the module record's value and hide a missed write.
    EXPECT_STREQ(s_mix_rate.value, "44100");
    EXPECT_STREQ(ds8_mix_rate.value, "44100");
    EXPECT_TRUE(s_mix_rate.modified && ds8_mix_rate.modified);

    // A refusal behind the generic record fails the whole set and leaves the front unchanged.
    ds8_mix_rate.on_change = refuse_callback;
    EXPECT_FALSE(s_mix_rate.set("11025"));
    EXPECT_STREQ(s_mix_rate.value, "44100");

    // Unregistering the module record detaches it: the generic record reads its own value.
    cvar_unregister(&ds8_mix_rate);
    EXPECT_EQ(s_mix_rate.shadow_next, nullptr);
    // Once detached, the module record changes alone: 96000 must not reach the generic record,
    // which keeps 44100.
    ds8_mix_rate.set("96000");
    EXPECT_STREQ(cvar_find("s_mix_rate")->get_string(), "44100");
}

TEST_F(cvar_fixture, second_static_record_of_a_name_stands_behind_the_first) {
    cvar_t& first = add_static("t_twice", "one", CVAR_STRING, 0);
    // A second static record joins the first as its shadow instead of entering the list. Lookups
    // return the first, reads give the "two" of the second, and a set writes both.
    cvar_t& second = add_static("t_twice", "two", CVAR_STRING, 0);
    EXPECT_EQ(cvar_find("t_twice"), &first);
    EXPECT_EQ(registered_named("t_twice"), 1u);
    EXPECT_STREQ(first.get_string(), "two");
    EXPECT_TRUE(first.set("both"));
    EXPECT_STREQ(first.value, "both");
    EXPECT_STREQ(second.value, "both");

    // Registering a listed record again changes nothing but adds a warning; unregistering twice
    // below is handled the same way.
    cvar_register(&first, false);
    EXPECT_TRUE(messages.has(
        "[cvar] Ignoring attempt to register a cvar 't_twice' for the second time.", MSG_WARNING));
    cvar_unregister(&first);
    cvar_unregister(&first);
    EXPECT_TRUE(messages.has(
        "[cvar] Ignoring attempt to unregister an unregistered cvar 't_twice'.", MSG_WARNING));
    // Removing the front record must clear the link on both sides, or each would keep a pointer to
    // a record it no longer belongs with.
    EXPECT_EQ(first.shadow_next, nullptr);
    EXPECT_EQ(second.shadow_prev, nullptr);
}

TEST_F(cvar_fixture, console_lines_print_and_set) {
    cvar_t& level = add_static("t_level", "3", CVAR_INT, 0);
    add_static("t_info", "fixed", CVAR_STRING, CVAR_READ_ONLY);

    // A name alone prints the cvar and a name with a value sets it. For a read-only cvar the line
    // shows no default.
    EXPECT_TRUE(cvar_console_command("t_level"));
    EXPECT_TRUE(messages.has("\"t_level\" is:\"3\" default:\"3\"", MSG_INFO));
    EXPECT_TRUE(cvar_console_command("t_info"));
    EXPECT_TRUE(messages.has("\"t_info\" is:\"fixed\"", MSG_INFO));

    // Only the first word after the name is taken, without its quotes; the rest of the line is
    // dropped.
    EXPECT_TRUE(cvar_console_command("t_level \"0x1F\" ignored"));
    EXPECT_STREQ(level.get_string(), "0x1F");
    // False tells the caller that the line was not a cvar line: the name is unknown or the line is
    // blank.
    EXPECT_FALSE(cvar_console_command("t_nothing 1"));
    EXPECT_FALSE(cvar_console_command("   "));

    struct number_case_t {
        const char* text;
        int32_t as_int;
        float as_float;
    };
    // Integers follow the C prefixes, so "0x1F" is 31 and "010" is octal 8, while the float
    // reading of "010" is decimal 10. "2.5" is cut to 2 as an integer, and text without a number
    // gives 0.
    const number_case_t numbers[] = {
        {"12", 12, 12.0f}, {"0x1F", 31, 0.0f}, {"010", 8, 10.0f},
        {"2.5", 2, 2.5f},  {"abc", 0, 0.0f},
    };
    for (const auto& c : numbers) {
        SCOPED_TRACE(c.text);
        level.set(c.text);
        EXPECT_EQ(level.get_int(), c.as_int);
        // A 0.0f in the table means that the float is not checked, which applies to "0x1F" and
        // "abc".
        if (c.as_float != 0.0f) {
            EXPECT_FLOAT_EQ(cvar_get_float(&level), c.as_float);
        }
    }
}

TEST_F(cvar_fixture, long_texts_are_cut) {
    // Names keep 31 characters and values 63. A name of 40 is cut to fit, but one of 64 is refused
    // outright as an invalid pair.
    const std::string name40(40, 'n');
    const std::string value70(70, 'v');
    const std::string env = name40 + "=" + value70;
    const std::string long_name = std::string(64, 'x') + "=1";
    set_command_line({"-env", env.c_str(), long_name.c_str()});
    apply_env_switches();
    EXPECT_TRUE(messages.has("invalid env: " + long_name, MSG_ERROR));
    // The cut name is the record's real name, so the lookup has to use the same 31 characters.
    cvar_t* cut = cvar_find(name40.substr(0, 31).c_str());
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->get_string(), value70.substr(0, 63));

    cvar_t& level = add_static("t_level", "3", CVAR_INT, 0);
    // Cutting is not a failure: set returns true although 7 of the 70 characters are lost.
    EXPECT_TRUE(level.set(value70.c_str()));
    EXPECT_EQ(std::string(level.get_string()), value70.substr(0, 63));
}

TEST_F(cvar_fixture, free_dynamic_keeps_static_records) {
    cvar_t& level = add_static("t_level", "3", CVAR_INT, 0);
    // These dynamic records come after t_level and so stand before it in the list. Freeing them
    // has to make t_level the head again with no neighbours left.
    set_command_line({"-lenv", "t_a=1", "t_b=2"});
    apply_lenv_switches();
    ASSERT_NE(cvar_find("t_b"), nullptr);
    cvars_free_dynamic();
    EXPECT_EQ(cvar_find("t_a"), nullptr);
    EXPECT_EQ(cvar_find("t_b"), nullptr);
    EXPECT_EQ(cvar_first(), &level);
    EXPECT_EQ(level.reg_prev, nullptr);
    EXPECT_EQ(level.reg_next, nullptr);
}

} // namespace
} // namespace kelvo

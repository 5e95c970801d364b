/*
 * Saves archived cvars to a config file as "uset" lines, drops the records, and executes the file
 * to bring the same bytes back. One table of awkward values drives both directions, so quoting on
 * the way out and parsing on the way in are checked against each other. The second test makes
 * saving fail, once through a failing device mounted at /home and once without a writable mount,
 * and expects the earlier file to stay as it was.
 */
#include "kernel/cmd_vfs_fixture.h"
#include "support/failing_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kelvo {
namespace {

struct stored_cvar_t {
    const char* name;
    const char* value;
};

// Newest registration last; the store lists them newest first.
const stored_cvar_t stored_cvars[] = {
    {"t_plain", "1024x768x32x0"},
    {"t_path", "C:\\games\\bus"},
    {"t_quote", "say \"hi\""},
    {"t_dollar", "$t_plain ${t_path}"},
    {"t_mixed", "\\\"$\\$"},
    {"t_blanks", " a  b\t'c' "},
    {"t_empty", ""},
};

class cvar_save_fixture : public cvar_records_fixture {
  protected:
    // Fresh static records as a module registers them at start-up, with other defaults.
    void register_records(const char* default_value) {
        for (const stored_cvar_t& c : stored_cvars)
            add(c.name, default_value, CVAR_ARCHIVE);
    }
};

TEST_F(cvar_save_fixture, store_round_trip_restores_every_value_byte_exact) {
    // Registered with flags 0, so the expected file text has no line for it.
    add("t_not_archived", "x", 0);
    register_records("default");
    for (const stored_cvar_t& c : stored_cvars)
        ASSERT_TRUE(cvar_find(c.name)->set(c.value));
    // A cvar that exists only through this command is not stored either: t_dynamic is missing from
    // the text below.
    EXPECT_EQ(cmd_execute("uset t_dynamic 5", CMD_NOW), CMD_DONE);

    ASSERT_TRUE(cvars_save("/home/config.cfg"));
    EXPECT_TRUE(messages.has("storing cvars", MSG_CONSOLE));
    // Backslash, quote and dollar each get a backslash in front; tabs, blanks and single quotes go
    // out as they are. The five characters of t_mixed thus become ten between the quotes.
    EXPECT_EQ(read_file("home/config.cfg"), "# kelvo3d variable config data\r\n"
                                            "\r\n"
                                            "uset t_empty \"\"\r\n"
                                            "uset t_blanks \" a  b\t'c' \"\r\n"
                                            "uset t_mixed \"\\\\\\\"\\$\\\\\\$\"\r\n"
                                            "uset t_dollar \"\\$t_plain \\${t_path}\"\r\n"
                                            "uset t_quote \"say \\\"hi\\\"\"\r\n"
                                            "uset t_path \"C:\\\\games\\\\bus\"\r\n"
                                            "uset t_plain \"1024x768x32x0\"\r\n");
    EXPECT_FALSE(host_exists("home/config.cfg.tmp"));

    // With static and dynamic records gone and "default" registered anew, the old values can come
    // back only from the file.
    drop_records();
    cvars_free_dynamic();
    register_records("default");
    EXPECT_EQ(cmd_execute("exec /home/config.cfg", CMD_NOW), CMD_DONE);
    for (const stored_cvar_t& c : stored_cvars) {
        SCOPED_TRACE(c.name);
        // t_empty is the case to watch: an empty value has to replace "default", not be taken for
        // a missing one.
        EXPECT_STREQ(cvar_find(c.name)->get_string(), c.value);
    }
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}


// Truncating the store before writing it lost the configuration when a write failed.
TEST_F(cvar_save_fixture, failed_write_keeps_the_previous_store) {
    register_records("default");
    write_file("home/config.cfg", "uset t_plain \"old\"\r\n");
    // Wraps the same home folder that read_file looks into, so a write that got through would show
    // up there.
    failing_device_t failing(
        fs_create_device(FS_TYPE_HOST_DIR, (folder / "home").string().c_str(), false));
    ASSERT_TRUE(ufs_get_device()->mount(&failing, "/home", 10));

    EXPECT_FALSE(cvars_save("/home/config.cfg"));
    EXPECT_TRUE(messages.has("[cvar] Unable to write cvar file '/home/config.cfg'.", MSG_ERROR));
    EXPECT_EQ(read_file("home/config.cfg"), "uset t_plain \"old\"\r\n");
    EXPECT_FALSE(host_exists("home/config.cfg.tmp"));
    // The device is a local of this test, so its mount must end before it does.
    ufs_get_device()->unmount(&failing);

    // Without a writable mount nothing is written either.
    ufs_get_device()->unmount(root);
    // root belongs to the fixture; it receives the new mount at once, so it is not left pointing
    // at the deleted one.
    delete root;
    root = ufs_mount(true, folder.generic_string().c_str(), FS_TYPE_HOST_DIR, "", 0);
    EXPECT_FALSE(cvars_save("/home/config.cfg"));
    EXPECT_TRUE(
        messages.has("[cvar] Unable to open cvar file '/home/config.cfg' for append.", MSG_ERROR));
    EXPECT_EQ(read_file("home/config.cfg"), "uset t_plain \"old\"\r\n");
}

} // namespace
} // namespace kelvo

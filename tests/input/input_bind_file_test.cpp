#include "input/input_fixture.h"
#include "support/temp_folder.h"
#include "ufs/ufs.h"
#include "units/def/def.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;

// The input core over a virtual file system whose root is a temporary host folder.
class InputBindFileTest : public input_fixture {
  protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        fs_create_devices();
        mount(false);
        ASSERT_NO_FATAL_FAILURE(input_fixture::SetUp());
    }
    void TearDown() override {
        input_fixture::TearDown();
        unmount();
        fs_destroy_devices();
    }
    void mount(bool read_only) {
        root = ufs_mount(read_only, temp.path().c_str(), FS_TYPE_HOST_DIR, "", 0);
        ASSERT_NE(root, nullptr);
    }
    void unmount() {
        if (root) {
            ufs_get_device()->unmount(root);
            delete root;
            root = nullptr;
        }
    }
    std::filesystem::path host(const char* name) const { return temp.path() / "home" / name; }

    temp_folder_t temp{"kelvo_inp_"};
    fs_device_t* root = nullptr;
};

TEST_F(InputBindFileTest, SavedBindingsLoadBackIntoTheSameBindings) {
    inp_trigger_bind_command(trigger(KEY_GRAVE), "t_fire console", true, 0);
    inp_trigger_bind_command(trigger(KEY_F10), "screenshot", false, 1);
    bind_impulse(KEY_W, IMP_FORWARD, 2);
    bind_impulse(KEY_UARROW, IMP_FORWARD, 1);
    def_t tree;
    ASSERT_TRUE(inp_write_bindings(&tree));
    write_host_file(host("controls.def"), "old");
    ASSERT_TRUE(inp_save_bindings(tree, INP_BINDINGS_PATH));
    EXPECT_EQ(read_host_file(host("controls.def")), "def commands {\r\n"
                                                    "\tdef f10 {\r\n"
                                                    "\t\tcommand:\"screenshot\"\r\n"
                                                    "\t\tid:\"1\"\r\n"
                                                    "\t}\r\n"
                                                    "\tdef grave {\r\n"
                                                    "\t\tcommand:\"t_fire console\"\r\n"
                                                    "\t\tprivileged:\"1\"\r\n"
                                                    "\t}\r\n"
                                                    "}\r\n"
                                                    "def impulses {\r\n"
                                                    "\tdef uarrow {\r\n"
                                                    "\t\tid:\"1\"\r\n"
                                                    "\t\timpulse:\"forward\"\r\n"
                                                    "\t}\r\n"
                                                    "\tdef w {\r\n"
                                                    "\t\tid:\"2\"\r\n"
                                                    "\t\timpulse:\"forward\"\r\n"
                                                    "\t}\r\n"
                                                    "}\r\n");
    EXPECT_FALSE(std::filesystem::exists(host("controls.def.tmp")));

    ASSERT_TRUE(inp_apply_bindings(nullptr, nullptr, nullptr)); // drops every binding
    ASSERT_EQ(trigger(KEY_W)->impulse, nullptr);
    std::unique_ptr<def_t> loaded(def_load_file(INP_BINDINGS_PATH, false));
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(inp_apply_bindings(nullptr, loaded.get(), nullptr));
    EXPECT_EQ(trigger(KEY_W)->impulse, inp_get_impulse(IMP_FORWARD));
    EXPECT_EQ(trigger(KEY_W)->id, 2);
    EXPECT_STREQ(trigger(KEY_GRAVE)->command.c_str(), "t_fire console");
    EXPECT_TRUE(trigger(KEY_GRAVE)->privileged);
    EXPECT_EQ(trigger(KEY_F10)->id, 1);
}

// A key moved away from a binding of the set the user's file is layered over stays moved: the
// file names the old key with an empty impulse, which takes the lower set's binding away when it
// is read back. Without the base the old key would come back bound at the next start.
TEST_F(InputBindFileTest, ABindingOfTheBaseTakenAwayStaysAwayAfterSaveAndLoad) {
    const char base_text[] = R"(
def commands { }
def impulses {
 def w { impulse:"forward" id:"1" }
 def s { impulse:"backward" id:"1" }
}
)";
    def_t base;
    ASSERT_TRUE(def_parse_buffer(uint32_t(sizeof base_text - 1), base_text, &base, "", "(base)"));
    ASSERT_TRUE(inp_apply_bindings(&base, nullptr, nullptr));
    // "forward" moves from w to uarrow.
    inp_trigger_bind_impulse(trigger(KEY_W), nullptr, 0);
    bind_impulse(KEY_UARROW, IMP_FORWARD, 1);
    def_t tree;
    ASSERT_TRUE(inp_write_bindings(&tree, &base));
    ASSERT_TRUE(inp_save_bindings(tree, INP_BINDINGS_PATH));
    const std::string text = read_host_file(host("controls.def"));
    EXPECT_NE(text.find("\tdef w {\r\n\t\timpulse:\"\"\r\n\t}"), std::string::npos) << text;

    ASSERT_TRUE(inp_apply_bindings(nullptr, nullptr, nullptr));
    std::unique_ptr<def_t> loaded(def_load_file(INP_BINDINGS_PATH, false));
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(inp_apply_bindings(&base, loaded.get(), nullptr));
    EXPECT_EQ(trigger(KEY_W)->impulse, nullptr);
    EXPECT_EQ(trigger(KEY_UARROW)->impulse, inp_get_impulse(IMP_FORWARD));
    EXPECT_EQ(trigger(KEY_S)->impulse, inp_get_impulse(IMP_BACKWARD));
    EXPECT_TRUE(messages.texts(MSG_WARNING).empty());

    // A base entry naming no trigger of the input writes nothing.
    const char unknown_text[] = "def commands { } def impulses { def nokey { impulse:\"horn\" } }";
    def_t unknown;
    ASSERT_TRUE(
        def_parse_buffer(uint32_t(sizeof unknown_text - 1), unknown_text, &unknown, "", "(base)"));
    def_t written;
    ASSERT_TRUE(inp_write_bindings(&written, &unknown));
    EXPECT_EQ(written.find("impulses")->scope()->find("nokey"), nullptr);

    // An entry without the key stays ignored: the lower set's binding holds.
    const char ignored_text[] = "def commands { } def impulses { def w { id:\"2\" } }";
    def_t ignored;
    ASSERT_TRUE(
        def_parse_buffer(uint32_t(sizeof ignored_text - 1), ignored_text, &ignored, "", "(user)"));
    ASSERT_TRUE(inp_apply_bindings(&base, &ignored, nullptr));
    EXPECT_EQ(trigger(KEY_W)->impulse, inp_get_impulse(IMP_FORWARD));
    EXPECT_EQ(trigger(KEY_W)->id, 1);
}

// A failed write must not cost the user the bindings saved before.
TEST_F(InputBindFileTest, AFailedSaveKeepsThePreviousFile) {
    write_host_file(host("controls.def"), "previous");
    // The `.def` text has no escape for a double quote: such a command cannot be written.
    inp_trigger_bind_command(trigger(KEY_F10), "say \"hi\"", false, 0);
    def_t tree;
    ASSERT_TRUE(inp_write_bindings(&tree));
    EXPECT_FALSE(inp_save_bindings(tree, INP_BINDINGS_PATH));
    EXPECT_TRUE(
        messages.has("[inp] Unable to write the bindings file '/home/controls.def'.", MSG_ERROR));
    EXPECT_EQ(read_host_file(host("controls.def")), "previous");
    EXPECT_FALSE(std::filesystem::exists(host("controls.def.tmp")));

    unmount();
    mount(true);
    inp_trigger_bind_command(trigger(KEY_F10), "screenshot", false, 0);
    ASSERT_TRUE(inp_write_bindings(&tree));
    EXPECT_FALSE(inp_save_bindings(tree, INP_BINDINGS_PATH));
    EXPECT_TRUE(
        messages.has("[inp] Unable to create the bindings file '/home/controls.def'.", MSG_ERROR));
    EXPECT_EQ(read_host_file(host("controls.def")), "previous");
}

} // namespace
} // namespace kelvo

/*
 * Runs definition texts through the parser together with files that the fixture writes, then
 * compares the resulting tree, as text from def_dump, and the captured error messages with exact
 * expectations. Text pulled in by @include becomes part of the including scope, while extdefs
 * files stay separate trees that are searched only on request. Later tests save a tree and parse
 * it back, and the last one drives a definition unit through load, reload and unload by way of a
 * resource item. Paths in the texts are resolved against the folder passed to def_parse_text.
 */
#include "def_test_support.h"
#include "units/def/def_unit.h"
#include "units/unit_system.h"

#include <string>
#include <vector>

namespace kelvo {
namespace {

using def_files = def_vfs_fixture;

// The includes sit inside the braces of a, so x and y become its keys beside z. The stray
// semicolons are reported and skipped without failing the parse.
TEST_F(def_files, includes_are_scanned_in_place_relative_to_the_top_folder) {
    write_file("/defs/keys.inc", "x:1\n@include \"more.inc\"\n");
    write_file("/defs/more.inc", "y:2\n;\n");
    def_t root;
    ASSERT_TRUE(def_parse_text("def a {\n@include \"keys.inc\"\n ; z:3 }", root, "/defs"));
    EXPECT_EQ(def_dump(root), "a{x=1;y=2;z=3;}");
    // Messages name the included file and its own lines; the outer line count comes back.
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (std::vector<std::string>{"[def scan] /defs/more.inc:2 unknown token : ';'",
                                        "[def scan] (mem buffer):3 unknown token : ';'"}));
}

TEST_F(def_files, missing_include_ends_the_text) {
    struct case_t {
        const char* text;
        bool ok;
        const char* tree;
    };
    // A failed include acts as the end of the whole text, so b is never seen. At the top level
    // that is a legal end and the parse succeeds; inside the braces of a the closing brace is
    // missing, so it fails, yet a stays in the tree without x. With no folder given, nope.def is
    // looked up as /nope.def.
    const case_t cases[] = {
        {"def a {}\n@include \"nope.def\"\ndef b {}", true, "a{}"},
        {"def a {\n@include \"/nope.def\" x:1 }", false, "a{}"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.text);
        // Both cases expect the same message, so one left over from the first would satisfy the
        // second.
        messages.lines.clear();
        def_t root;
        EXPECT_EQ(def_parse_text(c.text, root), c.ok);
        EXPECT_EQ(def_dump(root), c.tree);
        EXPECT_TRUE(
            messages.has("[def scan] (mem buffer):2 failed to open : /nope.def", MSG_ERROR));
    }
}

// Each file declares one object and includes the next; the top-level text includes the first.
TEST_F(def_files, includes_nest_32_deep) {
    for (int files : {32, 33}) {
        SCOPED_TRACE(files);
        for (int i = 0; i < files; ++i) {
            std::string text = "def d" + std::to_string(i) + " {}\n";
            if (i + 1 < files)
                text += "@include \"i" + std::to_string(i + 1) + ".def\"\n";
            write_file("/inc/i" + std::to_string(i) + ".def", text);
        }
        messages.lines.clear();
        def_t root;
        EXPECT_TRUE(def_parse_text("@include \"i0.def\"", root, "/inc"));
        EXPECT_NE(root.find("d31"), nullptr);
        EXPECT_EQ(root.find("d32"), nullptr);
        const std::vector<std::string> too_deep{
            "[def scan] /inc/i31.def:2 include nested too deeply"};
        EXPECT_EQ(messages.texts(MSG_ERROR), files == 33 ? too_deep : std::vector<std::string>{});
    }
}

// A path that does not fit is refused; it is never cut to a path that may name another file.
TEST_F(def_files, overlong_include_path_is_ignored_not_cut) {
    // The folder has 41 characters and the name 30, so with the slash the joined path has 72 and
    // cannot fit in 64 bytes, although the name alone would. Files exist under both the cut and
    // the full path, so opening either would put the key bad into the tree.
    const std::string folder = "/" + std::string(40, 'd');
    const std::string name = std::string(26, 'p') + ".inc";
    const std::string joined = folder + "/" + name;
    write_file(joined.substr(0, DEF_NAME_MAX), "bad:1\n");
    write_file(joined, "bad:2\n");
    // Together with its leading slash this path has 65 characters, too long even without a folder.
    const std::string long_name = std::string(64, 'q');

    def_t root;
    ASSERT_TRUE(def_parse_text("def a {\n@include \"" + name + "\"\n@include \"/" + long_name +
                                   "\"\nok:1 }",
                               root, folder.c_str()));
    EXPECT_EQ(def_dump(root), "a{ok=1;}");
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (std::vector<std::string>{
                  "[def scan] (mem buffer):2 string length exceeds buffer size (64 bytes)",
                  "[def scan] (mem buffer):3 string length exceeds buffer size (64 bytes)"}));
}

TEST_F(def_files, extdefs_lookups) {
    write_file("/defs/base.def", "def b { k:1 } def x { v:base def y {} }");
    write_file("/defs/more.def", "def x { v:more }");
    def_t root;
    ASSERT_TRUE(def_parse_text(
        "extdefs \"base.def\"\nextdefs \"/defs/more.def\"\ndef a : b { j:2 }", root, "/defs"));
    ASSERT_EQ(root.extdefs_count(), 2u);
    EXPECT_STREQ(root.extdefs_path(0), "/defs/base.def");
    EXPECT_EQ(def_dump(root), "</defs/base.def></defs/more.def>a:b{j=2;k=1;}");

    // The newest extdefs answer first; only the last component of a name is looked for there.
    ASSERT_NE(root.find("x", -1, true), nullptr);
    // Both files define x; more.def is named last, so its value wins over base.def. The capital X
    // shows that lookup ignores case.
    EXPECT_STREQ(root.find("X", -1, true)->get_string("v"), "more");
    EXPECT_EQ(root.find("x"), nullptr);
    EXPECT_EQ(root.find("x.y", -1, true), nullptr);
    // The leading slash starts the search at the root, so a nested scope also reaches b, which
    // exists only in the root's extdefs.
    EXPECT_NE(root.find("a")->scope()->find("/b", -1, true), nullptr);
}

TEST_F(def_files, extdefs_failures) {
    write_file("/e/one.def", "def one {}");
    write_file("/e/self.def", "extdefs \"self.def\"\ndef s {}");
    // The folder has 51 characters and the name 20, which makes 72 with the slash, over the limit
    // of 63. The file under the cut path defines cut, so finding that object would show that a
    // shortened path was opened.
    const std::string folder = "/" + std::string(50, 'f');
    const std::string name = std::string(16, 'n') + ".def";
    write_file((folder + "/" + name).substr(0, DEF_NAME_MAX), "def cut {}");
    std::string nine;
    for (int i = 0; i < 9; ++i)
        nine += "extdefs \"one.def\"\n";

    struct case_t {
        std::string text;
        const char* folder;
        std::string error;
    };
    const case_t cases[] = {
        {nine, "/e",
         "[def parse] (mem buffer):9 error loading external definitions from '/e/one.def'"},
        {"extdefs \"missing.def\"", "/e",
         "[def parse] (mem buffer):1 error loading external definitions from '/e/missing.def'"},
        {"extdefs \"self.def\"", "/e",
         "[def parse] /e/self.def:1 error loading external definitions from '/e/self.def'"},
        {"extdefs \"" + name + "\"", folder.c_str(),
         "[def parse] (mem buffer):1 path of external definitions longer than 63 characters: '" +
             name + "'"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.text);
        messages.lines.clear();
        def_t root;
        EXPECT_FALSE(def_parse_text(c.text, root, c.folder));
        EXPECT_TRUE(messages.has(c.error, MSG_ERROR));
        EXPECT_EQ(root.find("cut", -1, true), nullptr);
    }
}

// Objects and keys come out sorted and in lower case, whatever their order in the source.
// Inherited keys are written out as well: k reaches a from e, and a still names e as its base.
// Lines end in CR LF, and extdefs holds the resolved path.
TEST_F(def_files, writer_output) {
    write_file("/w/ext.def", "def e { k:1 }");
    def_t root;
    ASSERT_TRUE(def_parse_text("extdefs \"ext.def\"\n"
                               "def c {} def b { y:2 x:1 } def A : e { def inner { z:3 } }",
                               root, "/w"));
    ASSERT_TRUE(save(root, "/w/out.def"));
    EXPECT_EQ(read_file("/w/out.def"), "extdefs\"/w/ext.def\"\r\n"
                                       "def a:e {\r\n"
                                       "\tk:\"1\"\r\n"
                                       "\tdef inner {\r\n"
                                       "\t\tz:\"3\"\r\n"
                                       "\t}\r\n"
                                       "}\r\n"
                                       "def b {\r\n"
                                       "\tx:\"1\"\r\n"
                                       "\ty:\"2\"\r\n"
                                       "}\r\n"
                                       "def c {\r\n"
                                       "}\r\n");
}

// The tree survives a save and a parse, and a second save gives the same text: values are written
// as they are, so backslashes do not multiply.
TEST_F(def_files, written_tree_parses_back_the_same) {
    write_file("/src/ext.def", "def shared { colour:\"< 1 0 0 >\" def part { n:1 } }");
    write_file("/src/inner.def", "def remote { r:1 }");
    // The text covers what could get lost in a round trip: a trailing backslash, a line break
    // inside a value, an overridden inherited key, a nested extdefs, and a base, /car.part, that
    // car has only through inheritance.
    def_t original;
    ASSERT_TRUE(def_parse_text("extdefs \"ext.def\"\n"
                               "def car : shared {\n"
                               "  path:\"C:\\games\\\" text:\"two\nlines\" colour:\"< 0 1 0 >\"\n"
                               "  extdefs \"/src/inner.def\"\n"
                               "  def wheel00 : /car.part { n:2 }\n"
                               "  def copy : remote {}\n"
                               "}\n"
                               "def Truck : car { def wheel00 { n:3 } }\n",
                               original, "/src"));
    const std::string expected = def_dump(original);
    // Makes sure the dump shows the whole chain of bases, so that the comparison below covers
    // inheritance too.
    ASSERT_NE(expected.find("truck:car,shared"), std::string::npos);

    ASSERT_TRUE(save(original, "/out/a.def"));
    def_t* reread = def_load_file("/out/a.def", false);
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(def_dump(*reread), expected);
    ASSERT_TRUE(save(*reread, "/out/b.def"));
    EXPECT_EQ(read_file("/out/b.def"), read_file("/out/a.def"));
    EXPECT_NE(read_file("/out/a.def").find("path:\"C:\\games\\\""), std::string::npos);
    // The tree from def_load_file belongs to the caller.
    delete reread;
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

TEST_F(def_files, value_with_double_quote_is_refused) {
    def_t root;
    def_object_t* o = root.create_object("o");
    ASSERT_TRUE(root.add_object(o));
    // The value is set directly because no parsed text can produce it: strings know no escapes, so
    // a quote always ends the value. For the same reason the writer has to refuse it, as the saved
    // text would not parse back.
    o->set_string("say", "\"hi\"");
    EXPECT_FALSE(save(root, "/q.def"));
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{
                  "[def] cannot write key 'say' of object 'o': its value holds a double quote"});
}

// A named item as the resource manager makes them, outside any manager.
class def_test_item_t : public c_item_t {
  public:
    // Keeps the pointer and not a copy, so the path must outlive the item; the test passes a
    // literal.
    explicit def_test_item_t(const char* path) : c_item_t(nullptr), path(path) {}
    const char* name() const override { return path; }
    bool is_named() const override { return true; }
    const char* path;
};

TEST_F(def_files, resource_reload_keeps_the_old_tree_when_the_file_is_malformed) {
    unit_bank_t bank;
    unit_system_t units(&bank);
    {
        write_file("/r/t.def", "def a { v:1 }");
        def_test_item_t item("/r/t.def");
        def_u* unit = static_cast<def_u*>(units.create_unit(&def_u::descriptor));
        ASSERT_NE(unit, nullptr);
        // The link has two sides: the item gets its unit here, and the unit gets its item through
        // attach_item, which also sets C_ITEM_NO_LRU.
        item.unit = unit;
        unit->attach_item(&item);
        EXPECT_TRUE(item.flags & C_ITEM_NO_LRU);
        EXPECT_EQ(unit->reload(), RESOURCE_RELOAD_DONE); // nothing loaded: nothing to do

        ASSERT_TRUE(unit->load());
        def_t* const first = unit->root();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(item.data, first);

        // The closing brace is missing, so the new text does not parse. The reload must leave both
        // the root pointer and its contents untouched.
        write_file("/r/t.def", "def a { v:2 ");
        EXPECT_EQ(unit->reload(), RESOURCE_RELOAD_NOT_IN_PLACE);
        EXPECT_EQ(unit->root(), first);
        EXPECT_EQ(def_dump(*first), "a{v=1;}");

        write_file("/r/t.def", "def a { v:3 }");
        // The file is valid again, but a locked item refuses the reload and v stays 1. Once the
        // lock is gone, the same call reads v as 3. From here on the root is fetched anew through
        // the unit, because first need not survive a successful reload.
        item.locks = 1;
        EXPECT_EQ(unit->reload(), DEF_RELOAD_LOCKED);
        EXPECT_EQ(def_dump(*unit->root()), "a{v=1;}");
        item.locks = 0;
        EXPECT_EQ(unit->reload(), RESOURCE_RELOAD_DONE);
        EXPECT_EQ(def_dump(*unit->root()), "a{v=3;}");

        unit->unload();
        EXPECT_FALSE(item.holds_data());
        EXPECT_EQ(item.data, nullptr);
        // Detached while the item is still alive, since the item is a local that ends with this
        // block.
        unit->detach_item();
    }
    unit_flush_deferred_destroy();
}

} // namespace
} // namespace kelvo

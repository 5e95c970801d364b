#include "def_test_support.h"

#include "kernel/scan_messages.h"

#include <string>
#include <vector>

namespace kelvo {
namespace {

TEST(def_parse, grammar) {
    struct case_t {
        const char* text;
        bool ok;
        const char* tree; // def_dump of the result, also after a failure
    };
    const case_t cases[] = {
        {"", true, ""},
        {"  # only a comment\n// and another", true, ""},
        {"def a {}", true, "a{}"},
        {"def a { x:1 y:\"two words\" }", true, "a{x=1;y=two words;}"},
        // Pairs come before nested objects and extdefs lines.
        {"def a { x:1 def b {} y:2 }", false, "a{x=1;b{}}"},
        {"def a {} extdefs \"b.def\"", false, "a{}"},
        {"x:1", false, ""},
        // A second block of the same object adds keys and replaces equal ones, also nested.
        {"def a { x:1 y:2 } def A { y:3 z:4 }", true, "a{x=1;y=3;z=4;}"},
        {"def a { def b { k:1 } } def a { def b { j:2 } }", true, "a{b{j=2;k=1;}}"},
        // Inheritance copies the base; a base path starts at the root.
        {"def base { k:1 } def a : base { j:2 }", true, "a:base{j=2;k=1;}base{k=1;}"},
        {"def x { def y { k:1 } } def a : /x.y {}", true, "a:/x.y{k=1;}x{y{k=1;}}"},
        {"def x { def y {} } def a : /x/y {}", false, "a:/x{y{}}x{y{}}"},
        // A missing base fails and leaves the earlier block intact.
        {"def a { x:1 } def a : missing { y:2 }", false, "a{x=1;}"},
        {"def a : missing {}", false, ""},
        // Blanks, plus signs, angle brackets and semicolons need quotes.
        {"def a { x:1.5e+3 }", false, "a{x=1.5e;}"},
        {"def a { x:\"1.5e+3\" }", true, "a{x=1.5e+3;}"},
        {"def a { x:-0.5 y:f(2) p:\"< 1 2 3 >\" }", true, "a{p=< 1 2 3 >;x=-0.5;y=f(2);}"},
        // Keywords win only at equal length and are case-sensitive.
        {"def define { def.x:1 Def:2 DEF:3 }", true, "define{def=3;def.x=1;}"},
        {"def a { def:1 }", false, "a{}"},
        {"def a { . }", false, "a{}"},
        // Strings know no escapes and may span lines.
        {"def a { p:\"C:\\dir\\\" q:\"l1\nl2\" }", true, "a{p=C:\\dir\\;q=l1\nl2;}"},
        {"def a { x:\"open", false, "a{}"},
        // The text may end early at the top level after complete objects.
        {"def a {} \"open", true, "a{}"},
    };
    captured_messages_t messages;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.text);
        def_t root;
        EXPECT_EQ(def_parse_text(c.text, root), c.ok);
        EXPECT_EQ(def_dump(root), c.tree);
    }
}

TEST(def_parse, target_is_cleared_first) {
    def_t root;
    ASSERT_TRUE(def_parse_text("def old { k:1 }", root));
    ASSERT_TRUE(def_parse_text("def new {}", root));
    EXPECT_EQ(def_dump(root), "new{}");
}

// Numbers stay texts in the tree; the getters read them as C literals.
TEST(def_parse, numbers_read_as_c_literals) {
    def_t root;
    ASSERT_TRUE(def_parse_text("def n { oct:010 hex:0x10 dec:10 word:abc flag:TRUE }", root));
    const def_object_t* n = root.find("n");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->get_int("oct"), 8);
    EXPECT_EQ(n->get_int("hex"), 16);
    EXPECT_EQ(n->get_int("dec"), 10);
    EXPECT_EQ(n->get_int("word"), 0);
    EXPECT_TRUE(n->get_bool("flag"));
}

TEST(def_parse, messages_name_file_line_and_token) {
    std::vector<std::string> many_unknown(SCAN_MESSAGES_MAX,
                                          "[def scan] (mem buffer):1 unknown token : ';'");
    many_unknown.push_back(
        "[scan] More than 20 messages about '(mem buffer)'; the rest are suppressed.");
    struct case_t {
        std::string text;
        bool ok;
        std::vector<std::string> errors;
    };
    const case_t cases[] = {
        {"def a {\n x:1\n def b {}\n y:2 }",
         false,
         {"[def parse] (mem buffer):4 syntax error [ token 'y' ]\n"}},
        {"def a { x:1 ; y:+2 }\n",
         true,
         {"[def scan] (mem buffer):1 unknown token : ';'",
          "[def scan] (mem buffer):1 unknown token : '+'"}},
        // Thousands of them: the first ones and a line that ends the messages of the text.
        {"def a { x:1 " + std::string(5000, ';') + " }", true, many_unknown},
        // Line ends inside strings are not counted.
        {"def a {\n x:\"1\n2\n\"\n / }", true, {"[def scan] (mem buffer):3 unknown token : '/'"}},
        {"def a : nothing {}",
         false,
         {"[def parse] (mem buffer):1 inheritance from non-existing object 'nothing'"}},
        {"def a {\n x:\"open",
         false,
         {"[def scan] (mem buffer):2 unterminated string constant",
          "[def parse] (mem buffer):2 syntax error [ token '' ]\n"}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.text);
        captured_messages_t messages;
        def_t root;
        EXPECT_EQ(def_parse_text(c.text, root), c.ok);
        EXPECT_EQ(messages.texts(MSG_ERROR), c.errors);
    }
}

TEST(def_parse, long_string_keeps_8191_characters) {
    const std::string tail(10, 'z');
    const std::string value = std::string(8191, 'v') + tail;
    captured_messages_t messages;
    def_t root;
    ASSERT_TRUE(def_parse_text("def a { k:\"" + value + "\" j:2 }", root));
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{
                  "[def scan] (mem buffer):1 string length exceeds buffer size (8192 bytes)"});
    EXPECT_EQ(std::string(root.find("a")->get_string("k")), std::string(8191, 'v'));
    EXPECT_STREQ(root.find("a")->get_string("j"), "2");
}

std::string nested_objects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "def o" + std::to_string(i) + " {\n";
    text += "k:1\n";
    for (int i = 0; i < depth; ++i)
        text += "}\n";
    return text;
}

TEST(def_parse, objects_nest_32_deep) {
    captured_messages_t messages;
    def_t ok_root;
    EXPECT_TRUE(def_parse_text(nested_objects(32), ok_root));
    const def_t* scope = &ok_root;
    const def_object_t* innermost = nullptr;
    for (int i = 0; i < 32; ++i) {
        innermost = scope->find(("o" + std::to_string(i)).c_str());
        ASSERT_NE(innermost, nullptr) << i;
        scope = innermost->scope();
    }
    EXPECT_STREQ(innermost->get_string("k"), "1");
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());

    def_t deep_root;
    EXPECT_FALSE(def_parse_text(nested_objects(33), deep_root));
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{
                  "[def parse] (mem buffer):33 dpair stack overflow [ token '{' ]\n"});
}

} // namespace
} // namespace kelvo

// The writer keeps name order but puts every base before the objects that inherit from it, so
// whatever the parser built reads back.
#include "def_test_support.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using def_write_order = def_vfs_fixture;

// The names of the top-level objects in the order they were written.
std::vector<std::string> top_level_order(const std::string& text) {
    std::vector<std::string> names;
    for (size_t at = 0; (at = text.find("def ", at)) != std::string::npos; at += 4)
        if (at == 0 || text[at - 1] == '\n') {
            const size_t end = text.find_first_of(": ", at + 4);
            names.push_back(text.substr(at + 4, end - at - 4));
        }
    return names;
}

TEST_F(def_write_order, bases_come_first_otherwise_name_order) {
    struct case_t {
        const char* text;
        std::vector<std::string> order;
    };
    const case_t cases[] = {
        {"def z { k:1 } def a : z {} def m {}", {"m", "z", "a"}},
        // A nested object's base through the root, and a dotted base inside another object.
        {"def y { v:1 } def b { def c : /y {} } def q { def r {} } def e : q.r {}",
         {"q", "e", "y", "b"}},
        // A chain: c needs b, b needs d.
        {"def d {} def b : d {} def c : b {} def a {}", {"a", "d", "b", "c"}},
        // A base inside the object itself orders nothing at this level.
        {"def s { def p {} def o : /s.p {} } def r {}", {"r", "s"}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.text);
        def_t original;
        ASSERT_TRUE(def_parse_text(c.text, original));
        ASSERT_TRUE(save(original, "/o.def"));
        EXPECT_EQ(top_level_order(read_file("/o.def")), c.order) << read_file("/o.def");
        def_t* back = def_load_file("/o.def", false);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(def_dump(*back), def_dump(original));
        delete back;
    }
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

// Seeded trees of objects inheriting from earlier ones (by name, and from inside an object by a
// root path) survive a save and a parse. Names are drawn in random order, so bases often sort
// after the objects that inherit from them.
TEST_F(def_write_order, generated_trees_round_trip) {
    std::mt19937 random(18);
    std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h"};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::shuffle(names.begin(), names.end(), random);
        std::string text;
        std::vector<std::string> top; // top-level objects made so far
        const int objects = 1 + int(random() % 6);
        for (int i = 0; i < objects; ++i) {
            const std::string name = names[size_t(i)];
            text += "def " + name;
            if (!top.empty() && random() % 2)
                text += " : " + top[random() % top.size()];
            text += " { k" + std::to_string(i) + ":" + std::to_string(round) + "\n";
            // One child, perhaps inheriting from a top-level object through the root.
            if (random() % 2) {
                text += "def " + std::string(names[random() % 8]);
                if (!top.empty() && random() % 2)
                    text += " : /" + top[random() % top.size()];
                text += " { c:1 } ";
            }
            text += "}\n";
            top.push_back(name);
        }
        def_t original;
        ASSERT_TRUE(def_parse_text(text, original)) << text;
        ASSERT_TRUE(save(original, "/g.def"));
        def_t* back = def_load_file("/g.def", false);
        ASSERT_NE(back, nullptr) << text << "\n----\n" << read_file("/g.def");
        EXPECT_EQ(def_dump(*back), def_dump(original)) << text;
        delete back;
    }
}

} // namespace
} // namespace kelvo

// External definitions are `.def` resource items: shared between every scope that names the same
// file, private (and gone with their scope) under a root with private_items, and bounded in
// number per load together with the includes.
#include "def_test_support.h"
#include "kernel/mm/c_item.h"
#include "kernel/mm/m_manager.h"
#include "kernel/resource/resource.h"
#include "units/def/def_unit.h"

#include <string>

namespace kelvo {
namespace {

class def_extdefs : public def_vfs_fixture {
  protected:
    // Files /x/f0.def ... /x/f<n>.def, each naming the next twice (by extdefs or include).
    void write_doubling_chain(int n, const char* directive) {
        for (int i = 0; i < n; ++i) {
            const std::string next =
                std::string(directive) + " \"f" + std::to_string(i + 1) + ".def\"\n";
            write_file("/x/f" + std::to_string(i) + ".def",
                       next + next + "def o" + std::to_string(i) + " { k:" + std::to_string(i) +
                           " }\n");
        }
        write_file("/x/f" + std::to_string(n) + ".def", "def last { k:end }\n");
    }
};

TEST_F(def_extdefs, each_file_is_parsed_once_and_shared) {
    write_doubling_chain(12, "extdefs");
    const uint32_t before = item_count();
    {
        def_t root;
        ASSERT_TRUE(def_parse_text("extdefs \"f0.def\"", root, "/x"));
        EXPECT_EQ(item_count(), before + 13);
        const def_t* tree = root.extdefs_tree(0);
        const def_t* f11 = nullptr;
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(tree->extdefs_count(), 2u);
            EXPECT_EQ(tree->extdefs_tree(0), tree->extdefs_tree(1));
            EXPECT_EQ(tree->extdefs_item(0)->locks, 2u);
            f11 = tree;
            tree = tree->extdefs_tree(0);
        }
        EXPECT_NE(root.find("last", -1, true), nullptr);

        // Another scope naming the file gets the same tree; the held item is not reloaded.
        def_t second;
        ASSERT_TRUE(def_parse_text("extdefs \"/x/f11.def\"", second));
        EXPECT_EQ(second.extdefs_tree(0), f11);
        EXPECT_EQ(mm_reload("/x/f11.def"), DEF_RELOAD_LOCKED);
    }
    // Let go, the items stay cached for the next user; the first is unreferenced and unlocked,
    // while its tree holds the next one.
    EXPECT_EQ(item_count(), before + 13);
    c_item_t* cached = mm_get_resource(MM_GET_NAMED, "/x/f0.def", nullptr, 0);
    ASSERT_NE(cached, nullptr);
    EXPECT_TRUE(cached->holds_data());
    EXPECT_EQ(cached->references, 0u);
    EXPECT_EQ(cached->locks, 0u);
}

TEST_F(def_extdefs, private_roots_ask_for_private_items) {
    write_file("/p/a.def", "extdefs \"b.def\"\ndef a {}");
    write_file("/p/b.def", "def b { k:1 }");
    const uint32_t before = item_count();
    {
        def_t root(true);
        ASSERT_TRUE(def_parse_text("extdefs \"a.def\"\nextdefs \"a.def\"", root, "/p"));
        ASSERT_EQ(root.extdefs_count(), 2u);
        EXPECT_NE(root.extdefs_tree(0), root.extdefs_tree(1));
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_TRUE(root.extdefs_item(i)->flags & C_ITEM_PRIVATE);
            // The private tree's own extdefs are private as well.
            EXPECT_TRUE(root.extdefs_tree(i)->private_items);
            EXPECT_TRUE(root.extdefs_tree(i)->extdefs_item(0)->flags & C_ITEM_PRIVATE);
        }
        EXPECT_EQ(item_count(), before + 4);
        root.clear();
        EXPECT_EQ(item_count(), before);
    }
    // A shared root's items outlive it.
    {
        def_t root;
        ASSERT_TRUE(def_parse_text("extdefs \"a.def\"\nextdefs \"a.def\"", root, "/p"));
        EXPECT_EQ(root.extdefs_tree(0), root.extdefs_tree(1));
        EXPECT_FALSE(root.extdefs_item(0)->flags & C_ITEM_PRIVATE);
    }
    EXPECT_EQ(item_count(), before + 2);
}

// Private files are parsed once per reference, so a doubling chain would parse 2^n files; one
// load opens at most DEF_LOAD_FILES_MAX, through extdefs lines and includes alike.
TEST_F(def_extdefs, files_per_load_are_bounded) {
    const uint32_t before = item_count();
    for (const char* directive : {"extdefs", "@include"}) {
        SCOPED_TRACE(directive);
        write_doubling_chain(11, directive);
        messages.lines.clear();
        def_t root(true);
        EXPECT_FALSE(def_parse_text("extdefs \"f0.def\"", root, "/x"));
        bool reported = false;
        for (const std::string& line : messages.texts(MSG_ERROR))
            reported |=
                line.find(" too many files opened by one load (at most 1024)") != std::string::npos;
        EXPECT_TRUE(reported);
        root.clear();
        EXPECT_EQ(item_count(), before);
    }
    // The count starts again with the next load.
    def_t root(true);
    write_file("/x/small.def", "extdefs \"f10.def\"\ndef s {}");
    EXPECT_TRUE(def_parse_text("extdefs \"small.def\"", root, "/x"));
}

} // namespace
} // namespace kelvo

/*
 * Runs tables of paths through the functions that split, join and edit them, and compares both the
 * text and the returned flag. Heap strings serve where the whole result must fit, and small fixed
 * strings show that a result too long is cut, stays terminated and is reported as false. Both
 * slash and backslash count as separators in the input.
 */
#include "k3core/strings/strings.h"

#include <gtest/gtest.h>

#include <tuple>

namespace kelvo {
namespace {

TEST(PathsTest, SplitIntoDirectoryNameAndExtension) {
    struct case_t {
        const char* path;
        int32_t last_separator;
        const char* dir;
        const char* name;
        const char* ext;
    };
    // The separator index is -1 when there is none. The extension starts at the last dot behind
    // the last separator, so "/x.y/z" has none. A dot that opens the whole path stays in the name
    // as well, while in "/a/.cfg" it leaves the name empty.
    const case_t cases[] = {
        {"/textures/a.b.tga", 9, "/textures", "a.b", ".tga"},
        {"/a", 0, "", "a", ""},
        {".cfg", -1, "", ".cfg", ".cfg"},
        {"a.b.c", -1, "", "a.b", ".c"},
        {"noext", -1, "", "noext", ""},
        {"/x.y/z", 4, "/x.y", "z", ""},
        {"dir\\sub/file.", 7, "dir\\sub", "file", "."},
        {"/a/.cfg", 2, "/a", "", ".cfg"},
        {"a\\b.c", 1, "a", "b", ".c"},
        {"", -1, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_last_separator(c.path), c.last_separator);
        // The old text makes sure that an empty part is written as empty and not just skipped.
        string_heap_t dir("stale"), name("stale"), ext("stale");
        EXPECT_TRUE(path_split(c.path, &dir, &name, &ext));
        EXPECT_STREQ(dir.data, c.dir);
        EXPECT_STREQ(name.data, c.name);
        EXPECT_STREQ(ext.data, c.ext);
        EXPECT_TRUE(path_get_extension(c.path, ext));
        EXPECT_STREQ(ext.data, c.ext);
    }

    // Four bytes hold three characters and the terminator, so "a" fits and "abcd" is cut. Null
    // outputs are parts the caller does not want.
    string_local_t<4> short_name;
    EXPECT_TRUE(path_split("/textures/a.tga", nullptr, &short_name, nullptr));
    EXPECT_FALSE(path_split("/textures/abcd.tga", nullptr, &short_name, nullptr));
    EXPECT_STREQ(short_name.data, "abc");
}

TEST(PathsTest, SetExtension) {
    struct case_t {
        const char* path;
        const char* ext;
        const char* out;
    };
    // The new extension brings its own dot, and an empty one removes the old extension together
    // with its dot.
    const case_t cases[] = {
        {"/x/y.tga", ".dds", "/x/y.dds"},
        {"/x.y/z", ".dds", "/x.y/z.dds"},
        {"a.b.c", ".d", "a.b.d"},
        {"/x/y.tga", "", "/x/y"},
        {"", ".cfg", ".cfg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        string_heap_t path(c.path);
        EXPECT_TRUE(path_set_extension(path, c.ext));
        EXPECT_STREQ(path.data, c.out);
    }
    // The path is already cut to "/x/y.tg" by the eight-byte buffer. Replacing the extension keeps
    // the four characters "/x/y" and leaves room for three of ".png2".
    string_local_t<8> fixed("/x/y.tga");
    EXPECT_FALSE(path_set_extension(fixed, ".png2"));
    EXPECT_STREQ(fixed.data, "/x/y.pn");
}

TEST(PathsTest, JoinAddsOneSeparator) {
    struct case_t {
        const char* dir;
        const char* name;
        const char* ext;
        const char* joined;
        const char* joined_ext;
    };
    // A separator already at the end of the directory is kept as it is, and an empty directory
    // still gets one in front of the name. The extension may come with or without its dot; an
    // empty one adds nothing.
    const case_t cases[] = {
        {"/home", "config.cfg", "", "/home/config.cfg", "/home/config.cfg"},
        {"/home/", "config.cfg", "", "/home/config.cfg", "/home/config.cfg"},
        {"a\\", "b", "tga", "a\\b", "a\\b.tga"},
        {"/a", "b", ".tga", "/a/b", "/a/b.tga"},
        {"", "b", "x", "/b", "/b.x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dir << " + " << c.name);
        string_heap_t out;
        EXPECT_TRUE(path_join(c.dir, c.name, out));
        EXPECT_STREQ(out.data, c.joined);
        // The output still holds the first join, so this call must overwrite it and not append to
        // it.
        EXPECT_TRUE(path_join_ext(c.dir, out, c.name, c.ext));
        EXPECT_STREQ(out.data, c.joined_ext);
    }

    // Each case runs out of its seven characters at another point: "/abcdef" leaves no room for
    // the separator, "/a/bc.tga" is cut inside the extension, and "/a/bcd.t" loses only its last
    // character.
    const char* cut_cases[][3] = {{"/abcdef", "g", ""}, {"/a", "bc", "tga"}, {"/a", "bcd", "t"}};
    for (const auto& c : cut_cases) {
        SCOPED_TRACE(c[1]);
        string_local_t<8> small;
        EXPECT_FALSE(path_join_ext(c[0], small, c[1], c[2]));
        EXPECT_EQ(small.length(), 7u);
    }
}

TEST(PathsTest, StripTrailingSeparatorRemovesOne) {
    // One call takes off one separator, so "/a//" still ends in one; the flag tells whether there
    // was one to take.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"/a/", "/a", true}, {"/a//", "/a/", true}, {"a\\", "a", true},
        {"/a", "/a", false}, {"", "", false},
    };
    for (const auto& [in, out, removed] : cases) {
        SCOPED_TRACE(in);
        string_heap_t path(in);
        EXPECT_EQ(path_strip_trailing_separator(path), removed);
        EXPECT_STREQ(path.data, out);
    }
}

} // namespace
} // namespace kelvo

// Host files through the Win32 backend: regular files only, both separators, and names in
// Windows-1252 that reach the file system as their UTF-16 characters.
// Folders on Windows: removal takes only an empty folder that exists, and a folder lists its
// entries whether or not its path ends in a separator.
#include "platform/plat_file.h"
#include "platform/plat_os.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>

namespace kelvo {
namespace {

// Runs the file, folder and directory calls against real entries on disk and checks the results by
// reading files back, asking for their status or listing their folder. Tests built on the fixture
// get a fresh object each, and with it a temporary folder; they spell paths through at() and check
// contents through read_all(). The two tests at the end make their folder themselves and remove it
// as their last step.
class plat_file_win32 : public testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(folder.path().empty()); }
    // The path inside the test folder, spelled with the given separator throughout.
    std::string at(const std::string& name, char separator = '/') const {
        // Joined with '/' first; the loop then rewrites separators in the whole path, the folder's
        // own part included. So at("sub\\f") ends in "sub/f", and a result never mixes the two.
        std::string path = folder.path().string() + "/" + name;
        for (char& c : path)
            if (c == '/' || c == '\\')
                c = separator;
        return path;
    }
    // A file that does not open gives "<missing>", which keeps it apart from an empty file, which
    // gives "".
    std::string read_all(const std::string& path) {
        plat_file_t* file = plat_file_open_read(path.c_str());
        if (!file)
            return "<missing>";
        uint64_t size = 0;
        EXPECT_TRUE(plat_file_size(file, &size));
        std::string data(size, '\0');
        // For an empty file this asks for 0 bytes at offset 0, and that must succeed too.
        EXPECT_TRUE(plat_file_read_at(file, data.data(), data.size(), 0));
        plat_file_close(file);
        return data;
    }
    temp_folder_t folder{"plat_file_win32_"};
};

TEST_F(plat_file_win32, a_file_is_created_appended_read_back_and_replaced) {
    const std::string path = at("data.bin", '\\');
    plat_file_t* file = plat_file_create(path.c_str());
    ASSERT_NE(file, nullptr);
    // The path comes back exactly as it was passed, backslashes included.
    EXPECT_EQ(std::string(plat_file_path(file)), path);
    ASSERT_TRUE(plat_file_write_at(file, "hello", 5, 0));
    plat_file_close(file);

    // The same file under its other spelling. Append must keep the 5 bytes already there, so that
    // writing 6 more at offset 5 gives the 11 checked below.
    file = plat_file_append(at("data.bin", '/').c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(plat_file_write_at(file, " world", 6, 5));
    // Past the end: a short read fails and says why.
    char rest[4];
    // Four bytes from offset 9 would reach 13, but the file ends at 11: the 2 bytes left do not
    // count as success.
    EXPECT_FALSE(plat_file_read_at(file, rest, sizeof rest, 9));
    EXPECT_STREQ(plat_file_error_text(), "end of file");
    plat_stat_t st{};
    ASSERT_TRUE(plat_file_stat(file, &st));
    EXPECT_EQ(st.kind, 1u);
    EXPECT_EQ(st.size, 11u);
    // The engine's file time counts from 1601 as Windows does: some time after 2020.
    EXPECT_GT(st.time, 132223104000000000ull);
    plat_file_close(file);
    EXPECT_EQ(read_all(path), "hello world");
    // A write through a file opened for reading fails with the system's text.
    file = plat_file_open_read(path.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(plat_file_write_at(file, "x", 1, 0));
    const std::string reason = plat_file_error_text();
    EXPECT_NE(reason, "end of file");
    EXPECT_FALSE(reason.empty());
    // Windows ends its message texts with a line break; the text must arrive here without it.
    EXPECT_NE(reason.back(), '\n');
    plat_file_close(file);

    // Another file moved over it in one step, then creating it anew empties it.
    const std::string other = at("other.bin");
    file = plat_file_create(other.c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(plat_file_write_at(file, "new", 3, 0));
    plat_file_close(file);
    // The source comes first and the target second. The target already exists, and afterwards the
    // source name is gone.
    ASSERT_TRUE(plat_os_replace_file(other.c_str(), path.c_str()));
    EXPECT_EQ(read_all(path), "new");
    EXPECT_EQ(read_all(other), "<missing>");
    file = plat_file_create(path.c_str());
    ASSERT_NE(file, nullptr);
    plat_file_close(file);
    EXPECT_EQ(read_all(path), "");

    EXPECT_TRUE(plat_path_remove(path.c_str()));
    EXPECT_FALSE(plat_path_remove(path.c_str()));
    EXPECT_EQ(plat_file_open_read(path.c_str()), nullptr);
}

TEST_F(plat_file_win32, create_new_refuses_any_name_that_is_taken) {
    const std::string path = at("once.txt");
    plat_file_t* file = plat_file_create_new(path.c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(plat_file_write_at(file, "keep", 4, 0));
    plat_file_close(file);
    EXPECT_EQ(plat_file_create_new(path.c_str()), nullptr);
    EXPECT_EQ(plat_file_create_new(at("once.txt", '\\').c_str()), nullptr);
    // A folder holding the name counts as taken, just as a file does.
    EXPECT_EQ(plat_file_create_new(folder.path().string().c_str()), nullptr);
    // The refused calls must not have emptied the file on their way to failing.
    EXPECT_EQ(read_all(path), "keep");
}

TEST_F(plat_file_win32, folders_and_devices_never_open_as_files) {
    const std::string sub = at("sub");
    ASSERT_TRUE(plat_folder_make(sub.c_str()));
    EXPECT_TRUE(plat_folder_make(at("sub", '\\').c_str())); // exists already
    plat_file_close(plat_file_create(at("plain").c_str()));
    EXPECT_FALSE(plat_folder_make(at("plain").c_str())); // a file holds the name
    // Windows reserves NUL for a device, which opens although no such file is on disk, so it has
    // to be turned away by its type.
    for (const std::string& path : {sub, at("sub", '\\'), sub + "/", std::string("NUL")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(plat_file_open_read(path.c_str()), nullptr);
        EXPECT_EQ(plat_file_append(path.c_str()), nullptr);
    }
    plat_stat_t st{};
    ASSERT_TRUE(plat_path_stat(at("sub", '\\').c_str(), &st));
    EXPECT_EQ(st.kind, 2u);
    // With no link involved, both status calls must report the same kind: 2 for a folder, where a
    // regular file gives 1.
    ASSERT_TRUE(plat_path_stat_nofollow(sub.c_str(), &st));
    EXPECT_EQ(st.kind, 2u);
    EXPECT_FALSE(plat_path_stat(at("none").c_str(), &st));
    // Only an empty folder goes, and plat_path_remove never removes one.
    plat_file_close(plat_file_create(at("sub/f").c_str()));
    // The folder still holds "f" here. It can go only after the file has been removed, so the
    // order of these four calls matters.
    EXPECT_FALSE(plat_folder_remove(sub.c_str()));
    EXPECT_FALSE(plat_path_remove(sub.c_str()));
    EXPECT_TRUE(plat_path_remove(at("sub\\f").c_str()));
    EXPECT_TRUE(plat_folder_remove(sub.c_str()));
}

TEST_F(plat_file_win32, a_windows_1252_name_is_created_and_listed_back_unchanged) {
    // A hex escape swallows every hex digit after it, so a letter from a to f directly behind \xE9
    // would change the character. The space and the dot end the escapes here.
    const std::string name = "caf\xE9 \x80.txt"; // e acute and the euro sign
    plat_file_t* file = plat_file_create(at(name).c_str());
    ASSERT_NE(file, nullptr);
    plat_file_close(file);
    ASSERT_TRUE(plat_folder_make(at("d\xE9j\xE0").c_str()));
    // The file system holds the UTF-16 characters, not the bytes.
    const std::wstring wide = folder.path().wstring() + L"\\caf\u00e9 \u20ac.txt";
    // The wide call looks the name up without any code page. Byte 80 must have become U+20AC;
    // merely widening it would give U+0080, and this lookup would fail.
    EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);

    for (char separator : {'/', '\\'}) {
        plat_dir_t* dir = plat_dir_open(folder.path().string().append(1, separator).c_str());
        ASSERT_NE(dir, nullptr);
        std::set<std::string> names;
        const char* entry = nullptr;
        uint32_t kind = 0;
        plat_node_t node{};
        while (plat_dir_next(dir, &entry, &kind, &node)) {
            // Name and kind are joined into one string, such as "..:2", so one set comparison
            // checks both, whatever order the entries arrive in.
            names.insert(entry + std::string(":") + std::to_string(kind));
            // Folders must come with a node identity, at least one of its two numbers being
            // nonzero; for files both stay 0.
            EXPECT_EQ(kind == 2, node.inode != 0 || node.device != 0) << entry;
        }
        plat_dir_close(dir);
        EXPECT_EQ(names, (std::set<std::string>{".:2", "..:2", name + ":1", "d\xE9j\xE0:2"}));
    }
    EXPECT_EQ(plat_dir_open(at("none").c_str()), nullptr);
}

// Collects the names alone, without their kinds. A folder that does not open is recorded as a
// failure and gives an empty set.
std::set<std::string> names_in(const std::string& path) {
    std::set<std::string> names;
    plat_dir_t* dir = plat_dir_open(path.c_str());
    EXPECT_NE(dir, nullptr) << path;
    if (!dir)
        return names;
    const char* name;
    uint32_t kind;
    plat_node_t node;
    while (plat_dir_next(dir, &name, &kind, &node))
        names.insert(name);
    plat_dir_close(dir);
    return names;
}

TEST(win32_file_test, folder_remove_takes_only_an_empty_folder) {
    const std::filesystem::path folder = make_temp_folder("kelvo_file_");
    ASSERT_FALSE(folder.empty());
    const std::string empty = (folder / "empty").string();
    const std::string full = (folder / "full").string();
    ASSERT_TRUE(plat_folder_make(empty.c_str()));
    // Nothing else here makes "full": it comes into being with this write.
    write_host_file(folder / "full" / "a.txt", "a");

    EXPECT_FALSE(plat_folder_remove(full.c_str()));
    EXPECT_TRUE(std::filesystem::exists(full));
    EXPECT_TRUE(plat_folder_remove(empty.c_str()));
    EXPECT_FALSE(std::filesystem::exists(empty));
    EXPECT_FALSE(plat_folder_remove(empty.c_str()));
    EXPECT_FALSE(plat_folder_remove(""));
    std::filesystem::remove_all(folder);
}

TEST(win32_file_test, a_folder_lists_its_entries_with_or_without_a_final_separator) {
    const std::filesystem::path folder = make_temp_folder("kelvo_file_");
    ASSERT_FALSE(folder.empty());
    write_host_file(folder / "list" / "a.txt", "a");
    write_host_file(folder / "list" / "sub" / "b.txt", "b");
    // "b.txt" is absent because a listing does not descend into "sub".
    const std::set<std::string> expected = {".", "..", "a.txt", "sub"};
    const std::string list = (folder / "list").string();
    for (const std::string& path : {list, list + "\\", list + "/"})
        EXPECT_EQ(names_in(path), expected) << path;
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace kelvo

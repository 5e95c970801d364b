#include "ufs_test_util.h"

#include "ufs/ufs.h"

#include <algorithm>
#include <string>

using namespace kelvo;
using namespace ufs_test;

namespace {

class zip_fixture_t : public ufs_fixture_t {
  protected:
    // Writes the archive as root/name and mounts it at the root.
    fs_device_t* mount_zip(const std::string& bytes, const std::string& name = "base.krv") {
        write_host_file(root / name, bytes);
        return mount(FS_TYPE_ZIP, name, "", 50);
    }
    // Writes the archive and tries to mount it; true when it mounted.
    bool try_mount(const std::string& bytes) {
        write_host_file(root / "bad.krv", bytes);
        fs_device_t* device = ufs_mount(true, (root / "bad.krv").generic_string().c_str(), FS_TYPE_ZIP, "", 50);
        if (device)
            mounted.push_back(device);
        return device != nullptr;
    }
    std::string archive_path(const char* name = "bad.krv") { return (root / name).string(); }
};

std::vector<std::string> listing(const char* path) {
    auto_ptr_t<fs_list_t> listed(ufs_get_device()->list(path, false));
    std::vector<std::string> names;
    if (!listed)
        return names;
    for (auto* l = listed->first(); l != listed->end(); l = l->next)
        names.push_back(std::string(fs_list_t::value(l).name.c_str()) + ":" +
                        std::to_string(fs_list_t::value(l).kind));
    return names;
}

TEST_F(zip_fixture_t, StoredAndDeflatedEntriesReadBackExactly) {
    const std::string big = test_bytes(300000, 1); // several 64 KB compressed blocks
    const std::string small = test_bytes(1000, 2);
    message_log_t log;
    mount_zip(zip_build({{"def/big.bin", big, 8},
                         {"def/big_stored.bin", big, 0},
                         {"small.bin", small, 8},
                         {"empty.bin", "", 8},
                         {"empty0.bin", "", 0}}));
    // The CRC-32 values of the entries XOR-ed: the two big ones cancel, the empty ones are 0.
    char mounted_ok[80];
    snprintf(mounted_ok, sizeof mounted_ok, "[zipfs] base.krv: mounted ok, 5 entries [%#x]",
             unsigned(crc32(0, reinterpret_cast<const Bytef*>(small.data()), uInt(small.size()))));
    EXPECT_TRUE(log.has(mounted_ok, MSG_INFO));
    EXPECT_EQ(ufs_read_all("/def/big.bin"), big);
    EXPECT_EQ(ufs_read_all("/def/big_stored.bin"), big);
    EXPECT_EQ(ufs_read_all("/small.bin"), small);
    EXPECT_EQ(ufs_read_all("/empty.bin"), "");
    EXPECT_EQ(ufs_read_all("/empty0.bin"), "");
    // Steps that straddle the window and large reads that bypass it.
    EXPECT_EQ(ufs_read_all("/def/big.bin", 3), big);
    EXPECT_EQ(ufs_read_all("/def/big.bin", 70000), big);
    EXPECT_EQ(log.errors(), 0u);
}

TEST_F(zip_fixture_t, ArchiveAndFolderServeTheSameTree) {
    const std::vector<zip_entry_t> entries = {{"def/", ""},
                                              {"def/world/road.def", test_bytes(5000, 3), 8},
                                              {"def/a.def", "a", 0},
                                              {"material/m.mat", test_bytes(20000, 4), 8}};
    for (const auto& e : entries)
        if (e.name.back() != '/')
            write_host_file(root / "folder" / e.name, e.data);
    write_host_file(root / "zip.krv", zip_build(entries));
    fs_device_t* folder = fs_create_device(FS_TYPE_HOST_DIR, (root / "folder").generic_string().c_str(), true);
    fs_device_t* zip = fs_create_device(FS_TYPE_ZIP, (root / "zip.krv").generic_string().c_str(), true);
    ASSERT_TRUE(folder && zip && folder->valid && zip->valid);
    auto_ptr_t<fs_device_t> own_folder(folder), own_zip(zip);
    for (const char* path : {"/def/world/road.def", "/def/a.def", "/material/m.mat"}) {
        SCOPED_TRACE(path);
        auto_ptr_t<file_t> a(folder->open(path)), b(zip->open(path));
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->get_size(), b->get_size());
        std::string da(a->get_size(), 0), db(b->get_size(), 0);
        ASSERT_TRUE(a->read(da.data(), da.size()));
        ASSERT_TRUE(b->read(db.data(), db.size()));
        EXPECT_EQ(da, db);
    }
    for (const char* path : {"", "/def", "/def/world"}) {
        SCOPED_TRACE(path);
        auto_ptr_t<fs_list_t> la(folder->list(path, true)), lb(zip->list(path, true));
        ASSERT_TRUE(la && lb);
        std::vector<std::string> na, nb;
        for (auto* l = la->first(); l != la->end(); l = l->next)
            na.push_back(std::string(fs_list_t::value(l).name.c_str()) +
                         std::to_string(fs_list_t::value(l).kind));
        for (auto* l = lb->first(); l != lb->end(); l = l->next)
            nb.push_back(std::string(fs_list_t::value(l).name.c_str()) +
                         std::to_string(fs_list_t::value(l).kind));
        std::sort(na.begin(), na.end());
        std::sort(nb.begin(), nb.end());
        EXPECT_EQ(na, nb);
    }
}

TEST_F(zip_fixture_t, DeflatedEntriesReadOnlyForward) {
    const std::string data = test_bytes(40000, 5);
    mount_zip(zip_build({{"d.bin", data, 8}, {"s.bin", data, 0}}));
    auto_ptr_t<file_t> file(fs_open("/d.bin"));
    ASSERT_TRUE(file);
    char buffer[8192];
    ASSERT_TRUE(file->read(buffer, sizeof buffer));
    message_log_t log;
    EXPECT_FALSE(file->read_at(buffer, 16, 0));
    EXPECT_TRUE(log.has("[zipfs] Sorry, seeking in compressed files not allowed (d.bin)."));
    EXPECT_FALSE(file->read_at(buffer, 16, 20000));
    // Going on from where it stopped still works; past the end is refused, not waited for.
    ASSERT_TRUE(file->read(buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer, sizeof buffer), data.substr(8192, 8192));
    EXPECT_FALSE(file->read_at(buffer, 1, 40000));

    // Stored entries seek freely but stay inside the entry.
    auto_ptr_t<file_t> stored(fs_open("/s.bin"));
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->read_at(buffer, 16, 30000));
    EXPECT_EQ(std::string(buffer, 16), data.substr(30000, 16));
    EXPECT_FALSE(stored->read_at(buffer, 16, 39990));
}

TEST_F(zip_fixture_t, FoldersByHostAndIncompatibleEntries) {
    message_log_t log;
    mount_zip(zip_build({
        {"textures/", "", 0, HOST_MSDOS}, // DOS folder attribute 0x10
        {"textures/a.tga", "tga", 0, HOST_MSDOS},
        {"ntfs/", "", 0, HOST_NTFS},
        {"unix/", "", 0, HOST_UNIX},             // mode 040755
        {"unix/f", "f", 0, HOST_UNIX},           // mode 0100644
        {"both", "x", 0, HOST_UNIX, 0xC1A40000}, // file and folder bits
        {"neither", "x", 0, HOST_UNIX, 0x01A40000},
        {"amiga", "x", 0, 1},
        {"unix/f/below", "x", 0, HOST_UNIX}, // continues below a file
    }));
    for (const char* name : {"both", "neither", "amiga", "unix/f/below"})
        EXPECT_TRUE(
            log.has(std::string("[zipfs] Failed to process incompatible zip entry: ") + name))
            << name;
    EXPECT_EQ(listing(""), (std::vector<std::string>{"textures:2", "ntfs:2", "unix:2"}));
    EXPECT_EQ(listing("/textures"), std::vector<std::string>{"a.tga:1"});
    fs_stat_t st{};
    ASSERT_TRUE(ufs_get_device()->stat("/unix", &st));
    EXPECT_EQ(st.kind, FS_KIND_FOLDER);
    EXPECT_EQ(st.size, 0u);
    fs_stat_t file{};
    ASSERT_TRUE(ufs_get_device()->stat("/unix/f", &file));
    EXPECT_EQ(file.kind, FS_KIND_FILE);
    EXPECT_EQ(file.size, 1u);
    EXPECT_EQ(file.time, st.time); // entries carry the archive's time
    EXPECT_NE(file.time, 0u);
    EXPECT_FALSE(ufs_get_device()->stat("/unix/f/below", nullptr));
    // A folder opens as an empty file; a file does not list.
    auto_ptr_t<file_t> folder(fs_open("/textures"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->get_size(), 0u);
    EXPECT_EQ(mounted[0]->list("/unix/f", false), nullptr);
    EXPECT_TRUE(log.has("[zipfs] error reading a non-directory entry (/unix/f)"));
}

TEST_F(zip_fixture_t, DuplicatesKeepTheFirstAndUnsupportedMethodsAreSkipped) {
    message_log_t log;
    mount_zip(zip_build(
        {{"dup.txt", "first"}, {"dup.txt", "second"}, {"lzma.bin", "xx", 12}, {"ok.txt", "ok", 8}},
        "Demo data\r\n\nbuilt by tools\n"));
    EXPECT_EQ(ufs_read_all("/dup.txt"), "first");
    EXPECT_EQ(ufs_read_all("/ok.txt"), "ok");
    EXPECT_FALSE(fs_file_exists("/lzma.bin"));
    EXPECT_TRUE(log.has("[zipfs] Unsupported compression method used: 12 for record #2 - lzma.bin "
                        "from '" +
                        (root / "base.krv").string() + "'."));
    EXPECT_TRUE(log.has("[zipfs] base.krv: Demo data", MSG_INFO));
    EXPECT_TRUE(log.has("[zipfs] base.krv: built by tools", MSG_INFO));
    // Four entries in the directory, whatever was dropped.
    bool mounted_ok = false;
    for (const auto& line : log.lines)
        mounted_ok |= line.first.rfind("[zipfs] base.krv: mounted ok, 4 entries [0x", 0) == 0;
    EXPECT_TRUE(mounted_ok);
}

// The mount's messages follow the archive's order, whether an entry fails while it is read or
// when it goes into the tree, and also when a damaged record ends the mount.
TEST_F(zip_fixture_t, MountMessagesKeepTheArchiveOrder) {
    message_log_t log;
    std::string bytes = zip_build({
        {"a", "x"},
        {"a/below", "x"},       // fails in the tree
        {"lzma.bin", "xx", 12}, // fails as read
        {"a/below2", "x"},
        {"./c/../a/x", "x"}, // canonical "a/x": fails in the tree
        {"a/below3", "x"},
        {"ok.txt", "x"},
    });
    const std::string incompatible = "[zipfs] Failed to process incompatible zip entry: ";
    const std::string expected[] = {
        incompatible + "a/below",
        "[zipfs] Unsupported compression method used: 12 for record #2 - lzma.bin from '" +
            archive_path() + "'.",
        incompatible + "a/below2",
        incompatible + "./c/../a/x",
        incompatible + "a/below3",
    };
    auto errors = [&log] {
        std::vector<std::string> out;
        for (const auto& line : log.lines)
            if (line.second == MSG_ERROR)
                out.push_back(line.first);
        return out;
    };
    ASSERT_TRUE(try_mount(bytes));
    EXPECT_EQ(errors(), std::vector<std::string>(std::begin(expected), std::end(expected)));

    // The last record's signature damaged: the entries before it are still reported first.
    log.lines.clear();
    const size_t last = bytes.rfind("PK\x01\x02");
    ASSERT_NE(last, std::string::npos);
    bytes[last + 2] = 9;
    EXPECT_FALSE(try_mount(bytes));
    std::vector<std::string> damaged(std::begin(expected), std::end(expected));
    damaged.push_back("[zipfs] Central directory record #6 signature does not match in '" +
                      archive_path() + "'.");
    EXPECT_EQ(errors(), damaged);
}

// Fault: "." and ".." components became folders of those names, and a recursive listing of
// the archive recursed until the stack overflowed. Names are canonical now; climbing ones are
// refused.
TEST_F(zip_fixture_t, EntryNamesAreMadeCanonical) {
    message_log_t log;
    mount_zip(zip_build({
        {"unit/hookup/../x.sii", "x"},
        {"./c.txt", "c"},
        {"../evil.txt", "evil"},
        {"unit/./hookup//y.sii", "y", 8},
        {"unit/hookup/../../../up.txt", "up"},
        {"./", ""},
        {"unit/../unit/x.sii", "second x"}, // the same path again: the first stays
    }));
    for (const char* name : {"../evil.txt", "unit/hookup/../../../up.txt", "."})
        EXPECT_TRUE(
            log.has(std::string("[zipfs] Failed to process incompatible zip entry: ") + name))
            << name;
    EXPECT_EQ(listing(""), (std::vector<std::string>{"unit:2", "c.txt:1"}));
    EXPECT_EQ(listing("/unit"), (std::vector<std::string>{"x.sii:1", "hookup:2"}));
    EXPECT_EQ(ufs_read_all("/unit/x.sii"), "x");
    EXPECT_EQ(ufs_read_all("/unit/hookup/y.sii"), "y");
    EXPECT_EQ(ufs_read_all("/c.txt"), "c");
    fs_list_t all;
    fs_list_files(all, "", FS_DEVICE_UFS, "", true);
    std::vector<std::string> names;
    for (auto* l = all.first(); l != all.end(); l = l->next)
        names.push_back(fs_list_t::value(l).name.c_str());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"/c.txt", "/unit/hookup/y.sii", "/unit/x.sii"}));
}

// Names are checked eight bytes at a time: a "/", a "." after it or a zero byte must be seen
// wherever it falls against those groups, and a zero byte ends the name.
TEST_F(zip_fixture_t, NameChecksAtEveryByteOfAWord) {
    message_log_t log;
    mount_zip(zip_build({
        {"abcdefg/../h1", "1"},          // "/" at byte 7
        {"abcdefgh/./h2", "2"},          // "/" at byte 8
        {"abcdefghijklmno//h3", "3"},    // "//" at bytes 15 and 16
        {"abcdefghijklmnop/../h4", "4"}, // ".." after the "/" at byte 16
        {"abcdefghijklmno/../../x", ""}, // climbs out of the archive
        {"abcdefghijklmnopq", "5"},      // 17 bytes, one component
        {std::string("cut\0after", 10), "6"},
        {std::string("abcdefg\0/../x", 14), "7"},
        {"w/", ""},
    }));
    EXPECT_TRUE(log.has("[zipfs] Failed to process incompatible zip entry: "
                        "abcdefghijklmno/../../x"));
    EXPECT_EQ(listing(""),
              (std::vector<std::string>{"h1:1", "abcdefgh:2", "abcdefghijklmno:2", "h4:1",
                                        "abcdefghijklmnopq:1", "cut:1", "abcdefg:1", "w:2"}));
    EXPECT_EQ(ufs_read_all("/abcdefgh/h2"), "2");
    EXPECT_EQ(ufs_read_all("/abcdefghijklmno/h3"), "3");
    EXPECT_EQ(ufs_read_all("/cut"), "6");
    EXPECT_EQ(ufs_read_all("/abcdefg"), "7");
}

// Children are found through an index; listings keep the order of the archive, names are
// looked up per folder.
TEST_F(zip_fixture_t, LargeFoldersKeepArchiveOrderAndFindEveryName) {
    int wrong = 0;
    std::vector<zip_entry_t> entries;
    std::vector<std::string> expected;
    for (int i = 3000; i > 0; --i) {
        entries.push_back({"flat/n" + std::to_string(i), std::to_string(i)});
        expected.push_back("n" + std::to_string(i) + ":1");
    }
    entries.push_back({"other/n7", "other 7"});
    entries.push_back({"n7", "root 7"});
    // Folders the entries imply outnumber what was set aside for the entries: the index grows
    // while the mount goes on.
    std::vector<std::string> deep;
    for (int i = 1; i <= 50; ++i) {
        entries.push_back({"deep/d" + std::to_string(i) + "/f", "deep " + std::to_string(i)});
        deep.push_back("d" + std::to_string(i) + ":2");
    }
    mount_zip(zip_build(entries));
    EXPECT_EQ(listing("/flat"), expected);
    EXPECT_EQ(listing("/deep"), deep);
    for (int i = 1; i <= 50; ++i)
        wrong += ufs_read_all(("/deep/d" + std::to_string(i) + "/f").c_str()) !=
                 "deep " + std::to_string(i);
    // Every entry's data, found through its local header.
    for (int i = 1; i <= 3000; ++i)
        wrong += ufs_read_all(("/flat/n" + std::to_string(i)).c_str()) != std::to_string(i);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ufs_read_all("/other/n7"), "other 7");
    EXPECT_EQ(ufs_read_all("/n7"), "root 7");
    EXPECT_FALSE(fs_file_exists("/flat/n3001"));
    EXPECT_FALSE(fs_file_exists("/flat/n"));
    EXPECT_FALSE(fs_file_exists("/other/n1"));
}

// Local headers are read in blocks of 64 KB at mount; one that begins 20 bytes before a block's
// end is read whole from the next block.
TEST_F(zip_fixture_t, LocalHeaderAcrossABlockEnd) {
    // "a": 30 header bytes, the name, 4 extra bytes, then its data; "b" follows at 65516.
    const std::string a = test_bytes(65536 - 20 - 35, 11);
    mount_zip(zip_build({{"a", a}, {"b", "bee"}, {"c", "sea", 8}}));
    EXPECT_EQ(ufs_read_all("/a"), a);
    EXPECT_EQ(ufs_read_all("/b"), "bee");
    EXPECT_EQ(ufs_read_all("/c"), "sea");
}

TEST_F(zip_fixture_t, EntryLimit) {
    std::vector<zip_entry_t> entries;
    for (int i = 0; i < 40000; ++i)
        entries.push_back({"d" + std::to_string(i / 200) + "/f" + std::to_string(i % 200), ""});
    EXPECT_TRUE(try_mount(zip_build(entries)));
    EXPECT_TRUE(fs_file_exists("/d199/f199"));

    entries.push_back({"one_more", ""});
    message_log_t log;
    EXPECT_FALSE(try_mount(zip_build(entries)));
    EXPECT_TRUE(log.has("[zipfs] The number of files (40001) in file '" + archive_path() +
                        "' exceeded limits (40000)."));
}

TEST_F(zip_fixture_t, DamagedDirectoriesAreRefused) {
    const std::string good = zip_build({{"a.txt", "aaaa"}, {"b.txt", "bbbb"}});
    const size_t end = good.size() - 22;
    const size_t directory = end - 2 * (46 + 5 + 5);
    auto patched = [&](size_t at, const std::string& bytes) {
        std::string out = good;
        out.replace(at, bytes.size(), bytes);
        return out;
    };
    struct bad_case_t {
        const char* what;
        std::string bytes;
        std::string message;
    };
    const std::string path = archive_path();
    const bad_case_t cases[] = {
        {"empty zip of 22 bytes", zip_build({}), "[zipfs] Too short file '" + path + "'."},
        {"no end record", std::string(500, 'x'),
         "[zipfs] Cannot find the zip_central_dir_end signature in '" + path + "'."},
        {"directory offset past the end", patched(end + 16, "\xff\xff\x00\x00"),
         "[zipfs] Invalid central directory offset in '" + path + "'."},
        {"directory record signature", patched(directory + 46 + 10, "XXXX"),
         "[zipfs] Central directory record #1 signature does not match in '" + path + "'."},
        {"empty name", patched(directory + 28, std::string("\0\0", 2)),
         "[zipfs] Central directory record #0 has malformed name in '" + path + "'."},
        {"name too long", patched(directory + 28, std::string("\x00\x01", 2)),
         "[zipfs] Central directory record #0 has too long name, in file '" + path + "'."},
        {"more records than written", patched(end + 10, std::string("\x09\x00", 2)),
         "[zipfs] Error reading central directory record #2 from '" + path + "'."},
        {"directory cut short", good.substr(0, directory + 60) + good.substr(end),
         "[zipfs] Error reading central directory record #1 from '" + path + "'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        message_log_t log;
        EXPECT_FALSE(try_mount(c.bytes));
        EXPECT_TRUE(log.has(c.message));
    }
}

// Fault: a deflate stream that ended before the entry's size, or stopped making progress, was
// asked for more output forever. Both are decode errors now.
TEST_F(zip_fixture_t, CorruptDeflateStreamsFailInsteadOfHanging) {
    const std::string data = test_bytes(100000, 9);
    std::string garbage = raw_deflate(data);
    for (size_t i = 100; i < garbage.size(); i += 97)
        garbage[i] = char(garbage[i] ^ 0x5A);
    zip_entry_t longer{"longer.bin", data, 8};
    longer.size_delta = 5000; // the directory promises more than the stream holds
    std::string archive = zip_build({longer, {"garbage.bin", data, 8}, {"ok.bin", data, 8}});
    // Put the damaged stream in place of the good one of garbage.bin.
    const std::string good = raw_deflate(data);
    const size_t at = archive.find(good, archive.find("garbage.bin"));
    ASSERT_NE(at, std::string::npos);
    archive.replace(at, good.size(), garbage);
    mount_zip(archive);

    struct corrupt_case_t {
        const char* path;
        const char* node;
    };
    for (const auto& c : {corrupt_case_t{"/longer.bin", "longer.bin"},
                          corrupt_case_t{"/garbage.bin", "garbage.bin"}}) {
        SCOPED_TRACE(c.path);
        message_log_t log;
        EXPECT_EQ(ufs_read_all(c.path), "<fail>");
        EXPECT_TRUE(
            log.has(std::string("[zipfs] The was an error while decoding (") + c.node + ")"));
    }
    EXPECT_EQ(ufs_read_all("/ok.bin"), data);
}

TEST_F(zip_fixture_t, TruncatedCompressedDataFailsCleanly) {
    const std::string data = test_bytes(200000, 10);
    std::string archive = zip_build({{"t.bin", data, 8}});
    // Cut the compressed data short and move the directory up; the sizes still promise it all.
    const std::string packed = raw_deflate(data);
    const size_t data_at = archive.find(packed);
    ASSERT_NE(data_at, std::string::npos);
    const size_t keep = packed.size() / 2;
    std::string directory = archive.substr(data_at + packed.size());
    std::string head = archive.substr(0, data_at + keep);
    // The compressed size in the directory must shrink too, or the read-ahead reads past the end.
    const uint32_t new_offset = uint32_t(head.size());
    std::string out = head + directory;
    const size_t end = out.size() - 22;
    out[end + 16] = char(new_offset & 0xFF);
    out[end + 17] = char((new_offset >> 8) & 0xFF);
    out[end + 18] = char((new_offset >> 16) & 0xFF);
    out[end + 19] = char(new_offset >> 24);
    const size_t record = new_offset;
    out[record + 20] = char(keep & 0xFF);
    out[record + 21] = char((keep >> 8) & 0xFF);
    out[record + 22] = char((keep >> 16) & 0xFF);
    out[record + 23] = char(keep >> 24);
    mount_zip(out);
    message_log_t log;
    EXPECT_EQ(ufs_read_all("/t.bin"), "<fail>");
    EXPECT_TRUE(log.has("[zipfs] The was an error while decoding (t.bin)"));
}

} // namespace

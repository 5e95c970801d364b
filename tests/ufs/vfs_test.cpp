/*
 * Checks how virtual paths are resolved over a set of mounted devices: which mount serves a read,
 * a create, a removal or a listing, and which paths and links are refused. A test fills host
 * folders below a temporary root, mounts them, calls the front functions or the global device,
 * then compares returned values, host files and recorded messages. The global devices are created
 * in SetUp and destroyed in TearDown, which also unmounts and deletes what the fixture's mount
 * helper recorded. Two small device classes replace host folders where a test has to see or count
 * the calls that reach a mount.
 */
#include "ufs_test_util.h"

#include "ufs/ufs.h"

#include <string>

using namespace kelvo;
using namespace ufs_test;

namespace {

// The mount set of a game start, each folder marked by the content of its files:
//   "/home"  650  writable   root/home
//   ""       450  read-only  root/hi
//   ""        50  writable   root/lo
//   "/temp"    1  writable   root/tmp
class mount_set_t : public ufs_fixture_t {
  protected:
    void SetUp() override {
        ufs_fixture_t::SetUp();
        write_host_file(root / "hi/a.txt", "hi a");
        write_host_file(root / "lo/a.txt", "lo a");
        write_host_file(root / "lo/b.txt", "lo b");
        // Pairs with home/work/x below: if "/home" were matched as a plain byte prefix,
        // "/homework/x" would leave "work/x", which the home folder also holds. The differing
        // contents show which mount answered.
        write_host_file(root / "lo/homework/x", "lo homework");
        write_host_file(root / "home/config.cfg", "home config");
        write_host_file(root / "home/work/x", "home work");
        write_host_file(root / "tmp/t.txt", "tmp t");
        // Lies beside the mounted folders, one level above the content of each, so a ".." that got
        // through to the host would reach it.
        write_host_file(root / "secret.txt", "outside");
        // lo has to stay the first mount, because a later test takes it as mounted[0]. The
        // priorities come in the order 50, 650, 1, 450, so a search in plain mount order would
        // give wrong results.
        mount(FS_TYPE_HOST_DIR, "lo", "", 50);
        mount(FS_TYPE_HOST_DIR, "home", "/home", 650);
        mount(FS_TYPE_HOST_DIR, "tmp", "/temp", 1);
        mount(FS_TYPE_HOST_DIR, "hi", "", 450, true);
    }
};

TEST_F(mount_set_t, ReadsResolveByPriorityAndComponentWiseMountPoints) {
    struct read_case_t {
        const char* path;
        const char* content;
    };
    const read_case_t cases[] = {
        {"/a.txt", "hi a"}, // both root mounts hold it: 450 wins
        {"/b.txt", "lo b"}, // only the lower one holds it
        {"/home/config.cfg", "home config"},
        {"/homework/x", "lo homework"}, // "/home" must not serve "/homework"
        {"/temp/t.txt", "tmp t"},
        {"/def/../a.txt", "hi a"},  // ".." collapses below the root
        {"/home/../a.txt", "hi a"}, // ... and leaves the "/home" mount
        {"//home/./config.cfg", "home config"},
        {"/work/x", "<null>"}, // home's file is only reachable below "/home"
    };
    message_log_t log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ufs_read_all(c.path), c.content);
    }
}

TEST_F(mount_set_t, WritesGoToTheHighestWritableMountThatAccepts) {
    // "/home" at 650 does not cover this path and the root mount at 450 is read-only, so the
    // create falls to lo at 50.
    auto_ptr_t<file_t> file(fs_create("/a.txt"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->device_kind, FS_DEVICE_UFS);
    ASSERT_TRUE(file->printf("new %d", 7));
    // Closed before the host file is read, so that the comparison does not depend on whether
    // written bytes are still buffered.
    file.reset();
    EXPECT_EQ(read_host_file(root / "lo/a.txt"), "new 7");
    EXPECT_EQ(read_host_file(root / "hi/a.txt"), "hi a");
    // Reads still see the read-only 450 mount first.
    EXPECT_EQ(ufs_read_all("/a.txt"), "hi a");

    // The 650 mount covers this path and takes it as "save/slot1.sii". The home folder has no
    // "save" yet, so the create has to make that folder too.
    file.reset(fs_create("/home/save/slot1.sii"));
    ASSERT_TRUE(file);
    file.reset();
    EXPECT_TRUE(fs::is_regular_file(root / "home/save/slot1.sii"));

    // Removing skips the read-only mount as well.
    EXPECT_TRUE(ufs_get_device()->remove("/a.txt"));
    EXPECT_FALSE(fs::exists(root / "lo/a.txt"));
    EXPECT_TRUE(fs::exists(root / "hi/a.txt"));
    // hi still holds a.txt, but a read-only copy does not count: with lo's copy gone there is
    // nothing left to remove.
    EXPECT_FALSE(ufs_get_device()->remove("/a.txt"));
}

TEST_F(mount_set_t, AppendKeepsContentAndStartsAtTheEnd) {
    auto_ptr_t<file_t> file(fs_open_append_on_device("/home/config.cfg", FS_DEVICE_UFS));
    ASSERT_TRUE(file);
    // "home config" is 11 bytes long, so the next write lands right behind it.
    EXPECT_EQ(file->position, 11u);
    ASSERT_TRUE(file->write("++", 2));
    file.reset();
    EXPECT_EQ(read_host_file(root / "home/config.cfg"), "home config++");
    // The writable root mount at 50 outranks "/temp" at 1: it takes the new file.
    file.reset(fs_open_append_on_device("/temp/t.txt", FS_DEVICE_UFS));
    ASSERT_TRUE(file);
    // Position 0 means a new, empty file. Had the existing tmp/t.txt been opened, the position
    // would be 5, the length of "tmp t".
    EXPECT_EQ(file->position, 0u);
    file.reset();
    EXPECT_TRUE(fs::exists(root / "lo/temp/t.txt"));
}

// Fault: ".." in a virtual path reached the host folder and could read or create files
// anywhere. A path that climbs above the root is refused before any mount sees it.
TEST_F(mount_set_t, PathsClimbingAboveTheRootAreRefused) {
    // The depth has to be checked at each component, not just at the end: "/a/../../secret.txt"
    // runs through depths 1, 0, -1 and back to 0. There is no folder "a" either, so the refusal
    // rests on the text of the path alone.
    const char* paths[] = {"/../secret.txt", "/home/../../secret.txt", "/a/../../secret.txt", "/..",
                           "/temp/../../../secret.txt"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        message_log_t log;
        EXPECT_EQ(fs_open(path), nullptr);
        EXPECT_TRUE(log.has(std::string("[ufs] Path climbs above its root (") + path + ")"));
        EXPECT_TRUE(log.has(std::string("[fs] Unable to open file for reading. (") + path + ")"));
        EXPECT_EQ(fs_create(path), nullptr);
        EXPECT_FALSE(fs_file_exists(path));
    }
    // Checked before the create as well, so that the same check afterwards speaks for this one
    // call.
    EXPECT_FALSE(fs::exists(root / "evil.txt"));
    EXPECT_EQ(fs_create("/../evil.txt"), nullptr);
    EXPECT_FALSE(fs::exists(root / "evil.txt"));
    EXPECT_EQ(read_host_file(root / "secret.txt"), "outside");
}

// A mounted host folder guards itself too, for callers that reach the device directly.
TEST_F(mount_set_t, HostFolderDeviceRefusesPathsOutsideItself) {
    fs_device_t* lo = mounted[0];
    message_log_t log;
    EXPECT_EQ(lo->open("/../secret.txt"), nullptr);
    EXPECT_EQ(lo->create("/x/../../evil.txt"), nullptr);
    EXPECT_FALSE(lo->stat("/../secret.txt", nullptr));
    EXPECT_EQ(lo->list("/..", false), nullptr);
    EXPECT_FALSE(fs::exists(root / "evil.txt"));
    auto_ptr_t<file_t> inside(lo->open("/homework/../b.txt"));
    ASSERT_TRUE(inside);
    // The opened file carries the canonical path, not the text that was passed in.
    EXPECT_STREQ(inside->name.c_str(), "/b.txt");
}

// Fault: paths longer than the fixed buffers were cut silently, so a different file was used.
TEST_F(mount_set_t, OverlongPathsAreRefusedNotCut) {
    const std::string name(FS_PATH_MAX - 1, 'n'); // "/" + 255 characters: one too many
    // With its slash this is 255 characters, the longest path that is accepted, and just what
    // cutting the longer path by one character would give. If the long path were cut, the open
    // would find this file instead of failing.
    const std::string cut = name.substr(0, FS_PATH_MAX - 2);
    write_host_file(root / "lo" / cut, "cut");
    message_log_t log;
    EXPECT_EQ(fs_open(("/" + name).c_str()), nullptr);
    EXPECT_TRUE(log.has("[ufs] Path too long (/" + name + ")"));
    EXPECT_EQ(ufs_read_all(("/" + cut).c_str()), "cut");
    // Nor does a create write the cut file, or one of the full name.
    EXPECT_EQ(fs_create(("/" + name).c_str()), nullptr);
    EXPECT_EQ(read_host_file(root / "lo" / cut), "cut");
    EXPECT_FALSE(fs::exists(root / "lo" / name));

    // The limit holds after substitution too: "/long/more" is short, but with "/long" replaced by
    // 255 characters and "/more" kept it comes to 260. The message names the path as it was asked
    // for.
    ASSERT_TRUE(ufs_get_device()->add_symlink(("/" + cut).c_str(), "/long"));
    EXPECT_EQ(fs_open("/long/more"), nullptr);
    EXPECT_TRUE(log.has("[ufs] Path too long (/long/more)"));
}

TEST_F(mount_set_t, ListingMergesMountsWithoutRepeats) {
    write_host_file(root / "hi/def/x.def", "hi x");
    write_host_file(root / "lo/def/x.def", "lo x");
    write_host_file(root / "lo/def/y.def", "lo y");
    fs::create_directories(root / "lo/home"); // a host folder named like a mount point
    // The second argument picks the form of the names: false gives bare ones such as "a.txt", true
    // gives full virtual paths such as "/def/x.def". The caller owns the returned list.
    auto_ptr_t<fs_list_t> listed(ufs_get_device()->list("", false));
    ASSERT_TRUE(listed);
    std::vector<std::string> names;
    for (auto* l = listed->first(); l != listed->end(); l = l->next)
        names.push_back(std::string(fs_list_t::value(l).name.c_str()) + ":" +
                        std::to_string(fs_list_t::value(l).kind));
    // Sorted so that the comparison does not depend on the order in which the mounts are merged.
    std::sort(names.begin(), names.end());
    // "home" comes from the mount point and from lo's host folder: listed once.
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt:1", "b.txt:1", "def:2", "home:2",
                                               "homework:2", "temp:2"}));

    listed.reset(ufs_get_device()->list("/def", true));
    ASSERT_TRUE(listed);
    names.clear();
    for (auto* l = listed->first(); l != listed->end(); l = l->next)
        names.push_back(fs_list_t::value(l).name.c_str());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"/def/x.def", "/def/y.def"}));

    // Names from a mount below the root get its mount point in front. The listing covers one
    // level, so "/home/work" appears but "/home/work/x" does not.
    listed.reset(ufs_get_device()->list("/home", true));
    ASSERT_TRUE(listed);
    names.clear();
    for (auto* l = listed->first(); l != listed->end(); l = l->next)
        names.push_back(fs_list_t::value(l).name.c_str());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"/home/config.cfg", "/home/work"}));
}

TEST_F(mount_set_t, ListFilesFiltersByExtensionAndRecurses) {
    write_host_file(root / "lo/def/a.def", "");
    write_host_file(root / "lo/def/b.txt", "");
    write_host_file(root / "hi/def/sub/c.def", "");
    fs_list_t out;
    // The recursion works on the merged tree: a.def comes from lo, while the folder sub exists
    // just in hi.
    fs_list_files(out, "/def", FS_DEVICE_UFS, ".def", true);
    std::vector<std::string> names;
    for (auto* l = out.first(); l != out.end(); l = l->next)
        names.push_back(fs_list_t::value(l).name.c_str());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"/def/a.def", "/def/sub/c.def"}));

    fs_list_t flat;
    fs_list_files(flat, "/def", FS_DEVICE_UFS, "", false);
    EXPECT_EQ(flat.count(), 2u); // a.def, b.txt; the folder sub is not a file
    fs_list_t none;
    // No device has kind 7; the list then stays empty.
    fs_list_files(none, "/def", 7, "", true);
    EXPECT_EQ(none.count(), 0u);
}

TEST_F(ufs_fixture_t, StatAboveMountPoints) {
    mount(FS_TYPE_HOST_DIR, "ab", "/a/b", 10);
    write_host_file(root / "ab/f.txt", "12345");
    struct stat_case_t {
        const char* path;
        bool found;
        uint32_t kind;
        uint64_t size;
    };
    // Nothing is mounted at "", so "/a" is a folder merely because a mount point lies below it.
    // "/a/bf.txt" minus the bytes "/a/b" would leave "f.txt", which exists, so a match that
    // ignored component borders would find it. "/ab" is the host folder's name, which is no
    // virtual path.
    const stat_case_t cases[] = {
        {"", true, FS_KIND_FOLDER, 0},
        {"/a", true, FS_KIND_FOLDER, 0},
        {"/a/b", true, FS_KIND_FOLDER, 0},
        {"/a/b/f.txt", true, FS_KIND_FILE, 5},
        {"/a/bf.txt", false, 0, 0},
        {"/a/c", false, 0, 0},
        {"/", false, 0, 0},
        {"/ab", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Zeroed for each row: those not found expect kind and size 0, and values left from the
        // row before would spoil that check.
        fs_stat_t st{};
        EXPECT_EQ(ufs_get_device()->stat(c.path, &st), c.found);
        EXPECT_EQ(st.kind, c.kind);
        EXPECT_EQ(st.size, c.size);
    }
    EXPECT_TRUE(fs_file_exists("/a/b/f.txt"));
    EXPECT_FALSE(fs_file_exists("/a/b")); // a folder is no file
}

TEST_F(ufs_fixture_t, StatOfRootWithOnlyAMountBelowItIsNotFound) {
    // "/" is a byte prefix of "/manifest", yet it is not a folder above it: the root is spelled
    // "".
    mount(FS_TYPE_HOST_DIR, "m", "/manifest", 10);
    EXPECT_FALSE(ufs_get_device()->stat("/", nullptr));
}

TEST_F(ufs_fixture_t, SymlinksSubstituteTheirPrefixOnce) {
    mount(FS_TYPE_HOST_DIR, "data", "", 10);
    write_host_file(root / "data/base/x.def", "base x");
    write_host_file(root / "data/basex/y", "basex y");
    write_host_file(root / "data/dev/x.def", "dev x");
    uberfs_device_t* ufs = ufs_get_device();
    // The target comes first, then the location. The link takes precedence over data/dev/x.def, a
    // real file at the same virtual path.
    ASSERT_TRUE(ufs->add_symlink("/base", "/dev"));
    EXPECT_EQ(ufs_read_all("/dev/x.def"), "base x");
    EXPECT_EQ(ufs_read_all("/devx/y"), "basex y"); // a plain byte prefix, as registered
    fs_stat_t st{};
    EXPECT_TRUE(ufs->stat("/dev/x.def", &st));
    // "base x" has 6 bytes and "dev x" has 5, so the size shows that stat follows the link as
    // well.
    EXPECT_EQ(st.size, 6u);

    message_log_t log;
    // Substitution would give a path that begins with the location again: "/a/f" would become
    // "/a/b/f".
    EXPECT_FALSE(ufs->add_symlink("/a/b", "/a"));
    EXPECT_TRUE(log.has("[ufs] Symlink creation failure, location (/a) is a prefix of the "
                        "target (/a/b)!"));
    // The substituted path is made canonical again and may not climb out either.
    ASSERT_TRUE(ufs->add_symlink("/..", "/up"));
    // The link itself was accepted; the refusal comes when it is used, and the message names the
    // path after substitution.
    EXPECT_EQ(fs_open("/up/secret"), nullptr);
    EXPECT_TRUE(log.has("[ufs] Path climbs above its root (/../secret)"));
}

// Faults: a link into its own tree ("/x/y" to "/x") made a recursive listing of "/x" recurse
// without end, and a relative target ("/x" to "rel") led the paths of a writable root folder
// out of it ("/x/evil.txt" was created beside the folder). Both are refused.
TEST_F(ufs_fixture_t, SymlinksIntoTheirOwnTreeOrToRelativeTargetsAreRefused) {
    mount(FS_TYPE_HOST_DIR, "data", "", 10);
    write_host_file(root / "data/x/y/f.txt", "f");
    struct link_case_t {
        const char* location;
        const char* target;
        const char* message;
    };
    // The target is made canonical for the comparison, so "/x/./" counts as "/x", while the
    // message repeats it as given. The root contains any location, which rules out "/" as a
    // target.
    const link_case_t cases[] = {
        {"/x/y", "/x", "location (/x/y) lies inside the target (/x)!"},
        {"/x/y/z", "/x/./", "location (/x/y/z) lies inside the target (/x/./)!"},
        {"/a", "/", "location (/a) lies inside the target (/)!"},
        {"/x", "rel", "target (rel) is not an absolute path!"},
        {"/x", "../up", "target (../up) is not an absolute path!"},
        {"/x", "", "target () is not an absolute path!"},
    };
    uberfs_device_t* ufs = ufs_get_device();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location + std::string(" -> ") + c.target);
        message_log_t log;
        EXPECT_FALSE(ufs->add_symlink(c.target, c.location));
        EXPECT_TRUE(log.has(std::string("[ufs] Symlink creation failure, ") + c.message));
    }
    // A neighbour by name lies outside: "/xy" may lead to "/x".
    EXPECT_TRUE(ufs->add_symlink("/x", "/xy"));
    EXPECT_EQ(ufs_read_all("/xy/y/f.txt"), "f");

    // One file, found once, also shows that none of the refused links stayed registered: "/x/y"
    // leading to "/x" would bring the folder up again.
    fs_list_t all;
    fs_list_files(all, "/x", FS_DEVICE_UFS, "", true);
    ASSERT_EQ(all.count(), 1u);
    EXPECT_STREQ(fs_list_t::value(all.first()).name.c_str(), "/x/y/f.txt");
    auto_ptr_t<file_t> created(fs_create("/x/evil.txt"));
    EXPECT_TRUE(created);
    EXPECT_TRUE(fs::exists(root / "data/x/evil.txt"));
    // With "/x" replaced by "rel", the created path would be "rel/evil.txt"; put straight behind
    // the host folder's name "data" it would end up in "datarel".
    EXPECT_FALSE(fs::exists(root / "datarel"));
}

// Lists every folder as holding itself, as a host folder with a link to "." would.
class self_holding_device_t : public fs_device_t {
  public:
    self_holding_device_t() : fs_device_t(true, "") {}
    // Returns the listed path as its own single entry. The path does not grow from level to level,
    // so the path length limit cannot end the recursion and the depth has to be counted.
    fs_list_t* list(const string& path, bool) override {
        ++lists;
        auto* out = new fs_list_t;
        fs_entry_t entry{string_dyn_t<>(path), FS_KIND_FOLDER};
        out->push_back(entry);
        return out;
    }
    int lists = 0;
};

TEST_F(ufs_fixture_t, RecursiveListingDepthIsBounded) {
    self_holding_device_t device;
    ASSERT_TRUE(ufs_get_device()->mount(&device, "", 0));
    message_log_t log;
    fs_list_t out;
    fs_list_files(out, "/d", FS_DEVICE_UFS, "", true);
    EXPECT_EQ(out.count(), 0u);
    // A level takes at least two characters, as in "/a", so a path of up to 255 characters has at
    // most 127 levels. The bound therefore does not cut trees whose paths fit.
    EXPECT_EQ(device.lists, int(FS_PATH_MAX / 2) + 1); // depths 0 to 128
    EXPECT_TRUE(log.has("[fs] Folders nested too deeply, not listed. (/d)"));
    // The device lives on the stack and was not mounted through the fixture's helper, so TearDown
    // does not know it. It has to be unmounted here, before it goes out of scope.
    EXPECT_TRUE(ufs_get_device()->unmount(&device));
}

// Counts what reaches it and serves nothing.
class recording_device_t : public fs_device_t {
  public:
    recording_device_t() : fs_device_t(false, "") {}
    file_t* open(const string& path) override {
        calls.push_back(path.c_str());
        return nullptr;
    }
    bool stat(const string& path, fs_stat_t*) override {
        calls.push_back(path.c_str());
        return false;
    }
    // The paths from open and stat in order of arrival, without a mark of which call brought them.
    std::vector<std::string> calls;
};

TEST_F(ufs_fixture_t, FrontFunctionsCheckTheirArguments) {
    recording_device_t device;
    ASSERT_TRUE(ufs_get_device()->mount(&device, "", 0));
    message_log_t log;
    EXPECT_EQ(fs_open("config.cfg"), nullptr);
    EXPECT_TRUE(log.has("[fs] fs_open called with invalid path \"config.cfg\" (expected absolute "
                        "path, starting with slash)"));
    // An empty record shows that the relative path was refused before a mount was asked.
    EXPECT_TRUE(device.calls.empty());
    EXPECT_FALSE(fs_file_exists("config.cfg"));
    EXPECT_TRUE(device.calls.empty());

    EXPECT_EQ(fs_open("/x"), nullptr);
    // A single record: fs_open calls the device's open without a stat before it.
    EXPECT_EQ(device.calls, std::vector<std::string>{"/x"});
    EXPECT_TRUE(log.has("[fs] Unable to open file for reading. (/x)"));

    EXPECT_EQ(fs_open_on_device(FS_MODE_READ, "/x", 3), nullptr);
    EXPECT_TRUE(log.has("[fs] unable to retrive device pointer of specified type (3)"));
    EXPECT_EQ(fs_open_on_device(7, "/x", FS_DEVICE_UFS), nullptr);
    EXPECT_TRUE(log.has("[fs] Unknown file open mode! (/x:7)"));
    EXPECT_EQ(fs_create("/x"), nullptr);
    EXPECT_TRUE(log.has("[fs] Unable to create file. (/x)"));
    EXPECT_FALSE(fs_is_file_on_device("/x", 5));

    EXPECT_TRUE(ufs_get_device()->unmount(&device));
    EXPECT_FALSE(ufs_get_device()->unmount(&device));
    EXPECT_TRUE(log.has("Error unmounting device: device not found!"));
    EXPECT_EQ(fs_create_device(9, "", false), nullptr);
    EXPECT_TRUE(log.has("Error creating FS device!"));
}

TEST_F(ufs_fixture_t, MountPointsAreRootOrAbsoluteWithoutTrailingSlash) {
    recording_device_t device;
    // A malformed mount point ends the process instead of returning false. The death test runs the
    // call in a child process, so the device is not mounted here and needs no unmount.
    EXPECT_DEATH(ufs_get_device()->mount(&device, "/home/", 0),
                 "Bad argument: a mount point is empty or an absolute path without a trailing "
                 "slash.");
    EXPECT_DEATH(ufs_get_device()->mount(&device, "home", 0), "Bad argument");
}

TEST_F(ufs_fixture_t, WithoutDevicesEveryFrontFunctionFails) {
    fs_destroy_devices();
    message_log_t log;
    EXPECT_EQ(fs_open("/x"), nullptr);
    EXPECT_TRUE(log.has("[fs] unable to retrive device pointer of specified type (1)"));
    EXPECT_FALSE(fs_file_exists("/x"));
    EXPECT_EQ(ufs_mount(false, root.generic_string().c_str(), FS_TYPE_HOST_DIR, "", 0), nullptr);
    // Puts the global devices back, because TearDown destroys them once more.
    fs_create_devices();
}

TEST_F(ufs_fixture_t, MountingAMissingFolderGivesNoDevice) {
    message_log_t log;
    // Calls ufs_mount directly, since the fixture's helper would create the folder first and count
    // a null device as a failure.
    EXPECT_EQ(ufs_mount(false, (root / "missing").generic_string().c_str(), FS_TYPE_HOST_DIR, "", 0), nullptr);
    EXPECT_EQ(ufs_mount(true, (root / "missing.krv").generic_string().c_str(), FS_TYPE_ZIP, "", 0), nullptr);
    // The null result is the one sign of the missing source; no error is logged, so reporting it
    // is left to the caller.
    EXPECT_EQ(log.errors(), 0u);
}

TEST_F(ufs_fixture_t, ReadLinesSplitsAtAnyRunOfLineEnds) {
    mount(FS_TYPE_HOST_DIR, "data", "", 0);
    struct lines_case_t {
        const char* text;
        std::vector<std::string> lines;
    };
    // A lone "\r" ends a line just as "\n" does, and a run of them counts as one end, so empty
    // lines do not appear in the result. Text without a line gives an empty list, not null.
    const lines_case_t cases[] = {
        {"a\r\n\r\nb", {"a", "b"}},
        {"\n\nfirst line\rsecond\n", {"first line", "second"}},
        {"", {}},
        {"\r\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_host_file(root / "data/lines.txt", c.text);
        auto_ptr_t<file_t> file(fs_open("/lines.txt"));
        ASSERT_TRUE(file);
        auto_ptr_t<fs_lines_t> lines(fs_read_lines(file.get()));
        ASSERT_TRUE(lines);
        std::vector<std::string> got;
        for (const auto& line : *lines)
            got.push_back(line.c_str());
        EXPECT_EQ(got, c.lines);
        // The file stands at its start after its lines were read, so it can be read again from
        // there.
        EXPECT_EQ(file->position, 0u);
    }
}

TEST_F(ufs_fixture_t, MakeParentFoldersAndCopy) {
    mount(FS_TYPE_HOST_DIR, "data", "", 0);
    write_host_file(root / "data/src.bin", test_bytes(10000, 1));
    // The last component is taken as a file name: the folders "/x" and "/x/y" are made for it.
    EXPECT_TRUE(fs_make_parent_folders("/x/y/z.txt"));
    EXPECT_TRUE(fs::is_directory(root / "data/x/y"));
    // The destination comes first, then the source.
    EXPECT_TRUE(ufs_copy("/x/y/copy.bin", "/src.bin"));
    EXPECT_EQ(read_host_file(root / "data/x/y/copy.bin"), test_bytes(10000, 1));

    message_log_t log;
    EXPECT_FALSE(ufs_copy("/x/copy2.bin", "/missing.bin"));
    EXPECT_TRUE(log.has("[ufs_copy] Cannot open /missing.bin."));
}

} // namespace

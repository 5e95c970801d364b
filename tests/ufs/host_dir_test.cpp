#include "ufs_test_util.h"

#include "ufs/ufs.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <string>

using namespace kelvo;
using namespace ufs_test;

namespace {

std::vector<std::string> list_names(fs_list_t* list) {
    std::vector<std::string> names;
    for (auto* l = list->first(); l != list->end(); l = l->next)
        names.push_back(std::string(fs_list_t::value(l).name.c_str()) + ":" +
                        std::to_string(fs_list_t::value(l).kind));
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ufs_fixture_t, CreateMakesTheFoldersOnTheWay) {
    fs_device_t* data = mount(FS_TYPE_HOST_DIR, "data", "", 0);
    auto_ptr_t<file_t> file(data->create("/a/b/c.txt"));
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("abc", 3));
    string_dyn_t<> native;
    file->native_path(native);
    EXPECT_EQ(std::string(native.c_str()), (root / "data/a/b/c.txt").string());
    file.reset();
    EXPECT_EQ(read_host_file(root / "data/a/b/c.txt"), "abc");

    // create truncates, append keeps.
    file.reset(data->append("/a/b/c.txt"));
    ASSERT_TRUE(file);
    file->position = file->get_size();
    ASSERT_TRUE(file->write("def", 3));
    file.reset(data->create("/a/b/c.txt"));
    file.reset();
    EXPECT_EQ(read_host_file(root / "data/a/b/c.txt"), "");

    EXPECT_TRUE(data->make_folder("/p/q/r"));
    EXPECT_TRUE(data->make_folder("/p/q/r")); // existing already
    EXPECT_TRUE(fs::is_directory(root / "data/p/q/r"));
    EXPECT_TRUE(data->make_folder(""));
    EXPECT_FALSE(data->remove_folder("/p/q")); // not empty
    EXPECT_TRUE(data->remove_folder("/p/q/r"));
    EXPECT_FALSE(fs::exists(root / "data/p/q/r"));
    EXPECT_TRUE(data->remove("/a/b/c.txt"));
    EXPECT_FALSE(data->remove("/a/b/c.txt"));
    EXPECT_FALSE(data->remove("/a/b")); // a folder is not removed as a file
}

TEST_F(ufs_fixture_t, StatKindsSizesAndTimesInHundredNanoseconds) {
    fs_device_t* data = mount(FS_TYPE_HOST_DIR, "data", "", 0);
    write_host_file(root / "data/f.bin", std::string(1234, 'x'));
    fs::create_directories(root / "data/sub");
    // 2001-09-09 01:46:40 UTC plus 123456700 ns.
    ASSERT_TRUE(kelvo::set_host_write_time(root / "data/f.bin", 1000000000, 1234567));

    fs_stat_t st{};
    ASSERT_TRUE(data->stat("/f.bin", &st));
    EXPECT_EQ(st.kind, FS_KIND_FILE);
    EXPECT_EQ(st.size, 1234u);
    // Seconds since 1601-01-01 in 100-ns units, as the host file times of the data.
    EXPECT_EQ(st.time, (1000000000ull + 11644473600ull) * 10000000ull + 1234567ull);

    auto_ptr_t<file_t> file(data->open("/f.bin"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->get_time(), st.time);
    EXPECT_EQ(file->get_size(), 1234u);

    fs_stat_t folder{};
    ASSERT_TRUE(data->stat("/sub", &folder));
    EXPECT_EQ(folder.kind, FS_KIND_FOLDER);
    EXPECT_FALSE(data->stat("/missing", nullptr));
    EXPECT_EQ(data->open("/sub"), nullptr); // folders do not open as files
}

// Symbolic links need privileges on Windows.
#ifndef _WIN32
// The no-follow stat tells a host link from what it points to, through a mount as the game's
// home folder is mounted, while the ordinary stat still follows it.
TEST_F(ufs_fixture_t, StatWithoutFollowingSeesLinksAsOtherKinds) {
    mount(FS_TYPE_HOST_DIR, "data", "", 0);
    mount(FS_TYPE_HOST_DIR, "home", "/home", 650);
    write_host_file(root / "home/file.txt", "abc");
    write_host_file(root / "outside.txt", "secret");
    fs::create_directories(root / "home/folder");
    fs::create_symlink(root / "outside.txt", root / "home/link.txt");
    fs::create_symlink(root / "home/folder", root / "home/folder_link");
    fs::create_symlink(root / "missing.txt", root / "home/dangling.txt");
    struct kind_case_t {
        const char* path;
        bool found;
        uint32_t kind, followed_kind;
    };
    const kind_case_t cases[] = {
        {"/home/file.txt", true, FS_KIND_FILE, FS_KIND_FILE},
        {"/home/folder", true, FS_KIND_FOLDER, FS_KIND_FOLDER},
        {"/home/link.txt", true, FS_KIND_OTHER, FS_KIND_FILE},
        {"/home/folder_link", true, FS_KIND_OTHER, FS_KIND_FOLDER},
        {"/home/dangling.txt", true, FS_KIND_OTHER, 0},
        {"/home/missing.txt", false, 0, 0},
    };
    for (const kind_case_t& c : cases) {
        SCOPED_TRACE(c.path);
        fs_stat_t st{};
        ASSERT_EQ(fs_stat_nofollow(c.path, &st), c.found);
        if (c.found)
            EXPECT_EQ(st.kind, c.kind);
        fs_stat_t followed{};
        if (ufs_get_device()->stat(c.path, &followed))
            EXPECT_EQ(followed.kind, c.followed_kind);
    }
    fs_stat_t st{};
    ASSERT_TRUE(fs_stat_nofollow("/home/file.txt", &st));
    EXPECT_EQ(st.size, 3u);
}
#endif

TEST_F(ufs_fixture_t, ListingSkipsDotsSvnAndOtherKinds) {
    fs_device_t* data = mount(FS_TYPE_HOST_DIR, "data", "", 0);
    write_host_file(root / "data/d/a.txt", "");
    fs::create_directories(root / "data/d/.svn");
    fs::create_directories(root / "data/d/sub");
#ifndef _WIN32 // no FIFOs in the file system there
    ASSERT_EQ(mkfifo((root / "data/d/pipe").c_str(), 0600), 0);
#endif
    auto_ptr_t<fs_list_t> listed(data->list("/d", false));
    ASSERT_TRUE(listed);
    EXPECT_EQ(list_names(listed.get()), (std::vector<std::string>{"a.txt:1", "sub:2"}));
    listed.reset(data->list("/d", true));
    EXPECT_EQ(list_names(listed.get()), (std::vector<std::string>{"/d/a.txt:1", "/d/sub:2"}));
    EXPECT_EQ(data->list("/nothing", false), nullptr);
}

// FIFOs and /dev/null are POSIX's.
#ifndef _WIN32
// Fault: a FIFO was opened before it was checked, and the open waited for a writer forever.
// Every path that is not a regular file now answers "not a file" at once. The child gives up
// after 20 s, so a blocking open fails the test instead of hanging it.
TEST_F(ufs_fixture_t, NonRegularFilesAnswerNotAFileWithoutBlocking) {
    mount(FS_TYPE_HOST_DIR, "data", "", 0);
    ASSERT_EQ(mkfifo((root / "data/pipe").c_str(), 0600), 0);
    fs::create_directories(root / "data/folder");
    EXPECT_EXIT(
        {
            alarm(20);
            bool refused = true;
            for (const char* path : {"/pipe", "/folder"}) {
                refused &= fs_open(path) == nullptr && fs_create(path) == nullptr &&
                           fs_open_append_on_device(path, FS_DEVICE_UFS) == nullptr &&
                           !fs_file_exists(path);
            }
            refused &= fs_open_read_on_device("/dev/null", FS_DEVICE_HOST) == nullptr;
            _exit(refused ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Unable to open file for reading\\. \\(/pipe\\)");
    fs_stat_t st{};
    EXPECT_TRUE(ufs_get_device()->stat("/pipe", &st));
    EXPECT_EQ(st.kind, FS_KIND_OTHER);
}
#endif

// Fault: failed host reads and writes logged nothing, so a full disk lost changes without a
// trace. Each failure names the host file, where and how much, and the system's reason.
TEST_F(ufs_fixture_t, FailedHostTransfersNameTheFileAndTheReason) {
    mount(FS_TYPE_HOST_DIR, "home", "/home", 650);
    write_host_file(root / "home/short.txt", "0123456789");
    const std::string home = (root / "home").string();
    message_log_t log;
    char buffer[64];

    auto_ptr_t<file_t> file(fs_open("/home/short.txt"));
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->read_at(buffer, 16, 0));
    EXPECT_TRUE(
        log.has("[fs] Unable to read file. (" + home + "/short.txt @ 0, 16 bytes: end of file)"));

    // Address 0 of the process's own memory (/proc) and the file size limit are POSIX's.
#ifndef _WIN32
    // Address 0 of the process's own memory cannot be read.
    file.reset(fs_open_read_on_device("/proc/self/mem", FS_DEVICE_HOST));
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->read_at(buffer, 16, 0));
    EXPECT_TRUE(
        log.has("[fs] Unable to read file. (/proc/self/mem @ 0, 16 bytes: Input/output error)"));

    // A write past the process's file size limit fails as on a full disk.
    file.reset(fs_create("/home/config.cfg"));
    ASSERT_TRUE(file);
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    small.rlim_cur = 100;
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const std::string text(200, 'x');
    const bool written = file->write(text.data(), 50) && file->write(text.data(), text.size());
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(written);
    EXPECT_TRUE(log.has("[fs] Unable to write file. (" + home +
                        "/config.cfg @ 50, 200 bytes: File too large)"));
#endif
}

// The size is asked of the host once and again only after our own writes.
TEST_F(ufs_fixture_t, SizeFollowsOurOwnWrites) {
    mount(FS_TYPE_HOST_DIR, "data", "", 0);
    auto_ptr_t<file_t> file(fs_create("/grow.bin"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->get_size(), 0u);
    ASSERT_TRUE(file->write("0123456789", 10));
    EXPECT_EQ(file->get_size(), 10u);
    char buffer[16] = {};
    file->position = 0;
    ASSERT_TRUE(file->read(buffer, 4));
    EXPECT_FALSE(file->read(buffer, 10)); // past the end
    file->position = 10;
    ASSERT_TRUE(file->write("abcdef", 6));
    EXPECT_EQ(file->get_size(), 16u);
    file->position = 4;
    ASSERT_TRUE(file->read(buffer, 12));
    EXPECT_EQ(std::string(buffer, 12), "456789abcdef");
    fs_stat_t st{};
    ASSERT_TRUE(file->stat(&st));
    EXPECT_EQ(st.kind, FS_KIND_FILE);
    EXPECT_EQ(st.size, 16u);
}

TEST_F(ufs_fixture_t, StatDeviceFindsAndListsButNeverOpens) {
    write_host_file(root / "src/tex/a.tga", "tga");
    fs_device_t* sources = mount(FS_TYPE_HOST_STAT, "src", "/s", 450);
    EXPECT_TRUE(sources->read_only);
    fs_stat_t st{};
    ASSERT_TRUE(sources->stat("/tex/a.tga", &st));
    EXPECT_EQ(st.size, 3u);
    EXPECT_EQ(sources->open("/tex/a.tga"), nullptr);
    EXPECT_EQ(sources->create("/tex/b.tga"), nullptr);
    auto_ptr_t<fs_list_t> listed(sources->list("/tex", true));
    ASSERT_TRUE(listed);
    EXPECT_EQ(list_names(listed.get()), std::vector<std::string>{"/tex/a.tga:1"});
    // Through the virtual file system: found and listed, not opened.
    EXPECT_TRUE(fs_file_exists("/s/tex/a.tga"));
    message_log_t log;
    EXPECT_EQ(fs_open("/s/tex/a.tga"), nullptr);
    listed.reset(ufs_get_device()->list("/s/tex", true));
    EXPECT_EQ(list_names(listed.get()), std::vector<std::string>{"/s/tex/a.tga:1"});
}

TEST_F(ufs_fixture_t, DirectDeviceTakesNativePaths) {
    write_host_file(root / "logs/old.log", "old");
    const std::string native = (root / "logs/../logs/old.log").string();
    auto_ptr_t<file_t> file(fs_open_read_on_device(native.c_str(), FS_DEVICE_HOST));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->device_kind, FS_DEVICE_HOST);
    EXPECT_TRUE(fs_is_file_on_device(native.c_str(), FS_DEVICE_HOST));
    file.reset(fs_create_host((root / "logs/new.log").string().c_str()));
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->printf("line\r\n"));
    file.reset();
    EXPECT_EQ(read_host_file(root / "logs/new.log"), "line\r\n");
}

// Symbolic links need privileges on Windows.
#ifndef _WIN32
// Fault: the recursive listing followed host links with only a depth bound, so one link to the
// folder itself listed it again at every level, and two such links made 2^n listings (an
// effect lookup never ended). Links to the folder itself or above it are not followed, and a
// host folder reached under a second name is listed once.
TEST_F(ufs_fixture_t, RecursiveListingListsEachHostFolderOnce) {
    mount(FS_TYPE_HOST_DIR, "data", "", 0);
    const fs::path e = root / "data/effect";
    for (const char* file : {"a.rfx", "sub/b.rfx", "m/c.rfx", "n/d.rfx"})
        write_host_file(e / file, "");
    write_host_file(root / "data/other/o.rfx", "");
    fs::create_symlink("b.rfx", e / "sub/b2.rfx");
    fs::create_directory_symlink("../other", e / "out"); // elsewhere: followed
    fs::create_directory_symlink(".", e / "l1");
    const auto list_effects = [] {
        fs_list_t out;
        fs_list_files(out, "/effect", FS_DEVICE_UFS, ".rfx", true);
        return list_names(&out);
    };
    const std::vector<std::string> expected{"/effect/a.rfx:1",     "/effect/m/c.rfx:1",
                                            "/effect/n/d.rfx:1",   "/effect/out/o.rfx:1",
                                            "/effect/sub/b.rfx:1", "/effect/sub/b2.rfx:1"};
    message_log_t log;
    EXPECT_EQ(list_effects(), expected);
    EXPECT_EQ(log.errors(), 0u);
    auto_ptr_t<fs_list_t> flat(ufs_get_device()->list("/effect", false));
    EXPECT_EQ(list_names(flat.get()),
              (std::vector<std::string>{"a.rfx:1", "m:2", "n:2", "out:2", "sub:2"}));

    // Loops that branch. The child gives up after 20 s, so an endless listing fails the test
    // instead of hanging it.
    const std::pair<const char*, const char*> loops[] = {
        {"l2", "."},         // a second link to the folder itself
        {"sub/back", ".."},  // the folder listed
        {"sub/up", "../.."}, // above the folder listed
        {"m/to_n", "../n"},  // siblings that hold links to each other
        {"n/to_m", "../m"},
    };
    for (const auto& [at, to] : loops)
        fs::create_directory_symlink(to, e / at);
    EXPECT_EXIT(
        {
            alarm(20);
            const std::vector<std::string> names = list_effects();
            for (const std::string& name : names)
                fprintf(stderr, "%s\n", name.c_str());
            _exit(names == expected ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
#endif

} // namespace

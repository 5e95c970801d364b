// Replacing a user file through a temporary file: whatever stands at the temporary name (a link
// planted there, a file left from an earlier run) never takes the write out of the folder.
#include "ufs_test_util.h"

#include "ufs/ufs.h"

#include <string>

using namespace kelvo;
using namespace ufs_test;

namespace {

// The links are symbolic links, which Windows programs cannot make without privileges.
#ifndef _WIN32
TEST_F(ufs_fixture_t, ReplacementNeverWritesThroughTheTemporaryName) {
    struct planted_case_t {
        const char* what;
        bool link;          // a link to "outside/target.txt", else a regular file
        const char* target; // what the link points at holds this, or null: it does not exist
    };
    const planted_case_t cases[] = {
        {"a link to a file outside", true, "secret"},
        {"a link to a missing file outside", true, nullptr},
        {"a file left from before", false, nullptr},
    };
    mount(FS_TYPE_HOST_DIR, "home", "/home", 650);
    const fs::path outside = root / "outside" / "target.txt";
    const fs::path temp_name = root / "home" / "config.cfg.tmp";
    for (const planted_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "outside");
        fs::remove(temp_name);
        fs::create_directories(root / "outside");
        if (c.target)
            write_host_file(outside, c.target);
        if (c.link)
            fs::create_symlink(outside, temp_name);
        else
            write_host_file(temp_name, "stale");
        write_host_file(root / "home" / "config.cfg", "old");

        file_t* file = fs_create_replacement("/home/config.cfg");
        ASSERT_NE(file, nullptr);
        const bool written = file->write("new", 3);
        EXPECT_TRUE(fs_commit_replacement(file, "/home/config.cfg", written));

        EXPECT_FALSE(fs::is_symlink(root / "home" / "config.cfg"));
        EXPECT_EQ(read_host_file(root / "home" / "config.cfg"), "new");
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp_name)));
        EXPECT_EQ(fs::exists(outside), c.target != nullptr);
        if (c.target) {
            EXPECT_EQ(read_host_file(outside), c.target);
        }
    }
}

// Serves the virtual file system's paths; clearing a name plants a link to target there at
// once, as another program could between the clearing and the creation.
class planting_device_t : public fs_device_t {
  public:
    planting_device_t(const fs::path& link, const fs::path& target)
        : fs_device_t(false, string("")), link(link), target(target) {}
    file_t* create(const string& path) override { return ufs()->create(path); }
    file_t* create_new(const string& path) override { return ufs()->create_new(path); }
    bool remove(const string& path) override {
        const bool removed = ufs()->remove(path);
        fs::create_symlink(target, link);
        return removed;
    }

  private:
    static fs_device_t* ufs() { return fs_get_device(FS_DEVICE_UFS); }
    fs::path link, target;
};

// The temporary file is made new: a link that appears at its name after the name was cleared
// fails the creation instead of taking the write outside the folder.
TEST_F(ufs_fixture_t, ALinkPlantedAfterTheClearingFailsTheCreation) {
    mount(FS_TYPE_HOST_DIR, "home", "/home", 650);
    fs::create_directories(root / "outside");
    const fs::path outside = root / "outside" / "target.txt";
    planting_device_t device(root / "home" / "config.cfg.tmp", outside);
    message_log_t log;
    file_t* file = fs_create_replacement("/home/config.cfg", &device);
    EXPECT_EQ(file, nullptr);
    delete file;
    EXPECT_TRUE(log.has("[fs] Unable to create file. (/home/config.cfg.tmp)"));
    EXPECT_FALSE(fs::exists(outside));
}
#endif

// A name that cannot be cleared (a folder stands there) fails with an error; the old file stays.
TEST_F(ufs_fixture_t, ReplacementFailsWhereTheTemporaryNameIsTaken) {
    mount(FS_TYPE_HOST_DIR, "home", "/home", 650);
    write_host_file(root / "home" / "config.cfg", "old");
    fs::create_directories(root / "home" / "config.cfg.tmp" / "inside");
    message_log_t log;
    EXPECT_EQ(fs_create_replacement("/home/config.cfg"), nullptr);
    EXPECT_TRUE(log.has("[fs] Unable to create file. (/home/config.cfg.tmp)"));
    EXPECT_EQ(read_host_file(root / "home" / "config.cfg"), "old");
}

} // namespace

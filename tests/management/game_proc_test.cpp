#include "k3core/collections/pointers/pointers_auto.h"
#include "kernel/cmd/cmd.h"
#include "kernel/crash/crash.h"
#include "kernel/cvar/cvar.h"
#include "kernel/startup/cmdline.h"
#include "kernel/sys_messages.h"
#include "management/game_local.h"
#include "ufs/ufs.h"
#include "ufs/ufs_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using ufs_test::make_temp_folder;
using ufs_test::read_host_file;
using ufs_test::write_host_file;

// Sets or removes an environment variable for the scope.
class scoped_env_t {
  public:
    scoped_env_t(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~scoped_env_t() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

class GameProcTest : public testing::Test {
  protected:
    void SetUp() override {
        root = make_temp_folder();
        fs_create_devices();
    }
    void TearDown() override {
        game.ufs_unmount_all();
        fs_destroy_devices();
        crash_handler_set_path(nullptr);
        fs::remove_all(root);
    }

    fs::path root;
    game_proc_t game;
    captured_messages_t messages;
};

TEST_F(GameProcTest, HomeFolderIsTheDocumentsFolderPlusOmbila) {
    write_host_file(root / "plain_file", "x");
    struct home_case_t {
        const char* what;
        std::optional<std::string> xdg, home;
        std::optional<std::string> expected; // none: no home folder
    };
    const std::string r = root.string();
    const home_case_t cases[] = {
        {"documents dir wins, one trailing slash goes", r + "/docs/", r + "/h", r + "/docs/Ombila"},
        {"empty documents dir falls back to HOME", "", r + "/h", r + "/h/Documents/Ombila"},
        {"HOME alone", std::nullopt, r + "/h2", r + "/h2/Documents/Ombila"},
        {"documents folder cannot be made", std::nullopt, r + "/plain_file", std::nullopt},
    };
    for (const home_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        scoped_env_t xdg("XDG_DOCUMENTS_DIR", c.xdg);
        scoped_env_t home("HOME", c.home);
        fs::create_directories(root / "h");
        fs::create_directories(root / "h2");
        char path[GAME_HOME_PATH_SIZE] = "stale";
        EXPECT_EQ(ufs_home_folder_path(path), c.expected.has_value());
        EXPECT_EQ(path, c.expected.value_or(""));
        if (c.expected) { // the documents folder is made when missing
            EXPECT_TRUE(fs::is_directory(fs::path(*c.expected).parent_path()));
        }
    }
}

TEST_F(GameProcTest, TempFolderFromTmpdirOrTmp) {
    char path[GAME_TEMP_PATH_SIZE];
    {
        scoped_env_t tmp("TMPDIR", "/var/scratch/");
        ASSERT_TRUE(ufs_temp_folder_path(path));
        EXPECT_STREQ(path, "/var/scratch");
    }
    scoped_env_t tmp("TMPDIR", std::nullopt);
    ASSERT_TRUE(ufs_temp_folder_path(path));
    EXPECT_STREQ(path, "/tmp");
}

// Mounting into a taken slot must take the old device out of the file system before deleting
// it; a deleted device left in the mount list is read on the next lookup. The run's own
// temporary folder goes with its mount, and a folder that is not the run's own is never removed.
TEST_F(GameProcTest, RemountingASlotReplacesTheOldDevice) {
    fs::create_directories(root / "a");
    write_host_file(root / "b" / "b.txt", "b");
    {
        scoped_env_t tmp("TMPDIR", (root / "a").string());
        ASSERT_TRUE(game.ufs_mount_temp());
    }
    const fs::path own = game.temp_folder;
    EXPECT_TRUE(messages.has("[ufs] Temporary directory: '" + own.string() + "'.", MSG_CONSOLE));
    write_host_file(own / "a.txt", "a");
    EXPECT_TRUE(fs_file_exists("/temp/a.txt"));
    const std::string b = (root / "b").string();
    const ufs_mount_record_t other{9, false, FS_TYPE_HOST_DIR, b.c_str(), "/temp", false, 1};
    ASSERT_TRUE(game.ufs_mount_record(other));
    EXPECT_TRUE(fs_file_exists("/temp/b.txt"));
    EXPECT_FALSE(fs_file_exists("/temp/a.txt"));
    EXPECT_FALSE(fs::exists(own));
    EXPECT_STREQ(game.temp_folder, "");

    game.ufs_unmount_device(9);
    EXPECT_FALSE(fs_file_exists("/temp/b.txt"));
    EXPECT_EQ(game.standard_mounts[9], nullptr);
    EXPECT_EQ(read_host_file(root / "b" / "b.txt"), "b");
    game.ufs_unmount_device(9); // empty slot: nothing
}

// The editor's "/temp" is a folder of the run's own, never the shared temporary folder that
// other users can read and plant files in; it goes with its files when the editor ends.
TEST_F(GameProcTest, TempMountIsANewPrivateFolderRemovedWithItsFiles) {
    scoped_env_t tmp("TMPDIR", root.string() + "/");
    write_host_file(root / "shared.txt", "not ours");
    write_host_file(root / "outside" / "kept.txt", "kept");
    ASSERT_TRUE(game.ufs_mount_temp());
    const fs::path first = game.temp_folder;
    EXPECT_EQ(first.parent_path(), root);
    ASSERT_TRUE(fs::is_directory(first));
    EXPECT_EQ(fs::status(first).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(fs_file_exists("/temp/shared.txt"));
    EXPECT_TRUE(fs::is_empty(first));
    // Written through "/temp", it lands in the folder.
    write_host_file(first / "edit.tmp", "x");
    EXPECT_TRUE(fs_file_exists("/temp/edit.tmp"));
    // A link inside leads out of the folder: its target is not followed nor removed.
    fs::create_symlink(root / "outside" / "kept.txt", first / "link.txt");

    ASSERT_TRUE(game.ufs_mount_temp());
    const fs::path second = game.temp_folder;
    EXPECT_NE(second, first);
    EXPECT_TRUE(fs::is_directory(second));
    EXPECT_FALSE(fs::exists(first / "edit.tmp"));
    EXPECT_EQ(read_host_file(root / "outside" / "kept.txt"), "kept");
    // The link kept the first folder; it is said so.
    EXPECT_TRUE(messages.has(
        "[ufs] Unable to remove the temporary directory '" + first.string() + "'.", MSG_WARNING));

    write_host_file(second / "a.tmp", "a");
    write_host_file(second / "b.tmp", "b");
    game.ufs_unmount_temp();
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(game.standard_mounts[9], nullptr);
    EXPECT_FALSE(fs_file_exists("/temp/a.tmp"));
    EXPECT_TRUE(fs::exists(root / "shared.txt"));
    game.ufs_unmount_temp(); // none held: nothing

    // The editor's end by its slot takes the folder away as well.
    ASSERT_TRUE(game.ufs_mount_temp());
    const fs::path third = game.temp_folder;
    write_host_file(third / "c.tmp", "c");
    game.ufs_unmount_device(9);
    EXPECT_FALSE(fs::exists(third));
}

TEST_F(GameProcTest, TempMountFailureIsReported) {
    scoped_env_t tmp("TMPDIR", (root / "missing").string());
    EXPECT_FALSE(game.ufs_mount_temp());
    EXPECT_TRUE(messages.has("[ufs] Temporary directory mount failed.", MSG_ERROR));
    EXPECT_EQ(game.standard_mounts[9], nullptr);
}

TEST_F(GameProcTest, UnmountAllEmptiesSlotsAndExtras) {
    write_host_file(root / "extra" / "x.txt", "x");
    {
        scoped_env_t tmp("TMPDIR", root.string());
        ASSERT_TRUE(game.ufs_mount_temp());
    }
    auto_ptr_t<fs_device_t> extra(
        ufs_mount(true, (root / "extra").c_str(), FS_TYPE_HOST_DIR, "/extra", 360));
    ASSERT_TRUE(extra);
    ASSERT_TRUE(game.extra_mounts.prepend_move(0, extra));
    EXPECT_TRUE(fs_file_exists("/extra/x.txt"));

    const fs::path temp = game.temp_folder;
    ASSERT_TRUE(fs::is_directory(temp));

    game.ufs_unmount_all();
    EXPECT_FALSE(fs_file_exists("/extra/x.txt"));
    EXPECT_EQ(game.extra_mounts.count(), 0u);
    EXPECT_FALSE(fs::exists(temp));
}

// The shut-down saves the archived cvars into the home folder, then leaves the queue and the
// mounts behind it.
TEST_F(GameProcTest, GameStopSavesArchivedCvarsToHome) {
    scoped_env_t xdg("XDG_DOCUMENTS_DIR", std::nullopt);
    scoped_env_t home("HOME", root.string());
    ASSERT_TRUE(ufs_home_folder_path(game.home_path));
    ASSERT_TRUE(game.mount_home());
    EXPECT_TRUE(
        messages.has("[ufs] Home directory: '" + std::string(game.home_path) + "'.", MSG_INFO));
    ASSERT_TRUE(cmd_queue_register(&game.command_queue, GAME_QUEUE_ID));

    cvar_t archived("g_stop_archived", "1", CVAR_STRING, CVAR_ARCHIVE);
    cvar_t plain("g_stop_plain", "1", CVAR_STRING, 0);
    cvar_register(&archived, false);
    cvar_register(&plain, false);
    archived.set("two words");
    plain.set("2");
    game.game_stop();
    cvar_unregister(&archived);
    cvar_unregister(&plain);

    const std::string config = read_host_file(root / "Documents" / "Ombila" / "config.cfg");
    EXPECT_NE(config.find("uset g_stop_archived \"two words\"\r\n"), std::string::npos) << config;
    EXPECT_EQ(config.find("g_stop_plain"), std::string::npos) << config;
    EXPECT_FALSE(fs_file_exists("/home/config.cfg"));
    EXPECT_EQ(game.standard_mounts[10], nullptr);
    EXPECT_FALSE(cmd_post("echo x", GAME_QUEUE_ID));
}

TEST_F(GameProcTest, HomeThatCannotBeMadeFailsItsMount) {
    write_host_file(root / "Documents" / "Ombila", "a file, not a folder");
    scoped_env_t xdg("XDG_DOCUMENTS_DIR", std::nullopt);
    scoped_env_t home("HOME", root.string());
    ASSERT_TRUE(ufs_home_folder_path(game.home_path));
    EXPECT_FALSE(game.mount_home());
    EXPECT_TRUE(messages.has(
        "[ufs] Unable to create directory '" + std::string(game.home_path) + "'.", MSG_ERROR));
    EXPECT_TRUE(messages.has("[ufs] Home directory mount failed!", MSG_ERROR));
}

struct autoexec_case_t {
    const char* what;
    std::vector<ufs_test::zip_entry_t> entries;
    const char* error; // null: the script runs
};

TEST_F(GameProcTest, AutoexecRunsOrReportsWhyNot) {
    cmd_register_kernel_commands();
    // A deflated entry whose directory claims more bytes than its stream holds cannot be read.
    ufs_test::zip_entry_t short_stream{"autoexec.cfg", "echo never\n", 8};
    short_stream.size_delta = 100;
    const autoexec_case_t cases[] = {
        {"runs", {{"autoexec.cfg", "echo \"autoexec ran\"\n", 8}}, nullptr},
        {"missing", {{"other.cfg", "echo other\n", 8}}, "Failed to open /autoexec.cfg"},
        {"unreadable", {short_stream}, "Failed to read /autoexec.cfg"},
    };
    for (const autoexec_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        write_host_file(root / "base.krv", ufs_test::zip_build(c.entries));
        fs_device_t* archive = ufs_mount(true, (root / "base.krv").c_str(), FS_TYPE_ZIP, "", 50);
        ASSERT_NE(archive, nullptr);
        messages.lines.clear();
        game.run_autoexec();
        ufs_get_device()->unmount(archive);
        delete archive;
        if (c.error) {
            EXPECT_TRUE(messages.has(c.error, MSG_ERROR));
            EXPECT_FALSE(messages.has("never", MSG_INFO));
        } else {
            EXPECT_TRUE(messages.has("autoexec ran", MSG_INFO));
        }
    }
    cmd_unregister_kernel_commands();
}

// The start's settings: the saved configuration first, the start-up script over it and the
// command line's "-env" over both. A fresh home without a configuration runs the rest quietly.
TEST_F(GameProcTest, StartSettingsTakeConfigThenAutoexecThenTheCommandLine) {
    cmd_register_kernel_commands();
    scoped_env_t xdg("XDG_DOCUMENTS_DIR", (root / "Documents").string());
    ASSERT_TRUE(ufs_home_folder_path(game.home_path));
    ASSERT_TRUE(game.mount_home());
    write_host_file(root / "base.krv",
                    ufs_test::zip_build({{"autoexec.cfg",
                                          "uset t_by_script \"autoexec\"\n"
                                          "uset t_by_line \"autoexec\"\n",
                                          8}}));
    fs_device_t* archive = ufs_mount(true, (root / "base.krv").c_str(), FS_TYPE_ZIP, "", 50);
    ASSERT_NE(archive, nullptr);
    const char* args[] = {"ombila", "-env", "t_by_line=line"};
    cmdline_set(3, args);
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved);
        if (saved)
            write_host_file(root / "Documents" / "Ombila" / "config.cfg",
                            "uset t_saved \"config\"\nuset t_by_script \"config\"\n"
                            "uset t_by_line \"config\"\n");
        messages.lines.clear();
        game.run_start_settings();
        EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
        const cvar_t* kept = cvar_find("t_saved");
        EXPECT_EQ(kept ? std::string(kept->get_string()) : "", saved ? "config" : "");
        EXPECT_STREQ(cvar_find("t_by_script")->get_string(), "autoexec");
        EXPECT_STREQ(cvar_find("t_by_line")->get_string(), "line");
    }
    cmdline_set(0, nullptr);
    ufs_get_device()->unmount(archive);
    delete archive;
    cvars_free_dynamic();
    cmd_unregister_kernel_commands();
}

// The game's mount set: the archive, and above it the base folder when there is one, read-only,
// so that maps the editor saved there are read in place of the archive's. Without the folder
// the set mounts as before, quietly.
TEST_F(GameProcTest, GameMountSetReadsTheBaseFolderAboveTheArchive) {
    const fs::path bin = root / "game" / "bin";
    fs::create_directories(bin);
    write_host_file(root / "base.krv", ufs_test::zip_build({{"map/a.mbd", "archive", 8},
                                                            {"def/only.def", "archive", 8}}));
    const fs::path was = fs::current_path();
    fs::current_path(bin);
    for (const bool with_folder : {false, true}) {
        SCOPED_TRACE(with_folder);
        if (with_folder)
            write_host_file(root / "base" / "map" / "a.mbd", "saved");
        messages.lines.clear();
        ASSERT_TRUE(game.ufs_mount_set(0));
        EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
        EXPECT_NE(game.standard_mounts[5], nullptr);
        EXPECT_EQ(game.standard_mounts[6] != nullptr, with_folder);
        auto_ptr_t<file_t> map(fs_open(string("/map/a.mbd")));
        ASSERT_NE(map.get(), nullptr);
        char text[8] = {};
        ASSERT_TRUE(map->read(text, size_t(map->get_size())));
        EXPECT_STREQ(text, with_folder ? "saved" : "archive");
        EXPECT_TRUE(fs_file_exists("/def/only.def"));
        // Nothing in the set takes a write.
        EXPECT_EQ(fs_create(string("/map/b.mbd")), nullptr);
        EXPECT_FALSE(fs::exists(root / "base" / "map" / "b.mbd"));
        game.ufs_unmount_all();
    }
    // A base folder made while the game runs (the editor's first save) is mounted afterwards.
    fs::remove_all(root / "base");
    ASSERT_TRUE(game.ufs_mount_set(0));
    EXPECT_FALSE(game.mount_base_folder());
    write_host_file(root / "base" / "map" / "a.mbd", "later");
    EXPECT_TRUE(game.mount_base_folder());
    fs_device_t* mounted = game.standard_mounts[6];
    EXPECT_TRUE(game.mount_base_folder());
    EXPECT_EQ(game.standard_mounts[6], mounted);
    auto_ptr_t<file_t> map(fs_open(string("/map/a.mbd")));
    ASSERT_NE(map.get(), nullptr);
    char text[8] = {};
    ASSERT_TRUE(map->read(text, size_t(map->get_size())));
    EXPECT_STREQ(text, "later");
    map.reset();
    game.ufs_unmount_all();
    fs::current_path(was);
}

} // namespace
} // namespace kelvo

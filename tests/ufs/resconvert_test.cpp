#include "ufs_test_util.h"

#include "ufs/ufs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

using namespace kelvo;
using namespace ufs_test;

namespace {

// A development mount set, run from root (the converter is "tools\resconvert.exe" relative to
// the current folder):
//   ""  450  src/   sources, stat-and-list only
//   ""  200         the converter device
//   ""  150  out/   converted files
//   ""    0  dep/   dependency files ("<path>.dep")
// The converter is a script that records its arguments, one per line, copies the source to
// the output and exits with the code in root/exit_code.
class resconvert_fixture_t : public ufs_fixture_t {
  protected:
    void SetUp() override {
        ufs_fixture_t::SetUp();
        ASSERT_NE(getcwd(previous_folder, sizeof previous_folder), nullptr);
        ASSERT_EQ(chdir(root.c_str()), 0);
        write_host_file(root / "tools/resconvert.exe",
                        "#!/bin/sh\n"
                        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> calls.log\n"
                        "mkdir -p \"out$(dirname \"$2\")\"\n"
                        "cp \"src$2\" \"out$2\" 2>/dev/null\n"
                        "exit $(cat exit_code)\n");
        fs::permissions(root / "tools/resconvert.exe", fs::perms::owner_all);
        write_host_file(root / "exit_code", "0");
        mount(FS_TYPE_HOST_STAT, "src", "", 450);
        mount(FS_TYPE_RESCONVERT, "", "", 200);
        mount(FS_TYPE_HOST_DIR, "out", "", 150);
        mount(FS_TYPE_HOST_DIR, "dep", "", 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(previous_folder), 0);
        ufs_fixture_t::TearDown();
    }

    // Sets a host file's modification time (seconds, nanoseconds).
    void set_time(const fs::path& path, time_t seconds, long nanoseconds) {
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    // Number of converter runs so far.
    size_t runs() {
        const std::string calls = read_host_file(root / "calls.log");
        size_t n = 0;
        for (size_t at = calls.find("-quiet\n"); at != std::string::npos;
             at = calls.find("-quiet\n", at + 1))
            ++n;
        return n;
    }

    char previous_folder[4096];
};

TEST_F(resconvert_fixture_t, MissingOutputIsConvertedOnFirstOpen) {
    // Blanks and shell characters stay inside their one argument: no shell reads them.
    const char* path = "/tex/a b;$(touch pwned).tobj";
    write_host_file(root / "src/tex/a b;$(touch pwned).tobj", "converted");
    write_host_file(root / "dep/tex/a b;$(touch pwned).tobj.dep", "/tex/a b;$(touch pwned).tobj\n");
    EXPECT_EQ(ufs_read_all(path), "converted");
    EXPECT_EQ(read_host_file(root / "calls.log"), std::string("-quiet\n") + path + "\n");
    EXPECT_FALSE(fs::exists(root / "pwned"));
}

TEST_F(resconvert_fixture_t, StalenessFollowsTheDependencyFile) {
    write_host_file(root / "src/m/a.tga", "source");
    write_host_file(root / "out/m/a.tobj", "old output");
    write_host_file(root / "dep/m/a.tobj.dep", "/m/a.tga  whatever follows\r\n");
    set_time(root / "out/m/a.tobj", 1000000000, 500);
    struct stale_case_t {
        const char* what;
        long source_ns;
        bool converts;
    };
    const stale_case_t cases[] = {
        {"equal times", 500, false},
        {"source older", 400, false},
        {"source newer by one file-time unit (100 ns)", 600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_time(root / "src/m/a.tga", 1000000000, c.source_ns);
        const size_t before = runs();
        EXPECT_TRUE(fs_file_exists("/m/a.tobj")); // stat reaches the converter too
        EXPECT_EQ(runs() - before, c.converts ? 1u : 0u);
        set_time(root / "out/m/a.tobj", 1000000000, 500);
    }
}

TEST_F(resconvert_fixture_t, DependencyFileEdgeCases) {
    write_host_file(root / "out/x.bin", "x");
    struct dep_case_t {
        const char* what;
        const char* dep; // null: no dependency file
        size_t runs_per_open;
        const char* error; // null: none
    };
    const dep_case_t cases[] = {
        {"no dependency file", nullptr, 1, nullptr},
        {"empty dependency file", "", 0, nullptr},
        {"names a source that is gone", "/gone.tga\n", 1, nullptr},
        {"a line without a word", "  \t \n", 1, "Error processing dependency file '/x.bin.dep'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(root / "dep/x.bin.dep");
        if (c.dep)
            write_host_file(root / "dep/x.bin.dep", c.dep);
        message_log_t log;
        for (int open = 0; open < 2; ++open) {
            const size_t before = runs();
            EXPECT_EQ(ufs_read_all("/x.bin"), "x");
            EXPECT_EQ(runs() - before, c.runs_per_open);
        }
        if (c.error) {
            EXPECT_TRUE(log.has(c.error));
        }
    }
}

TEST_F(resconvert_fixture_t, ExitCodesAreReported) {
    write_host_file(root / "exit_code", "3");
    message_log_t log;
    EXPECT_EQ(fs_open("/never.bin"), nullptr);
    EXPECT_TRUE(log.has("Failed to convert the file '/never.bin' (error 3)."));
    EXPECT_TRUE(log.has("[fs] Unable to open file for reading. (/never.bin)"));

    fs::remove(root / "tools/resconvert.exe");
    message_log_t missing;
    EXPECT_EQ(fs_open("/never.bin"), nullptr);
    EXPECT_TRUE(missing.has("Failed to convert the file '/never.bin' (error -1)."));
}

} // namespace

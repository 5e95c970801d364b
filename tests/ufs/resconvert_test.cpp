#include "ufs_test_util.h"

#include "ufs/ufs.h"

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
// The converter is the test's stand-in program (resconvert_stand_in.cpp): it records its
// arguments, one per line, copies the source to the output and exits with the code in
// root/exit_code.
class resconvert_fixture_t : public ufs_fixture_t {
  protected:
    void SetUp() override {
        ufs_fixture_t::SetUp();
        previous_folder = fs::current_path();
        fs::current_path(root);
        fs::create_directories(root / "tools");
        fs::copy_file(KELVO_RESCONVERT, root / "tools/resconvert.exe");
        write_host_file(root / "exit_code", "0");
        mount(FS_TYPE_HOST_STAT, "src", "", 450);
        mount(FS_TYPE_RESCONVERT, "", "", 200);
        mount(FS_TYPE_HOST_DIR, "out", "", 150);
        mount(FS_TYPE_HOST_DIR, "dep", "", 0);
    }
    void TearDown() override {
        fs::current_path(previous_folder);
        ufs_fixture_t::TearDown();
    }

    // Sets a host file's modification time: seconds, then nanoseconds (whole 100-ns file-time
    // units).
    void set_time(const fs::path& path, int64_t seconds, uint32_t nanoseconds) {
        ASSERT_TRUE(set_host_write_time(path, seconds, nanoseconds / 100));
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

    fs::path previous_folder;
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
        uint32_t source_ns;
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

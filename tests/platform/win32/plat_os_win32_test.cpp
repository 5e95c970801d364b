// What the system tells of itself through the Win32 backend.
// Replacing a file on Windows moves the new file over the old one; a missing source changes
// nothing.
#include "platform/plat_os.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

TEST(plat_os_win32, the_system_is_windows_nt_with_its_memory_figures) {
    plat_os_version_t version{};
    ASSERT_TRUE(plat_os_version(&version));
    EXPECT_EQ(version.family, PLAT_OS_WINDOWS_NT);
    EXPECT_GE(version.major, 5u);

    plat_memory_status_t memory{};
    ASSERT_TRUE(plat_memory_status(&memory));
    EXPECT_GT(memory.total_physical, uint64_t(64) << 20);
    EXPECT_LE(memory.available_physical, memory.total_physical);
    EXPECT_GE(memory.total_virtual, memory.total_physical);
    EXPECT_LE(memory.available_virtual, memory.total_virtual);
}

TEST(plat_os_win32, replace_file_moves_the_new_file_over_the_old) {
    const std::filesystem::path folder = make_temp_folder("kelvo_os_");
    ASSERT_FALSE(folder.empty());
    const std::string from = (folder / "new.cfg").string();
    const std::string to = (folder / "old.cfg").string();
    write_host_file(from, "new");
    write_host_file(to, "old");

    EXPECT_TRUE(plat_os_replace_file(from.c_str(), to.c_str()));
    EXPECT_EQ(read_host_file(to), "new");
    EXPECT_FALSE(std::filesystem::exists(from));

    EXPECT_FALSE(plat_os_replace_file(from.c_str(), to.c_str()));
    EXPECT_EQ(read_host_file(to), "new");
    EXPECT_FALSE(plat_os_replace_file(nullptr, to.c_str()));
    EXPECT_FALSE(plat_os_replace_file(to.c_str(), nullptr));
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace kelvo

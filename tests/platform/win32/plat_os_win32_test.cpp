// What the system tells of itself through the Win32 backend.
#include "platform/plat_os.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace kelvo

// The process's own folders, answered with '/' between their parts.
#include "platform/plat_process.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace kelvo {
namespace {

TEST(plat_process_win32, the_executable_path_is_full_with_forward_slashes) {
    char path[1024];
    // The size passed is the whole buffer, terminating zero included.
    ASSERT_TRUE(plat_exe_path(path, sizeof path));
    const std::string exe = path;
    // A colon in second place means the path starts at a drive letter and is full, not relative.
    EXPECT_EQ(exe[1], ':');
    EXPECT_EQ(exe.find('\\'), std::string::npos);
    EXPECT_EQ(exe.substr(exe.size() - 4), ".exe");
    char small[8] = "x";
    EXPECT_FALSE(plat_exe_path(small, exe.size()));
    EXPECT_EQ(small[0], 0);
}

TEST(plat_process_win32, the_current_folder_is_set_with_either_separator) {
    char saved[1024];
    // The current folder belongs to the whole process, so it is kept here and put back by the last
    // line.
    ASSERT_TRUE(plat_get_cwd(saved, sizeof saved));
    wchar_t windows[MAX_PATH];
    ASSERT_NE(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    // "C:\windows" as "C:/windows/system32", then as "C:\windows".
    std::string folder = std::string(1, char(windows[0])) + ":/windows";
    // Only the drive letter comes from the system; the folder name is written in lower case, hence
    // the comparisons that ignore case.
    ASSERT_TRUE(plat_set_cwd((folder + "/system32").c_str()));
    char now[1024];
    ASSERT_TRUE(plat_get_cwd(now, sizeof now));
    EXPECT_STRCASEEQ(now, (folder + "/system32").c_str());
    // The first two characters are the drive, as "C:", so this asks for "C:\windows" and must read
    // back as "C:/windows".
    ASSERT_TRUE(plat_set_cwd((folder.substr(0, 2) + "\\windows").c_str()));
    ASSERT_TRUE(plat_get_cwd(now, sizeof now));
    EXPECT_STRCASEEQ(now, folder.c_str());
    EXPECT_FALSE(plat_set_cwd("C:/no/such/folder"));
    EXPECT_TRUE(plat_set_cwd(saved));
}

} // namespace
} // namespace kelvo

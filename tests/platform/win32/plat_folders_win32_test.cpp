// The user's folders from the system: inside the prefix's drive C under Wine, as on Windows.
// The system's folders on Windows: documents and temporary folders answer an existing folder,
// or nothing when the path does not fit; a private folder needs a parent and a prefix.
#include "platform/plat_file.h"
#include "platform/plat_folders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace kelvo {
namespace {

bool starts_with_drive_c(const char* path) {
    return (path[0] == 'C' || path[0] == 'c') && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}

TEST(plat_folders_win32, documents_and_temp_are_existing_folders_on_drive_c) {
    using query_t = bool (*)(char*, size_t);
    for (query_t query : {query_t(plat_documents_folder), query_t(plat_temp_folder)}) {
        char path[260];
        ASSERT_TRUE(query(path, sizeof path));
        SCOPED_TRACE(path);
        EXPECT_TRUE(starts_with_drive_c(path));
        plat_stat_t st{};
        ASSERT_TRUE(plat_path_stat(path, &st));
        EXPECT_EQ(st.kind, 2u);
        // A buffer one byte too short answers false and empty.
        char small[260];
        small[0] = 'x';
        EXPECT_FALSE(query(small, strlen(path)));
        EXPECT_EQ(small[0], 0);
    }
}

TEST(plat_folders_win32, private_folders_get_new_names_inside_the_parent) {
    char temp[260];
    ASSERT_TRUE(plat_temp_folder(temp, sizeof temp));
    char first[260], second[260];
    ASSERT_TRUE(plat_folder_make_private(temp, "kelvo_private_", first, sizeof first));
    ASSERT_TRUE(plat_folder_make_private(temp, "kelvo_private_", second, sizeof second));
    EXPECT_STRNE(first, second);
    for (const char* made : {first, second}) {
        SCOPED_TRACE(made);
        const std::string path = made;
        EXPECT_EQ(path.rfind(temp, 0), 0u);
        EXPECT_EQ(path.size(), strlen(temp) + strlen("kelvo_private_") + 6 +
                                   (temp[strlen(temp) - 1] == '\\' ? 0 : 1));
        // The user may use it: a file goes in and out again.
        const std::string file = path + "/f";
        plat_file_close(plat_file_create_new(file.c_str()));
        EXPECT_TRUE(plat_path_remove(file.c_str()));
        EXPECT_TRUE(plat_folder_remove(made));
    }
    char out[8] = "x";
    EXPECT_FALSE(plat_folder_make_private(temp, "kelvo_private_", out, sizeof out));
    EXPECT_EQ(out[0], 0);
}

TEST(plat_folders_win32, system_folders_answer_an_existing_folder_that_fits) {
    using folder_fn = bool (*)(char*, size_t);
    for (folder_fn folder : {folder_fn(plat_documents_folder), folder_fn(plat_temp_folder)}) {
        char path[1024];
        ASSERT_TRUE(folder(path, sizeof path));
        EXPECT_TRUE(std::filesystem::is_directory(path)) << path;
        const size_t length = strlen(path);
        ASSERT_GT(length, 0u);
        // One byte short of the path and its zero.
        std::string small(length, 'x');
        EXPECT_FALSE(folder(small.data(), length));
        EXPECT_EQ(small[0], '\0');
    }
}

TEST(plat_folders_win32, a_private_folder_needs_a_parent_and_a_prefix) {
    char temp[1024];
    ASSERT_TRUE(plat_temp_folder(temp, sizeof temp));
    char out[1024] = "x";
    EXPECT_FALSE(plat_folder_make_private(nullptr, "kelvo_", out, sizeof out));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(plat_folder_make_private(temp, nullptr, out, sizeof out));
}

} // namespace
} // namespace kelvo

// A fixture whose virtual file system is a new temporary host folder mounted at the root, over
// file-system devices made for each test.
#pragma once

#include "support/temp_folder.h"
#include "ufs/ufs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kelvo {

class root_folder_fixture : public testing::Test {
  protected:
    explicit root_folder_fixture(const char* prefix) : temp(prefix) {}

    void SetUp() override {
        ASSERT_FALSE(folder.empty());
        fs_create_devices();
        root = ufs_mount(false, folder.generic_string().c_str(), FS_TYPE_HOST_DIR, "", 0);
        ASSERT_NE(root, nullptr);
    }
    // The folder itself goes with the fixture.
    void TearDown() override {
        if (root) {
            ufs_get_device()->unmount(root);
            delete root;
        }
        fs_destroy_devices();
    }

    // The host file of a virtual path; a leading "/" is optional.
    std::filesystem::path host_path(const std::string& path) const {
        return folder / std::filesystem::path(path).relative_path();
    }
    void write_file(const std::string& path, const std::string& data) const {
        write_host_file(host_path(path), data);
    }
    std::string read_file(const std::string& path) const { return read_host_file(host_path(path)); }

    temp_folder_t temp;
    const std::filesystem::path& folder = temp.path();
    fs_device_t* root = nullptr;
};

} // namespace kelvo

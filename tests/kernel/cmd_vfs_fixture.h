// A virtual file system over a temporary host folder mounted at the root, with the kernel
// commands registered: the fixture of the script and configuration tests.
#pragma once

#include "kernel/cmd/cmd.h"
#include "kernel/cvar/cvar.h"
#include "kernel/sys_messages.h"
#include "ufs/ufs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kelvo {

class vfs_fixture : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kelvo_cmd_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        fs_create_devices();
        root = ufs_mount(false, folder.c_str(), FS_TYPE_HOST_DIR, "", 0);
        ASSERT_NE(root, nullptr);
        cmd_register_kernel_commands();
    }
    void TearDown() override {
        cmd_unregister_kernel_commands();
        if (root) {
            ufs_get_device()->unmount(root);
            delete root;
        }
        fs_destroy_devices();
        std::filesystem::remove_all(folder);
    }

    // Paths relative to the mounted folder, which is the virtual root.
    void write_file(const std::string& path, const std::string& data) const {
        std::filesystem::path host = folder / path;
        std::filesystem::create_directories(host.parent_path());
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out << data;
    }
    std::string read_file(const std::string& path) const {
        std::ifstream in(folder / path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool host_exists(const std::string& path) const {
        return std::filesystem::exists(folder / path);
    }

    std::filesystem::path folder;
    fs_device_t* root = nullptr;
    captured_messages_t messages;
};

} // namespace kelvo

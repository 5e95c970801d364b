// A virtual file system over a temporary host folder mounted at the root, with the kernel
// commands registered: the fixture of the script and configuration tests.
#pragma once

#include "kernel/cmd/cmd.h"
#include "kernel/cvar/cvar.h"
#include "kernel/sys_messages.h"
#include "support/root_folder_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kelvo {

class vfs_fixture : public root_folder_fixture {
  protected:
    vfs_fixture() : root_folder_fixture("kelvo_cmd_") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(root_folder_fixture::SetUp());
        cmd_register_kernel_commands();
    }
    void TearDown() override {
        cmd_unregister_kernel_commands();
        root_folder_fixture::TearDown();
    }

    bool host_exists(const std::string& path) const {
        return std::filesystem::exists(host_path(path));
    }

    captured_messages_t messages;
};

} // namespace kelvo

// A virtual file system over a temporary host folder mounted at the root, with the kernel
// commands registered: the fixture of the script and configuration tests.
#pragma once

#include "kernel/cmd/cmd.h"
#include "kernel/cvar/cvar.h"
#include "kernel/sys_messages.h"
#include "support/root_folder_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

// The file system fixture with static cvar records that the test registers as modules do; they
// and every dynamic record go at the end.
class cvar_records_fixture : public vfs_fixture {
  protected:
    void TearDown() override {
        drop_records();
        cvars_free_dynamic();
        vfs_fixture::TearDown();
    }
    cvar_t& add(const char* name, const char* default_value, uint32_t flags = CVAR_ARCHIVE) {
        records.push_back(std::make_unique<cvar_t>(name, default_value, CVAR_STRING, flags));
        cvar_register(records.back().get(), false);
        return *records.back();
    }
    void drop_records() {
        for (auto& cvar : records)
            if (cvar->hash != 0)
                cvar_unregister(cvar.get());
        records.clear();
    }

    std::vector<std::unique_ptr<cvar_t>> records;
};

} // namespace kelvo

// The resource manager on a temporary host folder mounted at the virtual root: the file
// system, the scheduler with the memory server "mm" registered (its pool, unit system and
// image loaders), and helpers to write files and count the items of the table.
#pragma once

#include "kernel/mm/c_item.h"
#include "kernel/mm/m_manager.h"
#include "kernel/mm/m_server.h"
#include "kernel/mm/m_server_local.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "kernel/sys/sys.h"
#include "kernel/sys_messages.h"
#include "ufs/ufs.h"
#include "units/unit_system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelvo {

class resource_fixture : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kelvo_res_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        fs_create_devices();
        root = ufs_mount(false, folder.c_str(), FS_TYPE_HOST_DIR, "", 0);
        ASSERT_NE(root, nullptr);
        vprocess_pool_init();
        sys_init();
        memory_server_start();
        ASSERT_NE(memory_server, nullptr);
    }
    // Every item must be unreferenced by now: the server flushes them while it stops, and an
    // image unit still attached would keep it from stopping.
    void TearDown() override {
        vprocess_stop_all();
        vprocess_run();
        sys_shutdown();
        if (root) {
            ufs_get_device()->unmount(root);
            delete root;
        }
        fs_destroy_devices();
        std::filesystem::remove_all(folder);
    }

    // path relative to the virtual root, without its leading "/".
    void write_file(const std::string& path, const std::string& data) const {
        std::filesystem::path host = folder / path;
        std::filesystem::create_directories(host.parent_path());
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out.write(data.data(), std::streamsize(data.size()));
    }
    void remove_file(const std::string& path) const { std::filesystem::remove(folder / path); }

    memory_manager_t& manager() const { return memory_server->manager; }
    uint32_t item_count() const {
        uint32_t n = 0;
        for (const memory_manager_t::item_bucket_t& bucket : manager().buckets)
            for (const c_item_t* item = bucket.head; item; item = item->bucket_next)
                ++n;
        return n;
    }
    std::string data_of(const c_item_t* item) const {
        return std::string(static_cast<const char*>(item->data), item->size);
    }

    std::filesystem::path folder;
    fs_device_t* root = nullptr;
};

} // namespace kelvo

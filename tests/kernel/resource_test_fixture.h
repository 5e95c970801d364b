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
#include "support/root_folder_fixture.h"
#include "units/unit_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kelvo {

class resource_fixture : public root_folder_fixture {
  protected:
    resource_fixture() : root_folder_fixture("kelvo_res_") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(root_folder_fixture::SetUp());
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
        root_folder_fixture::TearDown();
    }

    void remove_file(const std::string& path) const { std::filesystem::remove(host_path(path)); }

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
};

} // namespace kelvo

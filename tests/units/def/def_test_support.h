// Helpers of the definition tree tests: a canonical dump of a tree, a parse of a literal text, and
// a fixture that mounts a temporary host folder as the virtual root and runs the memory server,
// whose resource items hold the trees of extdefs lines.
#pragma once

#include "kernel/mm/m_manager.h"
#include "kernel/mm/m_server.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "kernel/sys/sys.h"
#include "kernel/sys_messages.h"
#include "support/root_folder_fixture.h"
#include "ufs/ufs.h"
#include "units/def/def.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kelvo {

// name[:base,base...]{key=value;...child...} with objects and keys sorted, extdefs paths first as
// <path>. Built from the tree's iteration alone, independently of the writer.
inline std::string def_dump(const def_t& scope) {
    std::string out;
    for (uint32_t i = 0; i < scope.extdefs_count(); ++i)
        out += "<" + std::string(scope.extdefs_path(i)) + ">";
    std::map<std::string, const def_object_t*> objects;
    scope.for_each_object([&objects](def_object_t* o) { objects[o->name()] = o; });
    for (const auto& [name, object] : objects) {
        out += name;
        for (uint32_t i = 0; i < object->base_count(); ++i)
            out += (i ? "," : ":") + std::string(object->base_name(i));
        out += "{";
        std::map<std::string, std::string> keys;
        object->for_each_key([&keys](const char* k, const char* v) { keys[k] = v; });
        for (const auto& [key, value] : keys)
            out += key + "=" + value + ";";
        out += def_dump(*object->scope()) + "}";
    }
    return out;
}

inline bool def_parse_text(const std::string& text, def_t& into, const char* folder = "") {
    return def_parse_buffer(uint32_t(text.size()), text.data(), &into, folder, "(mem buffer)");
}

class def_vfs_fixture : public root_folder_fixture {
  protected:
    def_vfs_fixture() : root_folder_fixture("kelvo_def_") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(root_folder_fixture::SetUp());
        vprocess_pool_init();
        sys_init();
        memory_server_start();
        ASSERT_NE(mm_get_manager(), nullptr);
    }
    // The trees made by a test must be gone by now. Cached `.def` items hold the items of their
    // extdefs, so each flush frees one more level of them.
    void TearDown() override {
        for (uint32_t left = item_count(), was = left + 1; left < was;
             was = left, left = item_count())
            mm_flush_unused(nullptr);
        vprocess_stop_all();
        vprocess_run();
        sys_shutdown();
        root_folder_fixture::TearDown();
    }

    static uint32_t item_count() {
        uint32_t n = 0;
        for (const memory_manager_t::item_bucket_t& bucket : mm_get_manager()->buckets)
            for (const c_item_t* item = bucket.head; item; item = item->bucket_next)
                ++n;
        return n;
    }

    // Writes the tree through the writer into path; false when the writer fails.
    bool save(const def_t& tree, const std::string& path) const {
        file_t* file = fs_create(path.c_str());
        if (!file)
            return false;
        const bool ok = tree.write(file, "", -1);
        delete file;
        return ok;
    }

    captured_messages_t messages;
};

} // namespace kelvo

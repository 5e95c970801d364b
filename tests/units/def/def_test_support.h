// Helpers of the definition tree tests: a canonical dump of a tree, a parse of a literal text, and
// a fixture that mounts a temporary host folder as the virtual root.
#pragma once

#include "kernel/sys_messages.h"
#include "ufs/ufs.h"
#include "units/def/def.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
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

class def_vfs_fixture : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kelvo_def_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        fs_create_devices();
        root = ufs_mount(false, folder.c_str(), FS_TYPE_HOST_DIR, "", 0);
        ASSERT_NE(root, nullptr);
    }
    void TearDown() override {
        if (root) {
            ufs_get_device()->unmount(root);
            delete root;
        }
        fs_destroy_devices();
        std::filesystem::remove_all(folder);
    }

    // Virtual paths: the mounted folder is the root.
    void write_file(const std::string& path, const std::string& data) const {
        std::filesystem::path host = folder / path.substr(1);
        std::filesystem::create_directories(host.parent_path());
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out << data;
    }
    std::string read_file(const std::string& path) const {
        std::ifstream in(folder / path.substr(1), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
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

    std::filesystem::path folder;
    fs_device_t* root = nullptr;
    captured_messages_t messages;
};

} // namespace kelvo

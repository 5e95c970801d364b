// What the benchmarks of saved data share: a new temporary host folder mounted as the root of
// the virtual file system, unmounted and removed again with the object.
#pragma once

#include "ufs/ufs.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelvo {

struct bench_vfs_t {
    // prefix names the folder in the system's temporary folder ("sii_bench").
    explicit bench_vfs_t(const char* prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
        root = mkdtemp(pattern.data()) ? pattern : std::string();
        fs_create_devices();
        device = ufs_mount(false, root.c_str(), FS_TYPE_HOST_DIR, "", 0);
    }
    ~bench_vfs_t() {
        ufs_get_device()->unmount(device);
        delete device;
        fs_destroy_devices();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    bench_vfs_t(const bench_vfs_t&) = delete;
    bench_vfs_t& operator=(const bench_vfs_t&) = delete;

    std::string root;
    fs_device_t* device = nullptr;
};

} // namespace kelvo

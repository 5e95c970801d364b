// Zip archives through the virtual file system: the input is mounted as an archive at the
// root, every file of the tree is read (up to the read limit) and the archive is unmounted.
#include "fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::begin_input();
    // The archive is an in-memory host file, reached by its descriptor's path.
    static const int fd = memfd_create("fuzz.krv", 0);
    static char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    fs_device_t* archive = ufs_mount(true, path, FS_TYPE_ZIP, "", 50);
    if (!archive)
        return 0;
    fs_list_t files;
    fs_list_files(files, "/", FS_DEVICE_UFS, "", true);
    for (auto* l = files.first(); l != files.end(); l = l->next)
        kelvo_fuzz::read_file(fs_list_t::value(l).name.c_str());
    ufs_get_device()->unmount(archive);
    delete archive;
    return 0;
}

/*
 * Wraps POSIX descriptors in heap-allocated handles for reads and writes at explicit offsets. The
 * open calls differ only in their flags and share one helper that checks the file type. The handle
 * then serves the transfer and size calls until close frees it. No transfer uses or moves the
 * descriptor's own file position.
 */
#include "platform/plat_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {

struct plat_file_t {
    int fd;
};

namespace {

// Only regular files count as files: a folder or a device opened by name is refused.
plat_file_t* plat_file_open_flags(const char* path, int flags) {
    int fd = ::open(path, flags | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    struct stat st;
    // Tested on the open descriptor, so the file checked is the one used. errno is set after
    // close, which could change it.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return nullptr;
    }
    return new plat_file_t{fd};
}

} // namespace

plat_file_t* plat_file_open_read(const char* path) { return plat_file_open_flags(path, O_RDONLY); }

plat_file_t* plat_file_create(const char* path) {
    return plat_file_open_flags(path, O_RDWR | O_CREAT | O_TRUNC);
}

plat_file_t* plat_file_append(const char* path) {
    // Without O_APPEND, writes land at the offset passed to plat_file_write_at; to extend the
    // file, pass its size.
    return plat_file_open_flags(path, O_RDWR | O_CREAT);
}

void plat_file_close(plat_file_t* file) {
    if (!file)
        return;
    ::close(file->fd);
    delete file;
}

bool plat_file_read_at(plat_file_t* file, void* buffer, size_t size, uint64_t offset) {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t got = ::pread(file->fd, out, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended early. A partial count goes round again: 10 bytes at 100
        // answered with 4 leave 6 at 104.
        if (got <= 0)
            return false;
        out += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

bool plat_file_write_at(plat_file_t* file, const void* buffer, size_t size, uint64_t offset) {
    auto* in = static_cast<const char*>(buffer);
    while (size > 0) {
        ssize_t put = ::pwrite(file->fd, in, size, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        in += put;
        size -= static_cast<size_t>(put);
        offset += static_cast<uint64_t>(put);
    }
    return true;
}

bool plat_file_size(plat_file_t* file, uint64_t* size) {
    struct stat st;
    if (fstat(file->fd, &st) != 0)
        return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

} // namespace kelvo

#include "platform/plat_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace kelvo {

struct plat_file_t {
    int fd;
    char* path; // owned copy
};

namespace {

// errno of the last failed transfer; 0 when a read met the end of the file.
int last_transfer_error = 0;

// Only regular files count as files: a folder or a device opened by name is refused. The open
// does not block (a FIFO would wait for a writer), so the check comes before any wait.
plat_file_t* plat_file_open_flags(const char* path, int flags) {
    int fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return nullptr;
    }
    const int status = fcntl(fd, F_GETFL);
    char* copy = strdup(path);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 || !copy) {
        free(copy);
        ::close(fd);
        return nullptr;
    }
    return new plat_file_t{fd, copy};
}

// Seconds from 1601-01-01 (the engine's file-time epoch) to 1970-01-01.
constexpr uint64_t EPOCH_1601_TO_1970_S = 11644473600ull;

void plat_stat_fill(const struct stat& st, plat_stat_t* out) {
    out->kind = S_ISDIR(st.st_mode) ? 2u : S_ISREG(st.st_mode) ? 1u : 0u;
    out->size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    const auto seconds = static_cast<uint64_t>(st.st_mtim.tv_sec) + EPOCH_1601_TO_1970_S;
    out->time = seconds * 10000000ull + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
}

} // namespace

struct plat_dir_t {
    DIR* dir;
    // The enumerated folder and every folder above it, up to the root; filled when the first
    // link to a folder is met.
    std::vector<plat_node_t> above;
    bool above_known = false;
};

namespace {

plat_node_t plat_node_of(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool plat_node_equal(const plat_node_t& a, const plat_node_t& b) {
    return a.device == b.device && a.inode == b.inode;
}

// Climbs by ".." from the enumerated folder until the root (the folder that is its own parent)
// or a parent that cannot be read.
void plat_dir_find_above(plat_dir_t* dir) {
    dir->above_known = true;
    int fd = ::fcntl(::dirfd(dir->dir), F_DUPFD_CLOEXEC, 0);
    struct stat st;
    while (fd >= 0 && ::fstat(fd, &st) == 0) {
        const plat_node_t node = plat_node_of(st);
        if (!dir->above.empty() && plat_node_equal(dir->above.back(), node))
            break;
        dir->above.push_back(node);
        // O_PATH: a folder above that may be searched but not read still counts.
        const int parent = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = parent;
    }
    if (fd >= 0)
        ::close(fd);
}

// Whether the entry, a folder with the given node, is a link to the enumerated folder or to
// one above it.
bool plat_dir_link_above(plat_dir_t* dir, const char* name, const plat_node_t& node) {
    struct stat st;
    if (::fstatat(::dirfd(dir->dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
        return false;
    if (!dir->above_known)
        plat_dir_find_above(dir);
    for (const plat_node_t& above : dir->above)
        if (plat_node_equal(above, node))
            return true;
    return false;
}

} // namespace

plat_file_t* plat_file_open_read(const char* path) {
    return plat_file_open_flags(path, O_RDONLY);
}

plat_file_t* plat_file_create(const char* path) {
    return plat_file_open_flags(path, O_RDWR | O_CREAT | O_TRUNC);
}

plat_file_t* plat_file_append(const char* path) {
    return plat_file_open_flags(path, O_RDWR | O_CREAT);
}

plat_file_t* plat_file_create_new(const char* path) {
    return plat_file_open_flags(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
}

void plat_file_close(plat_file_t* file) {
    if (!file)
        return;
    ::close(file->fd);
    free(file->path);
    delete file;
}

const char* plat_file_path(const plat_file_t* file) {
    return file->path;
}

const char* plat_file_error_text() {
    return last_transfer_error != 0 ? strerror(last_transfer_error) : "end of file";
}

bool plat_file_read_at(plat_file_t* file, void* buffer, size_t size, uint64_t offset) {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t got = ::pread(file->fd, out, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            last_transfer_error = got < 0 ? errno : 0;
            return false;
        }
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
        if (put <= 0) {
            last_transfer_error = put < 0 ? errno : EIO;
            return false;
        }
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

bool plat_file_stat(plat_file_t* file, plat_stat_t* out) {
    struct stat st;
    if (fstat(file->fd, &st) != 0)
        return false;
    plat_stat_fill(st, out);
    return true;
}

bool plat_path_stat(const char* path, plat_stat_t* out) {
    struct stat st;
    if (::stat(path, &st) != 0)
        return false;
    plat_stat_fill(st, out);
    return true;
}

bool plat_path_stat_nofollow(const char* path, plat_stat_t* out) {
    struct stat st;
    if (::lstat(path, &st) != 0)
        return false;
    plat_stat_fill(st, out);
    return true;
}

bool plat_path_remove(const char* path) {
    return ::unlink(path) == 0;
}

bool plat_folder_make(const char* path) {
    if (::mkdir(path, 0755) == 0)
        return true;
    struct stat st;
    return errno == EEXIST && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool plat_folder_remove(const char* path) {
    return ::rmdir(path) == 0;
}

plat_dir_t* plat_dir_open(const char* path) {
    DIR* dir = ::opendir(*path ? path : ".");
    if (!dir)
        return nullptr;
    return new plat_dir_t{dir, {}, false};
}

bool plat_dir_next(plat_dir_t* dir, const char** name, uint32_t* kind, plat_node_t* node) {
    const dirent* entry = ::readdir(dir->dir);
    if (!entry)
        return false;
    *name = entry->d_name;
    *kind = 0;
    *node = {0, 0};
    // d_type may be unknown on some file systems; the host's stat always knows.
    struct stat st;
    if (::fstatat(::dirfd(dir->dir), entry->d_name, &st, 0) != 0)
        return true;
    if (S_ISREG(st.st_mode)) {
        *kind = 1;
    } else if (S_ISDIR(st.st_mode) && !plat_dir_link_above(dir, entry->d_name, plat_node_of(st))) {
        *kind = 2;
        *node = plat_node_of(st);
    }
    return true;
}

void plat_dir_close(plat_dir_t* dir) {
    if (!dir)
        return;
    ::closedir(dir->dir);
    delete dir;
}

} // namespace kelvo

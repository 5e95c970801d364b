// Host files: the only place that opens, reads and writes host files. Paths are native
// (relative to the current folder or absolute; on Windows '/' and '\\' both separate folders).
// Every call is synchronous; a failure answers null / false. A failed transfer keeps its reason
// for plat_file_error_text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvo {

struct plat_file_t; // opaque host file handle

// Only regular files open: anything else (a folder, a FIFO, a device) answers null at once,
// never blocking on it.
// Opens an existing file for reading.
plat_file_t* plat_file_open_read(const char* path);
// Opens for reading and writing; an existing file is truncated.
plat_file_t* plat_file_create(const char* path);
// As plat_file_create, but an existing file keeps its contents.
plat_file_t* plat_file_append(const char* path);
// Creates a new file for reading and writing; null when anything stands at the name already,
// a symbolic link included, so that a link planted there cannot redirect the write.
plat_file_t* plat_file_create_new(const char* path);
void plat_file_close(plat_file_t* file);
// The path the file was opened with.
const char* plat_file_path(const plat_file_t* file);

// Reads or writes exactly size bytes at offset; false on a short transfer or an error.
bool plat_file_read_at(plat_file_t* file, void* buffer, size_t size, uint64_t offset);
bool plat_file_write_at(plat_file_t* file, const void* buffer, size_t size, uint64_t offset);
// The system's text for the reason the last read or write failed ("end of file" for a read
// that reached the end of the file first).
const char* plat_file_error_text();
// Size of the open file in bytes; false when the host cannot tell.
bool plat_file_size(plat_file_t* file, uint64_t* size);

// What the host tells of a file or folder.
struct plat_stat_t {
    uint32_t kind; // 0 neither file nor folder, 1 regular file, 2 folder
    uint64_t time; // last write, in 100-ns units since 1601-01-01 (the engine's file time)
    uint64_t size; // bytes
};

bool plat_file_stat(plat_file_t* file, plat_stat_t* out);
// Symbolic links are followed.
bool plat_path_stat(const char* path, plat_stat_t* out);
// As plat_path_stat, but a symbolic link at the path is not followed: it answers kind 0, so a
// caller can refuse a link standing where it expects a file.
bool plat_path_stat_nofollow(const char* path, plat_stat_t* out);
// Removes a file (never a folder).
bool plat_path_remove(const char* path);
// True also when the folder exists already.
bool plat_folder_make(const char* path);
// Only an empty folder is removed.
bool plat_folder_remove(const char* path);

// What tells host folders apart: two names of one folder (a link and its target) share it.
struct plat_node_t {
    uint64_t device;
    uint64_t inode;
};

// Enumerates a folder ("" is the current folder), "." and ".." included.
struct plat_dir_t;
plat_dir_t* plat_dir_open(const char* path);
// The next entry: its name (valid until the next call), kind as in plat_stat_t and, for a
// folder, its node (zeros otherwise); false when none is left. A link to the folder being
// enumerated or to a folder above it answers kind 0: following it would find the folder
// inside itself without end.
bool plat_dir_next(plat_dir_t* dir, const char** name, uint32_t* kind, plat_node_t* node);
void plat_dir_close(plat_dir_t* dir);

} // namespace kelvo

// Host files on POSIX: the only place that opens, reads and writes host files. Paths are native
// (relative to the current folder or absolute). Every call is synchronous; a failure answers
// null / false and leaves errno for the caller's message.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvo {

struct plat_file_t; // opaque host file handle

// Opens an existing file for reading.
plat_file_t* plat_file_open_read(const char* path);
// Opens for reading and writing; an existing file is truncated.
plat_file_t* plat_file_create(const char* path);
// As plat_file_create, but an existing file keeps its contents.
plat_file_t* plat_file_append(const char* path);
void plat_file_close(plat_file_t* file);

// Reads or writes exactly size bytes at offset; false on a short transfer or an error.
bool plat_file_read_at(plat_file_t* file, void* buffer, size_t size, uint64_t offset);
bool plat_file_write_at(plat_file_t* file, const void* buffer, size_t size, uint64_t offset);
// Size of the open file in bytes; false when the host cannot tell.
bool plat_file_size(plat_file_t* file, uint64_t* size);

} // namespace kelvo

/*
 * Puts the platform's file, path and folder calls behind the host file system object. Transfers
 * run to completion inside the request call, yet still hand out a request record, so callers can
 * follow the same request, poll and wait order as with any file. The records are pooled:
 * all_requests owns them, free_requests lists the idle ones, and wait is what puts a record back.
 */
#include "kernel/msg.h"
#include "platform/plat_file.h"
#include "ufs/ufs_local.h"

#include <cinttypes>

namespace kelvo {

namespace {

void host_stat_copy(const plat_stat_t& st, fs_stat_t* out) {
    out->kind = st.kind;
    out->time = st.time;
    out->size = st.size;
}

} // namespace

// The finder owns the folder handle it was made with and closes it here.
host_finder_t::~host_finder_t() {
    plat_dir_close(static_cast<plat_dir_t*>(dir));
}

// Steps to the next entry. On false, name and node keep what they held before.
bool host_finder_t::next(mstring_t& name, uint32_t& kind, fs_node_t& node) {
    const char* entry = nullptr;
    plat_node_t host{};
    if (!plat_dir_next(static_cast<plat_dir_t*>(dir), &entry, &kind, &host))
        return false;
    name.assign(entry);
    node = {host.device, host.inode};
    return true;
}

host_fs_t::~host_fs_t() = default;

plat_file_t* host_fs_t::open_read(const char* native) {
    return plat_file_open_read(native);
}
plat_file_t* host_fs_t::create(const char* native) {
    return plat_file_create(native);
}
plat_file_t* host_fs_t::append(const char* native) {
    return plat_file_append(native);
}
plat_file_t* host_fs_t::create_new(const char* native) {
    return plat_file_create_new(native);
}
void host_fs_t::close(plat_file_t* handle) {
    plat_file_close(handle);
}
bool host_fs_t::remove(const char* native) {
    return plat_path_remove(native);
}

// Reuses an idle record when there is one and makes a new one otherwise, so the pool grows only to
// the largest number of requests outstanding at once.
fs_request_t* host_fs_t::request_take(size_t size) {
    request_t* record = nullptr;
    if (free_requests.count() != 0) {
        // Taken from the end, so that no other element has to move.
        record = free_requests[free_requests.count() - 1];
        free_requests.remove(free_requests.count() - 1);
    } else {
        auto_ptr_t<request_t> fresh(new (std::nothrow) request_t{});
        if (!fresh || !all_requests.prepend_move(all_requests.count(), fresh))
            return nullptr;
        // The array has taken ownership from fresh, so the plain pointer is read back from the
        // element just added.
        record = all_requests[all_requests.count() - 1].get();
        // Room for it on the free list now, so that releasing it can never fail.
        if (!free_requests.request_capacity(all_requests.count()))
            return nullptr;
    }
    record->size = size;
    // The callers take a record only after their transfer has succeeded, so it is finished from
    // the start.
    record->finished_at_once = true;
    return reinterpret_cast<fs_request_t*>(record);
}

// The bytes are already in buffer when the request is returned.
fs_request_t* host_fs_t::read_request(plat_file_t* handle, void* buffer, size_t size,
                                      uint64_t offset) {
    if (!plat_file_read_at(handle, buffer, size, offset)) {
        msg_error("[fs] Unable to read file. (%s @ %" PRIu64 ", %zu bytes: %s)",
                  plat_file_path(handle), offset, size, plat_file_error_text());
        return nullptr;
    }
    return request_take(size);
}

fs_request_t* host_fs_t::write_request(plat_file_t* handle, const void* buffer, size_t size,
                                       uint64_t offset) {
    if (!plat_file_write_at(handle, buffer, size, offset)) {
        msg_error("[fs] Unable to write file. (%s @ %" PRIu64 ", %zu bytes: %s)",
                  plat_file_path(handle), offset, size, plat_file_error_text());
        return nullptr;
    }
    return request_take(size);
}

bool host_fs_t::poll(fs_request_t* request) {
    return reinterpret_cast<request_t*>(request)->finished_at_once;
}

// Releases the record to the free list, whose room request_take reserved. The answer is true
// because a failed transfer never got a request. Waiting twice on one request would list its
// record twice and hand it to two later transfers.
bool host_fs_t::wait(fs_request_t* request) {
    free_requests.prepend_copy(free_requests.count(), reinterpret_cast<request_t*>(request));
    return true;
}

bool host_fs_t::stat_handle(plat_file_t* handle, fs_stat_t* out) {
    plat_stat_t st;
    if (!plat_file_stat(handle, &st))
        return false;
    if (out)
        host_stat_copy(st, out);
    return true;
}

bool host_fs_t::stat_path(const char* native, fs_stat_t* out) {
    plat_stat_t st;
    // An empty native path stands for the current folder, which the host knows as ".".
    if (!plat_path_stat(*native ? native : ".", &st))
        return false;
    if (out)
        host_stat_copy(st, out);
    return true;
}

bool host_fs_t::stat_path_nofollow(const char* native, fs_stat_t* out) {
    plat_stat_t st;
    if (!plat_path_stat_nofollow(*native ? native : ".", &st))
        return false;
    if (out)
        host_stat_copy(st, out);
    return true;
}

bool host_fs_t::make_folder(const char* native) {
    return plat_folder_make(native);
}
bool host_fs_t::remove_folder(const char* native) {
    return plat_folder_remove(native);
}

// The finder returned belongs to the caller and takes over the open folder.
host_finder_t* host_fs_t::find_files(const char* native) {
    plat_dir_t* dir = plat_dir_open(native);
    if (!dir)
        return nullptr;
    return new host_finder_t(dir);
}

} // namespace kelvo

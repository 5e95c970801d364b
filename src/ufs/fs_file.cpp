/*
 * Implements sequential and positioned file access on top of the request calls that a concrete
 * file type overrides; the defaults here refuse every request. Sequential reads go through a
 * lazily allocated window and advance a shared position, while positioned reads touch neither.
 * Writes discard the window before they go out. Copying between files is built from the same
 * requests, with the source read at explicit offsets and the target written sequentially.
 */
#include "kernel/assert.h"
#include "kernel/msg.h"
#include "ufs/ufs.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <new>

namespace kelvo {

file_t::file_t(const string& name) : name(name) {}

file_t::~file_t() {
    delete[] window;
}

fs_request_t* file_t::read_request(void*, size_t, uint64_t) {
    return nullptr;
}
fs_request_t* file_t::write_request(const void*, size_t, uint64_t) {
    return nullptr;
}
bool file_t::poll(fs_request_t*) {
    return false;
}
bool file_t::wait(fs_request_t*) {
    return false;
}
bool file_t::cancel(fs_request_t*) {
    return false;
}
void file_t::native_path(mstring_t&) const {}
bool file_t::stat(fs_stat_t*) {
    return false;
}

void file_t::window_drop() {
    delete[] window;
    window = nullptr;
    window_length = 0;
}

// All or nothing as far as position goes: it moves once the full n bytes are there. After a
// failure dst may already hold some bytes, but position is unchanged.
bool file_t::read(void* dst, size_t n) {
    if (n == 0)
        return true;
    auto* out = static_cast<char*>(dst);
    uint64_t at = position;
    // The part of the request that the window holds already.
    if (window_length != 0 && at >= window_start && at < window_start + window_length) {
        // With a window of 50 bytes starting at 100, a read of 30 at 140 takes k = 10 here and
        // leaves 20 to be read from 150.
        const size_t k = size_t(std::min<uint64_t>(n, window_start + window_length - at));
        memcpy(out, window + (at - window_start), k);
        out += k;
        at += k;
        n -= k;
        if (n == 0) {
            position = at;
            return true;
        }
    }
    if (n <= WINDOW_SIZE) {
        if (!window) {
            window = new (std::nothrow) char[WINDOW_SIZE];
            if (!window)
                return false;
            window_length = 0;
        }
        // Windows follow one another, so a forward-only file (a deflated archive entry) sees
        // its reads in order.
        const uint64_t size = get_size();
        // Testing at >= size first keeps size - at from wrapping below zero.
        if (at >= size || size - at < n)
            return false;
        const auto length = uint32_t(std::min<uint64_t>(WINDOW_SIZE, size - at));
        // Marked empty before the read, because a failed read may leave the window partly
        // overwritten and its old range must not be served again.
        window_length = 0;
        if (!read_at(window, length, at)) {
            msg_error("[fs] read - buffer prefetch failed");
            return false;
        }
        window_start = at;
        window_length = length;
        memcpy(out, window, n);
    } else {
        // Requests larger than the window go straight into the caller's memory. The window keeps
        // its old contents and range, which remain valid for later reads.
        fs_request_t* request = read_request(out, n, at);
        if (!request || !wait(request))
            return false;
    }
    position = at + n;
    return true;
}

bool file_t::write(const void* src, size_t n) {
    // The window may overlap the bytes being written, and a later read would return the old ones
    // from it.
    window_drop();
    fs_request_t* request = write_request(src, n, position);
    if (!request || !wait(request))
        return false;
    position += n;
    return true;
}

bool file_t::read_at(void* dst, size_t n, uint64_t offset) {
    fs_request_t* request = read_request(dst, n, offset);
    return request && wait(request);
}

bool file_t::seek(int32_t offset, uint32_t origin) {
    // Sign-extended first, so that adding a negative offset works by unsigned wrap-around:
    // position 100 with -20 gives 80. The window can stay, since read compares position with its
    // range each time.
    const auto delta = uint64_t(int64_t(offset));
    switch (origin) {
    case FS_SEEK_SET:
        position = delta;
        return true;
    case FS_SEEK_CUR:
        position += delta;
        return true;
    case FS_SEEK_END:
        position = get_size() + delta;
        return true;
    default:
        return false;
    }
}

uint64_t file_t::get_size() {
    fs_stat_t st{};
    if (!stat(&st)) {
        msg_error("[fs] failed to stat opened file (%s)!", name.c_str());
        K_FATAL("Failed to stat opened file!");
    }
    return st.size;
}

// Unlike get_size, a failed stat is tolerated here and gives 0.
uint64_t file_t::get_time() {
    fs_stat_t st{};
    return stat(&st) ? st.time : 0;
}

bool file_t::printf(const char* fmt, ...) {
    string_dyn_t<> text;
    va_list args;
    va_start(args, fmt);
    const bool formatted = text.vformat(fmt, args);
    va_end(args);
    return formatted && write(text.data, text.length());
}

// Copies from the source's current position to its end, leaving that position as it was. With
// 10000 bytes left, the chunks are 4096, 4096 and 1808. A source already at its end counts as
// success.
bool fs_copy(file_t* dst, file_t* src) {
    constexpr size_t CHUNK = 4096;
    const uint64_t size = src->get_size();
    uint64_t offset = src->position;
    if (offset >= size)
        return true;
    char buffer[CHUNK];
    while (offset < size) {
        const auto chunk = size_t(std::min<uint64_t>(CHUNK, size - offset));
        fs_request_t* request = src->read_request(buffer, chunk, offset);
        if (!request || !src->wait(request)) {
            msg_error("[fs_copy] error reading block: %s @ %" PRIu64 " (chunk size %zu)",
                      src->name.c_str(), offset, chunk);
            return false;
        }
        if (!dst->write(buffer, chunk)) {
            msg_error("[fs_copy] error writing block: %s @ %" PRIu64 " (chunk size %zu)",
                      src->name.c_str(), offset, chunk);
            return false;
        }
        offset += chunk;
    }
    return true;
}

bool ufs_copy(const string& dst_path, const string& src_path) {
    // The source is opened first, so a missing one does not create or replace the target.
    auto_ptr_t<file_t> src(fs_open(src_path));
    if (!src) {
        msg_error("[ufs_copy] Cannot open %s.", src_path.c_str());
        return false;
    }
    auto_ptr_t<file_t> dst(fs_create(dst_path));
    if (!dst) {
        msg_error("[ufs_copy] Cannot create copy of %s.", src_path.c_str());
        return false;
    }
    return fs_copy(dst.get(), src.get());
}

} // namespace kelvo

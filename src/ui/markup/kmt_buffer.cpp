#include "ui/markup/kmt_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kelvo {

namespace {

int64_t item_bytes = 0;
int64_t bin_bytes = 0;
kmt_buffer_t global_buffer;

} // namespace

void kmt_item_t::move(float dx, float dy) {
    quad.left += dx;
    quad.right += dx;
    quad.top += dy;
    quad.bottom += dy;
    cell.left += dx;
    cell.right += dx;
    cell.top += dy;
    cell.bottom += dy;
}

bool kmt_buffer_t::create(uint32_t bytes) {
    release();
    return grow_to(bytes);
}

void kmt_buffer_t::release() {
    std::free(start);
    item_bytes -= capacity;
    capacity = 0;
    iter = end = start = saved_iter = saved_end = nullptr;
    count = saved_count = 0;
    measuring = 0;
}

// Reallocates the block to exactly bytes, moving the positions with it.
bool kmt_buffer_t::grow_to(uint32_t bytes) {
    auto* block = static_cast<uint8_t*>(std::realloc(start, bytes ? bytes : 1));
    if (!block)
        return false;
    if (!start)
        iter = end = saved_iter = saved_end = block;
    const auto moved = [&](uint8_t* p) { return block + (p - start); };
    if (start) {
        iter = moved(iter);
        end = moved(end);
        saved_iter = moved(saved_iter);
        saved_end = moved(saved_end);
    }
    start = block;
    item_bytes += int64_t(bytes) - capacity;
    capacity = bytes;
    return true;
}

kmt_item_t* kmt_buffer_t::new_item(uint32_t payload) {
    const uint32_t stride = kmt_item_stride(payload);
    if (!start || capacity - used() < stride)
        return nullptr;
    auto* item = new (end) kmt_item_t;
    item->payload = uint8_t(payload);
    std::memset(end + sizeof(kmt_item_t), 0, stride - sizeof(kmt_item_t));
    end[stride - 1] = uint8_t(stride - 1);
    end += stride;
    iter = end;
    ++count;
    return item;
}

kmt_item_t* kmt_buffer_t::add_name_item(const char* path) {
    if (!path)
        return new_item(0);
    kmt_item_t* item = new_item(KMT_NAME_PAYLOAD);
    if (item) {
        char* name = reinterpret_cast<char*>(item + 1);
        std::strncpy(name, path, KMT_NAME_PAYLOAD - 1);
        name[KMT_NAME_PAYLOAD - 1] = 0;
    }
    return item;
}

bool kmt_buffer_t::assign_global() {
    const kmt_buffer_t& global = kmt_global_buffer();
    const uint32_t bytes = global.used();
    if (capacity < bytes && !grow_to(bytes))
        return false;
    if (!start && !grow_to(bytes))
        return false;
    if (bytes)
        std::memcpy(start, global.start, bytes);
    end = start + bytes;
    iter = start;
    count = global.count;
    return true;
}

bool kmt_buffer_t::append(const kmt_buffer_t& other) {
    const uint32_t bytes = other.used();
    if (bytes == 0)
        return true;
    if (capacity - used() < bytes && !grow_to(used() + bytes))
        return false;
    std::memcpy(end, other.start, bytes);
    end += bytes;
    count += other.count;
    return true;
}

kmt_rect_t kmt_buffer_t::bounding_box() const {
    kmt_rect_t box;
    bool started = false;
    for (uint8_t* p = iter; p && p < end; p = after(item_at(p)))
        kmt_box_add(box, started, item_at(p)->quad);
    return box;
}

void kmt_buffer_t::move(float dx, float dy) {
    for (uint8_t* p = iter; p && p < end; p = after(item_at(p)))
        item_at(p)->move(dx, dy);
}

kmt_item_t* kmt_buffer_t::next_item() {
    if (!iter || iter >= end)
        return nullptr;
    kmt_item_t* item = item_at(iter);
    iter = after(item);
    return item;
}

void kmt_buffer_t::empty() {
    iter = end = start;
    count = 0;
}

kmt_item_t* kmt_buffer_t::prev_item(const uint8_t* p) const {
    if (!start || p <= start)
        return nullptr;
    return reinterpret_cast<kmt_item_t*>(const_cast<uint8_t*>(p) - 1 - p[-1]);
}

void kmt_buffer_t::begin_measure() {
    measuring = 1;
    saved_iter = iter;
    saved_end = end;
    saved_count = count;
}

void kmt_buffer_t::end_measure() {
    if (!measuring)
        return;
    measuring = 0;
    iter = saved_iter;
    end = saved_end;
    count = saved_count;
}

kmt_buffer_t& kmt_global_buffer() {
    return global_buffer;
}

int64_t kmt_buffer_bytes() {
    return item_bytes;
}

int64_t kmt_bin_buffer_bytes() {
    return bin_bytes;
}

void kmt_bin_buffer_bytes_add(int64_t delta) {
    bin_bytes += delta;
}

} // namespace kelvo

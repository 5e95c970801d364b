// Markup item buffers. The layout writes positioned glyph and image items into one global
// buffer; widgets copy them into buffers of their own and draw them later.
//
// Items are fixed headers (`kmt_item_t`) in one contiguous block, each optionally followed by a
// 64-byte name payload, then padding to the header's alignment, the last byte of which holds the
// distance back to the item's start minus one: from a position p (an item's start or the end)
// the previous item starts at p - 1 - byte[p - 1]. A name item makes the resource named by its
// payload (a font or a material path) current for itself and every following item up to the
// next name item.
#pragma once

#include <cstdint>
#include <cstring>

namespace kelvo {

// left, right, top, bottom; y grows upwards (top > bottom). Texture rectangles keep u_left,
// u_right, v_top, v_bottom in the same slots.
struct kmt_rect_t {
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
};

// Widens a started union of quads by q when q's width and height both exceed 0.1 units.
inline void kmt_box_widen(kmt_rect_t& box, const kmt_rect_t& q) {
    if (q.right - q.left > 0.1f && q.top - q.bottom > 0.1f) {
        box.left = q.left < box.left ? q.left : box.left;
        box.right = q.right > box.right ? q.right : box.right;
        box.top = q.top > box.top ? q.top : box.top;
        box.bottom = q.bottom < box.bottom ? q.bottom : box.bottom;
    }
}

// Widens box by q for a union of quads: the first quad (started false) starts it, later ones
// as kmt_box_widen.
inline void kmt_box_add(kmt_rect_t& box, bool& started, const kmt_rect_t& q) {
    if (!started) {
        box = q;
        started = true;
    } else {
        kmt_box_widen(box, q);
    }
}

// kmt_item_t::flags.
enum : uint8_t {
    KMT_ITEM_HIDDEN = 0x1,
    KMT_ITEM_WHITE_SPACE = 0x2,
    KMT_ITEM_FULL_WIDTH = 0x8,
};

inline constexpr uint32_t KMT_NAME_PAYLOAD = 64; // a path of at most 63 characters
inline constexpr int16_t KMT_PAGE_IMAGE = -1;
inline constexpr uint32_t KMT_GLOBAL_BUFFER_SIZE = 0x40000;

struct kmt_item_t {
    kmt_rect_t tex{0.0f, 1.0f, 0.0f, 1.0f};
    kmt_rect_t quad;
    // Glyphs: the layout cell. Images: right and bottom hold the clip right and bottom of the
    // layout.
    kmt_rect_t cell;
    uint32_t color = 0xFFFFFFFF; // packed, red in the low byte
    int16_t page = 0;            // KMT_PAGE_IMAGE for an image
    uint8_t flags = 0;
    uint8_t payload = 0; // 0, or KMT_NAME_PAYLOAD for a name item

    bool hidden() const { return (flags & KMT_ITEM_HIDDEN) != 0; }
    bool is_image() const { return page == KMT_PAGE_IMAGE; }
    // The resource path of a name item, else null.
    const char* name() const { return payload ? reinterpret_cast<const char*>(this + 1) : nullptr; }
    // Adds dx to quad and cell left and right, dy to their top and bottom.
    void move(float dx, float dy);
};

// The bytes an item with a payload of payload bytes takes in a block.
constexpr uint32_t kmt_item_stride(uint32_t payload) {
    const uint32_t used = uint32_t(sizeof(kmt_item_t)) + payload + 1;
    const uint32_t align = uint32_t(alignof(kmt_item_t));
    return (used + align - 1) / align * align;
}
static_assert(kmt_item_stride(KMT_NAME_PAYLOAD) <= 256, "the back link is one byte");

// A buffer of items. A zeroed buffer has no block until its first copy or append. Not copyable:
// it owns its block.
struct kmt_buffer_t {
    kmt_buffer_t() = default;
    kmt_buffer_t(const kmt_buffer_t&) = delete;
    kmt_buffer_t& operator=(const kmt_buffer_t&) = delete;
    ~kmt_buffer_t() { release(); }

    // A block of capacity bytes, replacing the one held; false when it cannot be allocated.
    bool create(uint32_t bytes);
    // Frees the block.
    void release();

    // A new item with the defaults at the end, or null when the block has no room for it. The
    // iteration position moves to the new end.
    kmt_item_t* new_item(uint32_t payload);
    // Appends a copy of item, which has no payload, as new_item(0) would with its fields set
    // afterwards; null when the block has no room for it.
    kmt_item_t* push_plain(const kmt_item_t& item) {
        constexpr uint32_t stride = kmt_item_stride(0);
        constexpr uint32_t tail = stride - uint32_t(sizeof(kmt_item_t));
        if (!start || capacity - used() < stride)
            return nullptr;
        uint8_t* at = end;
        std::memcpy(at, &item, sizeof(kmt_item_t));
        uint8_t back[tail] = {};
        back[tail - 1] = uint8_t(stride - 1);
        std::memcpy(at + sizeof(kmt_item_t), back, tail);
        end = at + stride;
        iter = end;
        ++count;
        return item_at(at);
    }
    // new_item with a name payload holding path (cut to 63 characters); a null path gives a
    // plain item.
    kmt_item_t* add_name_item(const char* path);
    // This buffer becomes an exact copy of the global buffer's items; false, unchanged, when
    // the block cannot grow.
    bool assign_global();
    // Appends other's items; false, unchanged, when the block cannot grow.
    bool append(const kmt_buffer_t& other);
    // The union of the quads of the items from the iteration position to the end: later items
    // of width or height at most 0.1 units do not widen it; (0, 0, 0, 0) with no item.
    kmt_rect_t bounding_box() const;
    // Moves every item from the iteration position to the end.
    void move(float dx, float dy);
    // The item at the iteration position, stepping past it; null at the end.
    kmt_item_t* next_item();
    // Iteration position and end back to the start, no item (the block stays).
    void empty();
    void rewind() { iter = start; }

    // The item before position p (an item's start or the end), null at the start.
    kmt_item_t* prev_item(const uint8_t* p) const;
    // The item at p and the position after it.
    static kmt_item_t* item_at(uint8_t* p) { return reinterpret_cast<kmt_item_t*>(p); }
    static uint8_t* after(kmt_item_t* item) {
        return reinterpret_cast<uint8_t*>(item) + kmt_item_stride(item->payload);
    }
    uint32_t used() const { return uint32_t(end - start); }

    // Measuring: the write position and count are saved and restored afterwards, so the items
    // written in between are discarded.
    void begin_measure();
    void end_measure();

    uint32_t capacity = 0;
    uint8_t* iter = nullptr;
    uint8_t* end = nullptr;
    uint8_t* start = nullptr;
    uint32_t count = 0;
    uint8_t measuring = 0;
    uint8_t* saved_iter = nullptr;
    uint8_t* saved_end = nullptr;
    uint32_t saved_count = 0;

  private:
    bool grow_to(uint32_t bytes);
};

// The layout's buffer (no block before kmt_init).
kmt_buffer_t& kmt_global_buffer();

// The statistics counters: the capacity of all item buffers and the size of all bin-buffer
// blocks, in bytes.
int64_t kmt_buffer_bytes();
int64_t kmt_bin_buffer_bytes();
void kmt_bin_buffer_bytes_add(int64_t delta);

} // namespace kelvo

// k-DOP trees: a builder that turns a list of boxes into one flat buffer of node records with
// bounds along the five axes x, y, z, (x + z) / 2 and (x - z) / 2, used for the world's item
// tree, static geometry and decals.
//
// Records (64-bit layout; the child links are real addresses):
//   offset  0  left child record (null in a leaf)
//   offset  8  right child record (null in a leaf)
//   offset 16  kdop_t bounds: five minima, then five maxima
// A record whose left child is null is a leaf. A leaf written by the default writer continues
// with a 16-bit item count at offset 56, two reserved bytes and from offset 60 one 32-bit value
// per item. Every record starts on an 8-byte boundary: the builder rounds record sizes up.
//
// An inner record's bounds are the union of its children's. The tree lives in kdop_tree_t::data,
// except that a leaf writer may link a record kept elsewhere (see triangle_subheap.h).
#pragma once

#include "k3core/collections/lists/pool_list.h"
#include "k3core/collections/pools/node_pool.h"
#include "kernel/math/math_types.h"

#include <cstdint>
#include <cstring>

namespace kelvo {

struct kdop_node_t {
    kdop_node_t* left;
    kdop_node_t* right;
    kdop_t bounds;
};

constexpr uint32_t KDOP_NODE_SIZE = sizeof(kdop_node_t);
constexpr uint32_t KDOP_LEAF_COUNT_OFFSET = 56;
constexpr uint32_t KDOP_LEAF_VALUES_OFFSET = 60;
constexpr uint32_t KDOP_RECORD_ALIGN = 8;
static_assert(KDOP_NODE_SIZE == 56 && alignof(kdop_node_t) == KDOP_RECORD_ALIGN);

inline bool kdop_is_leaf(const kdop_node_t* node) {
    return node->left == nullptr;
}

inline uint16_t kdop_leaf_count(const kdop_node_t* leaf) {
    uint16_t count;
    std::memcpy(&count, reinterpret_cast<const uint8_t*>(leaf) + KDOP_LEAF_COUNT_OFFSET, 2);
    return count;
}

inline const uint32_t* kdop_leaf_values(const kdop_node_t* leaf) {
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(leaf) +
                                             KDOP_LEAF_VALUES_OFFSET);
}

// A built tree. data and size describe the buffer the builder allocated (null and 0 when it
// needed none); root is null for an empty tree. Free it with kdop_tree_free.
struct kdop_tree_t {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    kdop_node_t* root = nullptr;
};

void kdop_tree_free(kdop_tree_t& tree);

// One input box: its value, the centre that decides the split, and its corners.
struct kdop_item_t {
    uint32_t value;
    vec3_t centre;
    vec3_t min;
    vec3_t max;
};

struct kdop_item_node_t : pool_list_node_t {
    kdop_item_t item;
};

// count consecutive items of the builder's list, starting at first.
struct kdop_items_t {
    kdop_item_node_t* first;
    uint32_t count;

    template <class F>
    void for_each(F f) const {
        const pool_list_node_t* node = first;
        for (uint32_t i = 0; i < count; ++i, node = node->next) {
            f(static_cast<const kdop_item_node_t*>(node)->item);
        }
    }
};

// Bytes of the leaf record for these items (the builder rounds up to KDOP_RECORD_ALIGN; 0 when
// the writer links a record kept elsewhere).
using kdop_leaf_size_fn_t = uint32_t (*)(void* user, const kdop_items_t& items);
// Writes the leaf record at cursor (leaf size bytes are reserved there) and returns the record
// the parent links, normally cursor.
using kdop_leaf_write_fn_t = kdop_node_t* (*)(void* user, uint8_t* cursor,
                                              const kdop_items_t& items);
// Chooses an axis (0 x, 1 y, 2 z) and a split value; false makes the range a leaf.
using kdop_split_fn_t = bool (*)(void* user, const kdop_items_t& items, uint32_t* axis,
                                 float* value);

// 60 + 4 * count bytes, 56 for no items.
uint32_t kdop_leaf_size_default(void* user, const kdop_items_t& items);
// The bounds of the items' boxes on the five axes widened by 1.0, the count and the values.
kdop_node_t* kdop_leaf_write_default(void* user, uint8_t* cursor, const kdop_items_t& items);
// The axis along which the items' centres spread most, split at their mean.
bool kdop_split_default(void* user, const kdop_items_t& items, uint32_t* axis, float* value);

class kdop_tree_builder_t {
  public:
    kdop_tree_builder_t();
    kdop_tree_builder_t(const kdop_tree_builder_t&) = delete;
    kdop_tree_builder_t& operator=(const kdop_tree_builder_t&) = delete;

    // Configuration; the callbacks receive user. Null callbacks use the defaults.
    kdop_leaf_size_fn_t leaf_size = nullptr;
    kdop_leaf_write_fn_t leaf_write = nullptr;
    kdop_split_fn_t split = nullptr;
    void* user = nullptr;
    // A range is split only while one of its x, y or z extents exceeds this.
    float min_extent = 0.0f;
    // A range is split only while it holds more items than this (at least 1). A range of more
    // than 65,535 items is always split, since a leaf counts its items in 16 bits.
    uint32_t max_leaf_items = 1;

    // Appends an item; false when no memory is left for it.
    bool add_item(uint32_t value, const vec3_t& centre, const vec3_t& min, const vec3_t& max);
    uint32_t item_count() const { return items_.count(); }

    // Frees out's previous buffer, then builds a tree over the items added so far into it. No
    // items give an empty tree and true. False when memory runs out or the tree would pass
    // 4 GiB (out is then empty). The items are used up either way.
    bool build(kdop_tree_t& out);

  private:
    struct build_node_t;

    kdop_item_node_t* new_item_node(const kdop_item_t& item);
    build_node_t* new_build_node();
    build_node_t* split_range(kdop_item_node_t* before, kdop_item_node_t* after, uint32_t count,
                              const aabox_t& box, uint64_t& total_size);
    build_node_t* make_leaf(kdop_item_node_t* before, uint32_t count, uint64_t& total_size);
    kdop_node_t* write(const build_node_t* node, uint8_t*& cursor);

    node_pool_t item_pool_;
    node_pool_t node_pool_;
    pool_list_t items_;
    pool_list_t nodes_;
};

} // namespace kelvo

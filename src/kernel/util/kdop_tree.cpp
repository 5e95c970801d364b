/*
 * Builds a binary bounding tree in two phases. The first recursively partitions the linked list of
 * items in place, making temporary nodes and adding up the record sizes; the second allocates one
 * buffer of that total and writes the records into it, parents ahead of their children in the
 * buffer. Bounds are filled on the way back up, since an inner record needs both children
 * finished. Leaf sizing, leaf writing and splitting go through callbacks that have defaults, and
 * the size callback must agree with what the write callback stores. Items, separators and
 * temporary nodes are cleared at the end of a build.
 */
#include "kernel/util/kdop_tree.h"

#include "kernel/assert.h"
#include "kernel/math/bounds.h"

#include <new>

namespace kelvo {

namespace {

constexpr uint32_t ITEMS_PER_BLOCK = 512;
constexpr uint32_t NODES_PER_BLOCK = 128;
constexpr uint32_t LEAF_COUNT_LIMIT = 0xFFFF;

float component(const vec3_t& v, uint32_t axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

kdop_item_node_t* item_node(pool_list_node_t* node) {
    return static_cast<kdop_item_node_t*>(node);
}

// An inverted box, minimum above maximum, so the first item taken replaces both corners.
constexpr aabox_t EMPTY_BOX = {{KDOP_EMPTY, KDOP_EMPTY, KDOP_EMPTY},
                               {-KDOP_EMPTY, -KDOP_EMPTY, -KDOP_EMPTY}};

void box_take(aabox_t& box, const kdop_item_t& item) {
    box.min.x = item.min.x < box.min.x ? item.min.x : box.min.x;
    box.min.y = item.min.y < box.min.y ? item.min.y : box.min.y;
    box.min.z = item.min.z < box.min.z ? item.min.z : box.min.z;
    box.max.x = item.max.x > box.max.x ? item.max.x : box.max.x;
    box.max.y = item.max.y > box.max.y ? item.max.y : box.max.y;
    box.max.z = item.max.z > box.max.z ? item.max.z : box.max.z;
}

aabox_t range_box(const kdop_items_t& items) {
    aabox_t box = EMPTY_BOX;
    items.for_each([&box](const kdop_item_t& item) { box_take(box, item); });
    return box;
}

// Two items need 60 + 8 = 68 bytes, which becomes 72; 0 stays 0. The 64-bit type keeps the
// addition from wrapping for a size near the 32-bit limit.
uint64_t round_record(uint64_t size) {
    return (size + KDOP_RECORD_ALIGN - 1) / KDOP_RECORD_ALIGN * KDOP_RECORD_ALIGN;
}

} // namespace

// Temporary tree node between the partitioning and the writing. A null first_part marks a leaf,
// and items then points into the builder's list, so that list must stay intact until write has
// finished.
struct kdop_tree_builder_t::build_node_t : pool_list_node_t {
    build_node_t* first_part;  // null in a leaf
    build_node_t* second_part; // null in a leaf
    kdop_items_t items;        // leaf only
    uint32_t size;             // leaf record bytes, rounded
};

void kdop_tree_free(kdop_tree_t& tree) {
    delete[] tree.data;
    // Resetting the fields leaves an empty tree, so freeing it again does nothing.
    tree = kdop_tree_t{};
}

uint32_t kdop_leaf_size_default(void*, const kdop_items_t& items) {
    return items.count == 0 ? KDOP_NODE_SIZE : KDOP_LEAF_VALUES_OFFSET + 4 * items.count;
}

kdop_node_t* kdop_leaf_write_default(void*, uint8_t* cursor, const kdop_items_t& items) {
    auto* leaf = reinterpret_cast<kdop_node_t*>(cursor);
    leaf->left = nullptr;
    leaf->right = nullptr;
    leaf->bounds = kdop_empty();
    kdop_t& b = leaf->bounds;
    // The diagonal axes take the box's extreme corners: (x - z) / 2 is least at (min x, max z).
    items.for_each([&b](const kdop_item_t& item) {
        const float lo[5] = {item.min.x, item.min.y, item.min.z, (item.min.x + item.min.z) * 0.5f,
                             (item.min.x - item.max.z) * 0.5f};
        const float hi[5] = {item.max.x, item.max.y, item.max.z, (item.max.x + item.max.z) * 0.5f,
                             (item.max.x - item.min.z) * 0.5f};
        for (unsigned i = 0; i < 5; ++i) {
            b.min[i] = lo[i] < b.min[i] ? lo[i] : b.min[i];
            b.max[i] = hi[i] > b.max[i] ? hi[i] : b.max[i];
        }
    });
    for (unsigned i = 0; i < 5; ++i) {
        b.min[i] -= 1.0f;
        b.max[i] += 1.0f;
    }
    // The default size for no items is just the 56-byte node, so writing a count at offset 56
    // would run past the record.
    if (items.count == 0) {
        return leaf;
    }
    // Nothing is lost in the cast when the builder calls this, because split_range makes no leaf
    // of more than 65,535 items.
    const uint16_t count = static_cast<uint16_t>(items.count);
    const uint16_t reserved = 0;
    std::memcpy(cursor + KDOP_LEAF_COUNT_OFFSET, &count, 2);
    std::memcpy(cursor + KDOP_LEAF_COUNT_OFFSET + 2, &reserved, 2);
    auto* values = reinterpret_cast<uint32_t*>(cursor + KDOP_LEAF_VALUES_OFFSET);
    items.for_each([&values](const kdop_item_t& item) { *values++ = item.value; });
    return leaf;
}

// Takes two walks over the range: one for the mean centre, one for the summed squared distances
// from it on each axis. The range must not be empty, as the mean divides by its count.
bool kdop_split_default(void*, const kdop_items_t& items, uint32_t* axis, float* value) {
    vec3_t mean = {0.0f, 0.0f, 0.0f};
    items.for_each([&mean](const kdop_item_t& item) {
        mean.x += item.centre.x;
        mean.y += item.centre.y;
        mean.z += item.centre.z;
    });
    const float inv_count = 1.0f / static_cast<float>(items.count);
    mean = {mean.x * inv_count, mean.y * inv_count, mean.z * inv_count};
    vec3_t spread = {0.0f, 0.0f, 0.0f};
    items.for_each([&](const kdop_item_t& item) {
        const vec3_t d = {item.centre.x - mean.x, item.centre.y - mean.y, item.centre.z - mean.z};
        spread.x += d.x * d.x;
        spread.y += d.y * d.y;
        spread.z += d.z * d.z;
    });
    // Ties go to the later axis: spreads of 4, 4, 1 choose y, and equal spreads on all three
    // choose z.
    if (spread.x > spread.y && spread.x > spread.z) {
        *axis = 0;
    } else if (spread.y >= spread.x && spread.y > spread.z) {
        *axis = 1;
    } else {
        *axis = 2;
    }
    *value = component(mean, *axis);
    return true;
}

// The lists are handed the pools, so the pools must be constructed first; the declaration order of
// the members ensures that.
kdop_tree_builder_t::kdop_tree_builder_t()
    : item_pool_(sizeof(kdop_item_node_t), ITEMS_PER_BLOCK),
      node_pool_(sizeof(build_node_t), NODES_PER_BLOCK), items_(item_pool_), nodes_(node_pool_) {}

kdop_item_node_t* kdop_tree_builder_t::new_item_node(const kdop_item_t& item) {
    void* storage = item_pool_.alloc();
    if (storage == nullptr) {
        return nullptr;
    }
    auto* node = new (storage) kdop_item_node_t;
    node->value = nullptr;
    node->item = item;
    return node;
}

bool kdop_tree_builder_t::add_item(uint32_t value, const vec3_t& centre, const vec3_t& min,
                                   const vec3_t& max) {
    kdop_item_node_t* node = new_item_node({value, centre, min, max});
    if (node == nullptr) {
        return false;
    }
    items_.link_before(node, nullptr);
    return true;
}

kdop_tree_builder_t::build_node_t* kdop_tree_builder_t::new_build_node() {
    void* storage = node_pool_.alloc();
    if (storage == nullptr) {
        return nullptr;
    }
    auto* node = new (storage) build_node_t;
    node->value = nullptr;
    node->first_part = nullptr;
    node->second_part = nullptr;
    node->items = {nullptr, 0};
    node->size = 0;
    // Linking the node at once lets the nodes_.clear() at the end of build cover it even when a
    // later allocation fails.
    nodes_.link_before(node, nullptr);
    return node;
}

// Makes a leaf of the count items that follow before, and adds its rounded size to the running
// total.
kdop_tree_builder_t::build_node_t*
kdop_tree_builder_t::make_leaf(kdop_item_node_t* before, uint32_t count, uint64_t& total_size) {
    build_node_t* node = new_build_node();
    if (node == nullptr) {
        return nullptr;
    }
    node->items = {item_node(before->next), count};
    const uint64_t size = round_record(leaf_size ? leaf_size(user, node->items)
                                                 : kdop_leaf_size_default(user, node->items));
    // Should the rounded size not fit 32 bits, total_size passes UINT32_MAX as well and build
    // gives up before this field is used.
    node->size = static_cast<uint32_t>(size);
    total_size += size;
    return node;
}

// Handles the count items strictly between before and after, neither of which belongs to the
// range. Returns null only when memory runs out. The result is either a leaf or a node whose two
// parts were split the same way.
kdop_tree_builder_t::build_node_t*
kdop_tree_builder_t::split_range(kdop_item_node_t* before, kdop_item_node_t* after, uint32_t count,
                                 const aabox_t& box, uint64_t& total_size) {
    const bool small = box.max.x - box.min.x <= min_extent && box.max.y - box.min.y <= min_extent &&
                       box.max.z - box.min.z <= min_extent;
    // The 16-bit limit comes first: even a range of tiny extent is split while it holds too many
    // items. Past this point count is at least 2, because max_leaf_items is at least 1.
    if (count <= LEAF_COUNT_LIMIT && (small || count <= max_leaf_items)) {
        return make_leaf(before, count, total_size);
    }
    uint32_t axis = 0;
    float value = 0.0f;
    const kdop_items_t range = {item_node(before->next), count};
    const bool chosen =
        split ? split(user, range, &axis, &value) : kdop_split_default(user, range, &axis, &value);
    // A refusal for a range too large for one leaf falls through with first_count at 0, and so
    // ends in the halving below.
    if (!chosen && count <= LEAF_COUNT_LIMIT) {
        return make_leaf(before, count, total_size);
    }
    K_ASSERT(!chosen || axis < 3, "Bad split axis from the split chooser.");

    // The items whose centre lies at or below the split value move in front of the separator,
    // keeping their order; the rest stay behind it.
    kdop_item_node_t* separator = new_item_node({});
    if (separator == nullptr) {
        return nullptr;
    }
    // The separator stays in the list: it closes the first part's range and opens the second's in
    // the recursive calls.
    items_.link_after(separator, before);
    uint32_t first_count = 0;
    // The boxes of both parts are taken in the same walk, each over its items in their order.
    aabox_t first_box = EMPTY_BOX, second_box = EMPTY_BOX;
    if (chosen) {
        for (pool_list_node_t* node = separator->next; node != after;) {
            // Read before the item moves, since relinking changes node->next.
            pool_list_node_t* next = node->next;
            const kdop_item_t& item = item_node(node)->item;
            // With a split value of 3, centres 1, 5, 2 become 1, 2, separator, 5.
            if (component(item.centre, axis) <= value) {
                items_.unlink(node);
                items_.link_before(node, separator);
                ++first_count;
                box_take(first_box, item);
            } else {
                box_take(second_box, item);
            }
            node = next;
        }
    }
    // A split that leaves one side empty would hand the same range down again without end. Halving
    // by list position always makes progress: 5 items become 2 and 3.
    const bool halved = first_count == 0 || first_count == count;
    if (halved) {
        first_count = count / 2;
        items_.unlink(separator);
        pool_list_node_t* last_of_first = before;
        for (uint32_t i = 0; i < first_count; ++i) {
            last_of_first = last_of_first->next;
        }
        items_.link_after(separator, last_of_first);
    }

    build_node_t* node = new_build_node();
    if (node == nullptr) {
        return nullptr;
    }
    const uint32_t second_count = count - first_count;
    if (halved) {
        // The boxes from the walk describe the one-sided split, so both are taken anew for the
        // halves.
        first_box = range_box({item_node(before->next), first_count});
        second_box = range_box({item_node(separator->next), second_count});
    }
    node->first_part = split_range(before, separator, first_count, first_box, total_size);
    if (node->first_part == nullptr) {
        return nullptr;
    }
    node->second_part = split_range(separator, after, second_count, second_box, total_size);
    if (node->second_part == nullptr) {
        return nullptr;
    }
    total_size += KDOP_NODE_SIZE;
    return node;
}

// Writes the subtree at cursor, moves cursor past it and returns the record to link. Two one-item
// default leaves under a root give the root at 0, the second part at 56 and the first at 120, 184
// bytes in all.
kdop_node_t* kdop_tree_builder_t::write(const build_node_t* node, uint8_t*& cursor) {
    if (node->first_part == nullptr) {
        uint8_t* at = cursor;
        // Advances by the size reserved earlier, whatever the writer does; a size of 0 leaves the
        // cursor in place for a record kept elsewhere.
        cursor += node->size;
        kdop_node_t* record = leaf_write ? leaf_write(user, at, node->items)
                                         : kdop_leaf_write_default(user, at, node->items);
        K_ASSERT(record != nullptr, "The leaf writer gave no record.");
        return record;
    }
    auto* record = reinterpret_cast<kdop_node_t*>(cursor);
    cursor += KDOP_NODE_SIZE;
    record->right = write(node->second_part, cursor);
    record->left = write(node->first_part, cursor);
    // Read through the links, not by buffer position, because a leaf writer may return a record
    // outside the buffer.
    const kdop_t& l = record->left->bounds;
    const kdop_t& r = record->right->bounds;
    for (unsigned i = 0; i < 5; ++i) {
        record->bounds.min[i] = l.min[i] < r.min[i] ? l.min[i] : r.min[i];
        record->bounds.max[i] = l.max[i] > r.max[i] ? l.max[i] : r.max[i];
    }
    return record;
}

bool kdop_tree_builder_t::build(kdop_tree_t& out) {
    K_ASSERT(max_leaf_items >= 1, "Bad argument: a leaf must be allowed at least one item.");
    // out must hold a built or default-initialised tree, since its data pointer is deleted here.
    kdop_tree_free(out);
    const uint32_t count = items_.count();
    if (count == 0) {
        return true;
    }
    const aabox_t box = range_box({item_node(items_.head()), count});

    bool built = false;
    // Two dummy nodes around the list give split_range a real before and after at both ends. The
    // count and box are taken earlier, so the dummies do not enter them.
    kdop_item_node_t* front = new_item_node({});
    kdop_item_node_t* back = front ? new_item_node({}) : nullptr;
    if (back != nullptr) {
        items_.link_after(front, nullptr);
        items_.link_before(back, nullptr);
        uint64_t total_size = 0;
        const build_node_t* root = split_range(front, back, count, box, total_size);
        if (root != nullptr && total_size <= UINT32_MAX) {
            uint8_t* data = nullptr;
            // The total is 0 when the root is a leaf whose writer keeps its record elsewhere; then
            // no buffer is needed and data stays null.
            if (total_size > 0) {
                data = new (std::nothrow) uint8_t[total_size];
            }
            if (total_size == 0 || data != nullptr) {
                uint8_t* cursor = data;
                out.root = write(root, cursor);
                out.data = data;
                out.size = static_cast<uint32_t>(total_size);
                built = out.root != nullptr;
            }
        }
    } else if (front != nullptr) {
        // front was not linked yet, so clearing the list would not reach it.
        item_pool_.free(front);
    }
    items_.clear();
    nodes_.clear();
    return built;
}

} // namespace kelvo

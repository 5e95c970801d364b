#include "effects/decals/btr_tree.h"

#include <cstring>

namespace kelvo {
namespace {

constexpr size_t BTR_CORNERS_SIZE = 24;
constexpr size_t BTR_COUNT_SIZE = 2;

// A cursor over the file data that refuses every read past its end.
struct btr_reader_t {
    const uint8_t* at;
    const uint8_t* end;

    bool take(void* out, size_t n) {
        if (size_t(end - at) < n)
            return false;
        std::memcpy(out, at, n);
        at += n;
        return true;
    }
    bool skip(size_t n) {
        if (size_t(end - at) < n)
            return false;
        at += n;
        return true;
    }
};

// The box of the two corners (z negated) on the five axes.
kdop_t leaf_bounds(const float a[3], const float b[3]) {
    kdop_t k;
    for (int i = 0; i < 2; ++i) {
        k.min[i] = a[i] < b[i] ? a[i] : b[i];
        k.max[i] = a[i] > b[i] ? a[i] : b[i];
    }
    const float az = -a[2], bz = -b[2];
    k.min[2] = az < bz ? az : bz;
    k.max[2] = az > bz ? az : bz;
    k.min[3] = (k.min[0] + k.min[2]) * 0.5f;
    k.min[4] = (k.min[0] - k.max[2]) * 0.5f;
    k.max[3] = (k.max[0] + k.max[2]) * 0.5f;
    k.max[4] = (k.max[0] - k.min[2]) * 0.5f;
    return k;
}

void union_bounds(kdop_t& out, const kdop_t& a, const kdop_t& b) {
    for (int i = 0; i < 5; ++i) {
        out.min[i] = a.min[i] < b.min[i] ? a.min[i] : b.min[i];
        out.max[i] = a.max[i] > b.max[i] ? a.max[i] : b.max[i];
    }
}

// While an inner record waits for its subtrees its bounds are not known yet; their bytes hold
// the address of its parent instead, so that the build climbs back without a stack.
void set_parent(kdop_node_t* node, kdop_node_t* parent) {
    std::memcpy(&node->bounds, &parent, sizeof parent);
}
kdop_node_t* parent_of(const kdop_node_t* node) {
    kdop_node_t* parent;
    std::memcpy(&parent, &node->bounds, sizeof parent);
    return parent;
}

} // namespace

bool kdop_size_pass(const uint8_t* data, size_t size, uint64_t* bytes) {
    btr_reader_t in{data, data + size};
    uint64_t total = 0;
    // Nodes still to read: each inner node adds its two subtrees.
    uint64_t pending = 1;
    while (pending != 0) {
        uint8_t kind;
        if (!in.take(&kind, 1))
            return false;
        --pending;
        if (kind != 0) {
            total += KDOP_NODE_SIZE;
            pending += 2;
            continue;
        }
        uint16_t n;
        if (!in.skip(BTR_CORNERS_SIZE) || !in.take(&n, BTR_COUNT_SIZE) || !in.skip(4 * size_t(n)))
            return false;
        total += kdop_btr_leaf_size(n);
    }
    *bytes = total;
    return true;
}

kdop_node_t* kdop_build_node(const uint8_t* data, size_t size, uint8_t* block,
                             uint64_t block_size) {
    btr_reader_t in{data, data + size};
    uint64_t cursor = 0;
    kdop_node_t* parent = nullptr;
    for (;;) {
        uint8_t kind;
        if (!in.take(&kind, 1) || block_size - cursor < KDOP_NODE_SIZE)
            return nullptr;
        auto* node = reinterpret_cast<kdop_node_t*>(block + cursor);
        node->left = nullptr;
        node->right = nullptr;
        if (kind != 0) {
            set_parent(node, parent);
            parent = node;
            cursor += KDOP_NODE_SIZE;
            continue;
        }
        float corners[6];
        uint16_t n;
        if (!in.take(corners, BTR_CORNERS_SIZE) || !in.take(&n, BTR_COUNT_SIZE) ||
            block_size - cursor < kdop_btr_leaf_size(n))
            return nullptr;
        node->bounds = leaf_bounds(corners, corners + 3);
        uint8_t* record = block + cursor;
        std::memset(record + KDOP_LEAF_COUNT_OFFSET, 0,
                    kdop_btr_leaf_size(n) - KDOP_LEAF_COUNT_OFFSET);
        std::memcpy(record + KDOP_LEAF_COUNT_OFFSET, &n, BTR_COUNT_SIZE);
        if (!in.take(record + KDOP_LEAF_VALUES_OFFSET, 4 * size_t(n)))
            return nullptr;
        cursor += kdop_btr_leaf_size(n);

        // Hand the finished subtree to its parent: the first subtree becomes child 1, the
        // second child 0, which also finishes the parent.
        kdop_node_t* done = node;
        for (;;) {
            if (!parent)
                return reinterpret_cast<kdop_node_t*>(block);
            if (!parent->right) {
                parent->right = done;
                break;
            }
            kdop_node_t* grandparent = parent_of(parent);
            parent->left = done;
            union_bounds(parent->bounds, parent->left->bounds, parent->right->bounds);
            done = parent;
            parent = grandparent;
        }
    }
}

void kdop_relocate(uint8_t* block, uint32_t size, ptrdiff_t delta) {
    // The records lie one after the other in file order, so one pass over the block meets
    // every link once.
    uint64_t at = 0;
    while (at + KDOP_NODE_SIZE <= size) {
        auto* node = reinterpret_cast<kdop_node_t*>(block + at);
        if (kdop_is_leaf(node)) {
            at += kdop_btr_leaf_size(kdop_leaf_count(node));
            continue;
        }
        // In integers: the new addresses lie outside the old block.
        node->left = reinterpret_cast<kdop_node_t*>(reinterpret_cast<uintptr_t>(node->left) +
                                                    uintptr_t(delta));
        node->right = reinterpret_cast<kdop_node_t*>(reinterpret_cast<uintptr_t>(node->right) +
                                                     uintptr_t(delta));
        at += KDOP_NODE_SIZE;
    }
}

} // namespace kelvo

/*
 * Indexes static triangles in two levels of k-DOP trees. subheap_build turns one vertex and index
 * view into a tree of packed triangle references and stores it in a slot; subheap_build_top then
 * joins the roots of the stored trees under one top tree. The top tree does not follow later
 * builds by itself, so it has to be rebuilt after them, which the changed flag signals. Slots are
 * recycled through a free list that subheap_clear refills.
 */
#include "kernel/util/triangle_subheap.h"

#include "kernel/math/bounds.h"

#include <utility>

namespace kelvo {

namespace {

constexpr float SUBHEAP_MIN_EXTENT = 4.0f;
constexpr uint32_t SUBHEAP_LEAF_ITEMS = 4;

// The leaf bounds are grown over the triangles' vertices themselves, without padding.
kdop_node_t* triangle_leaf_write(void* user, uint8_t* cursor, const kdop_items_t& items) {
    const auto& subheap = *static_cast<const triangle_subheap_t*>(user);
    kdop_node_t* leaf = kdop_leaf_write_default(nullptr, cursor, items);
    // The bounds set by the default writer are discarded here, so only the vertices visited below
    // shape the leaf.
    leaf->bounds = kdop_empty();
    items.for_each([&](const kdop_item_t& item) {
        const uint32_t first = triangle_ref_index(item.value);
        for (uint32_t k = 0; k < 3; ++k) {
            kdop_grow(leaf->bounds, subheap.vertices[subheap.indices[first + k]]);
        }
    });
    return leaf;
}

// Every top leaf holds one sub-heap and becomes that sub-heap's root record.
uint32_t top_leaf_size(void*, const kdop_items_t&) {
    // No space is reserved for a leaf, because top_leaf_link ignores the cursor and returns a
    // record that already lives in a sub-heap's own tree.
    return 0;
}

kdop_node_t* top_leaf_link(void* user, uint8_t*, const kdop_items_t& items) {
    auto& heap = *static_cast<triangle_heap_t*>(user);
    return heap.subheaps[items.first->item.value].tree.root;
}

// Only a recycled slot is claimed at this point. A new number equals the current count and has no
// element until subheap_build grows the array.
uint32_t take_slot(triangle_heap_t& heap) {
    if (heap.free_count > 0) {
        return heap.free_slots[--heap.free_count];
    }
    return heap.subheaps.count();
}

// Undoes take_slot after a failed build. A slot below the count came from the free list and
// returns to it; a new number never got an element, so nothing needs undoing.
void give_back_slot(triangle_heap_t& heap, uint32_t slot) {
    if (slot < heap.subheaps.count()) {
        heap.free_slots[heap.free_count++] = static_cast<uint8_t>(slot);
    }
}

} // namespace

triangle_heap_t::~triangle_heap_t() {
    subheap_clear(*this);
}

bool subheap_build(triangle_heap_t& heap, const array_adapter_t<vec3_t>& vertices,
                   const array_adapter_t<uint16_t>& indices) {
    // A slot freed by subheap_clear can be taken again even when all 255 exist.
    if (heap.free_count == 0 && heap.subheaps.count() >= TRIANGLE_SUBHEAP_MAX) {
        return false;
    }
    // One or two leftover indices are dropped by the division. The last triangle's first index
    // must fit 24 bits: 5,592,406 triangles put it at exactly 0xFFFFFF, and one more is refused.
    const uint32_t triangles = indices.count / 3;
    if (triangles > 0 && 3 * (triangles - 1) > 0xFFFFFF) {
        return false;
    }
    const uint32_t slot = take_slot(heap);

    triangle_subheap_t built;
    built.vertices = vertices;
    built.indices = indices;
    built.slot = static_cast<int32_t>(slot);

    kdop_tree_builder_t builder;
    builder.leaf_write = triangle_leaf_write;
    // The leaf writer reads the vertex and index views through this local record, since the heap's
    // slot is filled only after the build has succeeded.
    builder.user = &built;
    builder.min_extent = SUBHEAP_MIN_EXTENT;
    builder.max_leaf_items = SUBHEAP_LEAF_ITEMS;
    bool ok = true;
    for (uint32_t t = 0; t < triangles && ok; ++t) {
        const uint32_t first = 3 * t;
        kdop_t bounds = kdop_empty();
        for (uint32_t k = 0; k < 3; ++k) {
            kdop_grow(bounds, vertices[indices[first + k]]);
        }
        const vec3_t min = {bounds.min[0], bounds.min[1], bounds.min[2]};
        const vec3_t max = {bounds.max[0], bounds.max[1], bounds.max[2]};
        const vec3_t centre = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f,
                               (min.z + max.z) * 0.5f};
        ok = builder.add_item(triangle_ref(slot, first), centre, min, max);
    }
    ok = ok && builder.build(built.tree);
    // The array grows only once the tree exists, so a failed build adds no element.
    if (ok && slot == heap.subheaps.count()) {
        ok = heap.subheaps.grow_by(1);
    }
    if (!ok) {
        kdop_tree_free(built.tree);
        give_back_slot(heap, slot);
        return false;
    }
    heap.subheaps[slot] = built;
    heap.changed = true;
    return true;
}

bool subheap_build_top(triangle_heap_t& heap) {
    // The old top tree goes first, so a failure while adding items leaves the heap without one.
    kdop_tree_free(heap.top);
    kdop_tree_builder_t builder;
    builder.leaf_size = top_leaf_size;
    builder.leaf_write = top_leaf_link;
    builder.user = &heap;
    // Below zero, so that sub-heaps with identical point-like bounds still get a leaf each.
    builder.min_extent = -1.0f;
    // top_leaf_link links only the first item of a leaf, so a second sub-heap in the same leaf
    // would be lost to every walk.
    builder.max_leaf_items = 1;
    for (const triangle_subheap_t& subheap : heap.subheaps) {
        if (subheap.slot < 0 || subheap.tree.root == nullptr) {
            continue;
        }
        const kdop_t& b = subheap.tree.root->bounds;
        const vec3_t min = {b.min[0], b.min[1], b.min[2]};
        const vec3_t max = {b.max[0], b.max[1], b.max[2]};
        const vec3_t centre = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f,
                               (min.z + max.z) * 0.5f};
        if (!builder.add_item(static_cast<uint32_t>(subheap.slot), centre, min, max)) {
            return false;
        }
    }
    return builder.build(heap.top);
}

void subheap_clear(triangle_heap_t& heap) {
    // The top tree's leaves are records inside the sub-heap trees, so it is dropped before the
    // trees it points into.
    kdop_tree_free(heap.top);
    // Starting again from zero lists each slot exactly once. With three slots the list becomes 0,
    // 1, 2, and the next build takes slot 2.
    heap.free_count = 0;
    for (uint32_t slot = 0; slot < heap.subheaps.count(); ++slot) {
        triangle_subheap_t& subheap = heap.subheaps[slot];
        kdop_tree_free(subheap.tree);
        subheap.slot = -1;
        heap.free_slots[heap.free_count++] = static_cast<uint8_t>(slot);
    }
}

} // namespace kelvo

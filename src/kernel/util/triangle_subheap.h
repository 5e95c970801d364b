// Triangle sub-heaps: pieces of static geometry whose triangles are indexed by k-DOP trees, so
// that decals and ground queries find the triangles near a volume.
//
// A heap holds at most 255 sub-heaps (slots 0-254). A triangle reference packs the slot into its
// top 8 bits and the position of the triangle's first index into the low 24 bits. Each sub-heap's
// tree has leaves with the triangle references (default leaf layout of kdop_tree.h, bounds over
// the triangles' vertices). The top tree over all sub-heaps links each sub-heap's root record in
// place of a leaf, so a walk from the top root descends straight into the sub-heap trees.
//
// The heap owns the tree buffers; the vertex and index data stay the caller's and must outlive
// the sub-heaps that view them.
#pragma once

#include "k3core/collections/adapter/array_adapter.h"
#include "k3core/collections/arrays/arrays_dyn_impl.h"
#include "kernel/math/math_types.h"
#include "kernel/util/kdop_tree.h"

#include <cstdint>

namespace kelvo {

constexpr uint32_t TRIANGLE_SUBHEAP_MAX = 255;

inline uint32_t triangle_ref(uint32_t slot, uint32_t first_index) {
    return first_index | (slot << 24);
}
inline uint32_t triangle_ref_slot(uint32_t ref) {
    return ref >> 24;
}
inline uint32_t triangle_ref_index(uint32_t ref) {
    return ref & 0xFFFFFF;
}

struct triangle_subheap_t {
    array_adapter_t<vec3_t> vertices;
    // Three per triangle.
    array_adapter_t<uint16_t> indices;
    kdop_tree_t tree;
    uintptr_t reserved = 0;
    // The slot number while in use, -1 for a free slot.
    int32_t slot = -1;
};

struct triangle_heap_t {
    triangle_heap_t() = default;
    ~triangle_heap_t();
    triangle_heap_t(const triangle_heap_t&) = delete;
    triangle_heap_t& operator=(const triangle_heap_t&) = delete;

    array_dyn_t<triangle_subheap_t> subheaps;
    // Slot numbers given back by subheap_clear, taken from the end first.
    uint8_t free_slots[TRIANGLE_SUBHEAP_MAX] = {};
    uint32_t free_count = 0;
    // Set whenever a sub-heap is built; the owner clears it once it has rebuilt the top tree.
    bool changed = false;
    kdop_tree_t top;
};

// Builds a sub-heap over the triangles of the index view in a free slot (the last freed one, else
// a new one). False when all 255 slots are in use, when the index view is too long for 24-bit
// positions, or when memory runs out (the slot is then left free).
bool subheap_build(triangle_heap_t& heap, const array_adapter_t<vec3_t>& vertices,
                   const array_adapter_t<uint16_t>& indices);
// Rebuilds the top tree over every sub-heap that has a tree; false when memory runs out.
bool subheap_build_top(triangle_heap_t& heap);
// Frees every tree, the top one included, and marks every slot free.
void subheap_clear(triangle_heap_t& heap);

} // namespace kelvo

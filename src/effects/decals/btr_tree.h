// The ".btr" k-DOP tree format and its loaded form.
//
// File (little-endian, no header): the tree depth-first, each node followed by its subtrees.
//   kind    1 byte            0 a leaf, anything else an inner node (its two subtrees follow)
//   leaf    2 x 3 floats      two corners of the leaf's box, z stored negated
//           u16 n, n x u32    the leaf's entries, copied unchanged
// Bytes after the root's subtree are ignored.
//
// Loaded form: one block of kdop_node_t records (kernel/util/kdop_tree.h) in file order, each
// starting on an 8-byte boundary, the root first. An inner record is KDOP_NODE_SIZE bytes;
// child 0 (`left`) is the file's second subtree and child 1 (`right`) the first. A leaf record
// holds its count at KDOP_LEAF_COUNT_OFFSET and its entries from KDOP_LEAF_VALUES_OFFSET, also
// when it has none. The links are real addresses: a moved block must be relocated.
//
// Both passes read the file data sequentially and never recurse, so neither the data's end nor
// the stack can be overrun, whatever the depth of the tree.
#pragma once

#include "kernel/util/kdop_tree.h"

#include <cstddef>
#include <cstdint>

namespace kelvo {

// Bytes of a leaf record with n entries, rounded up to the record alignment.
constexpr uint32_t kdop_btr_leaf_size(uint32_t n) {
    return (KDOP_LEAF_VALUES_OFFSET + 4 * n + KDOP_RECORD_ALIGN - 1) & ~(KDOP_RECORD_ALIGN - 1);
}

// The bytes the loaded tree of data needs; false when the data ends before the tree does.
bool kdop_size_pass(const uint8_t* data, size_t size, uint64_t* bytes);

// Builds the tree of data into block (8-byte aligned, block_size bytes, as kdop_size_pass
// answered) and returns the root, which is block itself; null when the data does not hold a
// whole tree or the block is too small.
kdop_node_t* kdop_build_node(const uint8_t* data, size_t size, uint8_t* block, uint64_t block_size);

// Adds delta to every child link of the size bytes of records at block. The links are read
// through block, so a block about to move is relocated before it is copied.
void kdop_relocate(uint8_t* block, uint32_t size, ptrdiff_t delta);

} // namespace kelvo

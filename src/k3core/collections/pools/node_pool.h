// Fixed-size node pool: nodes are carved from blocks of nodes_per_block nodes and go back to a
// free list when freed; blocks are freed only by release_all (or the destructor). Several
// containers may share one pool; the pool must outlive every node it handed out.
#pragma once

#include <cstdint>

namespace kelvo {

class node_pool_t {
  public:
    // node_size is raised to at least 4 and rounded up to a multiple of 4. Nodes are spaced at
    // least a pointer apart and pointer-aligned, because a free node holds the free-list link.
    node_pool_t(uint32_t node_size, uint32_t nodes_per_block);
    ~node_pool_t();
    node_pool_t(const node_pool_t&) = delete;
    node_pool_t& operator=(const node_pool_t&) = delete;

    // Uninitialised storage of node_size bytes; null when a new block cannot be allocated.
    void* alloc();
    void free(void* node);
    // Frees every block; nodes still in use become invalid.
    void release_all();

    uint32_t node_size() const { return node_size_; }
    uint32_t nodes_per_block() const { return nodes_per_block_; }

  private:
    void* blocks_ = nullptr;
    void* free_nodes_ = nullptr;
    uint32_t node_size_;
    uint32_t nodes_per_block_;
};

} // namespace kelvo

// Doubly linked list whose nodes come from a node_pool_t, usually one shared by many lists.
// Each node holds one pointer-sized value. Containers that need larger nodes derive their node
// from pool_list_node_t, take storage from a pool of that size, construct it themselves and
// link it with link_after/link_before; such nodes must be trivially destructible, since remove
// and clear hand them straight back to the pool.
#pragma once

#include "k3core/collections/pools/node_pool.h"

#include <algorithm>
#include <cstdint>

namespace kelvo {

struct pool_list_node_t {
    pool_list_node_t* next;
    pool_list_node_t* prev;
    void* value;
};

class pool_list_t {
  public:
    // The pool's nodes must be at least a pool_list_node_t in size.
    explicit pool_list_t(node_pool_t& pool);
    ~pool_list_t() { clear(); }
    pool_list_t(const pool_list_t&) = delete;
    pool_list_t& operator=(const pool_list_t&) = delete;

    // The inserting operations return the new node, or null (list unchanged) when the pool has
    // no node to give.
    pool_list_node_t* push_front(void* value) { return insert_after(nullptr, value); }
    pool_list_node_t* push_back(void* value) { return insert_before(nullptr, value); }
    // pos null: at the front.
    pool_list_node_t* insert_after(pool_list_node_t* pos, void* value);
    // pos null: at the back.
    pool_list_node_t* insert_before(pool_list_node_t* pos, void* value);

    // Link a node that is already allocated from this list's pool (possibly just unlinked from
    // another list of the same pool); pos null as above.
    void link_after(pool_list_node_t* node, pool_list_node_t* pos);
    void link_before(pool_list_node_t* node, pool_list_node_t* pos);
    // Takes the node out of the list without giving it back to the pool.
    void unlink(pool_list_node_t* node);

    // Unlinks the node, gives it back to the pool and returns its value.
    void* remove(pool_list_node_t* node);
    void clear();

    // Sorts the values with less(pool_list_node_t* const&, pool_list_node_t* const&), which
    // reads the nodes' values. The head ends up with the value ranked last and the tail with the
    // value ranked first: take the values from the tail for ascending order. Nodes stay in place;
    // only values move. False, list unchanged, when the temporary array cannot be allocated.
    template <class Less>
    bool sort(Less less);

    pool_list_node_t* head() const { return head_; }
    pool_list_node_t* tail() const { return tail_; }
    uint32_t count() const { return count_; }
    node_pool_t& pool() const { return pool_; }

  private:
    void** sort_buffer();
    static void sort_buffer_free(void** buffer);

    pool_list_node_t* head_ = nullptr;
    pool_list_node_t* tail_ = nullptr;
    node_pool_t& pool_;
    uint32_t count_ = 0;
};

template <class Less>
bool pool_list_t::sort(Less less) {
    if (count_ < 2)
        return true;
    // Node pointers, head at the last index; after sorting each entry is replaced by its node's
    // value, so that the values can be written back while the nodes are walked.
    void** entries = sort_buffer();
    if (!entries)
        return false;
    std::sort(entries, entries + count_, [&less](void* a, void* b) {
        pool_list_node_t* const node_a = static_cast<pool_list_node_t*>(a);
        pool_list_node_t* const node_b = static_cast<pool_list_node_t*>(b);
        return less(node_a, node_b);
    });
    for (uint32_t i = 0; i < count_; ++i)
        entries[i] = static_cast<pool_list_node_t*>(entries[i])->value;
    uint32_t i = count_;
    for (pool_list_node_t* node = head_; node; node = node->next)
        node->value = entries[--i];
    sort_buffer_free(entries);
    return true;
}

} // namespace kelvo

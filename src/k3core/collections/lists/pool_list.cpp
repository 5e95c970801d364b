/*
 * Links pool nodes into a doubly linked list with null at both ends. Both insert functions build a
 * node in pool storage and finish in link_after, where a null position means the front. Single
 * nodes leave through unlink, while clear frees the whole chain and then resets the fields. The
 * sort helpers supply the temporary array for the header's sort template.
 */
#include "k3core/collections/lists/pool_list.h"

#include "k3core/collections/pools/blocks.h"
#include "kernel/assert.h"

#include <new>

namespace kelvo {

pool_list_t::pool_list_t(node_pool_t& pool) : pool_(pool) {
    K_ASSERT(pool.node_size() >= sizeof(pool_list_node_t),
             "Bad argument: pool nodes too small for a list node.");
}

pool_list_node_t* pool_list_t::insert_after(pool_list_node_t* pos, void* value) {
    void* storage = pool_.alloc();
    if (!storage)
        return nullptr;
    pool_list_node_t* node = new (storage) pool_list_node_t{nullptr, nullptr, value};
    link_after(node, pos);
    return node;
}

pool_list_node_t* pool_list_t::insert_before(pool_list_node_t* pos, void* value) {
    void* storage = pool_.alloc();
    if (!storage)
        return nullptr;
    pool_list_node_t* node = new (storage) pool_list_node_t{nullptr, nullptr, value};
    link_before(node, pos);
    return node;
}

void pool_list_t::link_after(pool_list_node_t* node, pool_list_node_t* pos) {
    K_ASSERT(node, "Bad argument: null node.");
    // With pos null the old head becomes the next node; in an empty list that is null as well, so
    // the node ends up as both head_ and tail_.
    pool_list_node_t* next = pos ? pos->next : head_;
    node->prev = pos;
    node->next = next;
    (pos ? pos->next : head_) = node;
    (next ? next->prev : tail_) = node;
    ++count_;
}

void pool_list_t::link_before(pool_list_node_t* node, pool_list_node_t* pos) {
    // When pos is the head, its prev is null and link_after puts the node at the front.
    link_after(node, pos ? pos->prev : tail_);
}

void pool_list_t::unlink(pool_list_node_t* node) {
    K_ASSERT(node && count_ > 0, "Bad argument: node not in the list.");
    (node->prev ? node->prev->next : head_) = node->next;
    (node->next ? node->next->prev : tail_) = node->prev;
    node->next = node->prev = nullptr;
    --count_;
}

void* pool_list_t::remove(pool_list_node_t* node) {
    unlink(node);
    void* value = node->value;
    pool_.free(node);
    return value;
}

void pool_list_t::clear() {
    pool_list_node_t* node = head_;
    while (node) {
        // Read before the free, which overwrites the node's first word, where next lies, with the
        // free-list link.
        pool_list_node_t* next = node->next;
        pool_.free(node);
        node = next;
    }
    head_ = tail_ = nullptr;
    count_ = 0;
}

void** pool_list_t::sort_buffer() {
    void** entries = static_cast<void**>(block_alloc(sizeof(void*) * count_));
    if (!entries)
        return nullptr;
    // Filled from the top down: nodes A, B, C give the array C, B, A, and i ends at 0.
    uint32_t i = count_;
    for (pool_list_node_t* node = head_; node; node = node->next)
        entries[--i] = node;
    return entries;
}

void pool_list_t::sort_buffer_free(void** buffer) {
    block_free(buffer);
}

} // namespace kelvo

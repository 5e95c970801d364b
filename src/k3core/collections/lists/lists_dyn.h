// Circular doubly linked list with a sentinel and a node pool of its own. Nodes come from chunks
// that double in size (16, 32, 64 ... nodes) and are freed only when the list is destroyed;
// nodes of erased elements are reused.
//
// Walking and erasing: erase returns the node before the erased one, so
//   for (link_t* l = list.first(); l != list.end(); l = l->next)
//       if (drop(list.value(l))) l = list.erase(l);
// visits every element once.
#pragma once

#include "k3core/collections/pools/blocks.h"
#include "kernel/assert.h"

#include <cstdint>
#include <new>
#include <utility>

namespace kelvo {

template <class T>
class list_dyn_t {
  public:
    struct link_t {
        link_t* next;
        link_t* prev;
    };
    struct node_t : link_t {
        T value;
    };

    list_dyn_t() = default;
    // Stops the program when not every element can be appended.
    list_dyn_t(const list_dyn_t& other);
    list_dyn_t& operator=(const list_dyn_t&) = delete;
    // A derived list that overrides alloc_node/free_node must clear itself in its destructor.
    virtual ~list_dyn_t();

    node_t* push_back(const T& value) { return link_new(&sentinel_, value); }
    node_t* push_back(T&& value) { return link_new(&sentinel_, std::move(value)); }
    // Links a copy of value (or value itself, moved) before pos (a node or end()). Null, list
    // unchanged, when no node can be had.
    node_t* insert_before(link_t* pos, const T& value) { return link_new(pos, value); }
    node_t* insert_before(link_t* pos, T&& value) { return link_new(pos, std::move(value)); }
    // Destroys the value, gives the node back and returns the link before it (end() when the
    // node was the first).
    link_t* erase(link_t* node);
    void clear();

    uint32_t count() const { return count_; }
    link_t* first() { return sentinel_.next; }
    link_t* last() { return sentinel_.prev; }
    link_t* end() { return &sentinel_; }
    const link_t* end() const { return &sentinel_; }
    static T& value(link_t* node) { return static_cast<node_t*>(node)->value; }
    uint32_t next_chunk_nodes() const { return next_chunk_nodes_; }

  protected:
    // Storage for one node (constructed by the caller); null when no chunk can be added.
    virtual node_t* alloc_node();
    // Takes the storage of a destroyed node back.
    virtual void free_node(node_t* node);

  private:
    template <class V>
    node_t* link_new(link_t* pos, V&& value);

    static_assert(alignof(node_t) <= alignof(void*), "List nodes must be pointer-aligned.");

    uint32_t count_ = 0;
    link_t sentinel_{&sentinel_, &sentinel_};
    void* free_nodes_ = nullptr;
    void* chunks_ = nullptr;
    uint32_t next_chunk_nodes_ = 16;
};

template <class T>
list_dyn_t<T>::list_dyn_t(const list_dyn_t& other) : list_dyn_t() {
    for (const link_t* l = other.sentinel_.next; l != other.end(); l = l->next)
        if (!push_back(static_cast<const node_t*>(l)->value))
            K_FATAL("Failed to append all elements of the list.");
}

template <class T>
list_dyn_t<T>::~list_dyn_t() {
    clear();
    blocks_free_chunks(&chunks_);
}

template <class T>
template <class V>
typename list_dyn_t<T>::node_t* list_dyn_t<T>::link_new(link_t* pos, V&& value) {
    K_ASSERT(pos, "Bad argument: null list position.");
    node_t* node = alloc_node();
    if (!node)
        return nullptr;
    new (node) node_t{{pos, pos->prev}, std::forward<V>(value)};
    pos->prev->next = node;
    pos->prev = node;
    ++count_;
    return node;
}

template <class T>
typename list_dyn_t<T>::link_t* list_dyn_t<T>::erase(link_t* link) {
    K_ASSERT(link && link != &sentinel_, "Bad argument: erasing the list's end.");
    link_t* prev = link->prev;
    prev->next = link->next;
    link->next->prev = prev;
    --count_;
    node_t* node = static_cast<node_t*>(link);
    node->~node_t();
    free_node(node);
    return prev;
}

template <class T>
void list_dyn_t<T>::clear() {
    link_t* link = sentinel_.next;
    while (link != &sentinel_) {
        link_t* next = link->next;
        node_t* node = static_cast<node_t*>(link);
        node->~node_t();
        free_node(node);
        link = next;
    }
    sentinel_.next = sentinel_.prev = &sentinel_;
    count_ = 0;
}

template <class T>
typename list_dyn_t<T>::node_t* list_dyn_t<T>::alloc_node() {
    if (!free_nodes_) {
        if (!blocks_add_chunk(&chunks_, &free_nodes_, sizeof(node_t), next_chunk_nodes_))
            return nullptr;
        if (next_chunk_nodes_ <= 0x7FFFFFFFu)
            next_chunk_nodes_ *= 2;
    }
    return static_cast<node_t*>(slot_pop(&free_nodes_));
}

template <class T>
void list_dyn_t<T>::free_node(node_t* node) {
    slot_push(&free_nodes_, node);
}

} // namespace kelvo

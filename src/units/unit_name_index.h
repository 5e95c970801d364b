// Private to the name tree: which element of a level's list carries a token, found in constant
// time.
//
// One open-addressing table serves every level of the tree. A key is the level (its node, null
// for the first level), the kind of list (nodes or units) and the token; the value is the list
// element that carries the token. The circular lists stay the tree's only order: the table never
// decides which element comes first, it only spares the walk along a list. The tree keeps it
// exact: an element is filed while it is linked and its token is one a lookup can ask for (a
// destroyed unit leaves it when it is marked).
#pragma once

#include <cstdint>

namespace kelvo {

class unit_name_index_t {
  public:
    unit_name_index_t() = default;
    unit_name_index_t(const unit_name_index_t&) = delete;
    unit_name_index_t& operator=(const unit_name_index_t&) = delete;
    ~unit_name_index_t() { clear(); }

    // The element stored for the key; null when there is none.
    void* find(const void* level, uint64_t key) const;
    // Starts fetching the slot where a lookup of the key begins into the cache.
    void prefetch(const void* level, uint64_t key) const {
        if (capacity_) {
            __builtin_prefetch(slots_ + home(level, key));
        }
    }
    // Makes sure n more entries fit without growing; false when the table cannot grow.
    bool reserve(uint32_t n);
    // Stores element for the key, replacing what was stored. A new key needs the room that
    // reserve made.
    void put(const void* level, uint64_t key, void* element);
    // Stores to in place of from when the key's entry stores from; nothing otherwise.
    void replace(const void* level, uint64_t key, const void* from, void* to);
    // Removes the key's entry when it stores element; an entry of another element stays.
    void erase(const void* level, uint64_t key, const void* element);
    // Forgets every entry and frees the table.
    void clear();

  private:
    struct slot_t {
        const void* level;
        uint64_t key;
        void* element; // null: the slot is free
    };

    uint32_t home(const void* level, uint64_t key) const;
    // The slot of the key, or the free slot where it would go.
    uint32_t probe(const void* level, uint64_t key) const;
    // A table of at least wanted slots with every entry moved over; false, nothing changed,
    // when it cannot be had.
    bool grow(uint64_t wanted);

    slot_t* slots_ = nullptr;
    uint32_t capacity_ = 0; // a power of two, or 0
    uint32_t used_ = 0;
};

} // namespace kelvo

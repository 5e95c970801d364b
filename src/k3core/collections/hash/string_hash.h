// Hash table from keys of arbitrary bytes (given with their length, no terminator) to one
// pointer-sized value each. Bucket counts run through 13 primes from 17 to 65537; the table grows
// when an insert meets a run of 4 entries in its bucket, and at 65537 buckets it stops growing
// and runs get longer. All entries sit in one list in which the entries of a bucket are adjacent,
// the newest first; the bucket points at the first of its run. Keys are copied into the table's
// own arena. Entries come from one pool shared by all tables.
#pragma once

#include "k3core/collections/hash/chunk_space.h"
#include "k3core/collections/lists/pool_list.h"

#include <cstdint>

namespace kelvo {

class string_hash_t {
  public:
    // An entry is a node of the entry list; the node's value is the entry's value.
    struct entry_t : pool_list_node_t {
        chunk_space_t::chunk_t* key;
        uint32_t key_length;
        uint32_t bucket;
        const char* key_data() const { return key->data; }
    };

    string_hash_t();
    // Frees the buckets and the arena. A derived table must clear() in its own destructor if its
    // values need destroy_value, which cannot be called from here.
    virtual ~string_hash_t();
    string_hash_t(const string_hash_t&) = delete;
    string_hash_t& operator=(const string_hash_t&) = delete;

    // Called with an entry's value whenever the entry goes (remove, clear).
    virtual void destroy_value(void* value) = 0;

    // Moves to the next bucket count and regroups the entries. False when the table is at its
    // largest size or the new buckets cannot be allocated (the table is then unchanged).
    bool grow();
    // Adds an entry with a copy of the key and a null value; no duplicate check, callers look up
    // first. Null, table unchanged, when memory runs out. The key may point into this table's
    // own keys.
    entry_t* insert_key(const char* key, uint32_t length);
    // The newest entry with this key, or null.
    entry_t* find(const char* key, uint32_t length) const;
    void remove(entry_t* entry);
    // Removes every entry; the buckets and the arena block are kept.
    void clear();

    uint32_t count() const { return entries_.count(); }
    uint32_t bucket_count() const;
    // The entries in list order (follow next).
    entry_t* first() const { return static_cast<entry_t*>(entries_.head()); }

  private:
    void remove_entry(entry_t* entry);

    pool_list_t entries_;
    int32_t size_index_ = -1;
    chunk_space_t keys_;
    entry_t** buckets_ = nullptr;
};

} // namespace kelvo

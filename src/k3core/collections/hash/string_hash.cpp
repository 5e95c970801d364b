/*
 * Finds entries by byte-string key through buckets that point into one list shared by all entries.
 * The entries of a bucket stand next to each other there, and the bucket array holds the first of
 * them, so a walk ends where the stored bucket number changes. Insertion, growth and removal must
 * all keep that adjacency. Key bytes are copied into an arena.
 */
#include "k3core/collections/hash/string_hash.h"

#include "k3core/collections/pools/blocks.h"
#include "kernel/assert.h"

#include <cstring>
#include <new>

namespace kelvo {
namespace {

// All are primes: the hash doubles for each byte, so a count of 16 would let only the last four
// bytes choose the bucket.
constexpr uint32_t bucket_counts[] = {17,   31,   61,   127,   257,   509,  1021,
                                      2053, 4093, 8191, 16381, 32771, 65537};
constexpr int32_t last_size_index = int32_t(sizeof bucket_counts / sizeof bucket_counts[0]) - 1;
constexpr uint32_t run_limit = 4;

// Never destroyed: tables in static objects may give entries back at exit.
node_pool_t& entry_pool() {
    static node_pool_t* pool = new node_pool_t(sizeof(string_hash_t::entry_t), 4);
    return *pool;
}

// h = h * 2 + byte, bytes taken as signed values, in unsigned 32-bit arithmetic.
uint32_t key_hash(const char* key, uint32_t length) {
    uint32_t h = 0;
    for (uint32_t i = 0; i < length; ++i)
        h = h * 2u + uint32_t(int32_t(static_cast<signed char>(key[i])));
    return h;
}

// An empty key skips memcmp, since its pointer may be null.
bool key_equal(const string_hash_t::entry_t* entry, const char* key, uint32_t length) {
    return entry->key_length == length &&
           (length == 0 || std::memcmp(entry->key_data(), key, length) == 0);
}

} // namespace

string_hash_t::string_hash_t() : entries_(entry_pool()) {}

string_hash_t::~string_hash_t() {
    block_free(buckets_);
}

// Callers check buckets_ before reducing a hash by this, as it can be 0.
uint32_t string_hash_t::bucket_count() const {
    return size_index_ < 0 ? 0 : bucket_counts[size_index_];
}

bool string_hash_t::grow() {
    if (size_index_ == last_size_index)
        return false;
    const uint32_t count = bucket_counts[size_index_ + 1];
    // Obtained before the old array is freed, so a failure leaves the table usable at its old
    // size.
    entry_t** buckets = static_cast<entry_t**>(block_alloc(sizeof(entry_t*) * count));
    if (!buckets)
        return false;
    std::memset(buckets, 0, sizeof(entry_t*) * count);
    block_free(buckets_);
    buckets_ = buckets;
    ++size_index_;

    // Each entry moves in front of its bucket's first entry, so a bucket's entries end up
    // adjacent. Walking from the tail keeps the entries of a run in their old order (newest
    // first), so find still returns the newest of equal keys.
    pool_list_node_t* node = entries_.tail();
    while (node) {
        // Saved first, because moving the entry changes its links.
        pool_list_node_t* prev = node->prev;
        entry_t* entry = static_cast<entry_t*>(node);
        entry->bucket = key_hash(entry->key_data(), entry->key_length) % count;
        entry_t*& first = buckets_[entry->bucket];
        if (first) {
            entries_.unlink(entry);
            entries_.link_before(entry, first);
        }
        first = entry;
        node = prev;
    }
    return true;
}

// Does not look for an equal key: an older entry stays, hidden from find until the newer one is
// removed.
string_hash_t::entry_t* string_hash_t::insert_key(const char* key, uint32_t length) {
    K_ASSERT(key || length == 0, "Bad argument: null key.");
    if (!buckets_ && !grow())
        return nullptr;
    uint32_t h = key_hash(key, length);
    uint32_t bucket = h % bucket_count();
    // A bucket that already holds four entries triggers growth. The key ab hashes to 97 * 2 + 98 =
    // 292, which is bucket 3 of 17 but bucket 13 of 31, hence the second modulo.
    uint32_t run = 0;
    for (const entry_t* e = buckets_[bucket]; e && e->bucket == bucket && run < run_limit;
         e = static_cast<const entry_t*>(e->next))
        ++run;
    // A failed growth only leaves the run longer; the insert goes on.
    if (run >= run_limit && grow())
        bucket = h % bucket_count();

    void* storage = entries_.pool().alloc();
    if (!storage)
        return nullptr;
    // The chunk is rounded up while key_length stays exact: 5 bytes take a chunk of 8.
    const uint64_t chunk_size = (uint64_t(length) + 3) & ~uint64_t(3);
    chunk_space_t::chunk_t* chunk = chunk_size <= UINT32_MAX ? keys_.alloc(chunk_size) : nullptr;
    if (!chunk) {
        entries_.pool().free(storage);
        return nullptr;
    }
    // key may point at bytes in this arena. If alloc re-created the block, they are still readable
    // in the previous one, so that is released only after the copy.
    if (length != 0)
        std::memcpy(chunk->data, key, length);
    keys_.release_previous();

    entry_t* entry = new (storage) entry_t{};
    entry->key = chunk;
    entry->key_length = length;
    entry->bucket = bucket;
    if (buckets_[bucket])
        entries_.link_before(entry, buckets_[bucket]);
    else
        entries_.link_after(entry, nullptr);
    buckets_[bucket] = entry;
    return entry;
}

string_hash_t::entry_t* string_hash_t::find(const char* key, uint32_t length) const {
    if (!buckets_)
        return nullptr;
    const uint32_t bucket = key_hash(key, length) % bucket_count();
    for (entry_t* e = buckets_[bucket]; e && e->bucket == bucket;
         e = static_cast<entry_t*>(e->next))
        if (key_equal(e, key, length))
            return e;
    return nullptr;
}

void string_hash_t::remove(entry_t* entry) {
    K_ASSERT(entry, "Bad argument: null entry.");
    entry_t*& first = buckets_[entry->bucket];
    // The bucket moves on to the next entry, or becomes empty when that one belongs to another
    // bucket. Removing a later entry leaves it unchanged.
    if (first == entry) {
        entry_t* next = static_cast<entry_t*>(entry->next);
        first = next && next->bucket == entry->bucket ? next : nullptr;
    }
    remove_entry(entry);
}

// Keeps the bucket array and its size for reuse.
void string_hash_t::clear() {
    if (buckets_)
        std::memset(buckets_, 0, sizeof(entry_t*) * bucket_count());
    while (entries_.head())
        remove_entry(static_cast<entry_t*>(entries_.head()));
}

// Leaves buckets_ alone, so callers update it first. The entry goes last because its value and key
// are reached through it.
void string_hash_t::remove_entry(entry_t* entry) {
    destroy_value(entry->value);
    keys_.free(entry->key);
    entries_.remove(entry);
}

} // namespace kelvo

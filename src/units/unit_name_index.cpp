#include "units/unit_name_index.h"

#include <new>

namespace kelvo {

namespace {

constexpr uint32_t INDEX_FIRST_CAPACITY = 64;

} // namespace

// A 64-bit mix of the level's address and the key; the token's own packing is far from uniform
// in its low bits, so both are mixed before the table's bits are taken.
uint32_t unit_name_index_t::home(const void* level, uint64_t key) const {
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(level)) * 0x9E3779B97F4A7C15ull ^ key;
    h ^= h >> 31;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return uint32_t(h) & (capacity_ - 1);
}

uint32_t unit_name_index_t::probe(const void* level, uint64_t key) const {
    uint32_t i = home(level, key);
    while (slots_[i].element && (slots_[i].level != level || slots_[i].key != key)) {
        i = (i + 1) & (capacity_ - 1);
    }
    return i;
}

void* unit_name_index_t::find(const void* level, uint64_t key) const {
    if (used_ == 0) {
        return nullptr;
    }
    return slots_[probe(level, key)].element;
}

bool unit_name_index_t::grow(uint64_t wanted) {
    uint64_t capacity = capacity_ ? capacity_ : INDEX_FIRST_CAPACITY;
    while (capacity < wanted) {
        capacity *= 2;
    }
    if (capacity > (uint64_t(1) << 31)) {
        return false;
    }
    slot_t* slots = new (std::nothrow) slot_t[capacity]();
    if (!slots) {
        return false;
    }
    slot_t* old = slots_;
    const uint32_t old_capacity = capacity_;
    slots_ = slots;
    capacity_ = uint32_t(capacity);
    for (uint32_t i = 0; i < old_capacity; ++i) {
        if (old[i].element) {
            slots_[probe(old[i].level, old[i].key)] = old[i];
        }
    }
    delete[] old;
    return true;
}

bool unit_name_index_t::reserve(uint32_t n) {
    // At most half full keeps the probe runs short.
    const uint64_t wanted = (uint64_t(used_) + n) * 2;
    return wanted <= capacity_ || grow(wanted);
}

void unit_name_index_t::put(const void* level, uint64_t key, void* element) {
    slot_t& slot = slots_[probe(level, key)];
    if (!slot.element) {
        ++used_;
    }
    slot = {level, key, element};
}

void unit_name_index_t::replace(const void* level, uint64_t key, const void* from, void* to) {
    if (used_ == 0) {
        return;
    }
    slot_t& slot = slots_[probe(level, key)];
    if (slot.element == from) {
        slot.element = to;
    }
}

// Linear probing without tombstones: the entries after the freed slot that could not sit in
// their home slot move back into the gap.
void unit_name_index_t::erase(const void* level, uint64_t key, const void* element) {
    if (used_ == 0) {
        return;
    }
    uint32_t gap = probe(level, key);
    if (slots_[gap].element != element) {
        return;
    }
    slots_[gap] = {};
    --used_;
    const uint32_t mask = capacity_ - 1;
    for (uint32_t i = (gap + 1) & mask; slots_[i].element; i = (i + 1) & mask) {
        const uint32_t want = home(slots_[i].level, slots_[i].key);
        // The entry may fill the gap when its home lies cyclically outside (gap, i].
        if (((i - want) & mask) >= ((i - gap) & mask)) {
            slots_[gap] = slots_[i];
            slots_[i] = {};
            gap = i;
        }
    }
}

void unit_name_index_t::clear() {
    delete[] slots_;
    slots_ = nullptr;
    capacity_ = 0;
    used_ = 0;
}

} // namespace kelvo

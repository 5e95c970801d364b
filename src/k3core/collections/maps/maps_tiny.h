// map_tiny_t: a map for a handful of keys, kept as two parallel arrays (key i belongs to value i)
// in insertion order. Every lookup scans the keys linearly with K's operator==. Removing a pair
// moves the later pairs down one place. Besides the moving interface it offers copying insert and
// set; on a value type that must not be copied they stop the program ("Attempt to copy an
// uncopyable object.").
#pragma once

#include "k3core/collections/arrays/arrays_dyn_impl.h"
#include "k3core/collections/maps/maps_base.h"
#include "k3core/collections/traits/trait_copy.h"

#include <cstdint>
#include <utility>

namespace kelvo {

template <typename K, typename V>
class map_tiny_t : public map_move_only_t<K, V> {
  public:
    bool contains(const K& key) const override { return index_of(key) >= 0; }
    V* find(const K& key) override {
        const int64_t at = index_of(key);
        return at < 0 ? nullptr : values_.element_at(uint32_t(at));
    }
    bool insert(const K& key, V&& value) override {
        if (!append_key(key)) {
            return false;
        }
        return keep_key_if(values_.prepend_move(values_.count(), value) != nullptr);
    }
    bool set(const K& key, V&& value) override {
        const int64_t at = index_of(key);
        if (at < 0) {
            return false;
        }
        values_.move_in(uint32_t(at), value);
        return true;
    }
    bool remove(const K& key) override {
        const int64_t at = index_of(key);
        if (at < 0) {
            return false;
        }
        keys_.remove(uint32_t(at));
        values_.remove(uint32_t(at));
        return true;
    }
    void clear() override {
        keys_.clear();
        values_.clear();
    }

    // Copying forms of insert and set, same results.
    virtual bool insert(const K& key, const V& value) {
        if (!append_key(key)) {
            return false;
        }
        return keep_key_if(values_.prepend_copy(values_.count(), value) != nullptr);
    }
    virtual bool set(const K& key, const V& value) {
        const int64_t at = index_of(key);
        if (at < 0) {
            return false;
        }
        values_.copy_in(uint32_t(at), value);
        return true;
    }

    uint32_t count() const { return keys_.count(); }
    const array_dyn_t<K>& keys() const { return keys_; }
    const array_dyn_t<V>& values() const { return values_; }

  private:
    int64_t index_of(const K& key) const {
        for (uint32_t i = 0; i < keys_.count(); ++i) {
            if (keys_[i] == key) {
                return i;
            }
        }
        return -1;
    }
    // Appends key unless it is present or no room could be had.
    bool append_key(const K& key) {
        return !contains(key) && keys_.prepend_copy(keys_.count(), key) != nullptr;
    }
    // After the value append: on failure takes the key appended before back out again.
    bool keep_key_if(bool value_appended) {
        if (!value_appended) {
            keys_.remove(keys_.count() - 1);
        }
        return value_appended;
    }

    array_dyn_t<K> keys_;
    array_dyn_t<V> values_;
};

} // namespace kelvo

// map_t / map_move_only_t: the interface of the engine's small maps. The moving interface takes
// values by rvalue only, so it serves value types that must not be copied.
#pragma once

namespace kelvo {

template <typename K, typename V>
class map_t {
  public:
    virtual ~map_t() = default;
    virtual bool contains(const K& key) const = 0;
    // The value stored under key, or null. Valid until the map is next changed.
    virtual V* find(const K& key) = 0;
};

template <typename K, typename V>
class map_move_only_t : public map_t<K, V> {
  public:
    // False, map unchanged, when the key is present or no room could be had.
    virtual bool insert(const K& key, V&& value) = 0;
    // Replaces the value of a present key; false when the key is absent.
    virtual bool set(const K& key, V&& value) = 0;
    // False when the key is absent.
    virtual bool remove(const K& key) = 0;
    virtual void clear() = 0;
};

} // namespace kelvo

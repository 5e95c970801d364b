// String hash table whose values are pointers. Each entry's value is a node of the map's value
// list holding the pointer; value nodes come from one pool shared by all such maps unless the
// map is given a pool of its own (which must outlive the map).
#pragma once

#include "k3core/collections/hash/string_hash.h"

namespace kelvo {

class string_ptr_map_t : public string_hash_t {
  public:
    string_ptr_map_t();
    explicit string_ptr_map_t(node_pool_t& value_pool);
    ~string_ptr_map_t() override;

    void destroy_value(void* value) override;

    // Replaces the pointer of a present key or adds the key. False, map unchanged, when memory
    // runs out.
    bool set(const char* key, uint32_t length, void* pointer);
    // The address of the key's pointer, adding the key with a null pointer when absent; null,
    // map unchanged, when memory runs out.
    void** get_or_add(const char* key, uint32_t length);
    // Removes the first entry in list order that holds pointer; false when none does.
    bool remove_value(void* pointer);

    static void* value_of(const entry_t* entry) {
        return static_cast<pool_list_node_t*>(entry->value)->value;
    }

  private:
    pool_list_node_t* add(const char* key, uint32_t length, void* pointer);

    pool_list_t values_;
};

} // namespace kelvo

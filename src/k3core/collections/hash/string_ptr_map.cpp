/*
 * Stores a pointer per string key in two linked parts: the base table's entry holds a node of
 * values_, and that node holds the pointer. New keys go through add, which builds both parts. When
 * an entry goes, the base table calls destroy_value, which takes its node out of values_.
 */
#include "k3core/collections/hash/string_ptr_map.h"

namespace kelvo {
namespace {

// Never destroyed: maps in static objects may give their nodes back at exit.
node_pool_t& value_pool_shared() {
    static node_pool_t* pool = new node_pool_t(sizeof(pool_list_node_t), 4);
    return *pool;
}

} // namespace

string_ptr_map_t::string_ptr_map_t() : values_(value_pool_shared()) {}

string_ptr_map_t::string_ptr_map_t(node_pool_t& value_pool) : values_(value_pool) {}

string_ptr_map_t::~string_ptr_map_t() {
    // Must happen here: the base destructor runs after values_ is gone and can no longer reach
    // this class's destroy_value.
    clear();
}

void string_ptr_map_t::destroy_value(void* value) {
    values_.remove(static_cast<pool_list_node_t*>(value));
}

bool string_ptr_map_t::set(const char* key, uint32_t length, void* pointer) {
    if (entry_t* entry = find(key, length)) {
        static_cast<pool_list_node_t*>(entry->value)->value = pointer;
        return true;
    }
    return add(key, length, pointer) != nullptr;
}

void** string_ptr_map_t::get_or_add(const char* key, uint32_t length) {
    if (entry_t* entry = find(key, length))
        return &static_cast<pool_list_node_t*>(entry->value)->value;
    pool_list_node_t* node = add(key, length, nullptr);
    return node ? &node->value : nullptr;
}

bool string_ptr_map_t::remove_value(void* pointer) {
    // A null pointer matches too, for example a key that get_or_add added and nobody filled.
    for (entry_t* entry = first(); entry; entry = static_cast<entry_t*>(entry->next))
        if (value_of(entry) == pointer) {
            remove(entry);
            return true;
        }
    return false;
}

pool_list_node_t* string_ptr_map_t::add(const char* key, uint32_t length, void* pointer) {
    // The node comes first because undoing it is one removal; removing an entry that has no node
    // yet would hand destroy_value a null value.
    pool_list_node_t* node = values_.push_front(pointer);
    if (!node)
        return nullptr;
    entry_t* entry = insert_key(key, length);
    if (!entry) {
        values_.remove(node);
        return nullptr;
    }
    entry->value = node;
    return node;
}

} // namespace kelvo

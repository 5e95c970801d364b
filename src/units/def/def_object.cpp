/*
 * Implements one named object of a definition tree: its key values, its child scope, and the
 * copying behind inheritance. Values are stored as text under lower-case keys, and the typed
 * getters and setters convert through the def_type records on each call. Key entries and list
 * nodes come from the pool shared by the whole tree, which the object holds a reference to.
 * Objects are counted by reference, and release deletes one when its count reaches zero.
 */
#include "kernel/assert.h"
#include "units/def/def_local.h"
#include "units/def/def_types.h"

#include <new>

namespace kelvo {

def_object_t::def_object_t(def_t* owner, const char* key)
    : owner_(owner), pool_(owner->pool()), keys_(pool_.nodes()), base_names_(pool_.nodes()),
      scope_(this, pool_.get()) {
    string_format_bounded(name_, sizeof(name_), "%s", key);
}

def_object_t::~def_object_t() {
    clear_keys();
    // The names are arrays allocated by inherit, and they have to be freed while the nodes still
    // point to them.
    for (pool_list_node_t* node = base_names_.head(); node; node = node->next)
        delete[] static_cast<char*>(node->value);
    base_names_.clear();
    // Balances the count taken in def_t::create_object, so the owning scope must still exist at
    // this point.
    --owner_->object_count_;
}

void def_object_t::release() {
    K_ASSERT(references_ > 0, "Object released more often than referenced.");
    if (--references_ == 0)
        delete this;
}

void def_object_t::clear_keys() {
    // Asks for the first entry anew each round, so no pointer into the table is kept across a
    // removal. The key_t sits in a pool node, hence the explicit destructor call and the return to
    // the pool instead of a delete.
    while (string_hash_t::entry_t* entry = keys_.first()) {
        key_t* key = static_cast<key_t*>(string_ptr_map_t::value_of(entry));
        keys_.remove(entry);
        key->~key_t();
        pool_.nodes().free(key);
    }
}

// Finds the entry for key or adds one with an empty value; null when memory runs out. The key is
// used as given, so callers pass it already lowered.
def_object_t::key_t* def_object_t::key_slot(const char* key) {
    static_assert(sizeof(key_t) <= DEF_POOL_NODE_SIZE, "Key entries come from the tree's pool.");
    const uint32_t length = def_key_length(key);
    void** slot = keys_.get_or_add(key, length);
    if (!slot)
        return nullptr;
    if (!*slot) {
        void* storage = pool_.nodes().alloc();
        if (!storage) {
            // The entry just added still holds a null value. It has to go, because get_string and
            // clear_keys use the value without a check.
            keys_.remove(keys_.find(key, length));
            return nullptr;
        }
        *slot = new (storage) key_t{};
    }
    return static_cast<key_t*>(*slot);
}

// The result points into the stored value, so it must not be kept across a change of that key or
// the end of the object. A missing key and an empty value look the same to the caller.
const char* def_object_t::get_string(const char* name, int32_t index) const {
    char key[DEF_NAME_MAX + 1];
    def_make_key(index, name, key);
    string_hash_t::entry_t* entry = keys_.find(key, def_key_length(key));
    return entry ? static_cast<key_t*>(string_ptr_map_t::value_of(entry))->value.c_str() : "";
}

// A missing key reads as "", which every type parses to its default.
bool def_object_t::get_bool(const char* name, int32_t index) const {
    bool value = false;
    def_type_bool.parse(get_string(name, index), &value);
    return value;
}

int32_t def_object_t::get_int(const char* name, int32_t index) const {
    int32_t value = 0;
    def_type_int.parse(get_string(name, index), &value);
    return value;
}

uint32_t def_object_t::get_unsigned(const char* name, int32_t index) const {
    uint32_t value = 0;
    def_type_unsigned.parse(get_string(name, index), &value);
    return value;
}

vec3_t def_object_t::get_point(const char* name, int32_t index) const {
    vec3_t value{0.0f, 0.0f, 0.0f};
    def_type_point.parse(get_string(name, index), &value);
    return value;
}

void def_object_t::set_string(const char* name, const char* text, int32_t index) {
    char key[DEF_NAME_MAX + 1];
    def_make_key(index, name, key);
    if (key_t* entry = key_slot(key))
        entry->value = text;
}

void def_object_t::set_bool(const char* name, bool value, int32_t index) {
    string_local_t<DEF_VALUE_TEXT_MAX + 1> text;
    def_type_bool.format(&value, text);
    set_string(name, text.c_str(), index);
}

void def_object_t::set_int(const char* name, int32_t value, int32_t index) {
    string_local_t<DEF_VALUE_TEXT_MAX + 1> text;
    def_type_int.format(&value, text);
    set_string(name, text.c_str(), index);
}

void def_object_t::copy_from(const def_object_t& other) {
    copy_skipping(other, this);
}

// top is the object the whole copy started from. If b lies inside a and copies from a, the walk
// meets b among a's children; without the skip b would be copied into itself, level below level,
// without end.
void def_object_t::copy_skipping(const def_object_t& other, const def_object_t* top) {
    if (&other == this)
        return;
    for (auto* e = other.keys_.first(); e; e = static_cast<string_hash_t::entry_t*>(e->next)) {
        const key_t* from = static_cast<const key_t*>(string_ptr_map_t::value_of(e));
        // Values from other replace those already here, and keys that other lacks stay. The parser
        // inherits before it reads the block's own pairs, so those pairs win.
        if (key_t* to = key_slot(e->key_data())) {
            to->value = from->value;
            to->word = from->word;
        }
    }
    // The children are listed first: when other lies inside this object's subtree the copy adds
    // to tables of other's subtree, which must not be walked while they change.
    pool_list_t children(pool_.nodes());
    other.scope_.for_each_object([&children](def_object_t* child) { children.push_back(child); });
    for (pool_list_node_t* node = children.head(); node; node = node->next) {
        const def_object_t* child = static_cast<const def_object_t*>(node->value);
        if (child == top)
            continue;
        // A child of the same name is merged into, not replaced. One that cannot be created or
        // added is left out, and the copy goes on with the next.
        def_object_t* mine = scope_.find_local(child->name());
        if (!mine) {
            mine = scope_.create_object(child->name());
            if (!mine)
                continue;
            if (!scope_.add_object(mine)) {
                scope_.delete_unadded(mine);
                continue;
            }
        }
        mine->copy_skipping(*child, top);
    }
}

void def_object_t::inherit(const def_object_t& base, const char* base_name) {
    copy_from(base);
    // base may be this object: take its list as it was before the append.
    uint32_t inherited = base.base_names_.count();
    pool_list_node_t* from = base.base_names_.head();
    const char* name = base_name;
    // Round 0 appends base_name itself, the later rounds the names base had inherited. With base
    // "b" whose own list is "a", this object gains "b" and then "a".
    for (uint32_t i = 0; i <= inherited; ++i) {
        if (i > 0) {
            name = static_cast<const char*>(from->value);
            from = from->next;
        }
        const size_t length = strlen(name);
        // Each object owns its copies, since its destructor frees them independently of base.
        char* copy = new (std::nothrow) char[length + 1];
        if (!copy)
            continue;
        memcpy(copy, name, length + 1);
        if (!base_names_.push_back(copy))
            delete[] copy;
    }
}

const char* def_object_t::base_name(uint32_t i) const {
    // Walks i nodes from the head; an index past the end gives null, so callers can count up until
    // then.
    pool_list_node_t* node = base_names_.head();
    while (node && i-- > 0)
        node = node->next;
    return node ? static_cast<const char*>(node->value) : nullptr;
}

} // namespace kelvo

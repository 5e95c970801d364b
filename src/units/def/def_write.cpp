#include "kernel/msg.h"
#include "ufs/ufs.h"
#include "units/def/def_local.h"

#include <strings.h>

namespace kelvo {
namespace {

// The list's values sorted by name without regard to case, first at the tail.
template <class Name>
bool sort_by_name(pool_list_t& list, Name name) {
    return list.sort([&name](pool_list_node_t* const& a, pool_list_node_t* const& b) {
        return strcasecmp(name(a->value), name(b->value)) < 0;
    });
}

} // namespace

bool def_t::write(file_t* file, const char* indent, int32_t depth) const {
    if (depth < 0) {
        indent = "";
        depth = DEF_WRITE_DEPTH_MAX;
    }
    for (uint32_t i = 0; i < extdefs_count_; ++i)
        if (!file->printf("%s\"%s\"\r\n", "extdefs", extdefs_[i].path.c_str()))
            return false;
    return write_objects(file, indent, depth);
}

bool def_t::write_objects(file_t* file, const char* indent, int32_t depth) const {
    pool_list_t objects(pool_.nodes());
    for_each_object([&objects](def_object_t* object) { objects.push_back(object); });
    if (objects.count() != objects_.count() ||
        !sort_by_name(objects, [](void* o) { return static_cast<def_object_t*>(o)->name(); }))
        return false;
    // Past the last level the indent stays as it is.
    string_heap_t deeper(indent);
    if (depth > 0 && !deeper.append("\t"))
        return false;
    for (pool_list_node_t* node = objects.tail(); node; node = node->prev) {
        const def_object_t* object = static_cast<const def_object_t*>(node->value);
        bool ok = file->printf("%sdef %s", indent, object->name());
        if (ok && object->base_count() > 0)
            ok = file->printf(":%s", object->base_name(0));
        ok = ok && file->printf(" {\r\n") && object->write_keys(file, deeper.c_str()) &&
             object->scope()->write(file, deeper.c_str(), depth > 0 ? depth - 1 : 0) &&
             file->printf("%s}\r\n", indent);
        if (!ok)
            return false;
    }
    return true;
}

// The scanner ends a string at the next double quote and knows no escapes, so every other
// character is written as it is and a value with a double quote is refused.
bool def_object_t::write_keys(file_t* file, const char* indent) const {
    pool_list_t keys(pool_.nodes());
    for (auto* e = keys_.first(); e; e = static_cast<string_hash_t::entry_t*>(e->next))
        if (!keys.push_back(e))
            return false;
    if (!sort_by_name(keys,
                      [](void* e) { return static_cast<string_hash_t::entry_t*>(e)->key_data(); }))
        return false;
    for (pool_list_node_t* node = keys.tail(); node; node = node->prev) {
        const string_hash_t::entry_t* entry = static_cast<string_hash_t::entry_t*>(node->value);
        const char* value = static_cast<key_t*>(string_ptr_map_t::value_of(entry))->value.c_str();
        if (strchr(value, '"')) {
            msg_error("[def] cannot write key '%s' of object '%s': its value holds a double quote",
                      entry->key_data(), name_);
            return false;
        }
        if (!file->printf("%s%s:\"%s\"\r\n", indent, entry->key_data(), value))
            return false;
    }
    return true;
}

} // namespace kelvo

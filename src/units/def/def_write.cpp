#include "kernel/msg.h"
#include "ufs/ufs.h"
#include "units/def/def_local.h"

#include <strings.h>

#include <algorithm>
#include <queue>
#include <unordered_map>
#include <vector>

namespace kelvo {
namespace {

// The list's values sorted by name without regard to case, first at the tail.
template <class Name>
bool sort_by_name(pool_list_t& list, Name name) {
    return list.sort([&name](pool_list_node_t* const& a, pool_list_node_t* const& b) {
        return strcasecmp(name(a->value), name(b->value)) < 0;
    });
}

// The objects of the scope in writing order: by name without regard to case, except that an
// object comes after every object of this scope that it, or anything inside it, inherits from,
// so that the reader finds each base before the header that names it. Objects that depend on
// each other in a ring (which no reader can take back) keep name order.
void write_order(const def_t& scope, std::vector<const def_object_t*>& order) {
    std::vector<const def_object_t*> sorted;
    scope.for_each_object([&sorted](def_object_t* object) { sorted.push_back(object); });
    std::sort(sorted.begin(), sorted.end(), [](const def_object_t* a, const def_object_t* b) {
        return strcasecmp(a->name(), b->name()) < 0;
    });
    const uint32_t n = static_cast<uint32_t>(sorted.size());
    std::unordered_map<const def_object_t*, uint32_t> position;
    for (uint32_t i = 0; i < n; ++i)
        position[sorted[i]] = i;

    // after[b] lists the objects that must follow b; waiting[i] counts what i still waits for.
    std::vector<std::vector<uint32_t>> after(n);
    std::vector<uint32_t> waiting(n, 0);
    std::vector<const def_object_t*> walk;
    for (uint32_t i = 0; i < n; ++i) {
        walk.assign(1, sorted[i]);
        while (!walk.empty()) {
            const def_object_t* object = walk.back();
            walk.pop_back();
            object->scope()->for_each_object(
                [&walk](def_object_t* child) { walk.push_back(child); });
            if (object->base_count() == 0)
                continue;
            // The base as the reader will look it up, then its ancestor in this scope.
            const def_object_t* base = object->owner()->find(object->base_name(0), -1, true);
            while (base && base->owner() != &scope)
                base = base->owner()->parent;
            if (!base || base == sorted[i])
                continue;
            after[position[base]].push_back(i);
            ++waiting[i];
        }
    }

    std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<uint32_t>> ready;
    for (uint32_t i = 0; i < n; ++i)
        if (waiting[i] == 0)
            ready.push(i);
    std::vector<bool> written(n, false);
    order.clear();
    while (order.size() < n) {
        uint32_t next = 0;
        if (!ready.empty()) {
            next = ready.top();
            ready.pop();
            if (written[next])
                continue;
        } else {
            while (written[next])
                ++next;
        }
        written[next] = true;
        order.push_back(sorted[next]);
        for (uint32_t follower : after[next])
            if (--waiting[follower] == 0 && !written[follower])
                ready.push(follower);
    }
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
    std::vector<const def_object_t*> order;
    write_order(*this, order);
    // Past the last level the indent stays as it is.
    string_heap_t deeper(indent);
    if (depth > 0 && !deeper.append("\t"))
        return false;
    for (const def_object_t* object : order) {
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

#include "units/unit_names.h"

#include "k3core/collections/allocators/allocators_dynamic.h"
#include "k3core/collections/arrays/arrays_dyn_impl.h"
#include "k3core/strings/strings_local.h"
#include "units/unit_base.h"
#include "units/unit_name_index.h"
#include "units/unit_names_local.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace kelvo {

// One inner component of some name. The first four fields match a unit's name entry.
struct unit_name_node_t {
    unit_name_node_t* parent; // null at the first level
    unit_name_node_t* next;   // circle of sibling nodes
    unit_name_node_t* prev;
    token_t name;
    unit_name_node_t* nodes; // child nodes
    unit_t* units;           // units named directly under this node
};

namespace {

// Nodes are six words; the pool's blocks widen with the pointers.
using name_node_pool_t = allocator_dynamic_t<sizeof(unit_name_node_t)>;
constexpr uint32_t NAME_NODE_POOL_BLOCKS = 256;

struct name_tree_t {
    unit_name_node_t* nodes = nullptr;
    unit_t* units = nullptr;
    name_node_pool_t* pool = nullptr; // null while no tree exists
    uint32_t nodes_in_use = 0;
    // Finds the element of a level's list that carries a token; the lists keep every order.
    unit_name_index_t index;
    // The level the last name was resolved to, by the exact text before its last component:
    // the names of one file mostly share their enclosing levels. Forgotten whenever a node goes.
    struct {
        char prefix[64];
        uint32_t length;
        unit_name_node_t* level;
        bool valid;
    } last_level = {};
};

name_tree_t tree;

// A list is a pointer to its most recently inserted element; insertion puts the new element
// before the head in the circle and makes it the head.
template <typename E>
void ring_insert(E*& head, E* e) {
    if (!head) {
        e->next = e;
        e->prev = e;
    } else {
        e->next = head;
        e->prev = head->prev;
        head->prev->next = e;
        head->prev = e;
    }
    head = e;
}

// Takes e out; the head moves to e's successor, or becomes null when e was alone.
template <typename E>
void ring_remove(E*& head, E* e) {
    if (e->next == e) {
        head = nullptr;
    } else {
        e->prev->next = e->next;
        e->next->prev = e->prev;
        head = e->next;
    }
    e->next = nullptr;
    e->prev = nullptr;
}

// Index keys: the token, with bit 63 (never set in a token being looked up) telling node lists
// from unit lists. Destroyed units are not filed; removing one looks under its token without
// the mark and takes nothing that is not the unit.
uint64_t node_key(token_t t) {
    return t.value | TOKEN_DESTROYED_BIT;
}
uint64_t unit_key(token_t t) {
    return t.value & ~TOKEN_DESTROYED_BIT;
}

// The node of the level whose token is t; null when there is none.
unit_name_node_t* find_node(unit_name_node_t* level, token_t t) {
    return static_cast<unit_name_node_t*>(tree.index.find(level, node_key(t)));
}

// The unit named directly under the level whose token is t; null when there is none. A
// destroyed unit is never found.
unit_t* find_unit(unit_name_node_t* level, token_t t) {
    return static_cast<unit_t*>(tree.index.find(level, unit_key(t)));
}

unit_name_node_t*& level_nodes(unit_name_node_t* level) {
    return level ? level->nodes : tree.nodes;
}

unit_t*& level_units(unit_name_node_t* level) {
    return level ? level->units : tree.units;
}

// Returns empty nodes to the pool, from node upwards while each emptied node was the last of
// its level.
void prune_from(unit_name_node_t* node) {
    while (node && !node->nodes && !node->units) {
        unit_name_node_t* parent = node->parent;
        unit_name_node_t*& list = level_nodes(parent);
        tree.index.erase(parent, node_key(node->name), node);
        ring_remove(list, node);
        const bool level_emptied = list == nullptr;
        *node = {};
        tree.pool->free(node);
        tree.last_level.valid = false;
        --tree.nodes_in_use;
        if (!level_emptied) {
            break;
        }
        node = parent;
    }
}

// Clears the entries of every unit in the list.
void detach_units(unit_t*& head) {
    while (head) {
        unit_t* unit = head;
        ring_remove(head, unit);
        unit->parent = nullptr;
        unit->name = {};
    }
}

// The components of a dotted name, packed one by one in a single pass. Dots before, between (in
// runs of any length) and after the components are skipped, so "..a..b." is "a.b".
class name_parts_t {
  public:
    explicit name_parts_t(const string& name) : p_(name.c_str()) { skip_dots(); }

    bool has_more() const { return *p_ != 0; }
    // The next component; false when it is no token (a character outside the alphabet, more
    // than TOKEN_MAX_LENGTH characters). has_more must be true.
    bool next(token_t& out) {
        // Packed as token_from_range packs, while the component's end is looked for.
        uint64_t value = 0;
        uint64_t multiplier = 1;
        uint32_t length = 0;
        bool valid = true;
        for (; *p_ != 0 && *p_ != '.'; ++p_, ++length) {
            const uint32_t digit = TOKEN_DIGITS.of[static_cast<unsigned char>(*p_)];
            valid = valid && digit != 0 && length < TOKEN_MAX_LENGTH;
            value += digit * multiplier;
            multiplier *= TOKEN_BASE;
        }
        if (!valid) {
            return false;
        }
        out.value = value;
        skip_dots();
        return true;
    }

  private:
    void skip_dots() {
        while (*p_ == '.') {
            ++p_;
        }
    }

    const char* p_;
};

token_t nameless_token() {
    static const token_t nameless = [] {
        token_t t;
        token_from_string(UNIT_AUTO_NAME_PREFIX, t);
        return t;
    }();
    return nameless;
}

// Checks the syntax of name and counts its components; false for a bad name.
bool name_check(const string& name, bool refuse_nameless, uint32_t& components) {
    name_parts_t parts(name);
    components = 0;
    if (!parts.has_more()) {
        return false;
    }
    for (; parts.has_more(); ++components) {
        token_t t;
        // Tokens fold case, so comparing them compares the texts without regard to case.
        if (!parts.next(t) || (refuse_nameless && components == 0 && t == nameless_token())) {
            return false;
        }
    }
    return true;
}

// The object's address as upper-case hexadecimal digits, two per byte.
struct address_text_t {
    explicit address_text_t(const void* p) {
        snprintf(digits, sizeof(digits), "%0*" PRIXPTR, int(sizeof(digits) - 1),
                 reinterpret_cast<uintptr_t>(p));
    }
    char digits[2 * sizeof(uintptr_t) + 1];
};

bool append_token(mstring_t& out, token_t t) {
    string_local_t<TOKEN_MAX_LENGTH + 1> text;
    return token_to_string(text, t) && out.append(text);
}

// The start of the last component of text (trailing dots skipped), with the length of what comes
// before it; null when text holds no component.
const char* last_component(const char* text, uint32_t& prefix_length) {
    const char* end = text + strlen(text);
    while (end > text && end[-1] == '.') {
        --end;
    }
    if (end == text) {
        return nullptr;
    }
    const char* start = end;
    while (start > text && start[-1] != '.') {
        --start;
    }
    prefix_length = uint32_t(start - text);
    return start;
}

bool cached_level(const char* text, uint32_t prefix_length, unit_name_node_t*& level) {
    if (!tree.last_level.valid || tree.last_level.length != prefix_length ||
        memcmp(tree.last_level.prefix, text, prefix_length) != 0) {
        return false;
    }
    level = tree.last_level.level;
    return true;
}

void cache_level(const char* text, uint32_t prefix_length, unit_name_node_t* level) {
    if (prefix_length < sizeof tree.last_level.prefix) {
        memcpy(tree.last_level.prefix, text, prefix_length);
        tree.last_level.length = prefix_length;
        tree.last_level.level = level;
        tree.last_level.valid = true;
    }
}

} // namespace

bool unit_name_tree_create() {
    if (!tree.pool) {
        tree.pool = new (std::nothrow) name_node_pool_t(NAME_NODE_POOL_BLOCKS);
    }
    return tree.pool != nullptr;
}

void unit_name_tree_free() {
    if (!tree.pool) {
        return;
    }
    // Walk the levels depth first, taking every node out as it is reached; the nodes' memory
    // goes with the pool.
    unit_name_node_t* level = nullptr;
    for (;;) {
        detach_units(level_units(level));
        unit_name_node_t*& children = level_nodes(level);
        if (children) {
            unit_name_node_t* child = children;
            ring_remove(children, child);
            level = child;
        } else if (level) {
            level = level->parent;
        } else {
            break;
        }
    }
    delete tree.pool;
    tree.index.clear();
    tree.last_level.valid = false;
    tree.nodes = nullptr;
    tree.units = nullptr;
    tree.pool = nullptr;
    tree.nodes_in_use = 0;
}

uint32_t unit_name_nodes_in_use() {
    return tree.nodes_in_use;
}

bool unit_name_validate(const string& name, bool refuse_nameless) {
    uint32_t components;
    return name_check(name, refuse_nameless, components);
}

namespace {

// Links unit under the name whose walk has reached level with the pending component t (parts
// positioned after it), making the nodes that are missing. False when the pool cannot grow; the
// nodes made so far stay.
bool link_from(name_parts_t& parts, unit_name_node_t* level, token_t t, unit_t* unit) {
    while (parts.has_more()) {
        unit_name_node_t* node = find_node(level, t);
        if (!node) {
            void* block = tree.pool->alloc();
            if (!block) {
                return false;
            }
            node = new (block) unit_name_node_t{level, nullptr, nullptr, t, nullptr, nullptr};
            ++tree.nodes_in_use;
            ring_insert(level_nodes(level), node);
            tree.index.put(level, node_key(t), node);
        }
        level = node;
        parts.next(t);
    }
    unit->name = t;
    unit->parent = level;
    ring_insert(level_units(level), unit);
    tree.index.put(level, unit_key(t), unit);
    return true;
}

} // namespace

bool unit_set_name(bool refuse_nameless, const string& name, unit_t* unit) {
    uint32_t components;
    if (!unit || !tree.pool || !name_check(name, refuse_nameless, components)) {
        return false;
    }
    // Walk down as far as the name's nodes exist; when all do, a unit holding the name answers.
    const char* text = name.c_str();
    uint32_t prefix_length = 0;
    const char* last = last_component(text, prefix_length);
    unit_name_node_t* level = nullptr;
    token_t t;
    const bool cached = cached_level(text, prefix_length, level);
    name_parts_t parts(cached ? string(last) : name);
    parts.next(t);
    while (parts.has_more()) {
        unit_name_node_t* node = find_node(level, t);
        if (!node) {
            break;
        }
        level = node;
        parts.next(t);
    }
    if (!parts.has_more()) {
        cache_level(text, prefix_length, level);
        if (unit_t* holder = find_unit(level, t)) {
            return holder == unit;
        }
    }
    // Room in the index for every component, so that nothing fails once linking has begun.
    if (!tree.index.reserve(components)) {
        return false;
    }
    if (!unit->next) {
        return link_from(parts, level, t, unit);
    }
    // The old name may prune the nodes just walked: walk again once it is gone.
    unit_name_unlink(unit);
    name_parts_t again(name);
    again.next(t);
    return link_from(again, nullptr, t, unit);
}

void unit_name_unlink(unit_t* unit) {
    if (!unit || !unit->next) {
        return;
    }
    unit_name_node_t* parent = unit->parent;
    unit_t*& list = level_units(parent);
    tree.index.erase(parent, unit_key(unit->name), unit);
    unit->name = {};
    ring_remove(list, unit);
    unit->parent = nullptr;
    if (!list) {
        prune_from(parent);
    }
}

unit_t* unit_find_by_name(const string& name) {
    if (!tree.pool) {
        return nullptr;
    }
    const char* text = name.c_str();
    uint32_t prefix_length = 0;
    const char* last = last_component(text, prefix_length);
    if (!last) {
        return nullptr;
    }
    unit_name_node_t* level = nullptr;
    const bool cached = cached_level(text, prefix_length, level);
    name_parts_t parts(cached ? string(last) : name);
    token_t t;
    while (parts.has_more() && parts.next(t)) {
        if (!parts.has_more()) {
            cache_level(text, prefix_length, level);
            return find_unit(level, t);
        }
        level = find_node(level, t);
        if (!level) {
            return nullptr;
        }
    }
    return nullptr;
}

void unit_name_mark_destroyed(unit_t* unit) {
    if (unit->next) {
        tree.index.erase(unit->parent, unit_key(unit->name), unit);
    }
    unit->name.value |= TOKEN_DESTROYED_BIT;
}

void unit_name_prefetch(const unit_t* unit) {
    if (unit->next) {
        tree.index.prefetch(unit->parent, unit_key(unit->name));
    }
}

bool unit_name_is_automatic(const unit_t* unit) {
    if (unit->is_nameless()) {
        return true;
    }
    token_t first = unit->name;
    for (const unit_name_node_t* n = unit->parent; n; n = n->parent) {
        first = n->name;
    }
    // The first characters of a text are the lowest digits of its token: the text begins with
    // the prefix when its lowest nine digits are the prefix's nine.
    constexpr uint32_t PREFIX_LENGTH = 9;
    static_assert(std::char_traits<char>::length(UNIT_AUTO_NAME_PREFIX) == PREFIX_LENGTH);
    uint64_t digits = 1;
    for (uint32_t i = 0; i < PREFIX_LENGTH; ++i) {
        digits *= TOKEN_BASE;
    }
    return (first.value & ~TOKEN_DESTROYED_BIT) % digits == nameless_token().value;
}

void unit_name_move(unit_t* from, unit_t* to) {
    if (!from || !to || from == to || !from->next) {
        return;
    }
    unit_name_unlink(to);
    unit_name_node_t* parent = from->parent;
    // The key keeps its entry; only the element it names changes.
    tree.index.replace(parent, unit_key(from->name), from, to);
    to->name = from->name;
    from->name = {};
    unit_t*& list = level_units(parent);
    ring_remove(list, from);
    ring_insert(list, to);
    to->parent = parent;
    from->parent = nullptr;
}

bool unit_auto_name(mstring_t& out, const unit_base_t* unit) {
    const address_text_t address(unit);
    const uint32_t length = uint32_t(strlen(address.digits));
    if (!out.assign(UNIT_AUTO_NAME_PREFIX)) {
        return false;
    }
    uint32_t group = length % 4 ? length % 4 : 4;
    for (uint32_t at = 0; at < length; at += group, group = 4) {
        if (!out.append(".") || !out.append(address.digits, at, group)) {
            return false;
        }
    }
    return true;
}

token_t unit_auto_token(const unit_base_t* unit) {
    const address_text_t address(unit);
    const uint32_t length = uint32_t(strlen(address.digits));
    token_t t;
    token_from_string(address.digits + (length > 4 ? length - 4 : 0), t);
    return t;
}

bool unit_base_t::get_name(mstring_t& out) const {
    return unit_auto_name(out, this);
}

token_t unit_base_t::get_token() const {
    return unit_auto_token(this);
}

bool unit_t::get_name(mstring_t& out) const {
    if (is_nameless()) {
        return unit_auto_name(out, this);
    }
    // The enclosing nodes from the first level down; names are rarely deeper than a few levels.
    constexpr uint32_t LOCAL_DEPTH = 16;
    const unit_name_node_t* local[LOCAL_DEPTH];
    array_dyn_t<const unit_name_node_t*> deep;
    uint32_t depth = 0;
    for (const unit_name_node_t* n = parent; n; n = n->parent) {
        ++depth;
    }
    const unit_name_node_t** chain = local;
    if (depth > LOCAL_DEPTH) {
        if (!deep.resize(depth)) {
            return false;
        }
        chain = deep.data();
    }
    uint32_t i = depth;
    for (const unit_name_node_t* n = parent; n; n = n->parent) {
        chain[--i] = n;
    }

    if (!out.assign("")) {
        return false;
    }
    for (i = 0; i < depth; ++i) {
        if (!append_token(out, chain[i]->name) || !out.append(".")) {
            return false;
        }
    }
    return append_token(out, name);
}

token_t unit_t::get_token() const {
    return is_nameless() ? unit_auto_token(this) : name;
}

} // namespace kelvo

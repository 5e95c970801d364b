/*
 * Keeps the scopes of a definition tree: tables of objects by lower-case name, plus the external
 * trees attached to them. Scopes and objects alternate, since each object has a scope of its own
 * and a nested scope's parent leads back up. All of them draw on one counted pool that the root
 * creates. An object from create_object must go either to add_object, which takes a reference, or
 * to delete_unadded. Clearing a scope releases its objects first and its external definitions
 * after.
 */
#include "kernel/assert.h"
#include "kernel/resource/resource.h"
#include "units/def/def_local.h"
#include "units/def/def_unit.h"

#include <cctype>
#include <new>

namespace kelvo {

// Builds the lower-case key that the tables use; buffer must hold DEF_NAME_MAX + 1 characters.
// "Sign" gives "sign" for a negative index, "sign03" for 3 and "sign120" for 120.
char* def_make_key(int32_t index, const char* name, char* buffer) {
    if (!name)
        name = "";
    if (index < 0)
        string_format_bounded(buffer, DEF_NAME_MAX + 1, "%s", name);
    else
        string_format_bounded(buffer, DEF_NAME_MAX + 1, "%s%02d", name, index);
    for (char* c = buffer; *c; ++c)
        *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    return buffer;
}

// A null pool starts a new one, as the root scope does; others join the pool given. The last
// reference deletes it, so the parts of a tree may let go in any order.
def_pool_ref_t::def_pool_ref_t(def_pool_t* pool) : pool_(pool ? pool : new def_pool_t) {
    ++pool_->references;
}

def_pool_ref_t::~def_pool_ref_t() {
    if (--pool_->references == 0)
        delete pool_;
}

node_pool_t& def_pool_ref_t::nodes() const {
    return pool_->nodes;
}

def_t::def_t(bool private_items)
    : private_items(private_items), parent(nullptr), pool_(nullptr), objects_(pool_.nodes()) {}

def_t::def_t(def_object_t* parent, def_pool_t* pool)
    : private_items(false), parent(parent), pool_(pool), objects_(pool_.nodes()) {}

def_t::~def_t() {
    clear();
}

const def_t* def_t::root() const {
    const def_t* scope = this;
    while (scope->parent)
        scope = scope->parent->owner();
    return scope;
}

// Takes a single name that is already lowered; dots have no meaning here.
def_object_t* def_t::find_local(const char* key) const {
    string_hash_t::entry_t* entry = objects_.find(key, def_key_length(key));
    return entry ? static_cast<def_object_t*>(string_ptr_map_t::value_of(entry)) : nullptr;
}

// Walks a dotted path one scope at a time, starting here or, after a leading '/', at the root. The
// index belongs to the last component: "town.sign" with 3 looks for "sign03" in the scope of
// "town".
def_object_t* def_t::find(const char* name, int32_t index, bool search_extdefs) const {
    if (!name)
        return nullptr;
    if (name[0] == '/')
        return root()->find(name + 1, index, search_extdefs);
    char key[DEF_NAME_MAX + 1];
    def_make_key(index, name, key);
    const def_t* scope = this;
    for (char* part = key;;) {
        char* dot = strchr(part, '.');
        if (dot)
            *dot = 0;
        def_object_t* object = scope->find_local(part);
        if (object && !dot)
            return object;
        if (object) {
            scope = object->scope();
            part = dot + 1;
            continue;
        }
        // Only the last component is looked for in the extdefs, the newest first.
        if (!dot && search_extdefs)
            for (uint32_t i = scope->extdefs_count_; i-- > 0;)
                if (def_object_t* found = scope->extdefs_[i].tree->find(part, -1, true))
                    return found;
        return nullptr;
    }
}

def_object_t* def_t::create_object(const char* name, int32_t index) {
    char key[DEF_NAME_MAX + 1];
    def_make_key(index, name, key);
    def_object_t* object = new (std::nothrow) def_object_t(this, key);
    if (object)
        ++object_count_;
    return object;
}

bool def_t::add_object(def_object_t* object) {
    K_ASSERT(object && object->owner_ == this, "Bad argument: object of another scope.");
    void** slot = objects_.get_or_add(object->name(), def_key_length(object->name()));
    if (!slot)
        return false;
    def_object_t* old = static_cast<def_object_t*>(*slot);
    // Adding the same object again takes no second reference.
    if (old == object)
        return true;
    object->add_ref();
    *slot = object;
    // The slot already names the new object by now, because this release may delete the old one.
    if (old)
        old->release();
    return true;
}

void def_t::delete_unadded(def_object_t* object) {
    K_ASSERT(object && object->references_ == 0, "Bad argument: object is held by a table.");
    delete object;
}

// Returns the new number of attached trees, so the first success gives 1, and 0 means failure.
uint32_t def_t::add_extdefs(const char* path) {
    if (extdefs_count_ == DEF_EXTDEFS_MAX)
        return 0;
    // The class is named so that the data is a def_t whatever loaders are registered.
    const uint32_t flags = private_items ? C_ITEM_PRIVATE | C_ITEM_DESTROY_AT_ONCE : 0;
    c_item_t* item =
        mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, path, &def_u::descriptor, flags);
    if (!item)
        return 0;
    const def_u* unit = static_cast<const def_u*>(item->unit.get());
    def_t* tree = unit ? unit->root() : nullptr;
    extdefs_t& slot = extdefs_[extdefs_count_];
    if (!tree || !slot.path.assign(path)) {
        // Gives back the reference that the load was asked to keep.
        item->drop_reference();
        return 0;
    }
    // The slot holds a bare pointer into the unit's data, so the lock and the reference are held
    // along with it until clear gives both back.
    ++item->locks;
    slot.item = item;
    slot.tree = tree;
    return ++extdefs_count_;
}

void def_t::clear() {
    while (string_hash_t::entry_t* entry = objects_.first()) {
        def_object_t* object = static_cast<def_object_t*>(string_ptr_map_t::value_of(entry));
        // The entry goes before the release, so the table does not name an object that may just
        // have been deleted.
        objects_.remove(entry);
        object->release();
    }
    while (extdefs_count_ > 0) {
        extdefs_t& slot = extdefs_[--extdefs_count_];
        c_item_t* item = slot.item;
        slot.item = nullptr;
        slot.tree = nullptr;
        slot.path = "";
        --item->locks;
        // With this lock gone, an item that nothing else pins and that still holds data joins the
        // LRU list, unless it is there already or is kept out of it by its flags.
        if (!item->is_pinned() && item->holds_data() &&
            !(item->flags & (C_ITEM_IN_LRU | C_ITEM_NO_LRU)))
            item->lru_insert();
        // Comes last because the item is still read and changed up to here.
        item->drop_reference();
    }
}

} // namespace kelvo

// Definition trees: plain trees of named objects whose members are text values, read from and
// written to `.def` text (world definitions, sun and sky tables, input bindings).
//
// A tree is a root `def_t` scope. Each scope holds named `def_object_t` objects; each object holds
// key/value texts and a child scope of its own. Object and key names are made by def_make_key:
// cut to 63 characters and folded to lower case, so every name and lookup is case-insensitive,
// and a name with an index becomes a numbered name (wheel, 3 -> "wheel03").
//
// Ownership: the caller owns a root and deletes it; objects belong to the scope whose table holds
// them and go when the scope is cleared or deleted. All scopes and objects of one tree share one
// node pool, freed with the last of them. The trees of a scope's "extdefs" lines are the data of
// `.def` resource items (def_unit.h), shared by every scope that names the same file; the scope
// holds each item referenced and locked (so it is neither unloaded nor reloaded under it) until
// it is cleared. A root whose private_items is set asks for private items instead, which nobody
// shares and which go as soon as the scope lets them go.
//
// Reading: missing keys give the type's default ("", false, 0, zero point); a value text that
// does not parse gives the default too. Missing objects give null.
#pragma once

#include "k3core/collections/hash/string_ptr_map.h"
#include "k3core/collections/lists/pool_list.h"
#include "k3core/strings/strings.h"
#include "kernel/math/math_types.h"

#include <cstdint>

namespace kelvo {

class file_t;
class c_item_t;
class def_object_t;

// Object names, keys and the paths of includes and extdefs lines hold at most this many
// characters.
inline constexpr uint32_t DEF_NAME_MAX = 63;
inline constexpr uint32_t DEF_EXTDEFS_MAX = 8;
// Indent levels of the writer; a negative depth given to write starts with this many.
inline constexpr int32_t DEF_WRITE_DEPTH_MAX = 43;

// Writes into buffer (DEF_NAME_MAX + 1 bytes) the name, or with an index >= 0 "%s%02d" of name
// and index, cut to DEF_NAME_MAX characters and folded to lower case. Returns buffer.
char* def_make_key(int32_t index, const char* name, char* buffer);

// Node pool of one tree, counted by every scope and object of it.
struct def_pool_t;

class def_pool_ref_t {
  public:
    // Null: a new pool with one reference; otherwise one more reference on pool.
    explicit def_pool_ref_t(def_pool_t* pool);
    ~def_pool_ref_t();
    def_pool_ref_t(const def_pool_ref_t&) = delete;
    def_pool_ref_t& operator=(const def_pool_ref_t&) = delete;

    def_pool_t* get() const { return pool_; }
    node_pool_t& nodes() const;

  private:
    def_pool_t* pool_;
};

// A scope: the root of a tree or the child scope of an object.
class def_t {
  public:
    // An empty root with a new node pool. private_items is handed on to the roots of the
    // scope's extdefs.
    explicit def_t(bool private_items = false);
    ~def_t();
    def_t(const def_t&) = delete;
    def_t& operator=(const def_t&) = delete;

    // Null for a null name. "/rest" looks rest up from the root. Otherwise the key of name and
    // index is resolved at its dots, each component naming an object of the scope reached so
    // far. With search_extdefs, a missing last component is looked up in the extdefs trees of
    // the scope where it is missing, from the last added to the first.
    def_object_t* find(const char* name, int32_t index = -1, bool search_extdefs = false) const;
    // A new object named by the key of name and index, owned by this scope but not yet in its
    // table: add_object it, or delete_unadded if it is not wanted.
    def_object_t* create_object(const char* name, int32_t index = -1);
    // Puts the object into the table under its name, replacing (and releasing) an object of
    // the same name. False, table unchanged, when memory runs out.
    bool add_object(def_object_t* object);
    // Deletes an object that create_object made and that was never added.
    void delete_unadded(def_object_t* object);
    // Gets the `.def` resource item of path (absolute virtual path) with its data loaded, and
    // holds it with its tree. The new count of extdefs, or 0 when DEF_EXTDEFS_MAX are held
    // already or the file does not load. The memory server must exist.
    uint32_t add_extdefs(const char* path);
    // Releases every object and every extdefs tree.
    void clear();

    // Writes the scope as `.def` text: its extdefs lines, then its objects sorted by name with
    // their keys sorted by name, each level indented by one more tab while depth allows (a
    // negative depth starts from no indent with DEF_WRITE_DEPTH_MAX levels). Values are written
    // as they are; a value holding a double quote cannot be read back, so it is refused with an
    // error and the write fails. False also when a file write fails.
    bool write(file_t* file, const char* indent, int32_t depth) const;

    // The object of this name directly in this table (no dots, no extdefs); name must be a key.
    def_object_t* find_local(const char* key) const;
    // Calls f(def_object_t*) for every object of the table, in table order.
    template <class F>
    void for_each_object(F f) const;

    bool private_items;
    def_object_t* const parent; // null for a root

    // Objects created in this scope and not yet deleted.
    uint32_t object_count() const { return object_count_; }
    uint32_t extdefs_count() const { return extdefs_count_; }
    const char* extdefs_path(uint32_t i) const { return extdefs_[i].path.c_str(); }
    const def_t* extdefs_tree(uint32_t i) const { return extdefs_[i].tree; }
    const c_item_t* extdefs_item(uint32_t i) const { return extdefs_[i].item; }
    def_pool_t* pool() const { return pool_.get(); }
    const def_t* root() const;

  private:
    friend class def_object_t;

    // The child scope of parent, sharing its pool.
    def_t(def_object_t* parent, def_pool_t* pool);

    struct extdefs_t {
        string_heap_t path;
        c_item_t* item; // referenced and locked
        def_t* tree;    // the item's data
    };

    bool write_objects(file_t* file, const char* indent, int32_t depth) const;

    def_pool_ref_t pool_; // first: released after the tables below are gone
    string_ptr_map_t objects_;
    uint32_t object_count_ = 0;
    extdefs_t extdefs_[DEF_EXTDEFS_MAX];
    uint32_t extdefs_count_ = 0;
};

// A named object: key/value texts, the names of the objects it inherited from, a child scope.
class def_object_t {
  public:
    def_object_t(const def_object_t&) = delete;
    def_object_t& operator=(const def_object_t&) = delete;

    const char* name() const { return name_; }
    def_t* scope() { return &scope_; }
    const def_t* scope() const { return &scope_; }
    def_t* owner() const { return owner_; }

    // The value text, or "" when the key is missing. Valid until the key is set again or the
    // object goes.
    const char* get_string(const char* name, int32_t index = -1) const;
    bool get_bool(const char* name, int32_t index = -1) const;
    int32_t get_int(const char* name, int32_t index = -1) const;
    uint32_t get_unsigned(const char* name, int32_t index = -1) const;
    vec3_t get_point(const char* name, int32_t index = -1) const;

    // Replaces the value text of the key, or adds the key with the text.
    void set_string(const char* name, const char* text, int32_t index = -1);
    void set_bool(const char* name, bool value, int32_t index = -1);
    void set_int(const char* name, int32_t value, int32_t index = -1);

    // Copies every key of other (text and copied word), then every object of other's child scope
    // into the equally named object of this child scope (made when missing), recursively. When
    // this object lies inside other's subtree it is skipped while other is copied, so the copy
    // never walks into what it is making.
    void copy_from(const def_object_t& other);
    // copy_from(base), then appends base_name and base's own base names to the base names.
    void inherit(const def_object_t& base, const char* base_name);

    // Names this object inherited from, nearest first.
    uint32_t base_count() const { return base_names_.count(); }
    const char* base_name(uint32_t i) const;
    uint32_t key_count() const { return keys_.count(); }
    // Calls f(const char* key, const char* value) for every key, in table order.
    template <class F>
    void for_each_key(F f) const;

  private:
    friend class def_t;

    struct key_t {
        string_heap_t value;
        uint32_t word; // copied along by inheritance; 0 for keys set directly
    };

    def_object_t(def_t* owner, const char* key);
    ~def_object_t();

    void add_ref() { ++references_; }
    void release();
    // The entry of the key, added with an empty text when missing; null when memory runs out.
    key_t* key_slot(const char* key);
    void copy_skipping(const def_object_t& other, const def_object_t* top);
    void clear_keys();
    bool write_keys(file_t* file, const char* indent) const;

    char name_[DEF_NAME_MAX + 1];
    def_t* owner_;
    def_pool_ref_t pool_; // before the tables: released after them
    string_ptr_map_t keys_;
    pool_list_t base_names_; // heap texts, nearest base at the head
    def_t scope_;
    uint32_t references_ = 0;
};

template <class F>
void def_t::for_each_object(F f) const {
    for (auto* e = objects_.first(); e; e = static_cast<string_hash_t::entry_t*>(e->next))
        f(static_cast<def_object_t*>(string_ptr_map_t::value_of(e)));
}

template <class F>
void def_object_t::for_each_key(F f) const {
    for (auto* e = keys_.first(); e; e = static_cast<string_hash_t::entry_t*>(e->next))
        f(e->key_data(), static_cast<key_t*>(string_ptr_map_t::value_of(e))->value.c_str());
}

// Parses length bytes of `.def` text (no terminator needed) into target, which is cleared first.
// folder is the base of relative include and extdefs paths, file_name names the text in
// messages (text from memory: "(mem buffer)" and an empty folder). True when the whole text
// parsed; on failure target keeps what was read before the error.
bool def_parse_buffer(uint32_t length, const char* text, def_t* target, const char* folder,
                      const char* file_name);

// Reads the `.def` file at path (plain or enciphered) and parses it into a new root; relative
// paths in it are taken from the file's folder. Null when the file cannot be read or does not
// parse, and while the same path is already being loaded further up (an extdefs cycle).
def_t* def_load_file(const string& path, bool private_items);
// Loads path again into a new root; on success the old root is deleted and replaced, on failure
// root stays as it was and false is returned.
bool def_reload_file(const string& path, def_t*& root);

} // namespace kelvo

// The reader of SII files: turns one open file of saved units into units of a unit system.
//
// Units are created by type name as their headers are read and their attributes are set through
// the typed accessors with their domain checks. Names connect units through name proxies
// (unit_proxy_u): a pointer may name a unit declared later in the file, or - for links only - a
// named unit that existed before the load. After the text, the proxies are resolved: names move
// to their units (except automatic "_nameless" names and units of unnamed classes), links and
// owner pointers are pointed at the real units, the units nobody owns become `roots` in the order
// their names first appeared, and every unit's `post_load` hook runs in creation order.
//
// A load succeeds completely or leaves nothing behind: after a failure every unit it created has
// been destroyed and its names are free again, while units that existed before are untouched.
// Every failure is logged once; messages about a place in the text are preceded by the file and
// line (and the chain of "Included at" lines). Content after the final closing brace is reported
// but does not fail the load.
//
// Enciphered files are read like plain ones. One load scans at a time: a load started while
// another one is scanning (from a `pre_load` hook) is a fatal assertion; `post_load` hooks run
// after the scanning and may load.
//
// Typical use: open the file (fs_open), make the reader on the stack with the unit system, call
// `load` or `load_single`, take units out of `roots` (moving the owner pointers), let the reader
// go (it destroys what is left in `roots`), close the file.
#pragma once

#include "k3core/collections/arrays/arrays_dyn_impl.h"
#include "k3core/collections/pointers/pointers_auto.h"
#include "k3core/strings/strings_dyn.h"
#include "units/unit_proxy.h"
#include "units/unit_ptr.h"
#include "units/unit_structs.h"

#include <cstdint>

namespace kelvo {

class file_t;
class sii_lexer_t;
class unit_system_t;

class unit_load_t {
  public:
    // file stays the caller's; units are created in system.
    unit_load_t(file_t* file, unit_system_t* system);
    unit_load_t(const unit_load_t&) = delete;
    unit_load_t& operator=(const unit_load_t&) = delete;
    // Destroys the units still in `roots`.
    ~unit_load_t();

    // Reads the whole file. True: `roots` holds the result. False: nothing of the file is left.
    bool load();
    // load, then the one root moved out. Null, with a message, when the load failed, the file
    // holds no unit or more than one unit tree (those are destroyed).
    owner_ptr_t<unit_base_t> load_single();

    file_t* file;
    unit_system_t* system;
    // After a successful load, the units of the file that no unit of the file owns.
    array_dyn_t<owner_ptr_t<unit_base_t>> roots;

  private:
    char* read_text(uint32_t& length);
    bool read_units();
    bool create_unit(const string& type_name);
    unit_base_t* bind_name(const string& name, unit_base_t* unit);
    bool read_attributes();
    bool count_fits_text(const unit_attribute_t* attribute);
    bool read_value();
    bool read_text_value();
    bool read_float_value(uint32_t code);
    bool read_integer_value(uint32_t code);
    bool read_bool_value();
    bool read_enum_value();
    bool read_pointer_value(uint32_t code);
    bool read_resource_value();
    template <typename T>
    bool store(const T& value);
    bool domain_failed(const char* value_text);
    void resolved_domain_failed(unit_base_t* unit, const unit_attribute_t* attribute,
                                const unit_proxy_u* proxy);
    bool type_is(uint32_t code);
    bool lex(uint32_t state);
    void report_context() const;

    bool resolve_names_and_links();
    bool resolve_owners();
    bool collect_roots();
    bool check_ownership_cycles();
    bool run_post_load();
    void release_proxies();
    void abort();
    void discard(unit_base_t* unit);

    auto_ptr_t<sii_lexer_t> lexer;
    // Every unit this load created, in creation order; the references keep them in memory
    // until the load ends, whatever the hooks do.
    array_dyn_t<link_ptr_t<unit_base_t>> created;
    // Every name proxy this load created, in creation order.
    array_dyn_t<link_ptr_t<unit_proxy_u>> proxies;
    unit_base_t* current_unit = nullptr;
    string_heap_t current_name;
    const unit_attribute_t* current_attribute = nullptr;
    bool is_array = false;
    uint32_t index = 0xFFFFFFFF;
};

// load_single of reader, accepted when the root's class is expected or derives from it (or is
// a proxy); otherwise the message, the unit destroyed and null.
owner_ptr_t<unit_base_t> load_unit_checked(unit_load_t& reader, const unit_descriptor_t* expected);

// The unit tree of the file at path whose root is of class expected (or derives from it, or is
// a proxy). Null, with "load_unit_tree() - Failed to open file (%s)" or "load_unit_tree() -
// Failed to load unit tree from file (%s)", when the file cannot be opened or read, holds no
// single tree or its root is of another class. A file larger than max_bytes is refused before
// it is read, with "load_unit_tree() - The file (%s) is too large: %llu bytes (at most %llu)."
// and the second message.
owner_ptr_t<unit_base_t> load_unit_tree(const char* path, const unit_descriptor_t* expected,
                                        uint64_t max_bytes = UINT64_MAX);
// Appends the root units of the file at path whose class is expected (or derives from it, or is
// a proxy) to out in file order; the other units of the file are destroyed. False, with
// "load_filtered_unit_array() - Failed to open file (%s)" or "load_filtered_unit_array() -
// Failed to load units from file (%s)", when the file cannot be opened or read (out unchanged).
bool load_filtered_unit_array(const char* path, const unit_descriptor_t* expected,
                              array_dyn_t<owner_ptr_t<unit_base_t>>& out);

} // namespace kelvo

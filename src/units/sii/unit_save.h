// The writer of SII files: writes units, and the units their pointers reach, as an SII text.
//
// A caller opens a file for writing, makes a saver with a traversal mode, adds the units it wants
// saved and writes them. `add` follows each unit's pointers by the mode and collects every unit
// once, in depth-first pre-order (a unit before the units it reaches, siblings in attribute
// order); a collected unit carries the visited flag until `clear`, so a second saver skips it
// meanwhile. Pointers to units that are not collected are written by name; a nameless unit can
// only be referred to when it is written in the same file (its automatic name exists only
// there), so such a reference refuses the whole write.
//
// `write` runs every collected unit's `pre_save` hook, writes the text and runs every `post_save`
// hook. A failing `pre_save` undoes the hooks that ran (post-save in reverse order) and writes
// nothing. A failing write stops the text and reports failure, leaving the file partly written:
// callers that replace user data use `unit_save_file`, which writes a temporary file and renames
// it over the old one only when everything succeeded.
//
// Every attribute of every class level is written, own class first; reals are written so that
// they read back to the same bits. Units destroyed after they were collected are left out, and a
// pointer to a unit that is no longer alive is written as null.
#pragma once

#include "k3core/collections/arrays/arrays_dyn_impl.h"
#include "k3core/strings/string.h"
#include "units/unit_ptr.h"

#include <cstdint>

namespace kelvo {

class file_t;
class unit_system_t;

// What `add` collects besides the unit itself.
enum unit_traversal_t : uint32_t {
    UTM_SINGLE = 0,      // nothing
    UTM_OWNED_LOCAL = 1, // owned units, recursively, staying in the added unit's unit system
    UTM_ALL_LOCAL = 2,   // as 1, following links too
    UTM_OWNED = 3,       // owned units, recursively, in any unit system
    UTM_ALL = 4,         // as 3, following links too
};

class unit_save_t {
  public:
    // file stays the caller's, open for writing; the text goes at its position. A mode outside
    // unit_traversal_t stops the program at the first add.
    unit_save_t(file_t* file, uint32_t mode);
    unit_save_t(const unit_save_t&) = delete;
    unit_save_t& operator=(const unit_save_t&) = delete;
    ~unit_save_t();

    // Collects unit and what the mode reaches from it; a null unit, a unit no longer alive or
    // one collected already is ignored.
    void add(unit_base_t* unit);
    // True when the references could be written, every hook succeeded and the whole text was
    // written. Logs each failure.
    bool write();
    // Clears the visited flag of the collected units and lets them go.
    void clear();

    file_t* file;
    uint32_t mode;
    // The collected units in collection order.
    array_dyn_t<link_ptr_t<unit_base_t>> units;
    // During a traversal in modes 1 and 2, the unit system it stays in.
    unit_system_t* restriction = nullptr;
    int32_t depth = 0;

  private:
    void follow(unit_base_t* unit);
    bool references_writable();
    bool run_pre_save();
    bool run_post_save();
};

// Writes count units (and what mode reaches from them) to the virtual path, through a temporary
// file beside it that replaces the old file only when every step succeeded; a failure leaves
// the old file as it was. False on any failure, with the messages.
bool unit_save_file(const string& path, uint32_t mode, unit_base_t* const* units, uint32_t count);

} // namespace kelvo

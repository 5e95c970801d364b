// Release and copy of one attribute value, chosen by its type code. The class levels' `destroy`
// and `clone` (unit_base.h) walk their tables and hand every record to these two.
//
// perform_destroy_attribute, by type code:
//   strings (1), string arrays (2), tokens and the other single values: nothing (the unit's
//   destructor frees them); the arrays 4 to 46: count 0, storage kept; an owner pointer or
//   every element of an owner array, last first: destroy and release; a link or every link of
//   an array: release; ties (51, 52): the resource-tie hook (unit_tie_hook.h).
// perform_clone_attribute_to replaces target's value, by type code:
//   strings and string arrays are copied string by string; single values and the arrays 4 to
//   46 byte for byte; owned units deeply (each live one cloned; null or dead ones give null);
//   links shallowly (the same units, each counted once more; dead ones give null); ties through
//   the resource-tie hook. False when a text, an array's room or a deep clone could not be
//   had; the target value is then empty (null, or an array of count 0).
// An unknown type code is a broken class description: fatal assertion.
//
// Tests may install other operations (`unit_attribute_ops_install`) to watch the class-level
// walks; null restores the real ones.
#pragma once

#include "units/unit_structs.h"

namespace kelvo {

struct unit_attribute_ops_t {
    // Releases the value of attribute in unit.
    void (*destroy_attribute)(unit_base_t* unit, const unit_attribute_t* attribute);
    // Replaces target's value of attribute by a copy of source's; false when the copy failed.
    bool (*clone_attribute_to)(const unit_base_t* source, const unit_attribute_t* attribute,
                               unit_base_t* target);
};

// Installs ops (not copied; must outlive its use); null restores the real operations.
void unit_attribute_ops_install(const unit_attribute_ops_t* ops);
// The operations installed in place of the real ones; null when the real ones are in use.
const unit_attribute_ops_t* unit_attribute_ops_installed();

void perform_destroy_attribute(unit_base_t* unit, const unit_attribute_t* attribute);
bool perform_clone_attribute_to(const unit_base_t* source, const unit_attribute_t* attribute,
                                unit_base_t* target);

} // namespace kelvo

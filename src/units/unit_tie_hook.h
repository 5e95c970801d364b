// The data layer's hook for resource-tie attributes (type codes 51 and 52). The unit core does
// not know resources: releasing, copying, checking and accessing a tie or an array of ties goes
// through the table installed here, which the resource-tie handler fills. In every entry the
// attribute's offset locates the tie (51) or the tie array (52) inside the unit; results are
// passed on as they are.
//
// While no table is installed, reaching any entry is a fatal assertion: no unit with tie
// attributes may be destroyed, cloned, checked or accessed then.
#pragma once

#include "units/unit_structs.h"

#include <cstdint>

namespace kelvo {

struct unit_tie_hook_t {
    // True when unit may be stored in a tie (null is always accepted by the handlers).
    bool (*is_resource_unit)(const unit_base_t* unit);
    // Drops the tie's reference / clears the tie array.
    void (*destroy_scalar)(unit_base_t* unit, const unit_attribute_t* attribute);
    void (*destroy_array)(unit_base_t* unit, const unit_attribute_t* attribute);
    // Replaces target's tie / tie array by a copy of source's; false when that failed.
    bool (*clone_scalar)(const unit_base_t* source, const unit_attribute_t* attribute,
                         unit_base_t* target);
    bool (*clone_array)(const unit_base_t* source, const unit_attribute_t* attribute,
                        unit_base_t* target);
    // The tie array's count.
    bool (*get_size)(const unit_base_t* unit, const unit_attribute_t* attribute, uint32_t& out);
    bool (*request_capacity)(unit_base_t* unit, const unit_attribute_t* attribute, uint32_t n);
    // The resource unit held by the tie / by element index.
    bool (*get_value_scalar)(const unit_base_t* unit, const unit_attribute_t* attribute,
                             unit_base_t*& out);
    bool (*get_value_element)(const unit_base_t* unit, const unit_attribute_t* attribute,
                              uint32_t index, unit_base_t*& out);
    // Makes the tie / element index hold value.
    bool (*set_value_scalar)(unit_base_t* unit, const unit_attribute_t* attribute,
                             unit_base_t* value);
    bool (*set_value_element)(unit_base_t* unit, const unit_attribute_t* attribute, uint32_t index,
                              unit_base_t* value);
    // Inserts a tie holding value after element index (0xFFFFFFFF: at the end).
    bool (*append_value)(unit_base_t* unit, const unit_attribute_t* attribute, uint32_t index,
                         unit_base_t* value);
};

// Installs hook (not copied; must outlive its use); null removes it.
void unit_tie_hook_install(const unit_tie_hook_t* hook);
// The installed table; stops the program when there is none.
const unit_tie_hook_t& unit_tie_hook();

} // namespace kelvo

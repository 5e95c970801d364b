// Unit systems, the class registry and the deferred-destroy list.
//
// A unit system creates units by type name or by descriptor and stamps each with its index
// (0 to 7). At most UF_UNIT_SYTEMS_COUNT systems exist at once; a ninth is a fatal assertion.
// The first system to exist creates the name tree and the deferred-destroy list, the last one
// to go frees both (units still queued then are not deleted: flush first). Whoever creates a
// system may make it the default one; destroying the default system leaves none.
//
// The registry (`unit_bank_t`) maps type names to descriptors. It never copies a name: its
// keys alias the descriptors' static type-name texts. Names are case-sensitive.
//
// Deferred destroy: `unit_base_t::release_ref` queues a unit whose count reached zero, and
// `unit_flush_deferred_destroy` deletes the queued units at fixed moments (the end of every
// scheduler tick, the game's shut-down before its unit system goes), so destructors never run
// in the middle of a walk over units. A unit queued already is not queued again, and a queued
// unit that was given a new reference before the flush is left alone (it is queued again when
// that reference goes).
#pragma once

#include "k3core/collections/maps/maps_tiny.h"
#include "k3core/strings/string.h"
#include "units/unit_structs.h"

#include <cstdint>

namespace kelvo {

inline constexpr uint32_t UF_UNIT_SYTEMS_COUNT = 8;

class unit_bank_t : public map_tiny_t<string_alias_t, const unit_descriptor_t*> {
  public:
    // Holds "unit_base" and "unit".
    unit_bank_t();

    // Adds d under its type name (null counts as ""). The same descriptor again: a console
    // message, true. Another descriptor under a taken name: an error message, false, and the
    // registry keeps the first.
    bool register_type(const unit_descriptor_t* d);
    // Removes d. Not registered, or another class under its name: a message, false.
    bool unregister_type(const unit_descriptor_t* d);
    // The descriptor registered under type_name, or null.
    const unit_descriptor_t* find(const string& type_name);
};

class unit_system_t {
  public:
    // Takes the lowest free index. Does not make itself the default.
    explicit unit_system_t(unit_bank_t* bank);
    unit_system_t(const unit_system_t&) = delete;
    unit_system_t& operator=(const unit_system_t&) = delete;
    virtual ~unit_system_t();

    // Null when the bank has no class of that name (no message: the caller reports it).
    unit_base_t* create_unit(const string& type_name);
    // d's create with this system: null when allocation failed. An abstract class (no create)
    // is a fatal assertion.
    unit_base_t* create_unit(const unit_descriptor_t* d);

    unit_bank_t* bank;
    uint32_t index;
};

// The system of index (below UF_UNIT_SYTEMS_COUNT), or null when the index is free.
unit_system_t* get_unit_system(uint32_t index);
// Null when there is no default system.
unit_system_t* get_default_unit_system();
// The default system's index; UF_UNIT_SYTEMS_COUNT when there is none.
uint32_t get_default_unit_system_index();
// Makes system the default (null: none).
void set_default_unit_system(unit_system_t* system);
// create_unit (d) on the default system, which must exist (fatal assertion otherwise).
unit_base_t* create_unit_default(const unit_descriptor_t* d);

// Queues unit for deletion. Nothing happens when it is queued already, when no unit system
// exists, or when the list cannot grow (the unit then stays allocated).
void unit_defer_destroy(unit_base_t* unit);
// Deletes every queued unit through its descriptor's destroy, including units queued by those
// deletions; the list is empty afterwards. Nothing when no unit system exists.
void unit_flush_deferred_destroy();

} // namespace kelvo

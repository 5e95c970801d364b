// The two root unit classes.
//
// A unit is an object of a class derived from `unit_base_t` whose class is described by a
// static `unit_descriptor_t`. Units are created through a unit system (unit_system.h), never
// with a constructor directly, and are counted by the link and owner pointers that hold them
// (unit_ptr.h). When the count falls to zero the unit is queued and deleted at the next flush
// of the deferred-destroy list, never by the code that dropped the last reference.
//
// Life of a unit: created (alive, count 0); held (count 1 or more); destroyed (`destroy` ran:
// not alive, attributes released, memory kept, pointers read it as null); queued (count 0);
// deleted by the flush. A unit created and never held stays until it is deleted explicitly
// through its descriptor's `destroy`.
//
// A class derived from these overrides `get_descriptor`, and `destroy` when it has
// attributes (release its own table with `destroy_attributes`, then call the parent's
// `destroy`). `clone` works for every class through the descriptors.
#pragma once

#include "k3core/strings/strings_mutable_impl.h"
#include "units/unit_structs.h"
#include "units/unit_token.h"

#include <cstdint>
#include <new>

namespace kelvo {

struct unit_name_node_t;

// Bits of `unit_base_t::flags`.
inline constexpr uint8_t UNIT_FLAG_SYSTEM_MASK = 0x07; // index of the creating unit system
inline constexpr uint8_t UNIT_FLAG_QUEUED = 0x08;      // in the deferred-destroy list
inline constexpr uint8_t UNIT_FLAG_PROXY = 0x10;       // a unit_proxy_u
inline constexpr uint8_t UNIT_FLAG_VISITED = 0x20;     // collected by the SII writer
inline constexpr uint8_t UNIT_FLAG_OWNED = 0x40;       // an owner pointer holds the unit
inline constexpr uint8_t UNIT_FLAG_ALIVE = 0x80;       // set at creation, cleared by destroy

class unit_base_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    // Alive, count 0, stamped with the index of system (which must exist).
    explicit unit_base_t(const unit_system_t* system);
    unit_base_t(const unit_base_t&) = delete;
    unit_base_t& operator=(const unit_base_t&) = delete;

    // The virtual operations, in their slot order.
    virtual ~unit_base_t() = default;
    // Ends the unit's life while it may still be referenced: releases the attribute values and
    // clears the alive and owned flags. Frees no memory and leaves the count alone.
    virtual void destroy();
    // A new unit of the same class in the same unit system with every class level's
    // attributes copied; null when creation or a copy fails (the half-made copy is deleted).
    // Cloning a unit of an abstract class is a fatal assertion.
    virtual unit_base_t* clone() const;
    // True for classes without a name entry.
    virtual bool is_unnamed_type() const;
    virtual bool is_nameless() const;
    // The full dotted name, or the automatic one; false when out cannot take the text.
    virtual bool get_name(mstring_t& out) const;
    virtual token_t get_token() const;
    virtual const unit_descriptor_t* get_descriptor() const;
    // Save and load hooks of the SII writer and reader.
    virtual bool pre_save();
    virtual bool post_save();
    virtual void pre_load();
    virtual bool post_load();

    bool is_alive() const { return (flags & UNIT_FLAG_ALIVE) != 0; }
    uint32_t system_index() const { return flags & UNIT_FLAG_SYSTEM_MASK; }
    // is_derived_from (get_descriptor (), base). The exact class, the common case on the draw
    // path, is answered without a call.
    bool is_kind_of(const unit_descriptor_t* base) const {
        const unit_descriptor_t* d = get_descriptor();
        return d == base || unit_descriptor_t::is_derived_from(d, base);
    }

    void add_ref() { ++ref_count; }
    // Drops one reference (the caller must hold one); at zero the unit is queued for deletion.
    void release_ref();

    // Releases the values of d's own attribute table, in table order.
    void destroy_attributes(const unit_descriptor_t* d);
    // Copies the values of d's own attribute table into target; at the first failure logs the
    // attribute and returns false.
    bool clone_attributes_to(const unit_descriptor_t* d, unit_base_t* target) const;

    // The number of link and owner pointers that hold the unit.
    uint16_t ref_count = 0;
    uint8_t flags;
};

// A unit that may carry a dotted name. The name entry links it into the global name tree:
// `parent` is the tree node of the enclosing path (null for a one-part name), `next` and
// `prev` the circle of units named under the same node (null while unnamed), `name` the last
// component.
class unit_t : public unit_base_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit unit_t(const unit_system_t* system) : unit_base_t(system) {}
    // Unlinks the name.
    ~unit_t() override;

    // Marks the name token as destroyed (the unit can no longer be found by name while its
    // entry stays linked until deletion), then the base step.
    void destroy() override;
    bool is_unnamed_type() const override;
    // True while the name entry is not linked into the name tree.
    bool is_nameless() const override;
    bool get_name(mstring_t& out) const override;
    // The last name component as stored (bit 63 set once destroyed), or the automatic token.
    token_t get_token() const override;
    const unit_descriptor_t* get_descriptor() const override;

    unit_name_node_t* parent = nullptr;
    unit_t* next = nullptr;
    unit_t* prev = nullptr;
    token_t name;
};

template <typename T>
unit_base_t* unit_create(unit_system_t* system) {
    return new (std::nothrow) T(system);
}

} // namespace kelvo

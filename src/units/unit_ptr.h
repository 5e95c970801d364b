// Counted unit pointers.
//
// `link_ptr_t<U>` is a counted, non-owning reference; `owner_ptr_t<U>` owns its unit, and
// letting the unit go destroys it. A non-null pointer of either kind holds exactly one
// reference, and only an owner sets the unit's owned flag. A unit has at most one owner;
// callers keep that rule.
//
// Both read as null (`get`) once their unit is no longer alive, although they keep their
// reference until they are reset, reassigned or destroyed; only then can the count reach zero
// and the unit be deleted at the next flush. Releasing never deletes in place, so releasing
// inside walks over units and destructors is safe.
//
// Order of steps: a link counts its new unit before it releases the old one (so a unit held
// by both never drops to zero in between); an owner destroys and releases its old unit first
// and then takes the new one.
#pragma once

#include "units/unit_base.h"

#include <cstddef>

namespace kelvo {

// The source half of a move of either pointer kind: the held unit when alive (its reference,
// and an owner's flag, handed over), else null with the dead unit's reference dropped. The
// source becomes null.
template <typename U>
U* unit_ptr_take_for_move(U*& held) {
    U* unit = held;
    held = nullptr;
    if (unit && !unit->is_alive()) {
        unit->release_ref();
        return nullptr;
    }
    return unit;
}

template <typename U>
class link_ptr_t {
  public:
    link_ptr_t() = default;
    link_ptr_t(std::nullptr_t) {}
    // Takes a reference on unit whether it is alive or not.
    link_ptr_t(U* unit) { *this = unit; }
    // A dead source arrives as null.
    link_ptr_t(const link_ptr_t& other) { *this = other; }
    // Hands the reference over; the source becomes null. A dead unit is not carried over: its
    // reference is dropped and the destination is null (array shifts, pushes of temporaries).
    link_ptr_t(link_ptr_t&& other) noexcept : unit_(other.take_for_move()) {}
    ~link_ptr_t() { reset(); }

    link_ptr_t& operator=(U* unit) {
        if (unit) {
            unit->add_ref();
        }
        U* old = unit_;
        unit_ = unit;
        if (old) {
            old->release_ref();
        }
        return *this;
    }
    link_ptr_t& operator=(const link_ptr_t& other) {
        U* unit = other.get();
        if (unit) {
            unit->add_ref();
        }
        U* old = unit_;
        unit_ = unit;
        if (old) {
            old->release_ref();
        }
        return *this;
    }
    link_ptr_t& operator=(link_ptr_t&& other) noexcept {
        if (this != &other) {
            U* old = unit_;
            unit_ = other.take_for_move();
            if (old) {
                old->release_ref();
            }
        }
        return *this;
    }

    void reset() {
        if (U* old = unit_) {
            unit_ = nullptr;
            old->release_ref();
        }
    }

    // The unit while it is alive, otherwise null.
    U* get() const { return unit_ && unit_->is_alive() ? unit_ : nullptr; }
    U* operator->() const { return get(); }
    // The held unit as stored, dead or alive.
    U* stored() const { return unit_; }

  private:
    U* take_for_move() { return unit_ptr_take_for_move(unit_); }

    U* unit_ = nullptr;
};

template <typename U>
class owner_ptr_t {
  public:
    owner_ptr_t() = default;
    owner_ptr_t(std::nullptr_t) {}
    // Takes ownership of unit (a new unit, or one that another owner's release handed over).
    explicit owner_ptr_t(U* unit) { *this = unit; }
    owner_ptr_t(const owner_ptr_t&) = delete;
    owner_ptr_t& operator=(const owner_ptr_t&) = delete;
    // A live unit moves over with its count and owned flag unchanged; a dead one is let go
    // (its reference dropped) and the destination is null.
    owner_ptr_t(owner_ptr_t&& other) noexcept : unit_(other.take_for_move()) {}
    // Destroys and releases the held unit.
    ~owner_ptr_t() { reset(); }

    // Takes ownership of unit. Nothing happens when unit is the one held; otherwise the held
    // unit is destroyed and released first, then unit is marked owned and counted.
    owner_ptr_t& operator=(U* unit) {
        if (unit == unit_) {
            return *this;
        }
        reset();
        if (unit) {
            static_cast<unit_base_t*>(unit)->flags |= UNIT_FLAG_OWNED;
            unit->add_ref();
        }
        unit_ = unit;
        return *this;
    }
    owner_ptr_t& operator=(owner_ptr_t&& other) noexcept {
        if (this != &other) {
            U* unit = other.take_for_move();
            reset();
            unit_ = unit;
        }
        return *this;
    }

    // Destroys and releases the held unit; the pointer becomes null.
    void reset() {
        if (U* old = unit_) {
            unit_ = nullptr;
            old->destroy();
            old->release_ref();
        }
    }

    // Gives up ownership without destroying. A live unit loses its owned flag and this
    // pointer's reference without being queued: the caller takes it over and must hand it to
    // another pointer or delete it. A unit that is no longer alive is let go (its reference
    // dropped, so it is deleted once nothing else holds it) and null is returned.
    U* release() {
        U* unit = unit_;
        unit_ = nullptr;
        if (!unit) {
            return nullptr;
        }
        if (!unit->is_alive()) {
            unit->release_ref();
            return nullptr;
        }
        static_cast<unit_base_t*>(unit)->flags &= ~UNIT_FLAG_OWNED;
        --unit->ref_count;
        return unit;
    }

    // The unit while it is alive, otherwise null.
    U* get() const { return unit_ && unit_->is_alive() ? unit_ : nullptr; }
    U* operator->() const { return get(); }
    // The held unit as stored, dead or alive.
    U* stored() const { return unit_; }

  private:
    U* take_for_move() { return unit_ptr_take_for_move(unit_); }

    U* unit_ = nullptr;
};

// unit as a T when it is alive and of that class (or derives from it), else null.
template <class T>
T* live_as(unit_base_t* unit) {
    return unit && unit->is_alive() && unit->is_kind_of(&T::descriptor) ? static_cast<T*>(unit)
                                                                        : nullptr;
}

} // namespace kelvo

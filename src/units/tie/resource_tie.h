// A unit attribute that refers to a resource (type codes 51 and 52): a pointer to a resource
// unit that counts on the unit's resource item instead of on the unit, so that the resource
// manager keeps deciding when the data and the item go. The item owns the unit and lives while
// any tie references it; dropping the last reference runs the item's release rule.
#pragma once

#include "kernel/mm/c_item.h"
#include "kernel/mm/resource_unit.h"

namespace kelvo {

template <typename T>
class resource_tie_t {
  public:
    resource_tie_t() = default;
    resource_tie_t(T* target) { *this = target; }
    resource_tie_t(const resource_tie_t& other) { *this = other.unit; }
    // Hands the reference over; the source becomes empty.
    resource_tie_t(resource_tie_t&& other) noexcept : unit(other.unit) { other.unit = nullptr; }
    ~resource_tie_t() { reset(); }

    // References the new unit's item first, then drops the old one's, so that holding the same
    // unit again never lets its item go.
    resource_tie_t& operator=(T* target) {
        reference(target);
        T* old = unit;
        unit = target;
        drop(old);
        return *this;
    }
    resource_tie_t& operator=(const resource_tie_t& other) { return *this = other.unit; }
    resource_tie_t& operator=(resource_tie_t&& other) noexcept {
        if (this != &other) {
            T* old = unit;
            unit = other.unit;
            other.unit = nullptr;
            drop(old);
        }
        return *this;
    }

    void reset() { *this = nullptr; }
    T* get() const { return unit; }
    T* operator->() const { return unit; }

    T* unit = nullptr;

  private:
    static void reference(T* target) {
        if (target && target->item)
            target->item->add_reference();
    }
    static void drop(T* old) {
        if (old && old->item)
            old->item->drop_reference();
    }
};

using resource_tie_u = resource_tie_t<resource_unit_u>;

} // namespace kelvo

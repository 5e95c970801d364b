// The working tie handler: ties and tie arrays hold references on resource items.
#include "kernel/assert.h"
#include "kernel/mm/c_item.h"
#include "kernel/mm/resource_unit.h"
#include "kernel/resource/resource.h"
#include "units/tie/resource_tie.h"
#include "units/tie/unit_resource_tie.h"
#include "units/unit_attribute_local.h"

namespace kelvo {
namespace {

using tie_array_t = array_dyn_t<resource_tie_u>;

// Reads, stores, copies and releases resource references held in unit attributes, each counted on
// the item behind the resource unit. The accessors find the tie or tie array inside the unit, and
// the operations change it in place. Calls that store a given value first check it with storable,
// then keep a temporary_ref_t on its item until the change is done. The reading calls hand out
// plain pointers without a reference, so those last only while something else holds the item.
constexpr uint32_t LAST_ELEMENT = 0xFFFFFFFF;

// For attributes that hold a single tie; arrays go through ties_of. Mixing them up would read the
// storage as the wrong type.
resource_tie_u& tie_of(unit_base_t* unit, const unit_attribute_t* attribute) {
    return unit_attr_value<resource_tie_u>(unit, attribute);
}
const resource_tie_u& tie_of(const unit_base_t* unit, const unit_attribute_t* attribute) {
    return unit_attr_value<resource_tie_u>(unit, attribute);
}
tie_array_t& ties_of(unit_base_t* unit, const unit_attribute_t* attribute) {
    return unit_attr_value<tie_array_t>(unit, attribute);
}
const tie_array_t& ties_of(const unit_base_t* unit, const unit_attribute_t* attribute) {
    return unit_attr_value<tie_array_t>(unit, attribute);
}

// A value a tie can hold: null or a live resource unit. A proxy passes the class test but has
// no item to count on, so it is not stored.
bool storable(const unit_base_t* value) {
    // Null is accepted first, so the flags are read only from a real unit.
    return !value ||
           (!(value->flags & UNIT_FLAG_PROXY) && value->is_kind_of(&resource_unit_u::descriptor));
}

// The cast is unchecked, so callers run storable first. Null stays null.
resource_unit_u* as_resource(unit_base_t* value) {
    return static_cast<resource_unit_u*>(value);
}

// A reference on a value's item for the length of one operation. Giving it back never runs the
// item's release rule: a value the operation did not store stays with the caller, who may still
// hand it to reclaim_resource.
class temporary_ref_t {
  public:
    // The value must be null or a resource unit, as the cast does not check. Without an item the
    // whole object does nothing.
    explicit temporary_ref_t(const unit_base_t* value)
        : item(value ? static_cast<const resource_unit_u*>(value)->item : nullptr) {
        if (item)
            item->add_reference();
    }
    // A copy would give the same reference back twice.
    temporary_ref_t(const temporary_ref_t&) = delete;
    temporary_ref_t& operator=(const temporary_ref_t&) = delete;
    ~temporary_ref_t() {
        // Lowers the count directly instead of calling drop_reference, which would run the release
        // rule at zero. An item at 0 goes to 1 and back to 0 and stays; if a tie stored it
        // meanwhile, it ends at 1.
        if (item)
            --item->references;
    }

  private:
    // Remembered from construction, so the destructor does not have to read the unit again.
    c_item_t* item;
};

} // namespace

bool resource_unit_tie_t::get_resource_name(mstring_t& out, const unit_base_t* unit) {
    K_ASSERT(unit && storable(unit), "Bad argument: no resource unit to name.");
    const temporary_ref_t hold(unit);
    const c_item_t* item = static_cast<const resource_unit_u*>(unit)->item;
    // A unit without an item does not fail the call; the result only tells whether out could take
    // the text.
    return out.assign(item ? item->name() : "");
}

// Tests the class only. A proxy gets true here, although the calls that store a value refuse it.
bool resource_unit_tie_t::is_resource_unit(const unit_base_t* unit) {
    return !unit || unit->is_kind_of(&resource_unit_u::descriptor);
}

// Empties the tie but does not end its lifetime, so a second call finds null and drops nothing.
void resource_unit_tie_t::destroy_scalar(unit_base_t* unit, const unit_attribute_t* attribute) {
    tie_of(unit, attribute).reset();
}

void resource_unit_tie_t::destroy_array(unit_base_t* unit, const unit_attribute_t* attribute) {
    ties_of(unit, attribute).clear();
}

bool resource_unit_tie_t::clone_scalar(const unit_base_t* source, const unit_attribute_t* attribute,
                                       unit_base_t* target) {
    // The assignment references the source's item before it drops the target's old one, so both
    // may already share an item.
    tie_of(target, attribute) = tie_of(source, attribute);
    return true;
}

bool resource_unit_tie_t::clone_array(const unit_base_t* source, const unit_attribute_t* attribute,
                                      unit_base_t* target) {
    tie_array_t& ties = ties_of(target, attribute);
    // The target's old ties go before the copy starts, so they are lost even if it fails. The
    // second clear makes sure a failed copy leaves an empty array.
    ties.clear();
    if (!ties.append_block_copy(ties_of(source, attribute))) {
        ties.clear();
        return false;
    }
    return true;
}

unit_base_t* resource_unit_tie_t::obtain_resource(const string& path, unit_base_t* unit,
                                                  const unit_attribute_t* attribute) {
    const auto* domain = static_cast<const unit_tie_domain_t*>(attribute->domain);
    // A loader in the domain takes over completely: the resource manager is not asked, even when
    // the loader returns null.
    if (domain && domain->loader)
        return domain->loader(path);
    c_item_t* item = mm_get_resource(MM_GET_NAMED, path, nullptr, 0);
    return item ? item->unit.get() : nullptr;
}

void resource_unit_tie_t::reclaim_resource(unit_base_t* resource, unit_base_t* unit,
                                           const unit_attribute_t* attribute) {
    // A proxy is passed over silently. For the rest, a short-lived tie takes an item from 0 to 1
    // and back to 0, which runs its release rule; an item at 2 goes to 3 and back and stays.
    if (resource && storable(resource))
        resource_tie_u(as_resource(resource)).reset();
}

bool resource_unit_tie_t::remove_value(unit_base_t* unit, const unit_attribute_t* attribute,
                                       uint32_t index) {
    tie_array_t& ties = ties_of(unit, attribute);
    // With 3 ties the marker becomes index 2. On an empty array it stays 0xFFFFFFFF and the range
    // check below refuses it.
    if (index == LAST_ELEMENT && ties.count() != 0)
        index = ties.count() - 1;
    if (index >= ties.count())
        return false;
    ties.remove(index);
    return true;
}

bool resource_unit_tie_t::get_size(const unit_base_t* unit, const unit_attribute_t* attribute,
                                   uint32_t& out) {
    out = ties_of(unit, attribute).count();
    return true;
}

bool resource_unit_tie_t::request_capacity(unit_base_t* unit, const unit_attribute_t* attribute,
                                           uint32_t n) {
    ties_of(unit, attribute).request_capacity(n);
    return true;
}

bool resource_unit_tie_t::get_value_scalar(const unit_base_t* unit,
                                           const unit_attribute_t* attribute, unit_base_t*& out) {
    out = tie_of(unit, attribute).get();
    return true;
}

bool resource_unit_tie_t::get_value_element(const unit_base_t* unit,
                                            const unit_attribute_t* attribute, uint32_t index,
                                            unit_base_t*& out) {
    const tie_array_t& ties = ties_of(unit, attribute);
    if (index >= ties.count())
        return false;
    out = ties[index].get();
    return true;
}

bool resource_unit_tie_t::get_value_array(const unit_base_t* unit,
                                          const unit_attribute_t* attribute,
                                          array_t<unit_base_t*>& out) {
    out.clear();
    for (const resource_tie_u& tie : ties_of(unit, attribute)) {
        unit_base_t* value = tie.get();
        // Inserting before position count adds at the end and keeps the order. On failure out
        // keeps the elements copied so far.
        if (!out.prepend_copy(out.count(), value))
            return false;
    }
    return true;
}

bool resource_unit_tie_t::set_value_scalar(unit_base_t* unit, const unit_attribute_t* attribute,
                                           unit_base_t* value) {
    if (!storable(value))
        return false;
    const temporary_ref_t hold(value);
    tie_of(unit, attribute) = as_resource(value);
    return true;
}

bool resource_unit_tie_t::set_value_element(unit_base_t* unit, const unit_attribute_t* attribute,
                                            uint32_t index, unit_base_t* value) {
    tie_array_t& ties = ties_of(unit, attribute);
    if (index >= ties.count() || !storable(value))
        return false;
    const temporary_ref_t hold(value);
    ties[index] = as_resource(value);
    return true;
}

bool resource_unit_tie_t::append_value(unit_base_t* unit, const unit_attribute_t* attribute,
                                       uint32_t index, unit_base_t* value) {
    tie_array_t& ties = ties_of(unit, attribute);
    // An empty array accepts only LAST_ELEMENT, as there is no element to insert after.
    if (!storable(value) || (index != LAST_ELEMENT && index >= ties.count()))
        return false;
    // hold must be declared before tie, because locals are destroyed in reverse order. If the
    // insertion fails for an item at 0, tie drops it from 2 to 1 and hold lowers it to 0 without a
    // release; the other way round, tie would release an item the caller still has.
    const temporary_ref_t hold(value);
    const resource_tie_u tie(as_resource(value));
    if (index == LAST_ELEMENT)
        return ties.prepend_copy(ties.count(), tie) != nullptr;
    return ties.append_copy(index, tie) != nullptr;
}

bool resource_unit_tie_t::prepend_value(unit_base_t* unit, const unit_attribute_t* attribute,
                                        uint32_t index, unit_base_t* value) {
    tie_array_t& ties = ties_of(unit, attribute);
    // LAST_ELEMENT has no special meaning here and is refused like other indexes past the end, so
    // an empty array takes no value this way.
    if (index >= ties.count() || !storable(value))
        return false;
    // The same order as in append_value: tie has to go before hold.
    const temporary_ref_t hold(value);
    const resource_tie_u tie(as_resource(value));
    return ties.prepend_copy(index, tie) != nullptr;
}

} // namespace kelvo

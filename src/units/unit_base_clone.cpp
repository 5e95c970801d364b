/*
 * Replaces one attribute value of a target unit with a copy of the source's, choosing the method
 * by type code. Strings, owners, links and ties have their own cases, and the remaining codes go
 * through the plain-type visitors as single values or arrays. Owned units are cloned in turn, so
 * one call can descend through a whole tree of owners. The source and target values must be
 * distinct, because target arrays are emptied before the source is read.
 */
#include "kernel/assert.h"
#include "units/unit_attribute_local.h"
#include "units/unit_attribute_ops.h"
#include "units/unit_tie_hook.h"

namespace kelvo {
namespace {

using owner_t = owner_ptr_t<unit_base_t>;
using link_t = link_ptr_t<unit_base_t>;

bool clone_strings(const array_dyn_t<string_heap_t>& source, array_dyn_t<string_heap_t>& target) {
    target.clear();
    // The result is not tested, since this only saves repeated growth: if room is lacking, grow_by
    // in the loop reports it.
    target.request_capacity(source.count());
    for (const string_heap_t& text : source) {
        // The string is added empty and then assigned, so that a copy that could not get its
        // memory is seen as a failure.
        if (!target.grow_by(1) || !target[target.count() - 1].assign(text)) {
            target.clear();
            return false;
        }
    }
    return true;
}

// A deep copy of source's unit into target: a live unit is cloned and the clone owned; a null
// or dead one leaves target null. The old unit of target is destroyed and released either way.
bool clone_owned(const owner_t& source, owner_t& target) {
    // For a destroyed unit get gives null, so a dead unit is treated like an empty pointer and the
    // copy counts as a success.
    const unit_base_t* unit = source.get();
    if (!unit) {
        target.reset();
        return true;
    }
    unit_base_t* copy = unit->clone();
    if (!copy) {
        target.reset();
        return false;
    }
    // Assigning makes target the owner of the new unit and lets go of the one it held.
    target = copy;
    return true;
}

bool clone_owners(const array_dyn_t<owner_t>& source, array_dyn_t<owner_t>& target) {
    target.clear();
    target.request_capacity(source.count());
    for (const owner_t& element : source) {
        // Null and dead elements still take a slot, so indexes match the source: (A, null, B)
        // becomes a copy of A, null and a copy of B. If one clone fails, clearing the array also
        // lets go of the clones already made.
        if (!target.grow_by(1) || !clone_owned(element, target[target.count() - 1])) {
            target.clear();
            return false;
        }
    }
    return true;
}

bool clone_links(const array_dyn_t<link_t>& source, array_dyn_t<link_t>& target) {
    // Clearing first makes the block copy start at index 0, and leaves an empty array when room
    // cannot be had.
    target.clear();
    // Copying a link takes the source's unit when it is alive and null otherwise.
    return target.request_capacity(source.count()) && target.append_block_copy(source);
}

} // namespace

bool perform_clone_attribute_to(const unit_base_t* source, const unit_attribute_t* attribute,
                                unit_base_t* target) {
    // Installed operations replace the whole function, ties included, and their result is passed
    // on unchanged.
    if (const unit_attribute_ops_t* ops = unit_attribute_ops_installed()) {
        return ops->clone_attribute_to(source, attribute, target);
    }
    const uint32_t code = attribute->type;
    switch (code) {
    case UAT_STRING:
        return unit_attr_value<string_heap_t>(target, attribute)
            .assign(unit_attr_value<string_heap_t>(source, attribute));
    case UAT_STRING_ARRAY:
        return clone_strings(unit_attr_value<array_dyn_t<string_heap_t>>(source, attribute),
                             unit_attr_value<array_dyn_t<string_heap_t>>(target, attribute));
    case UAT_OWNER_PTR:
        return clone_owned(unit_attr_value<owner_t>(source, attribute),
                           unit_attr_value<owner_t>(target, attribute));
    case UAT_OWNER_PTR_ARRAY:
        return clone_owners(unit_attr_value<array_dyn_t<owner_t>>(source, attribute),
                            unit_attr_value<array_dyn_t<owner_t>>(target, attribute));
    case UAT_LINK_PTR:
        unit_attr_value<link_t>(target, attribute) = unit_attr_value<link_t>(source, attribute);
        return true;
    case UAT_LINK_PTR_ARRAY:
        return clone_links(unit_attr_value<array_dyn_t<link_t>>(source, attribute),
                           unit_attr_value<array_dyn_t<link_t>>(target, attribute));
    case UAT_RESOURCE_TIE:
        return unit_tie_hook().clone_scalar(source, attribute, target);
    case UAT_RESOURCE_TIE_ARRAY:
        return unit_tie_hook().clone_array(source, attribute, target);
    default:
        break;
    }
    // The visitor runs the lambda with the stored type of the code and returns false, without
    // calling it, for codes that are not plain scalars.
    if (unit_attr_visit_plain(code, [&](auto tag) {
            using T = typename decltype(tag)::type;
            unit_attr_value<T>(target, attribute) = unit_attr_value<T>(source, attribute);
        })) {
        return true;
    }
    // Two results are kept apart: plain_array says whether the code is known, copied whether the
    // memory was had. Code 6, for example, is looked up as scalar code 5. A code of 0 wraps to
    // 0xFFFFFFFF, which matches no case.
    bool copied = false;
    const bool plain_array =
        code % 2 == 0 && unit_attr_visit_plain(code - 1, [&](auto tag) {
            using T = typename decltype(tag)::type;
            array_dyn_t<T>& to = unit_attr_value<array_dyn_t<T>>(target, attribute);
            to.clear();
            copied = to.append_block_copy(unit_attr_value<array_dyn_t<T>>(source, attribute));
        });
    // Only an unknown code is fatal; a plain array that found no room returns false through
    // copied, with count 0.
    if (!plain_array) {
        K_FATAL("[unit] Unknown attribute type in _clone_attributes_to().");
    }
    return copied;
}

} // namespace kelvo

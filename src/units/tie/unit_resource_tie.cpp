// The installed tie handler, the default handler that refuses everything, and the data layer's
// hook that forwards to whichever handler is installed.
#include "units/tie/unit_resource_tie.h"

#include "kernel/assert.h"
#include "units/unit_tie_hook.h"

#include <new>

namespace kelvo {
namespace {

// Keeps the one installed handler for resource ties and connects the data layer to it. Each change
// of handler goes through tie_install, which deletes the old one, stores the new one and sets or
// clears the hook to match. The hook's entries use installed_tie without a null check, so the hook
// may be in place only while a handler exists. The base class methods act as the handler for a
// program without resource support and stop with a fatal error, apart from two that let null pass.
unit_resource_tie_t* installed_tie = nullptr;

// The attribute operations of the data layer reach the installed handler through this table.
const unit_tie_hook_t forwarding_hook = {
    .is_resource_unit =
        [](const unit_base_t* unit) { return installed_tie->is_resource_unit(unit); },
    .destroy_scalar =
        [](unit_base_t* unit, const unit_attribute_t* attribute) {
            // The handler is looked up at the time of the call, so one constant table serves
            // whichever handler is installed.
            installed_tie->destroy_scalar(unit, attribute);
        },
    .destroy_array =
        [](unit_base_t* unit, const unit_attribute_t* attribute) {
            installed_tie->destroy_array(unit, attribute);
        },
    .clone_scalar =
        [](const unit_base_t* source, const unit_attribute_t* attribute, unit_base_t* target) {
            return installed_tie->clone_scalar(source, attribute, target);
        },
    .clone_array =
        [](const unit_base_t* source, const unit_attribute_t* attribute, unit_base_t* target) {
            return installed_tie->clone_array(source, attribute, target);
        },
    .get_size = [](const unit_base_t* unit, const unit_attribute_t* attribute,
                   uint32_t& out) { return installed_tie->get_size(unit, attribute, out); },
    .request_capacity =
        [](unit_base_t* unit, const unit_attribute_t* attribute, uint32_t n) {
            return installed_tie->request_capacity(unit, attribute, n);
        },
    .get_value_scalar =
        [](const unit_base_t* unit, const unit_attribute_t* attribute, unit_base_t*& out) {
            return installed_tie->get_value_scalar(unit, attribute, out);
        },
    .get_value_element =
        [](const unit_base_t* unit, const unit_attribute_t* attribute, uint32_t index,
           unit_base_t*& out) {
            return installed_tie->get_value_element(unit, attribute, index, out);
        },
    .set_value_scalar =
        [](unit_base_t* unit, const unit_attribute_t* attribute, unit_base_t* value) {
            return installed_tie->set_value_scalar(unit, attribute, value);
        },
    .set_value_element =
        [](unit_base_t* unit, const unit_attribute_t* attribute, uint32_t index,
           unit_base_t* value) {
            return installed_tie->set_value_element(unit, attribute, index, value);
        },
    .append_value =
        [](unit_base_t* unit, const unit_attribute_t* attribute, uint32_t index,
           unit_base_t* value) {
            // The table covers only part of the handler. Removing, prepending, reading a whole
            // array, naming and loading have no entry and need the handler itself, which
            // unit_resource_tie returns.
            return installed_tie->append_value(unit, attribute, index, value);
        },
};

// Takes ownership of tie; null uninstalls. tie must not be the handler already installed, as that
// one is deleted first.
void tie_install(unit_resource_tie_t* tie) {
    // The delete runs while installed_tie still points to the old handler, so its destructor also
    // clears the pointer and the hook. For a moment none is installed, and the next two lines set
    // both again.
    delete installed_tie;
    installed_tie = tie;
    // A handler that could not be allocated arrives as null and clears the hook, so no entry can
    // call through a null pointer.
    unit_tie_hook_install(tie ? &forwarding_hook : nullptr);
}

} // namespace

unit_resource_tie_t::~unit_resource_tie_t() {
    // Destroying a handler that is not installed must leave the current one alone. For the
    // installed one, pointer and hook go together, or the hook would call into a deleted object.
    if (installed_tie == this) {
        installed_tie = nullptr;
        unit_tie_hook_install(nullptr);
    }
}

bool unit_resource_tie_t::get_resource_name(mstring_t& out, const unit_base_t* unit) {
    if (out.capacity() != 0)
        out.assign("");
    // The methods with a result have no return after K_FATAL, so it must not come back: running
    // off their end would be undefined behaviour.
    K_FATAL("[unit] Can not support querying names of resources.");
}

bool unit_resource_tie_t::is_resource_unit(const unit_base_t* unit) {
    // Null is answered before the stop, so checking an empty value works without resource support.
    if (!unit)
        return true;
    K_FATAL("[unit] Can not support resource type checking.");
}

// The tie is not looked at, so even an empty one stops the program. The same holds for arrays and
// for cloning.
void unit_resource_tie_t::destroy_scalar(unit_base_t* unit, const unit_attribute_t* attribute) {
    K_FATAL("[unit] Resource tie is unable to destroy itself.");
}

void unit_resource_tie_t::destroy_array(unit_base_t* unit, const unit_attribute_t* attribute) {
    K_FATAL("[unit] Resource tie is unable to destroy itself.");
}

bool unit_resource_tie_t::clone_scalar(const unit_base_t* source, const unit_attribute_t* attribute,
                                       unit_base_t* target) {
    K_FATAL("[unit] Resource tie is unable to clone itself.");
}

bool unit_resource_tie_t::clone_array(const unit_base_t* source, const unit_attribute_t* attribute,
                                      unit_base_t* target) {
    K_FATAL("[unit] Resource tie is unable to clone itself.");
}

unit_base_t* unit_resource_tie_t::obtain_resource(const string& path, unit_base_t* unit,
                                                  const unit_attribute_t* attribute) {
    // Neither the path nor a loader in the attribute's domain is tried, unlike in the working
    // handler.
    K_FATAL("[unit] Can not load the resource tie.");
}

void unit_resource_tie_t::reclaim_resource(unit_base_t* resource, unit_base_t* unit,
                                           const unit_attribute_t* attribute) {
    // A caller can pass on a null result from obtain_resource without testing it first.
    if (!resource)
        return;
    K_FATAL("[unit] Can not unload the resource tie.");
}

bool unit_resource_tie_t::remove_value(unit_base_t* unit, const unit_attribute_t* attribute,
                                       uint32_t index) {
    K_FATAL("[unit] Can not remove element from array of resource ties.");
}

bool unit_resource_tie_t::get_size(const unit_base_t* unit, const unit_attribute_t* attribute,
                                   uint32_t& out) {
    // Even an array that has no elements cannot be asked for its size, and out is not written.
    K_FATAL("[unit] Can not query the size of array of resource ties.");
}

bool unit_resource_tie_t::request_capacity(unit_base_t* unit, const unit_attribute_t* attribute,
                                           uint32_t n) {
    K_FATAL("[unit] Can not change capacity of array of resource ties.");
}

bool unit_resource_tie_t::get_value_scalar(const unit_base_t* unit,
                                           const unit_attribute_t* attribute, unit_base_t*& out) {
    K_FATAL("[unit] Can not get resource tie attribute value.");
}

bool unit_resource_tie_t::get_value_element(const unit_base_t* unit,
                                            const unit_attribute_t* attribute, uint32_t index,
                                            unit_base_t*& out) {
    K_FATAL("[unit] Can not get resource tie attribute value.");
}

bool unit_resource_tie_t::get_value_array(const unit_base_t* unit,
                                          const unit_attribute_t* attribute,
                                          array_t<unit_base_t*>& out) {
    K_FATAL("[unit] Can not get the resource tie array copy.");
}

bool unit_resource_tie_t::set_value_scalar(unit_base_t* unit, const unit_attribute_t* attribute,
                                           unit_base_t* value) {
    // value is not examined, so storing null is refused as well.
    K_FATAL("[unit] Can not set the resource tie attribute value.");
}

bool unit_resource_tie_t::set_value_element(unit_base_t* unit, const unit_attribute_t* attribute,
                                            uint32_t index, unit_base_t* value) {
    K_FATAL("[unit] Can not set the resource tie attribute value.");
}

bool unit_resource_tie_t::append_value(unit_base_t* unit, const unit_attribute_t* attribute,
                                       uint32_t index, unit_base_t* value) {
    K_FATAL("[unit] Can not append the resource tie attribute value.");
}

bool unit_resource_tie_t::prepend_value(unit_base_t* unit, const unit_attribute_t* attribute,
                                        uint32_t index, unit_base_t* value) {
    K_FATAL("[unit] Can not prepend the resource tie attribute value.");
}

// The new handler is built before tie_install deletes the old one, so both exist for a short time.
// With nothrow a failed allocation gives null, and the old handler is removed all the same.
void unit_resource_tie_t::install_default() {
    tie_install(new (std::nothrow) unit_resource_tie_t);
}

// Defined here rather than beside the class's other methods because tie_install is local to this
// source.
void resource_unit_tie_t::install() {
    tie_install(new (std::nothrow) resource_unit_tie_t);
}

// The handler stays owned here. The next install or delete destroys it, so callers should ask
// again instead of keeping the pointer.
unit_resource_tie_t* unit_resource_tie() {
    return installed_tie;
}

void unit_resource_tie_install_default() {
    unit_resource_tie_t::install_default();
}

// Clears the hook too. A second call is harmless, since deleting null does nothing.
void unit_resource_tie_delete() {
    tie_install(nullptr);
}

} // namespace kelvo

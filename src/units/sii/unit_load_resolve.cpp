// The reader's steps after the text: names and links, owner pointers, the roots, the ownership
// check and the post-load hooks.
#include "kernel/msg.h"
#include "ufs/ufs.h"
#include "units/sii/sii_local.h"
#include "units/sii/unit_load.h"
#include "units/unit_attribute_access.h"
#include "units/unit_names.h"
#include "units/unit_names_local.h"

#include <algorithm>

namespace kelvo {

namespace {

unit_proxy_u* as_proxy(unit_base_t* unit) {
    return unit && (unit->flags & UNIT_FLAG_PROXY) ? static_cast<unit_proxy_u*>(unit) : nullptr;
}

// Calls f (attribute) for every attribute of unit's class chain, own class first, whose scalar
// code is code.
template <typename F>
void for_each_attribute(const unit_base_t* unit, uint32_t code, F&& f) {
    for (const unit_descriptor_t* d = unit->get_descriptor(); d; d = d->parent) {
        for (const unit_attribute_t* a = d->attributes; a && a->type != UAT_END; ++a) {
            if (sii_scalar_code(a->type) == code) {
                f(a);
            }
        }
    }
}

// Calls f (index) for every value of a pointer attribute that holds a proxy: index 0xFFFFFFFF
// for a single value.
template <typename F>
void for_each_proxy_value(unit_base_t* unit, const unit_attribute_t* attribute, F&& f) {
    unit_base_t* value = nullptr;
    if (!unit_attr_type_is_array(attribute->type)) {
        if (unit_attr_get_scalar(unit, attribute, value) && as_proxy(value)) {
            f(0xFFFFFFFFu, as_proxy(value));
        }
        return;
    }
    uint32_t count = 0;
    unit_attr_get_size(unit, attribute, count);
    for (uint32_t i = 0; i < count; ++i) {
        if (unit_attr_get_element(unit, attribute, i, value) && as_proxy(value)) {
            f(i, as_proxy(value));
        }
    }
}

bool set_value(unit_base_t* unit, const unit_attribute_t* attribute, uint32_t index,
               unit_base_t* value) {
    return index == 0xFFFFFFFF ? unit_attr_set_scalar(unit, attribute, value)
                               : unit_attr_set_element(unit, attribute, index, value);
}

void dangling_message(const unit_base_t* unit, const unit_proxy_u* proxy,
                      const unit_attribute_t* attribute) {
    string_heap_t unit_name;
    string_heap_t proxy_name;
    unit->get_name(unit_name);
    proxy->get_name(proxy_name);
    msg_error("[unit] The unit '%s' of type '%s' has dangling pointer (to '%s') in the attribute "
              "named '%s'.",
              unit_name.c_str(), unit->get_descriptor()->type_name, proxy_name.c_str(),
              attribute->name);
}

template <typename T>
bool push(array_dyn_t<T>& array, const T& value) {
    return array.prepend_copy(array.count(), value) != nullptr;
}

} // namespace

// The domain message for the real unit behind proxy in attribute of unit.
void unit_load_t::resolved_domain_failed(unit_base_t* unit, const unit_attribute_t* attribute,
                                         const unit_proxy_u* proxy) {
    string_heap_t name;
    string_heap_t shown;
    proxy->get_name(name);
    shown.format("'%s'", name.c_str());
    unit->get_name(current_name);
    current_unit = unit;
    current_attribute = attribute;
    domain_failed(shown.c_str());
}

// A pointer that waited for a later unit gets the real unit through the same check a unit named
// before would have met, so no attribute ends up holding a unit of a class it does not take.
bool unit_load_t::resolve_names_and_links() {
    bool ok = true;
    for (link_ptr_t<unit_proxy_u>& entry : proxies) {
        unit_proxy_u* proxy = entry.get();
        if (!proxy) {
            continue;
        }
        unit_base_t* target = proxy->target.get();
        if (!target) {
            proxy->get_name(current_name);
            report_context();
            msg_warning("[unit] The pointer to '%s' looks like dangling pointer.",
                        current_name.c_str());
            continue;
        }
        if (!target->is_unnamed_type() && !unit_name_is_automatic(proxy)) {
            unit_name_move(proxy, static_cast<unit_t*>(target));
        }
        for_each_attribute(target, UAT_LINK_PTR, [&](const unit_attribute_t* attribute) {
            for_each_proxy_value(target, attribute, [&](uint32_t i, unit_proxy_u* value) {
                unit_base_t* real = value->target.get();
                if (!real) {
                    report_context();
                    dangling_message(target, value, attribute);
                    ok = false;
                    return;
                }
                if (unit_attr_check(target, attribute, real) != UAC_OK) {
                    resolved_domain_failed(target, attribute, value);
                    ok = false;
                    return;
                }
                ok = set_value(target, attribute, i, real) && ok;
            });
        });
    }
    current_unit = nullptr;
    return ok;
}

bool unit_load_t::resolve_owners() {
    bool ok = true;
    for (link_ptr_t<unit_base_t>& entry : created) {
        unit_base_t* unit = entry.get();
        if (!unit) {
            continue;
        }
        for_each_attribute(unit, UAT_OWNER_PTR, [&](const unit_attribute_t* attribute) {
            for_each_proxy_value(unit, attribute, [&](uint32_t i, unit_proxy_u* value) {
                unit_base_t* real = value->owned.get();
                if (!value->target.get() || !real) {
                    report_context();
                    dangling_message(unit, value, attribute);
                    ok = false;
                    return;
                }
                if (unit_attr_check(unit, attribute, real) != UAC_OK) {
                    resolved_domain_failed(unit, attribute, value);
                    ok = false;
                    return;
                }
                // The owner pointer lets the proxy go and takes the unit in its place.
                value->owned.release();
                if (!set_value(unit, attribute, i, real)) {
                    value->owned = real;
                    ok = false;
                }
            });
        });
    }
    current_unit = nullptr;
    return ok;
}

bool unit_load_t::collect_roots() {
    for (link_ptr_t<unit_proxy_u>& entry : proxies) {
        unit_proxy_u* proxy = entry.get();
        if (!proxy || !proxy->owned.get()) {
            continue;
        }
        // Without room the unit stays with its proxy, which the abort destroys.
        if (!roots.grow_by(1)) {
            return false;
        }
        roots[roots.count() - 1] = proxy->owned.release();
    }
    return true;
}

// Units that own each other in a ring are held by no root: every unit of the file must be
// reachable from the roots through owner pointers, or the ring would outlive the load unseen.
bool unit_load_t::check_ownership_cycles() {
    array_dyn_t<const unit_base_t*> members;
    array_dyn_t<const unit_base_t*> pending;
    if (!members.request_capacity(created.count())) {
        return false;
    }
    for (link_ptr_t<unit_base_t>& entry : created) {
        if (const unit_base_t* unit = entry.get()) {
            push(members, unit);
        }
    }
    std::sort(members.begin(), members.end());
    uint32_t reached = 0;
    for (owner_ptr_t<unit_base_t>& root : roots) {
        if (const unit_base_t* unit = root.get()) {
            if (!push(pending, unit)) {
                return false;
            }
        }
    }
    while (pending.count() > 0) {
        unit_base_t* unit = const_cast<unit_base_t*>(pending[pending.count() - 1]);
        pending.remove(pending.count() - 1);
        reached += std::binary_search(members.begin(), members.end(), unit) ? 1 : 0;
        bool grown = true;
        for_each_attribute(unit, UAT_OWNER_PTR, [&](const unit_attribute_t* attribute) {
            unit_base_t* value = nullptr;
            uint32_t count = 1;
            const bool array = unit_attr_type_is_array(attribute->type);
            if (array) {
                unit_attr_get_size(unit, attribute, count);
            }
            for (uint32_t i = 0; i < count; ++i) {
                const bool got = array ? unit_attr_get_element(unit, attribute, i, value)
                                       : unit_attr_get_scalar(unit, attribute, value);
                if (got && value && value->is_alive()) {
                    grown = push(pending, static_cast<const unit_base_t*>(value)) && grown;
                }
            }
        });
        if (!grown) {
            return false;
        }
    }
    if (reached < members.count()) {
        msg_error("[unit] Units of the file '%s' own each other in a ring that no other unit "
                  "holds.",
                  file->name.c_str());
        return false;
    }
    return true;
}

bool unit_load_t::run_post_load() {
    for (link_ptr_t<unit_base_t>& entry : created) {
        unit_base_t* unit = entry.get();
        if (unit && !unit->post_load()) {
            string_heap_t name;
            unit->get_name(name);
            msg_error("[unit] The unit '%s' of type '%s' failed in its post-load hook.",
                      name.c_str(), unit->get_descriptor()->type_name);
            return false;
        }
    }
    return true;
}

} // namespace kelvo

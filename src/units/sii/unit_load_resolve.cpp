// The reader's steps after the text: names and links, owner pointers, the roots, the ownership
// check and the post-load hooks.
#include "kernel/msg.h"
#include "ufs/ufs.h"
#include "units/sii/sii_local.h"
#include "units/sii/unit_load.h"
#include "units/unit_attribute_access.h"
#include "units/unit_names.h"
#include "units/unit_names_local.h"

#include <cstdint>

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

// The units of a load by address, found in constant time: an open-addressing table at most half
// full.
class unit_set_t {
  public:
    // Room for n units; false when it cannot be had.
    bool reserve(uint32_t n) {
        uint32_t capacity = 16;
        while (capacity < uint64_t(n) * 2) {
            if (capacity >= (1u << 31)) {
                return false;
            }
            capacity *= 2;
        }
        if (!slots.resize(capacity)) {
            return false;
        }
        for (const unit_base_t*& slot : slots) {
            slot = nullptr;
        }
        mask = capacity - 1;
        return true;
    }
    // Adds unit (not null) when it is not there yet.
    void add(const unit_base_t* unit) {
        const uint32_t i = probe(unit);
        count += slots[i] ? 0 : 1;
        slots[i] = unit;
    }
    bool has(const unit_base_t* unit) const { return slots[probe(unit)] == unit; }

    uint32_t count = 0;

  private:
    uint32_t probe(const unit_base_t* unit) const {
        uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(unit)) * 0x9E3779B97F4A7C15ull;
        uint32_t i = uint32_t(h >> 32) & mask;
        while (slots[i] && slots[i] != unit) {
            i = (i + 1) & mask;
        }
        return i;
    }

    array_dyn_t<const unit_base_t*> slots;
    uint32_t mask = 0;
};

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
    // The names move in the order of the proxies, each a lookup somewhere in a large index: the
    // lookups a few proxies ahead are started early.
    constexpr uint32_t AHEAD = 8;
    bool ok = true;
    for (uint32_t k = 0; k < proxies.count(); ++k) {
        if (k + AHEAD < proxies.count()) {
            if (const unit_proxy_u* later = proxies[k + AHEAD].get()) {
                unit_name_prefetch(later);
            }
        }
        unit_proxy_u* proxy = proxies[k].get();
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
    unit_set_t members;
    array_dyn_t<const unit_base_t*> pending;
    if (!members.reserve(created.count())) {
        return false;
    }
    for (link_ptr_t<unit_base_t>& entry : created) {
        if (const unit_base_t* unit = entry.get()) {
            members.add(unit);
        }
    }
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
        reached += members.has(unit) ? 1 : 0;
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
    if (reached < members.count) {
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

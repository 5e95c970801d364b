#include "units/unit_structs.h"

#include "kernel/assert.h"
#include "units/unit_base.h"
#include "units/unit_names.h"

#include <cstring>

namespace kelvo {

bool unit_attr_type_is_array(unit_attr_type_t type) {
    if (type > UAT_LAST) {
        K_FATAL("unit_attr_type_is_array(): Unknown type.");
    }
    return type != UAT_END && type % 2 == 0;
}

bool unit_descriptor_t::is_derived_from(const unit_descriptor_t* d, const unit_descriptor_t* base) {
    // The proxy test comes last: a hit in the chain, the common case, needs no call.
    for (const unit_descriptor_t* a = d; a; a = a->parent) {
        if (a == base) {
            return true;
        }
    }
    return d && d == unit_proxy_descriptor();
}

const unit_attribute_t* unit_descriptor_t::find_attribute(const unit_descriptor_t* d,
                                                          const string& name) {
    const char* wanted = name.c_str();
    for (; d; d = d->parent) {
        for (const unit_attribute_t* a = d->attributes; a && a->type != UAT_END; ++a) {
            // The first characters differ for most attributes: skip the call for them.
            if (a->name[0] == wanted[0] && strcmp(a->name, wanted) == 0) {
                return a;
            }
        }
    }
    return nullptr;
}

void unit_delete(unit_base_t* unit, unit_system_t*) {
    delete unit;
}

} // namespace kelvo

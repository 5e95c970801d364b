/*
 * Defines the proxy unit class: its descriptor, an attribute table holding just the end record,
 * and its teardown.
 */
#include "units/unit_proxy.h"

#include "units/unit_names.h"

namespace kelvo {

const unit_attribute_t unit_proxy_u::attributes[] = {
    {&unit_proxy_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t unit_proxy_u::descriptor =
    unit_describe("unit_proxy", "unit_proxy_u", &unit_create<unit_proxy_u>, &unit_t::descriptor,
                  unit_proxy_u::attributes);

unit_proxy_u::unit_proxy_u(unit_system_t* system) : unit_t(system) {
    flags |= UNIT_FLAG_PROXY;
}

void unit_proxy_u::destroy() {
    // A target link to the same unit still counts it while owned destroys it, so its count can
    // reach zero only at target's reset.
    owned.reset();
    target.reset();
    unit_t::destroy();
}

const unit_descriptor_t* unit_proxy_u::get_descriptor() const {
    return &descriptor;
}

const unit_descriptor_t* unit_proxy_descriptor() {
    return &unit_proxy_u::descriptor;
}

} // namespace kelvo

/*
 * Describes the handler unit to the unit system, with its link to the owning window as the one
 * attribute it adds, and resolves that link on request.
 */
#include "ui/core/ui_handler.h"

#include "ui/core/ui_view.h"
#include "units/reg_phase.h"

namespace kelvo::ui {
namespace {

constexpr unit_ptr_domain_t window_domain = {&window_u::descriptor, false};

} // namespace

const unit_attribute_t handler_u::attributes[] = {
    {&handler_u::descriptor, UNIT_ATTRIBUTE_OFFSET(handler_u, window_link), UAT_LINK_PTR,
     &window_domain, "window_link"},
    {&handler_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t handler_u::descriptor =
    unit_describe("ui::handler", "ui::handler_u", &unit_create<handler_u>, &unit_t::descriptor,
                  handler_u::attributes);

void handler_u::destroy() {
    // The link and this class's attributes go before the base class tears down its own part.
    window_link.reset();
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

const unit_descriptor_t* handler_u::get_descriptor() const {
    return &descriptor;
}

window_u* handler_u::window() const {
    // The link holds a plain unit, so the checked cast gives null for one that is not a window.
    unit_base_t* unit = window_link.get();
    return unit_as<window_u>(unit);
}

bool register_handler_class(reg_phase_t& reg) {
    return reg.apply_unit_type(&handler_u::descriptor);
}

} // namespace kelvo::ui

// unit_proxy_u ("unit_proxy"): a named placeholder for a unit that is referenced before it
// exists. A reader of saved units names a proxy after a reference it meets, stores the proxy
// wherever the reference goes, and fills `owned` and `target` when the real unit arrives. The
// class tests treat a proxy as a kind of every class, so it fits any pointer attribute; it
// holds no attributes of any class itself.
#pragma once

#include "units/unit_base.h"
#include "units/unit_ptr.h"

namespace kelvo {

class unit_proxy_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    // Both pointers empty; carries the proxy flag.
    explicit unit_proxy_u(unit_system_t* system);
    // Releases target, destroys and releases the unit in owned, then unlinks the name.
    ~unit_proxy_u() override = default;

    // Resets owned (destroying its unit) and target, then the unit_t steps.
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    // Declared in this order so that the destructor lets target go before owned.
    owner_ptr_t<unit_base_t> owned; // the real unit while the proxy exists
    link_ptr_t<unit_base_t> target; // the real unit again, as a counted link
};

} // namespace kelvo

// unit_container_t: a list of counted unit pointers (P is link_ptr_t<U> or owner_ptr_t<U>)
// with a checked removal. Pointers are added with the list's own operations; `destroy` lets one
// unit go: an owner container destroys and releases it, a link container only releases it.
#pragma once

#include "k3core/collections/lists/lists_dyn.h"
#include "kernel/assert.h"
#include "units/unit_ptr.h"

namespace kelvo {

template <typename P, typename L = list_dyn_t<P>>
class unit_container_t : public L {
  public:
    // Removes the first node whose pointer holds unit alive (a dead unit never matches) and
    // lets the pointer go. Stops the program when no node matches: the caller lost track of
    // what it holds.
    template <typename U>
    void destroy(U* unit) {
        for (auto* link = this->first(); link != this->end(); link = link->next) {
            auto* held = L::value(link).get();
            if (held && held == unit) {
                this->erase(link);
                return;
            }
        }
        K_FATAL("Unit container - destroy - the unit was not found!");
    }
};

} // namespace kelvo

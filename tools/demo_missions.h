// The missions the demo city's map names. A quest point names its mission, and a map whose
// quest point names a mission that is not there fails to load; the game reads the missions of
// "/def/route" before the map. Tools, tests and benchmarks that load "/map/demo.mbd" without
// the game's missions hold a stand-in unit of each name instead, for as long as the map is
// loaded. Header only, so that every program builds it without a library of its own.
#pragma once

#include "units/unit_base.h"
#include "units/unit_names.h"
#include "units/unit_ptr.h"
#include "units/unit_system.h"

#include <vector>

namespace kelvo {

// The missions with a quest point on the demo city, named as "/def/route" names them.
inline constexpr const char* DEMO_MAP_MISSIONS[] = {"mission.heli"};

// A unit that only carries a mission's name.
class demo_mission_stand_in_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&demo_mission_stand_in_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit demo_mission_stand_in_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
};
inline const unit_descriptor_t demo_mission_stand_in_u::descriptor = unit_describe(
    "demo_mission_stand_in", "demo_mission_stand_in_u", &unit_create<demo_mission_stand_in_u>,
    &unit_t::descriptor, demo_mission_stand_in_u::attributes);

// One named stand-in per mission of the demo city that no unit of the system's names carries
// yet; empty when a name cannot be given.
inline std::vector<owner_ptr_t<unit_base_t>> demo_mission_stand_ins(unit_system_t* system) {
    std::vector<owner_ptr_t<unit_base_t>> out;
    for (const char* name : DEMO_MAP_MISSIONS) {
        if (unit_find_by_name(string(name)))
            continue;
        auto* unit =
            static_cast<unit_t*>(system->create_unit(&demo_mission_stand_in_u::descriptor));
        out.emplace_back(unit);
        if (!unit || !unit_set_name(true, string(name), unit))
            return {};
    }
    return out;
}

} // namespace kelvo

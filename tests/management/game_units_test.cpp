// The game's unit system knows the classes its data names: the sign overlays that street signs
// carry as hookups among them.
#include "management/game_local.h"
#include "units/unit_system.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(GameUnits, KnowTheSignClasses) {
    ASSERT_EQ(get_default_unit_system(), nullptr);
    ASSERT_TRUE(game_units_acquire());
    unit_system_t* system = get_default_unit_system();
    ASSERT_NE(system, nullptr);
    for (const char* name : {"sign_item", "sign_overlay", "city_data", "driveable_vehicle_data"})
        EXPECT_NE(system->bank->find(name), nullptr) << name;
    game_units_release();
    EXPECT_EQ(get_default_unit_system(), nullptr);
}

} // namespace
} // namespace kelvo

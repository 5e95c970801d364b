// The game's unit system knows the classes its data names, the sign overlays that street signs
// carry as hookups among them, once its registration step has run; each is registered once.
#include "kernel/sys_messages.h"
#include "management/game_local.h"
#include "units/reg_phase.h"
#include "units/unit_system.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

TEST(GameUnits, KnowTheDataClassesEachRegisteredOnce) {
    captured_messages_t messages;
    ASSERT_EQ(get_default_unit_system(), nullptr);
    ASSERT_TRUE(game_units_acquire());
    unit_system_t* system = get_default_unit_system();
    ASSERT_NE(system, nullptr);
    reg_phase_t register_phase(0);
    EXPECT_TRUE(game_apply_unit_types(register_phase));
    for (const char* name : {"sign_item", "sign_overlay", "city_data", "driveable_vehicle_data",
                             "vehicle", "base_camera", "mirror_camera", "edit_camera"})
        EXPECT_NE(system->bank->find(name), nullptr) << name;
    for (const auto& line : messages.lines)
        EXPECT_EQ(line.text.find("registered twice"), std::string::npos) << line.text;
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});

    reg_phase_t unregister_phase(1);
    EXPECT_TRUE(game_apply_unit_types(unregister_phase));
    EXPECT_EQ(system->bank->find("sign_item"), nullptr);
    game_units_release();
    EXPECT_EQ(get_default_unit_system(), nullptr);
}

} // namespace
} // namespace kelvo

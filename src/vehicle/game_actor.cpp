/*
 * Describes the class to the unit system with a null create function and no attributes of its own.
 */
#include "vehicle/game_actor.h"

namespace kelvo {

const unit_attribute_t game_actor_u::attributes[] = {
    {&game_actor_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t game_actor_u::descriptor = unit_describe(
    "game_actor", "game_actor_u", nullptr, &unit_t::descriptor, game_actor_u::attributes);

} // namespace kelvo

// The map editor's place in the game module. The editor comes after the game shell, so it
// registers its module step here at start-up; the game's registration then runs it after the
// game's own unit types, with the same stage record. Without it the game has no editor: "edit"
// finds no controller class and says so.
#pragma once

namespace kelvo {

struct reg_phase_t;

using game_editor_step_t = bool (*)(reg_phase_t& reg);

// Null removes the step.
void game_set_editor_step(game_editor_step_t step);
game_editor_step_t game_get_editor_step();

} // namespace kelvo

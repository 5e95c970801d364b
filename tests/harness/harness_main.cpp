// The play harness's program: the game with the harness process started after its modules.
#include "harness/harness.h"
#include "main/program.h"

#include <cstring>
#include <iterator>

namespace kelvo::harness {

// These are defined in other source files and declared only here, so a new scenario needs a
// declaration in this list as well as a row in the table below. They stand outside the unnamed
// namespace because they must link to those definitions.
void play_drive(harness_t& h);
void play_frame(harness_t& h);
void play_frame_drive(harness_t& h);
void play_startup(harness_t& h);
void play_menu_start(harness_t& h);
void play_cars(harness_t& h);
void play_mission(harness_t& h);
void play_heli(harness_t& h);
void play_hud(harness_t& h);
void play_load(harness_t& h);
void play_lanes(harness_t& h);
void play_menu(harness_t& h);
void play_menu_scenes(harness_t& h);
void play_front(harness_t& h);
void play_selection(harness_t& h);
void play_selection_empty(harness_t& h);
void play_options(harness_t& h);
void play_rebound(harness_t& h);
void play_pointer_mode(harness_t& h);
void play_pointer_drive(harness_t& h);
void play_pauses(harness_t& h);
void play_editor(harness_t& h);
void play_dialogs(harness_t& h);
void play_editor_maps(harness_t& h);
void play_game(harness_t& h);
void play_thin_glyphs(harness_t& h);

namespace {

// The first field is the text that KELVO_HARNESS_SCENARIO has to match. Names should stay unique:
// the lookup takes the first match, so a second row of the same name could not be reached.
const scenario_t scenarios[] = {
    {"drive", play_drive},
    {"frame", play_frame},
    {"frame_drive", play_frame_drive},
    {"startup", play_startup},
    {"menu_start", play_menu_start},
    {"cars", play_cars},
    {"mission", play_mission},
    {"heli", play_heli},
    {"hud", play_hud},
    {"load", play_load},
    {"lanes", play_lanes},
    {"menu", play_menu},
    {"menu_scenes", play_menu_scenes},
    {"front", play_front},
    {"selection", play_selection},
    {"selection_empty", play_selection_empty},
    {"options", play_options},
    {"rebound", play_rebound},
    {"pointer_mode", play_pointer_mode},
    {"pointer_drive", play_pointer_drive},
    {"pauses", play_pauses},
    {"editor", play_editor},
    {"dialogs", play_dialogs},
    {"editor_maps", play_editor_maps},
    {"game", play_game},
    {"thin_glyphs", play_thin_glyphs},
};

} // namespace

// Compares whole names, case included, so "frame" does not pick "frame_drive". The name must not
// be null, as strcmp reads it. The answer points into the static table and stays valid for the
// program's life.
const scenario_t* scenario_find(const char* name) {
    for (const scenario_t& scenario : scenarios)
        if (strcmp(scenario.name, name) == 0)
            return &scenario;
    return nullptr;
}

} // namespace kelvo::harness

// harness_start is handed over uncalled; program_run decides when it runs, and its result becomes
// the exit code.
int main(int argc, char** argv) {
    return kelvo::program_run(argc, argv, kelvo::harness::harness_start);
}

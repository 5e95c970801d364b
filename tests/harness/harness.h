// The play harness: the real program, run on the packed demo data in a window of the test
// display, with one more scheduler process that plays a scenario on it the way a player would
// (keys into the game's window) and reads the game's state back (the drive controller, the
// player's actor and bus, the mission). What it sees goes to standard output as lines starting
// with "[harness]", and its pictures into the home folder, for the end-to-end tests to check.
//
// A scenario is a plain function that runs on a thread of its own, but only ever while the
// harness process's turn in the scheduler tick hands over to it: the game and the scenario never
// run at the same time, so the scenario reads and changes the game's state freely. Each call
// that waits (`tick`, `wait_until`, `hold_for`...) gives the turn back for one or more ticks.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>

namespace kelvo {

class game_actor_u;
class game_ctrl_u;
class vehicle_u;
struct game_proc_t;
namespace ui {
class view_u;
}

namespace harness {

class harness_t {
  public:
    // Gives the turn back to the game for count ticks.
    void tick(uint32_t count = 1);
    // Ticks until pred holds or limit seconds of wall time have gone; answers pred.
    bool wait_until(const std::function<bool()>& pred, double limit_s);
    // Ticks until seconds of game time have gone (the game process's own steps).
    void wait_game(double seconds);
    // Game time so far: the sum of the game process's steps.
    double game_time() const;

    // A key of the game's window goes down or up, as the window system reports it.
    void key(SDL_Scancode code, bool down);
    // Down, one tick, up, one tick.
    void press(SDL_Scancode code);
    // The mouse moves to a pixel of the game window's client area (from its top-left corner), as
    // the window system reports it: the position, and the motion from where the input core
    // holds the cursor (the buffered input reads only the motion).
    void mouse_move(int32_t x, int32_t y);
    // A mouse button (SDL_BUTTON_LEFT, _MIDDLE, _RIGHT) goes down or up where the mouse is.
    void mouse_button(uint8_t button, bool down);
    // Moves there, one tick, down, one tick, up, one tick.
    void click(int32_t x, int32_t y, uint8_t button = SDL_BUTTON_LEFT);
    // Clicks the middle of the view's hit area (its area when it has one, else its coordinates,
    // placed by its window's layout space) with the left button; false, without a click, for a
    // null view or without a window.
    bool click_view(ui::view_u* view);

    // The key pressed while the left Shift key is held.
    void press_shifted(SDL_Scancode code);
    // Text typed into the game's window, one key press per character (lower-case letters,
    // digits, blanks, '.', '/' and '_', the last with Shift; other characters are skipped).
    void type_text(const char* text);
    // The game window's close button, as the window system reports it.
    void close_window();

    // The game process, the running drive and the player's actor and bus; null when none.
    game_proc_t* game() const;
    game_ctrl_u* drive() const;
    game_actor_u* actor() const;
    vehicle_u* bus() const;

    // Waits for the drive to load and dismisses the loading screen's prompt (Return) until the
    // drive runs, each step awaited on the game's state; false, reported, when a step does not
    // come within limit seconds.
    bool begin_drive(double limit_s = 600.0);

    // The next presented frame, the HUD included, saved as "/home/screenshot/<name>_00000.png"
    // (the first free number); false when the capture could not be made.
    bool capture(const char* name);
    // The samples per pixel of the frame buffer the next frame is drawn into, as GL reports it
    // while that frame is current (0 without multisampling); -1 when it could not be read.
    int32_t frame_samples();

    // A line "[harness] <text>" on standard output.
    void report(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A check: "[harness] ok <what>" or "[harness] FAIL <what>"; answers passed.
    bool check(bool passed, const char* what);
    uint32_t failures = 0;
    // Set before a step that ends the program from inside the game (the quit confirmation): the
    // program's stop then ends the scenario as played, reported like a scenario that returned.
    bool quit_expected = false;
};

// A scenario plays on the harness; the program quits when it returns (or the game quits on a
// step that expects it).
using scenario_fn_t = void (*)(harness_t& h);

struct scenario_t {
    const char* name;
    scenario_fn_t play;
};

// The positive count below a million in the environment variable name, else fallback.
uint32_t env_count(const char* name, uint32_t fallback);

// The middle of the view's hit area (its area when it has one, else its coordinates, placed by
// its window's layout space) in the game window's client pixels, from the top-left corner; false
// for a null view or without a window.
bool view_middle(ui::view_u* view, int32_t& x, int32_t& y);

// The scenarios the harness knows (harness_main.cpp).
const scenario_t* scenario_find(const char* name);

// Registers the harness process playing the scenario named by "KELVO_HARNESS_SCENARIO"; an
// unknown name is reported and the program quits. The game's translation lookup is recorded:
// when the scenario ends, each token looked up is reported as "[harness] token <name>
// translated" or "untranslated".
void harness_start();

} // namespace harness
} // namespace kelvo

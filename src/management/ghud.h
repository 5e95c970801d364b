// The in-game HUD as the game logic sees it. `ghud_t` owns the HUD window loaded from
// "/ui/ghud.sii", knows the numeric ids of its views and turns game values (speed, gear,
// passengers, timers, ratings, distance) into view texts, bar widths and panel positions. It
// draws nothing itself: every visible effect is a change of a view of that window, its
// templated text `value` (announced with the content change), its visibility or its position
// (moved with flags 3). A view id the window lacks is skipped.
//
// The player's actor creates one for the driving game and the map editor another; both own it
// through a pointer and delete it. What the HUD needs of the player's actor and of the later
// screens (the dial gauge, the two map views) it reaches through `ghud_player_t` and
// `ghud_services_t`; the screens register their services at start-up, and without a player the
// passenger gauge shows 0 and the mirrors and the map zoom act as if the bus stood still. The
// flows (stop message, in-game menu, help, debriefing) reach the game process, the running
// mission and the HUD window's handler through the services as well.
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/strings/strings_dyn.h"
#include "units/unit_ptr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

namespace ui {
class view_u;
class window_u;
} // namespace ui

// The HUD script and its window.
inline constexpr const char* GHUD_SCRIPT = "/ui/ghud.sii";
inline constexpr uint32_t GHUD_WINDOW_FLAGS = 4;

// View ids of the HUD window.
enum ghud_view_t : uint32_t {
    GHUD_PASSENGERS = 100,
    GHUD_PASSENGER_BAR = 110,
    GHUD_RATING_A = 120,
    GHUD_RATING_A_EMPTY = 122,
    GHUD_RATING_B = 130,
    GHUD_RATING_B_EMPTY = 132,
    GHUD_COUNTER = 140,
    GHUD_COUNTER_BAR = 150,
    GHUD_PROGRESS = 160,
    GHUD_PROGRESS_BAND = 165,
    GHUD_CLOCK = 172,
    GHUD_CLOCK_LIGHT = 174,
    GHUD_SPEED_UNITS = 200,
    GHUD_SPEED_TENS = 201,
    GHUD_LEVER = 210,
    GHUD_DIAL = 220,
    GHUD_GEAR = 250,
    GHUD_MENU_PANEL = 300,
    GHUD_TICKER_PORTAL = 350, // its child window holds the ticker text, view 100
    GHUD_BANNER = 360,
    GHUD_STOP_PANEL = 400,
    GHUD_STOP_TITLE = 405,
    GHUD_SEATED = 410,
    GHUD_RATING_B2 = 415,
    GHUD_RATING_B2_EMPTY = 417,
    GHUD_STANDING = 420,
    GHUD_RATING_A2 = 425,
    GHUD_RATING_A2_EMPTY = 427,
    GHUD_WAITING = 430,
    GHUD_RATING_C = 435,
    GHUD_RATING_C_EMPTY = 437,
    GHUD_STOP_CLOCK = 440,
    GHUD_STOP_HEADER = 450,
    GHUD_STOP_HEADER_LIGHT = 451,
    GHUD_ARROW_LEAVE = 455,
    GHUD_ARROW_BOARD = 456,
    GHUD_STOP_ROW = 460, // rows 460 ... 466
    GHUD_MIRROR_LEFT = 500,
    GHUD_MIRROR_RIGHT = 505,
    GHUD_DEBRIEFING = 700,
    GHUD_MAP = 1000,
    GHUD_MAP_OVERLAY = 1001,
    GHUD_MAP_PANEL = 1010,
    GHUD_MAP_PANEL_HELP = 1015,
    GHUD_DRIVE_ONLY = 1020,
    GHUD_DISTANCE = 2000, // units, tens (2010), hundreds (2020), then 2030, 2040
    GHUD_SCORE_CHANGE = 2100,
    GHUD_SCORE_CHANGE_SIGN = 2150,
    GHUD_SCORE = 2200,
    GHUD_SCORE_SIGN = 2240, // the ten-thousands position doubles as the minus sign
};

// The ticker text's view id inside the ticker portal's child window.
inline constexpr uint32_t GHUD_TICKER_TEXT = 100;

inline constexpr uint32_t GHUD_SLIDE_PANELS = 10;
inline constexpr uint32_t GHUD_STOP_ROWS = 7;

// Rows of the panel slide table.
enum ghud_slide_t : uint32_t {
    GHUD_SLIDE_STOP = 2,
    GHUD_SLIDE_DEBRIEFING = 3,
    GHUD_SLIDE_RIGHT_STRIP = 4,   // 730
    GHUD_SLIDE_LEFT_STRIP = 5,    // 720
    GHUD_SLIDE_RIGHT_BUTTONS = 6, // 750
    GHUD_SLIDE_LEFT_BUTTONS = 7,  // 740
    GHUD_SLIDE_MAP = 8,
    GHUD_SLIDE_MAP_HELP = 9,
};

// The sound groups made active by the flows: the game's sounds and the menus' sounds.
inline constexpr int32_t GHUD_GAME_SOUNDS = 10;
inline constexpr int32_t GHUD_MENU_SOUNDS = 20;
// The in-game help's window: the mission selection in preview mode.
inline constexpr const char* GHUD_HELP_SCRIPT = "/ui/mission_selection.sii";
// The HUD window handler's buttons that get the focus.
inline constexpr uint32_t GHUD_RESUME_BUTTON = 320;
inline constexpr uint32_t GHUD_DEBRIEFING_LEAVE_BUTTON = 760;

// The map range (metres) between standing and driving faster than 40 km/h.
inline constexpr float GHUD_MAP_RANGE_NEAR = 1000.0f;
inline constexpr float GHUD_MAP_RANGE_FAR = 1100.0f;

// One HUD message (the ticker and the banners).
struct log_msg_t {
    string_heap_t text;
    float duration = 0.0f; // seconds
    float timer = 0.0f;    // seconds
    int32_t phase = -1;    // -1 when idle
    float start_x = 0.0f;
    int32_t priority = 0;
    float born = 0.0f; // game time, seconds
    bool active = false;

    // Queue order: higher priority first, then the earlier born; -1, 0 or 1.
    static int32_t compare(const log_msg_t& a, const log_msg_t& b);
};

class ghud_t;

// What the HUD reads of the player's actor.
class ghud_player_t {
  public:
    virtual ~ghud_player_t() = default;
    // The driven vehicle's speed (m/s); 0 without one.
    virtual float vehicle_speed() = 0;
    // Passengers, rounded to whole ones.
    virtual uint32_t seated_passenger_count() = 0;
    virtual uint32_t standing_passenger_count() = 0;
    // The total capacity of the vehicle's definition; 0 without one.
    virtual uint32_t total_capacity() = 0;
    virtual bool left_blinker_on() = 0;
    virtual bool right_blinker_on() = 0;
    // 0 while driving (the doors closed).
    virtual uint32_t stop_state() = 0;
    // The game controller's second camera becomes the left (0) or right (1) mirror camera,
    // which updates once; -1 clears it.
    virtual void select_mirror_camera(int32_t side) = 0;
    // The driver camera's head turn: 1 fully to the left mirror, -1 to the right one.
    virtual void set_driver_glance(float glance) = 0;
    // The HUD state the actor owns; null when it has none.
    virtual ghud_t* hud() { return nullptr; }
};

// What the HUD needs of the game screens and the world; the defaults do nothing.
class ghud_services_t {
  public:
    virtual ~ghud_services_t() = default;
    // The player's actor of the current world controller; null when none is alive.
    virtual ghud_player_t* player();
    // The dial gauge's set-value operation.
    virtual void set_gauge_value(ui::view_u* gauge, float value) {}
    // The map range to both map views, the overlay from the player's position and orientation,
    // the mini-map's view to the overlay's centre and orientation.
    virtual void update_map(ui::view_u* map, ui::view_u* overlay, float range) {}
    // A one-shot sound of the UI.
    virtual void play_sound(const char* path, int32_t group, float volume);
    // The game process's total time in seconds; 0 without a game process.
    virtual float game_time();
    // The HUD state of the running game's player: the current controller is a game controller
    // whose player's actor owns one; else null.
    virtual ghud_t* game_hud_state();

    // The game process's three pause counters: each up by one, each down by one (a counter at
    // 0 stays 0), and the first of them (0 without a game process).
    virtual void raise_pause();
    virtual void lower_pause();
    virtual uint32_t first_pause_counter();
    // The game process's mode; 0 without a game process.
    virtual int32_t game_mode();
    // The active sound group.
    virtual void set_sound_group(int32_t group);
    // The UI's mouse pointer; -1 hides it.
    virtual void set_pointer(int32_t index);
    // The player's actor takes driving input or ignores it.
    virtual void set_player_input(bool enabled);
    // The impulse of that name has fired since it was last read; reading clears it.
    virtual bool impulse_fired(const char* name);
    // The unit name of the running game's live, unfinished mission; empty without one.
    virtual std::string running_mission();
    // The names and planned times of the stops ahead from the running game's live mission
    // controller; false without one or when it has none.
    virtual bool time_table_text(std::vector<std::string>& names, std::vector<std::string>& times);
    // The running game's debriefing starts revealing its rows.
    virtual void reveal_debriefing_rows();
    // The game process restarts the mission ("map") or leaves to the menus ("exit").
    virtual void replay_mission(const char* mission);
    virtual void exit_with_mission(const char* mission);
    // Both map views rebuild at their next update.
    virtual void invalidate_maps(ui::view_u* map, ui::view_u* overlay);
    // The help window, loaded and not shown yet, opens as the mission selection's preview of
    // the mission: preview mode, shown, the mission selected.
    virtual void open_help(ui::window_u* help, const char* mission);
    // The HUD window's handler: its menu flag, and the focus to one of its buttons.
    virtual void set_menu_flag(ui::window_u* hud, bool open);
    virtual void focus_button(ui::window_u* hud, uint32_t button);
};

// Null restores the defaults.
void ghud_set_services(ghud_services_t* services);
ghud_services_t* ghud_get_services();

class ghud_t {
  public:
    // All members as declared; no window yet.
    ghud_t();
    // Releases the windows and links as release does.
    ~ghud_t();
    ghud_t(const ghud_t&) = delete;
    ghud_t& operator=(const ghud_t&) = delete;

    // Loads the HUD script through the UI manager as the window "hud" of class "game" (an
    // earlier window is destroyed first) and prepares it; false when it cannot be loaded.
    bool init();
    // Drops the map links and destroys the HUD and help windows.
    void release();

    // The step of the game controller's always-step, which runs while the game is paused: the
    // help (while it is up), the messages and the score roll, the debriefing and the panels.
    void animate(float dt);

    // Queues a message for the ticker: text is localised and gets the value, truncated toward
    // zero, appended when that is not 0. A value that is not 0 also starts the bonus or
    // penalty banner unless one of equal or higher priority runs, and shows the change.
    void add_message(const char* text, float value, int32_t priority);
    // The last-change digits show change at once, for 3 s when it is not 0.
    void show_score_change(int32_t change);
    // The change display's reset, the banner and the ticker.
    void update_messages(float dt);
    // One roll step of the score digits toward score_target at a time.
    void roll_score(float dt);
    // Drops messages born more than 5 s ago, then sorts the rest.
    void prune_message_queue();
    void sort_message_queue();

    // The flows below move whole panels in 0.5 s, advanced by animate; the in-game menu, the
    // help and the debriefing pause the game while they are up.
    //
    // The stop message (the time table of the stops ahead) slides in, filled from the running
    // mission, or slides out, the map views rebuilding.
    void show_stop_message(bool show);
    // Views 405 and 460 ... 466 from the running mission; nothing without one.
    void fill_stop_message();
    // Opens the in-game menu when it is closed, closes it when it is open; ignored while the
    // menu panel moves. The game pauses once the panel has arrived and resumes as it leaves.
    void toggle_menu();
    // true: the panels leave and the mission selection shows the running mission in preview;
    // ignored while a help window lives. false: the panels come back and the help window
    // goes; ignored without one and while the panels are already returning.
    void show_help(bool show);
    // Called by the debriefing at the end of its start: a shown stop message leaves first,
    // then the debriefing panel comes in and the rows are revealed; the game pauses.
    void begin_debriefing();
    // After the HUD window's panels have gone: the game resumes and the mission (the
    // debriefing's, else the running one) is replayed or left.
    void finish_debriefing(bool replay);
    // The steps of the flows, from animate.
    void update_panels(float dt);
    void update_help(float dt);
    void update_debriefing(float dt);

    // The per-frame step of the actor and the editor: nothing while help is open; the map
    // zoom when both map views are linked, the impulses, then the mirrors.
    void update(float dt);
    // "cancel" opens or closes the in-game menu (a shown stop message leaving while it is
    // open), "help" opens the help; nothing in the editor.
    void handle_input();
    // speed in miles per hour, dial for the gauge, lever 0 ... 1, the signed gear.
    void update_dashboard(float speed, float dial, float lever, int32_t gear, float dt);
    // waiting: passengers still to board; direction 1 leaving, 2 boarding, else no arrow.
    void update_passenger_gauge(uint32_t waiting, uint32_t direction);
    void set_counter(float fraction, uint32_t count);
    // The view's width becomes full_width x min(fraction, 1) by moving its right edge.
    void set_bar_fill(uint32_t id, float full_width, float fraction);
    void set_progress(uint32_t count, float t);
    void set_timer(float seconds);
    // text is shown as it is, never used as a format.
    void set_stop_time(const char* text, bool inverse);
    // Each 0 ... 1, 1 best; the views are rewritten only when a level changed.
    void set_rating_levels(float a, float b, float c);
    void set_rolling_counter(float metres);
    // Visible exactly when t > 0, placed between the row's hidden (0) and shown (1) places.
    void slide_panel(uint32_t index, float t);
    // t 0 open, 1 closed.
    void place_menu_panel(float t);
    // The digit strip's offset of a digit rolling from from (t = 1) to to (t = 0).
    void set_digit(int32_t from, int32_t to, float t, uint32_t id);
    // The five decimal digits of |value|, least significant first, at first_id + 10 i.
    void set_digits(uint32_t first_id, int32_t value);
    void update_mirrors(float dt);

    // The view of the HUD window with the id, searched into child groups; null when absent.
    ui::view_u* find_view(uint32_t id) const;
    ui::window_u* window() const;

    string_heap_t debriefing_mission;
    owner_ptr_t<unit_base_t> hud_window;
    owner_ptr_t<unit_base_t> help_window;
    link_ptr_t<ui::view_u> map_view;
    link_ptr_t<ui::view_u> map_overlay;
    float map_range = GHUD_MAP_RANGE_NEAR;
    bool mirror_animating = false;
    float mirror_time = 0.0f;
    int32_t mirror_side = -1;
    int32_t mirror_state = 0; // 0 hidden, 1 shown, 2 hiding, 3 showing
    float stop_fade_time = 0.0f;
    int32_t stop_fade_state = 0; // 0 still, 2 sliding in, 3 sliding out
    bool stop_message_shown = false;
    bool menu_animating = false;
    float menu_time = 0.0f;
    bool menu_open = false;
    float change_timer = 0.0f;
    int32_t score_shown = 0;
    int32_t score_target = 0;
    float roll_time = 0.0f, roll_step = 0.0f;
    int32_t roll_direction = 0;
    int32_t rating_levels[3] = {0, 0, 0};
    // 0 none, 1 waiting for the stop panel, 2 the debriefing panel entering, 3 the rows being
    // revealed (the debriefing sets 4 when done), 4 the strips leaving, 5 the button panels
    // entering, 6 waiting for a button.
    int32_t debriefing_state = 0;
    // 0 none, 1 the panels leaving, 2 the panels returning, 3 the help shown.
    int32_t help_state = 0;
    float help_time = 0.0f;
    array_dyn_t<log_msg_t> message_queue;
    log_msg_t ticker;
    log_msg_t banner;
    float speed_refresh = 0.0f;

  private:
    // The views' start state: map links, the drive-only view hidden, the map panel after
    // "g_show_map", the slide panels at their places, every digit at 0, the menu panel
    // closed, the counter and the passenger gauge at 0.
    void prepare_window();
    void set_text(uint32_t id, const char* text);
    void set_visible(uint32_t id, bool visible);
    float view_width(uint32_t id) const;
    void move_view(uint32_t id, float left, float bottom);
    void update_map(float dt, ghud_player_t* player);
    // The stop message starts sliding in, filled again.
    void slide_stop_message_in();
    // The panels the help moves, at t.
    void place_help_panels(float t);
    // The help's close: the game resumes and the panels start back.
    void close_help();
};

} // namespace kelvo

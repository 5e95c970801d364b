// The HUD state (see ghud.h).
#include "management/ghud.h"

#include "input/input.h"
#include "kernel/cvar/cvar.h"
#include "kernel/msg.h"
#include "management/ctrl/game_ctrl.h"
#include "management/ctrl/game_hosts.h"
#include "management/game_proc.h"
#include "screens/game_hud.h"
#include "screens/mission_selection.h"
#include "screens/ui_map.h"
#include "sound/sound.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/templates/ui_template.h"
#include "vehicle/actor/game_actor.h"
#include "world/base_ctrl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <strings.h>

namespace kelvo {
namespace {

ghud_services_t default_services;
// Holds an address at all times, since ghud_set_services puts default_services back when it is
// given null, so the HUD code calls through it without a check.
ghud_services_t* services = &default_services;

// One sliding panel: its view id and its places when hidden and when shown. The row number is a
// contract: update_mirrors passes the mirror side, 0 or 1, as the row, and prepare_window names
// rows by number, so reordering the table breaks both.
struct slide_row_t {
    uint32_t view;
    float hidden_x, hidden_y;
    float shown_x, shown_y;
};

// Panel places as (left edge, bottom edge) in the 1024 x 768 virtual screen.
constexpr slide_row_t slide_table[GHUD_SLIDE_PANELS] = {
    {GHUD_MIRROR_LEFT, -189, 296, 0, 296},
    {GHUD_MIRROR_RIGHT, 1025, 296, 836, 296},
    {GHUD_STOP_PANEL, 1025, 204, 724, 204},
    {GHUD_DEBRIEFING, 1025, 204, 724, 204},
    {730, 1025, 694, 820, 694},
    {720, -202, 694, 0, 694},
    {750, 1025, 692, 820, 692},
    {740, -204, 692, 0, 692},
    {GHUD_MAP_PANEL, -204, 0, 0, 0},
    {GHUD_MAP_PANEL_HELP, 212, -76, 212, 0},
};

// The lever marker's left edge at lever 0 and 1; the menu panel's bottom edge open and the
// distance it moves down to close; the progress band's start and length.
constexpr float LEVER_LEFT_0 = 774.0f, LEVER_LEFT_1 = 882.0f;
constexpr float MENU_OPEN_BOTTOM = 466.0f, MENU_TRAVEL = 226.0f;
constexpr float PROGRESS_LEFT = 238.0f, PROGRESS_LENGTH = 116.0f, PROGRESS_BAND = 22.0f;
// The speed digits are rewritten this often (seconds).
constexpr float SPEED_REFRESH = 0.2f;
constexpr const char* ARROW_SOUND = "/sound/ui/bus_stop.ogg";
constexpr int32_t ARROW_SOUND_GROUP = 10;
constexpr float ARROW_SOUND_VOLUME = 0.3f;

// Not clamped: a t outside 0 to 1 lands beyond the end points.
float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

} // namespace

// Gives null unless the current world has a living actor. An actor that implements ghud_player_t
// itself is used directly; for any other, game_ghud_player decides what stands in for it.
ghud_player_t* ghud_services_t::player() {
    base_ctrl_u* world = base_ctrl_current();
    unit_base_t* actor = world ? world->get_actor() : nullptr;
    if (!actor || !actor->is_alive())
        return nullptr;
    if (auto* own = dynamic_cast<ghud_player_t*>(actor))
        return own;
    return game_ghud_player(actor);
}

ghud_t* ghud_services_t::game_hud_state() {
    base_ctrl_u* world = base_ctrl_current();
    if (!world || !world->is_kind_of(&game_ctrl_u::descriptor))
        return nullptr;
    ghud_player_t* actor = player();
    return actor ? actor->hud() : nullptr;
}

// The volume is written after the sound has been started, so SND_CHANGED has to be raised along
// with it. When no sound comes back, nothing happens.
void ghud_services_t::play_sound(const char* path, int32_t group, float volume) {
    if (sound_u* s = snd_play_auto(path, 0, group).get()) {
        s->params.volume = volume;
        s->flags |= SND_CHANGED;
    }
}

namespace {

// The running game's mission manager; null when the world controller is no game controller.
mission_manager_u* game_mission_manager() {
    base_ctrl_u* world = base_ctrl_current();
    if (!world || !world->is_kind_of(&game_ctrl_u::descriptor))
        return nullptr;
    // The cast relies on the is_kind_of test above. A manager that is no longer alive is reported
    // as null, so callers need only the null check.
    mission_manager_u* manager = static_cast<game_ctrl_u*>(world)->mission_manager.get();
    return manager && manager->is_alive() ? manager : nullptr;
}

// Accepts null, so the result of game_mission_manager can be passed straight in.
base_mission_ctrl_u* live_mission_ctrl(mission_manager_u* manager) {
    base_mission_ctrl_u* ctrl = manager ? manager->controller() : nullptr;
    return ctrl && ctrl->is_alive() ? ctrl : nullptr;
}

} // namespace

void ghud_services_t::raise_pause() {
    if (game_proc_t* game = game_proc_get())
        game->raise_pause();
}

void ghud_services_t::lower_pause() {
    if (game_proc_t* game = game_proc_get())
        game->lower_pause();
}

uint32_t ghud_services_t::first_pause_counter() {
    game_proc_t* game = game_proc_get();
    return game ? game->pause[GAME_PAUSE_PAGING] : 0;
}

int32_t ghud_services_t::game_mode() {
    game_proc_t* game = game_proc_get();
    return game ? game->game_mode : 0;
}

void ghud_services_t::set_sound_group(int32_t group) {
    snd_set_active_group(group);
}

void ghud_services_t::set_pointer(int32_t index) {
    if (ui::process_t* manager = ui::manager())
        manager->set_pointer(index);
}

void ghud_services_t::set_player_input(bool enabled) {
    base_ctrl_u* world = base_ctrl_current();
    unit_base_t* actor = world ? world->get_actor() : nullptr;
    // The kind test must come before the static_cast; an actor of another kind keeps its input
    // state.
    if (actor && actor->is_alive() && actor->is_kind_of(&game_actor_u::descriptor))
        static_cast<game_actor_u*>(actor)->input_enabled = enabled;
}

// Reading consumes the impulse: fired is cleared here, so one firing is reported to one caller
// only, and a second query in the same frame gets false.
bool ghud_services_t::impulse_fired(const char* name) {
    inp_impulse_t* impulse = inp_find_impulse(name);
    if (!impulse || !impulse->fired)
        return false;
    impulse->fired = 0;
    return true;
}

std::string ghud_services_t::running_mission() {
    mission_manager_u* manager = game_mission_manager();
    base_mission_ctrl_u* ctrl = live_mission_ctrl(manager);
    unit_base_t* mission = ctrl ? ctrl->mission.get() : nullptr;
    // A non-null mission implies a non-null manager, because ctrl was obtained through it. The
    // order of the two tests is what makes reading mission_over valid.
    if (!mission || manager->mission_over)
        return std::string();
    string_heap_t name;
    mission->get_name(name);
    // Copied into the returned std::string, because name is a local whose text ends with this
    // function.
    return name.c_str();
}

bool ghud_services_t::time_table_text(std::vector<std::string>& names,
                                      std::vector<std::string>& times) {
    base_mission_ctrl_u* ctrl = live_mission_ctrl(game_mission_manager());
    // Without a live mission controller the result is false and both vectors are left as the
    // caller passed them.
    return ctrl && ctrl->get_time_table_text(names, times);
}

void ghud_services_t::reveal_debriefing_rows() {
    mission_manager_u* manager = game_mission_manager();
    debriefing_ops_t* ops = debriefing_get_ops();
    if (manager && ops && manager->debriefing.get())
        ops->reveal_rows(manager->debriefing.get());
}

void ghud_services_t::replay_mission(const char* mission) {
    if (game_proc_t* game = game_proc_get())
        game->replay_mission(mission);
}

void ghud_services_t::exit_with_mission(const char* mission) {
    if (game_proc_t* game = game_proc_get())
        game->exit_with_mission(mission);
}

void ghud_services_t::invalidate_maps(ui::view_u* map, ui::view_u* overlay) {
    // The overlay builds its marks at every update; only the road map keeps a built state.
    if (auto* roads = ui::unit_as<ui_map_u>(map))
        roads->invalidate_roads();
}

void ghud_services_t::open_help(ui::window_u* help, const char* mission) {
    auto* handler = ui::unit_as<mission_selection_u>(help ? help->handler() : nullptr);
    // The flag is set before the window is shown, so the handler is already in preview mode when
    // show_window runs.
    if (handler)
        handler->preview_mode = true;
    if (ui::process_t* manager = ui::manager())
        manager->show_window(help, 0);
    mission_selection_u::open_with_preview(handler, mission);
}

void ghud_services_t::set_menu_flag(ui::window_u* hud, bool open) {
    if (auto* handler = ui::unit_as<game_hud_u>(hud ? hud->handler() : nullptr))
        handler->menu_open = open;
}

// Only the two buttons tested below are handled; any other id leaves the focus alone.
void ghud_services_t::focus_button(ui::window_u* hud, uint32_t button) {
    auto* handler = ui::unit_as<game_hud_u>(hud ? hud->handler() : nullptr);
    if (!handler)
        return;
    if (button == GHUD_RESUME_BUTTON)
        handler->focus_button_320();
    else if (button == GHUD_DEBRIEFING_LEAVE_BUTTON)
        handler->focus_button_760();
}

// Only the address is kept, so the replacement stays the caller's and must outlive its use here.
// Null returns to the built-in services.
void ghud_set_services(ghud_services_t* replacement) {
    services = replacement ? replacement : &default_services;
}

ghud_services_t* ghud_get_services() {
    return services;
}

ghud_t::ghud_t() = default;

ghud_t::~ghud_t() {
    release();
}

// The old window reference is dropped first, so a failed load leaves the HUD without a window
// instead of with a stale one. hud_window must be set before prepare_window, which finds its views
// through it.
bool ghud_t::init() {
    hud_window.reset();
    ui::process_t* manager = ui::manager();
    ui::window_u* w =
        manager ? manager->load_script(GHUD_SCRIPT, "hud", "game", GHUD_WINDOW_FLAGS) : nullptr;
    if (!w)
        return false;
    hud_window = w;
    prepare_window();
    return true;
}

// Brings a freshly loaded window to its starting state. Everything here goes through find_view, so
// it has no effect without hud_window.
void ghud_t::prepare_window() {
    map_view = find_view(GHUD_MAP);
    map_overlay = find_view(GHUD_MAP_OVERLAY);
    set_visible(GHUD_DRIVE_ONLY, false);
    const cvar_t* show_map = cvar_find("g_show_map");
    // A missing cvar counts as off and hides the map panel.
    set_visible(GHUD_MAP_PANEL, show_map && show_map->get_int() != 0);
    // These rows start at their hidden places and invisible, while rows 4 and 5 below start fully
    // shown. Rows 8 and 9, the map panels, are not placed here.
    for (uint32_t index : {0u, 1u, 2u, 3u, 6u, 7u})
        slide_panel(index, 0.0f);
    for (uint32_t index : {4u, 5u})
        slide_panel(index, 1.0f);
    set_digits(GHUD_SCORE_CHANGE, 0);
    set_text(GHUD_SCORE_CHANGE_SIGN, "0");
    score_target = 0;
    score_shown = 0;
    set_digits(GHUD_SCORE, 0);
    set_digits(GHUD_DISTANCE, 0);
    // Position 1 is the closed end of the travel.
    place_menu_panel(1.0f);
    set_counter(0.0f, 0);
    update_passenger_gauge(0, 0);
}

void ghud_t::release() {
    map_overlay = nullptr;
    map_view = nullptr;
    hud_window.reset();
    help_window.reset();
}

ui::window_u* ghud_t::window() const {
    return ui::unit_as<ui::window_u>(hud_window.get());
}

// Null when there is no window or no such view. The setters below build on this and skip a missing
// view silently, so they may be called before init or after release.
ui::view_u* ghud_t::find_view(uint32_t id) const {
    ui::window_u* w = window();
    return w ? w->find_view(id, false) : nullptr;
}

void ghud_t::set_text(uint32_t id, const char* text) {
    auto* view = ui::unit_as<ui::text_common_u>(find_view(id));
    if (!view)
        return;
    // Assigning the value is not enough: on_change has to follow so that the view learns its
    // content is different. A view that is not a text view is left alone.
    view->value = text;
    view->on_change(ui::CHANGE_CONTENT);
}

void ghud_t::set_visible(uint32_t id, bool visible) {
    if (ui::view_u* view = find_view(id))
        view->set_visible(visible);
}

float ghud_t::view_width(uint32_t id) const {
    ui::view_u* view = find_view(id);
    return view ? std::fabs(view->coords_r - view->coords_l) : 0.0f;
}

void ghud_t::move_view(uint32_t id, float left, float bottom) {
    // The arguments are absolute edges, while move_by takes a distance, so the current edges are
    // subtracted. Calling it again with the same place moves by zero.
    if (ui::view_u* view = find_view(id))
        view->move_by(left - view->coords_l, bottom - view->coords_b, 3);
}

// A nonzero help_state freezes all of this: map range, input and mirror animation stop where they
// are and continue later, since no time is added meanwhile.
void ghud_t::update(float dt) {
    if (help_state != 0)
        return;
    ghud_player_t* player = services->player();
    if (map_view.get() && map_overlay.get())
        update_map(dt, player);
    handle_input();
    update_mirrors(dt);
}

void ghud_t::update_map(float dt, ghud_player_t* player) {
    // The factor 3.6 turns metres per second into km/h, so the range widens above 40 km/h, about
    // 11.1 m/s. It changes by 60 units a second, 3 units for a dt of 0.05, and stops at the far or
    // near limit. Without a player it shrinks towards the near one.
    if (player && player->vehicle_speed() * 3.6f > 40.0f)
        map_range = std::min(map_range + 60.0f * dt, GHUD_MAP_RANGE_FAR);
    else
        map_range = std::max(map_range - 60.0f * dt, GHUD_MAP_RANGE_NEAR);
    services->update_map(map_view.get(), map_overlay.get(), map_range);
}

// Only the speed digits are held back by speed_refresh; gear, lever and dial are written at every
// call.
void ghud_t::update_dashboard(float speed, float dial, float lever, int32_t gear, float dt) {
    char text[32];
    speed_refresh -= dt;
    // Written as a negated comparison so that a timer that is not a number also counts as run out
    // and is reset, instead of stopping the digits for good.
    if (!(speed_refresh > 0.0f)) {
        speed_refresh = SPEED_REFRESH;
        // A speed the caller should not pass (negative, not a number) shows 0.
        const float v = speed >= 99.0f ? 99.0f : speed;
        // The test is false for negative values and for not-a-number, which keeps both away from
        // the conversion to unsigned, where they would be undefined. A speed of 57.8 gives 57:
        // units 7, tens 5.
        const uint32_t n = v > 0.0f ? uint32_t(v) : 0u;
        snprintf(text, sizeof text, "%u", n % 10);
        set_text(GHUD_SPEED_UNITS, text);
        snprintf(text, sizeof text, "%u", (n / 10) % 10);
        set_text(GHUD_SPEED_TENS, text);
    }
    if (gear > 0) {
        snprintf(text, sizeof text, "%u", uint32_t(gear));
        set_text(GHUD_GEAR, text);
    } else {
        // Zero is neutral; every negative gear shows the same R.
        set_text(GHUD_GEAR, gear == 0 ? "N" : "R");
    }
    const float l = std::clamp(lever, 0.0f, 1.0f);
    // Only the left edge follows the lever; the marker's own bottom edge is passed back so its
    // height stays put. Lever 0.5 puts it at 828.
    if (ui::view_u* marker = find_view(GHUD_LEVER))
        move_view(GHUD_LEVER, LEVER_LEFT_0 * (1.0f - l) + LEVER_LEFT_1 * l, marker->coords_b);
    if (ui::view_u* gauge = find_view(GHUD_DIAL))
        services->set_gauge_value(gauge, dial);
}

void ghud_t::update_passenger_gauge(uint32_t waiting, uint32_t direction) {
    ghud_player_t* player = services->player();
    // Without a player only the total and its bar are reset; the remaining views keep what they
    // last showed.
    if (!player) {
        set_text(GHUD_PASSENGERS, "0");
        set_bar_fill(GHUD_PASSENGER_BAR, view_width(GHUD_PASSENGERS), 0.0f);
        return;
    }
    const uint32_t seated = player->seated_passenger_count();
    const uint32_t standing = player->standing_passenger_count();
    const uint32_t capacity = player->total_capacity();
    // Must be caught before the division below. The static flag limits the message to one per run
    // of the program, as this method may be called again and again with the same data.
    if (capacity == 0) {
        static bool reported = false;
        if (!reported)
            msg_error("The bus total capacity is zero, fix your vehicle data.");
        reported = true;
        return;
    }
    char text[32];
    const uint32_t total = seated + standing;
    snprintf(text, sizeof text, "%u", total);
    set_text(GHUD_PASSENGERS, text);
    // The bar's full length is the width of the passenger text. 12 seated and 3 standing of 60
    // fill a quarter of it; an overfull bus is capped in set_bar_fill.
    set_bar_fill(GHUD_PASSENGER_BAR, view_width(GHUD_PASSENGERS), float(total) / float(capacity));

    // Each rating view has an _EMPTY partner with the opposite condition, so exactly one of the
    // two is asked to show. Group A follows standing passengers, B seated ones and C those
    // waiting.
    set_visible(GHUD_RATING_A, standing > 0);
    set_visible(GHUD_RATING_A2, standing > 0);
    set_visible(GHUD_RATING_A_EMPTY, standing == 0);
    set_visible(GHUD_RATING_A2_EMPTY, standing == 0);
    set_visible(GHUD_RATING_B, seated > 0);
    set_visible(GHUD_RATING_B2, seated > 0);
    set_visible(GHUD_RATING_B_EMPTY, seated == 0);
    set_visible(GHUD_RATING_B2_EMPTY, seated == 0);
    set_visible(GHUD_RATING_C, waiting > 0);
    set_visible(GHUD_RATING_C_EMPTY, waiting == 0);

    snprintf(text, sizeof text, "%u", seated);
    set_text(GHUD_SEATED, text);
    snprintf(text, sizeof text, "%u", standing);
    set_text(GHUD_STANDING, text);
    snprintf(text, sizeof text, "%u", waiting);
    set_text(GHUD_WAITING, text);

    // The arrow shows at every second passenger, with a click each time it appears.
    const bool odd = total % 2 == 1;
    // A single space stands for no arrow. Direction 1 can light only the leave arrow and 2 only
    // the board arrow; any other value clears both.
    const char* leave = odd && direction == 1 ? ">" : " ";
    const char* board = odd && direction == 2 ? "<" : " ";
    bool click = false;
    for (const auto& [id, arrow] : {std::pair{uint32_t(GHUD_ARROW_LEAVE), leave},
                                    std::pair{uint32_t(GHUD_ARROW_BOARD), board}}) {
        // The old text has to be compared before set_text overwrites it. With total 5 and
        // direction 2 the board arrow appears and clicks; a second call with the same numbers
        // finds "<" already there and stays silent.
        auto* view = ui::unit_as<ui::text_common_u>(find_view(id));
        if (arrow[0] != ' ' && view && strcasecmp(view->value.c_str(), arrow) != 0)
            click = true;
        set_text(id, arrow);
    }
    // One sound at most per call, after both arrows are written.
    if (click)
        services->play_sound(ARROW_SOUND, ARROW_SOUND_GROUP, ARROW_SOUND_VOLUME);
}

void ghud_t::set_counter(float fraction, uint32_t count) {
    char text[32];
    snprintf(text, sizeof text, "%u", count);
    set_text(GHUD_COUNTER, text);
    // The view showing the number also gives the bar its full length, as in the passenger gauge.
    set_bar_fill(GHUD_COUNTER_BAR, view_width(GHUD_COUNTER), std::clamp(fraction, 0.0f, 1.0f));
}

void ghud_t::set_bar_fill(uint32_t id, float full_width, float fraction) {
    ui::view_u* view = find_view(id);
    if (!view)
        return;
    // Only the upper end is capped here, so callers must not pass a negative fraction; set_counter
    // clamps its own first.
    const float width = full_width * std::min(fraction, 1.0f);
    // An unchanged width returns early and spares the view a rectangle change.
    if (width == std::fabs(view->coords_r - view->coords_l))
        return;
    // The left edge stays fixed and the bar grows to the right.
    view->coords_r = view->coords_l + width;
    view->on_change(ui::CHANGE_RECT);
}

// The marker and the band text move together with t, which is used unclamped. At t 0.5 the
// marker's left edge is 296 and the band reads "58|80".
void ghud_t::set_progress(uint32_t count, float t) {
    char text[64];
    snprintf(text, sizeof text, "%u", count);
    set_text(GHUD_PROGRESS, text);
    if (ui::view_u* view = find_view(GHUD_PROGRESS))
        move_view(GHUD_PROGRESS, PROGRESS_LEFT + PROGRESS_LENGTH * t, view->coords_b);
    snprintf(text, sizeof text, "%g|%g", PROGRESS_LENGTH * t, PROGRESS_LENGTH * t + PROGRESS_BAND);
    set_text(GHUD_PROGRESS_BAND, text);
}

void ghud_t::set_timer(float seconds) {
    // Rounded in 64 bits and kept far inside their range; minutes stop at 99.
    const double rounded = std::clamp(std::floor(double(seconds) + 0.5), -1e15, 1e15);
    // std::clamp passes not-a-number through, so it needs its own test before the conversion.
    const int64_t s = std::isnan(rounded) ? 0 : int64_t(rounded);
    // The sign is taken off here and written back as text. For -75.2 seconds the rounded value is
    // -75 and the clock reads "-01:15".
    const uint64_t a = uint64_t(s < 0 ? -s : s);
    // Only the minutes are capped, the seconds keep running: 6010 seconds shows 99:10.
    const uint32_t m = uint32_t(std::min<uint64_t>(a / 60, 99));
    const uint32_t r = uint32_t(a % 60);
    char text[32];
    // The non-negative form starts with a space in place of the minus, so both texts have the same
    // length. -0.4 rounds to 0 and takes the non-negative form.
    if (s < 0)
        snprintf(text, sizeof text, "-%02u:%02u|led", m, r);
    else
        snprintf(text, sizeof text, " %02u:%02u|led_inv", m, r);
    set_text(GHUD_CLOCK_LIGHT, s < 0 ? "light_field" : "light_field_inv");
    set_text(GHUD_CLOCK, text);
    if (stop_message_shown)
        set_text(GHUD_STOP_CLOCK, text);
}

// Null text counts as empty, but the style suffix after the bar is still written.
void ghud_t::set_stop_time(const char* text, bool inverse) {
    std::string header(text ? text : "");
    header += inverse ? "|led_inv" : "|led";
    set_text(GHUD_STOP_HEADER, header.c_str());
    set_text(GHUD_STOP_HEADER_LIGHT, inverse ? "light_field_inv" : "light_field");
}

void ghud_t::set_rating_levels(float a, float b, float c) {
    const float values[3] = {a, b, c};
    int32_t levels[3];
    bool changed = false;
    for (uint32_t i = 0; i < 3; ++i) {
        // 0 for a full rating up to 4 for an empty one.
        levels[i] = int32_t(std::clamp(4.0f * (1.0f - values[i]), -1e6f, 1e6f));
        // The comparison must come before the new level is stored on the next line. That store
        // happens for all three ratings even once a change has been found, so rating_levels stays
        // complete.
        changed = changed || levels[i] != rating_levels[i];
        rating_levels[i] = levels[i];
    }
    // The texts are rewritten only when a level moves, and then all three groups are.
    if (!changed)
        return;
    char text[16];
    const uint32_t ids[3][2] = {
        {GHUD_RATING_A, GHUD_RATING_A2}, {GHUD_RATING_B, GHUD_RATING_B2}, {GHUD_RATING_C, 0}};
    for (uint32_t i = 0; i < 3; ++i) {
        // Shown one higher than stored: a full rating reads 1, 0.75 gives level 1 and reads 2, an
        // empty one reads 5.
        snprintf(text, sizeof text, "%u", uint32_t(levels[i] + 1));
        // The 0 in the last row marks that the third rating has a single view; it is skipped, not
        // looked up.
        for (uint32_t id : ids[i])
            if (id)
                set_text(id, text);
    }
}

// Drives three digits, at ids 10 apart with the lowest first. 1000 metres is about 62.14: the
// units roll from 2 towards 3 with 0.14 of the way done, the tens stand on 6 and the hundreds on
// 0.
void ghud_t::set_rolling_counter(float metres) {
    // Hundredths of a mile, kept inside the range a 64-bit count holds.
    const double v = std::clamp(double(metres) * 0.6213712 * 0.1, 0.0, 1e15);
    // The clamp lets not-a-number through, so it is turned into 0 before the conversion.
    const uint64_t n = std::isnan(v) ? 0 : uint64_t(v);
    const float f = float(v - double(n));
    const uint32_t u = uint32_t(n % 10);
    // set_digit counts t down, 1 being the old digit and 0 the next, hence 1 - f.
    set_digit(int32_t(u), int32_t(u) + 1, 1.0f - f, GHUD_DISTANCE);
    // A higher digit turns only while every digit below it shows 9.
    float t = 1.0f - f;
    uint32_t lower = u;
    uint64_t rest = n / 10;
    for (uint32_t id : {GHUD_DISTANCE + 10u, GHUD_DISTANCE + 20u}) {
        // Once t is 1 it stays 1 for the higher digits too. 1599 metres is about 99.36, so both
        // nines and the leading 0 turn together; at 62.14 the 2 stops the carry at once.
        if (lower != 9)
            t = 1.0f;
        const uint32_t d = uint32_t(rest % 10);
        set_digit(int32_t(d), int32_t(d) + 1, t, id);
        lower = d;
        rest /= 10;
    }
}

// t runs from 0, hidden, to 1, shown. A row outside the table is ignored.
void ghud_t::slide_panel(uint32_t index, float t) {
    if (index >= GHUD_SLIDE_PANELS)
        return;
    const slide_row_t& row = slide_table[index];
    // Exactly 0 switches the view off, so a panel that has slid away is also invisible; any
    // positive t switches it on before it is moved.
    set_visible(row.view, t > 0.0f);
    move_view(row.view, lerp(row.hidden_x, row.shown_x, t), lerp(row.hidden_y, row.shown_y, t));
}

// t 0 puts the bottom edge at 466, the open place, and t 1 at 692. The left edge is kept.
void ghud_t::place_menu_panel(float t) {
    if (ui::view_u* view = find_view(GHUD_MENU_PANEL))
        move_view(GHUD_MENU_PANEL, view->coords_l, MENU_OPEN_BOTTOM + MENU_TRAVEL * t);
}

void ghud_t::set_digit(int32_t from, int32_t to, float t, uint32_t id) {
    // Digit d sits in cell d + 1 of the 16-cell strip.
    const float from_offset = float(from + 1) / 16.0f;
    const float to_offset = float(to + 1) / 16.0f;
    char text[32];
    // The text is an offset along the strip, with t 1 at from and 0 at to. From 3 to 4 with t 0.25
    // gives 0.296875, three quarters of the way from cell 4 to cell 5. Rolling on from 9 uses cell
    // 11, still inside the strip.
    snprintf(text, sizeof text, "%f", to_offset + (from_offset - to_offset) * t);
    set_text(id, text);
}

void ghud_t::set_digits(uint32_t first_id, int32_t value) {
    // Widened before negating, because the lowest int32_t has no positive counterpart in 32 bits.
    // The sign is dropped.
    int64_t rest = value < 0 ? -int64_t(value) : int64_t(value);
    for (uint32_t i = 0; i < 5; ++i) {
        const int32_t digit = int32_t(rest % 10);
        // Old and new digit are the same, so the digit stands still whatever t is. 1234 writes 4,
        // 3, 2, 1, 0 to first_id, +10, +20, +30 and +40; digits beyond the fifth are lost.
        set_digit(digit, digit, 0.0f, first_id + 10 * i);
        rest /= 10;
    }
}

// Runs one mirror at a time through mirror_state: 0 away, 3 sliding in, 1 shown, 2 sliding out.
// mirror_side is the side in use and goes back to -1 once the panel is away. Without a player
// nothing advances.
void ghud_t::update_mirrors(float dt) {
    ghud_player_t* player = services->player();
    if (!player)
        return;
    const bool left = player->left_blinker_on(), right = player->right_blinker_on();
    const bool driving = player->stop_state() == 0;
    const char* impulses[2] = {"mirror_left", "mirror_right"};
    for (int32_t side = 0; side < 2; ++side) {
        const inp_impulse_t* impulse = inp_find_impulse(impulses[side]);
        // Hazard lights (both blinkers) do not count.
        const bool blinker = side == 0 ? left && !right : right && !left;
        const bool wanted = (impulse && impulse->value != 0.0f) || blinker;
        if (driving && wanted) {
            // Opening needs state 0, so the other side waits until the current mirror has gone
            // completely. When both are asked for at once, the left wins because it is checked
            // first.
            if (mirror_side != side && mirror_state == 0) {
                mirror_time = 0.0f;
                mirror_state = 3;
                mirror_side = side;
                mirror_animating = true;
                // The camera is chosen at the start of the slide in and given up only after the
                // slide out, so it stays selected while the panel is visible.
                player->select_mirror_camera(side);
            }
        } else if (mirror_side == side && mirror_state == 1) {
            mirror_time = 0.0f;
            mirror_state = 2;
            mirror_animating = true;
        }
    }
    if (!mirror_animating)
        return;
    mirror_time += dt;
    // A slide lasts half a second. The last step is cut to exactly 1, which puts the panel on its
    // table place and, when sliding out, gives slide_panel the exact 0 that hides it.
    float p = 2.0f * mirror_time;
    if (p >= 1.0f) {
        p = 1.0f;
        mirror_animating = false;
    }
    if (mirror_state == 2)
        p = 1.0f - p;
    // The driver's glance follows the panel, positive for the left side and negative for the
    // right, and returns to 0 as the mirror slides away.
    player->set_driver_glance(mirror_side == 0 ? p : -p);
    slide_panel(uint32_t(mirror_side), p);
    if (mirror_animating)
        return;
    // Only a finished slide gets here, and the state moves on after the final position has been
    // applied.
    if (mirror_state == 3) {
        mirror_state = 1;
    } else if (mirror_state == 2) {
        mirror_state = 0;
        // Has to be reset, or the test for a different side above would keep the same mirror from
        // opening again.
        mirror_side = -1;
        player->select_mirror_camera(-1);
    }
}

} // namespace kelvo

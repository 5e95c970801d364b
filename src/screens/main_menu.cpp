/*
 * Runs the main menu by events and tagged slides. A press of the missions or options button makes
 * on_event start the slide out in leave(), and the tag given there comes back in on_move_finished,
 * which swaps the windows at once for the options or sets switch_timer for the missions. on_update
 * counts that timer down and steps the logo fade. input_ready spans this path: leave() clears it
 * and on_show sets it again. The logo fade runs beside it, and the hover events and the idle timer
 * share its state.
 */
#include "screens/main_menu.h"

#include "management/ctrl/menu_ctrl.h"
#include "screens/shared_menu.h"
#include "ui/core/ui_event.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/markup/localize.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_widgets.h"

#include <algorithm>
#include <cstdio>

namespace kelvo {
namespace {

// These travel with a slide and come back in on_move_finished. TAG_NONE matches no branch there,
// so a panel carrying it ends its slide without effect.
constexpr uint32_t TAG_NONE = 0, TAG_OPTIONS = 1, TAG_MISSIONS = 2;
constexpr float LEAVE_SECONDS = 0.35f;
constexpr float PANEL_SECONDS = 0.35f;
constexpr float PANEL_HIDDEN = -300.0f;
constexpr uint32_t MISSIONS_FLAGS = 0;
constexpr uint32_t OPTIONS_FLAGS = 64;

// A panel of the menu: its axis, the place it waits at off the screen, its shown place and how
// long it takes to slide in.
struct panel_t {
    uint32_t control;
    bool horizontal;
    float hidden, shown, slide_in;
};
// The slide-in times grow by a quarter second, from 0.5 to 1.5, so the panels arrive one after
// another. The slide out uses LEAVE_SECONDS for them all.
constexpr panel_t PANELS[] = {
    {10, true, -204.0f, 0.0f, 0.5f},  {15, true, 1024.0f, 820.0f, 0.75f},
    {20, true, -204.0f, 0.0f, 1.0f},  {25, true, 1024.0f, 820.0f, 1.25f},
    {30, false, -144.0f, 0.0f, 1.5f},
};
// The panel that carries the tag of the slide out.
constexpr uint32_t TAGGED_PANEL = 30;

// One move of the arrow keys: from one control to another.
struct arrow_rule_t {
    uint16_t key;
    uint32_t from, to;
};
// Applied in this order, each on the highlight the rule before it left.
constexpr arrow_rule_t ARROW_RULES[] = {
    {MENU_KEY_UP, MAIN_MENU_OPTIONS, MAIN_MENU_MISSIONS},
    {MENU_KEY_UP, MAIN_MENU_LINK, MAIN_MENU_MISSIONS},
    {MENU_KEY_UP, MAIN_MENU_PANEL_BUTTON, MAIN_MENU_QUIT},
    {MENU_KEY_LEFT, MAIN_MENU_MISSIONS, MAIN_MENU_QUIT},
    {MENU_KEY_LEFT, MAIN_MENU_LINK, MAIN_MENU_PANEL_BUTTON},
    {MENU_KEY_LEFT, MAIN_MENU_OPTIONS, MAIN_MENU_LINK},
    {MENU_KEY_RIGHT, MAIN_MENU_QUIT, MAIN_MENU_MISSIONS},
    {MENU_KEY_RIGHT, MAIN_MENU_LINK, MAIN_MENU_OPTIONS},
    {MENU_KEY_RIGHT, MAIN_MENU_PANEL_BUTTON, MAIN_MENU_LINK},
    {MENU_KEY_DOWN, MAIN_MENU_MISSIONS, MAIN_MENU_OPTIONS},
    {MENU_KEY_DOWN, MAIN_MENU_QUIT, MAIN_MENU_PANEL_BUTTON},
};

// The web pages of the two logos, as texts of the language.
constexpr const char* LINK_TOKENS[] = {"@@url_company@@", "@@url_game@@"};

ui::window_u* as_window(unit_base_t* unit) {
    return live_as<ui::window_u>(unit);
}

// slice_value prints alphas as two hex digits, which hold up to 255. Its shine reaches 512 * 0.5 =
// 256 halfway through a fade and is cut to 255 here.
float clamp_alpha(float value) {
    return std::clamp(value, 0.0f, 255.0f);
}

} // namespace

const unit_attribute_t main_menu_u::attributes[] = {
    {&main_menu_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t main_menu_u::descriptor =
    unit_describe("main_menu", "main_menu_u", &unit_create<main_menu_u>, &base_menu_u::descriptor,
                  main_menu_u::attributes);

void main_menu_u::destroy() {
    release_menu_window(missions_window);
    release_menu_window(options_window);
    base_menu_u::destroy();
}

void main_menu_u::on_attach() {
    load_menu_window(missions_window, "/ui/mission_selection.sii", "missions", "menu",
                     MISSIONS_FLAGS);
    load_menu_window(options_window, "/ui/options_menu.sii", "options", "menu", OPTIONS_FLAGS);
}

void main_menu_u::on_show() {
    input_ready = true;
    // on_event closes the side panel before it calls leave(), so panel_open is already false and
    // agrees with this hidden place.
    set_control_position(MAIN_MENU_SIDE_PANEL, PANEL_HIDDEN, true);
    for (const panel_t& panel : PANELS)
        set_control_position(panel.control, panel.hidden, panel.horizontal);
    for (const panel_t& panel : PANELS)
        move_control(panel.hidden, panel.shown, panel.control, TAG_NONE, panel.horizontal,
                     panel.slide_in);
    reshow_shared_menu();
    if (ui::process_t* manager = ui::manager())
        manager->set_pointer(0);
    focus_control(MAIN_MENU_MISSIONS);
}

// One panel alone carries the caller's tag. If more did, on_move_finished would act several times
// for one leaving.
void main_menu_u::leave(uint32_t tag) {
    for (const panel_t& panel : PANELS)
        move_control(panel.shown, panel.hidden, panel.control,
                     panel.control == TAGGED_PANEL ? tag : TAG_NONE, panel.horizontal,
                     LEAVE_SECONDS);
    hide_shared_panel();
    // Until on_show sets this again, the missions and options buttons do nothing and Escape does
    // not open the quit panel, so a second slide with another tag cannot start over the first.
    input_ready = false;
}

void main_menu_u::close_side_panel() {
    // The slide starts from 0, the open place, which is right only while the panel is open.
    if (!panel_open)
        return;
    move_control(0.0f, PANEL_HIDDEN, MAIN_MENU_SIDE_PANEL, TAG_NONE, true, PANEL_SECONDS);
    panel_open = false;
}

void main_menu_u::start_hover_fade(bool hovered) {
    // A change of logo that was running counts as done: its new logo gets the hover image.
    if (logo_step != LOGO_IDLE && !logo_focused)
        logo = 1 - logo;
    link_hovered = hovered;
    logo_step = hovered ? LOGO_FADE_IN : LOGO_FADE_OUT;
    logo_focused = true;
    logo_time = 0.0f;
}

uint32_t main_menu_u::arrow_target(uint16_t key, uint32_t control) {
    // The scan goes on after a match, so the order of the rules matters. Left from the options
    // gives the link and stops there, because the rule from the link to the panel button stands
    // earlier. With those two swapped, one key press would run on to the panel button.
    for (const arrow_rule_t& rule : ARROW_RULES)
        if (rule.key == key && rule.from == control)
            control = rule.to;
    return control;
}

bool main_menu_u::on_event(ui::view_u* source, uint32_t code, const void* data) {
    const uint32_t id = source ? source->id : 0;
    if (code == ui::NOTIFY_SELECTED) {
        if (id == 0)
            return false;
        play_focus_sound();
        if (id == MAIN_MENU_LINK) {
            // A repeated selection of the link must not restart its fade, as start_hover_fade puts
            // logo_time back to 0.
            if (!link_hovered)
                start_hover_fade(true);
        } else if (link_hovered) {
            start_hover_fade(false);
        }
        focus_control(id);
        return false;
    }
    if (code == ui::NOTIFY_CHANGED) {
        switch (id) {
        case MAIN_MENU_MISSIONS:
        case MAIN_MENU_OPTIONS:
            if (input_ready) {
                close_side_panel();
                leave(id == MAIN_MENU_MISSIONS ? TAG_MISSIONS : TAG_OPTIONS);
            }
            break;
        case MAIN_MENU_QUIT:
            close_side_panel();
            open_quit_panel();
            break;
        case MAIN_MENU_PANEL_BUTTON:
            if (!panel_open) {
                move_control(PANEL_HIDDEN, 0.0f, MAIN_MENU_SIDE_PANEL, TAG_NONE, true,
                             PANEL_SECONDS);
                panel_open = true;
            }
            break;
        case MAIN_MENU_LINK:
            close_side_panel();
            shell_open(link_address().c_str());
            break;
        default:
            break;
        }
        return false;
    }
    if (code != ui::NOTIFY_KEY_DOWN || !data || key_guard > 0.0f)
        return false;
    const uint16_t key = ui::key_code_of(data);
    if (key == MENU_KEY_ESCAPE) {
        // Escape works in two stages: it closes an open side panel first, and the next press asks
        // about quitting.
        if (panel_open)
            close_side_panel();
        else if (input_ready)
            open_quit_panel();
    } else if (key == MENU_KEY_UP || key == MENU_KEY_LEFT || key == MENU_KEY_RIGHT ||
               key == MENU_KEY_DOWN) {
        const uint32_t next = arrow_target(key, focused_control);
        if (next != focused_control)
            focus_control(next);
    } else {
        // Other keys leave key_guard alone, so they do not hold off a following arrow or Escape.
        return false;
    }
    key_guard = MENU_KEY_GUARD;
    return false;
}

void main_menu_u::swap_to(unit_base_t* other) {
    ui::process_t* manager = ui::manager();
    if (!manager)
        return;
    if (ui::window_u* own = window())
        manager->hide_window(own);
    if (ui::window_u* next = as_window(other))
        manager->show_window(next, 0);
}

void main_menu_u::on_move_finished(uint32_t tag) {
    if (tag == TAG_OPTIONS)
        swap_to(options_window.get());
    else if (tag == TAG_MISSIONS)
        switch_timer = MAIN_MENU_SWITCH_DELAY;
}

// For an automatic change from logo 0 at t = 0.25, slice "a" has u = 0.75, a = 63 and shine = 128,
// which gives "0/normal_a|0.75|c0|1/normal_a|12|3f|8|80".
std::string main_menu_u::slice_value(char letter, float t) const {
    const bool in = logo_step == LOGO_FADE_IN;
    // u falls from 1 to 0 on a fade in and rises from 0 to 1 on a fade out, so the same formulas
    // run backwards when the hover ends. The shine is 0 at both ends.
    const float u = in ? 1.0f - t : t;
    const int32_t a = int32_t(clamp_alpha(255.0f * (in ? t : 1.0f - t)));
    const int32_t shine = int32_t(clamp_alpha(512.0f * std::min(u, 1.0f - u)));
    // A hover fade mixes two images of the same logo, a change of logo mixes the two logos.
    const uint32_t other = logo_focused ? logo : 1 - logo;
    char text[160];
    snprintf(text, sizeof text, "%u/normal_%c|%g|%02x|%u/%s_%c|%g|%02x|%g|%x", unsigned(logo),
             letter, double(u), unsigned(255 - a), unsigned(other),
             logo_focused ? "focused" : "normal", letter, double(16.0f * u), unsigned(a),
             double(16.0f * u - 4.0f), unsigned(shine));
    return text;
}

std::string main_menu_u::link_address() const {
    return localize(LINK_TOKENS[logo & 1]);
}

void main_menu_u::update_logo(float dt) {
    if (logo_step == LOGO_IDLE) {
        // The idle time is held while the link is hovered, not cleared; the next change comes
        // after what was left of it.
        if (link_hovered)
            return;
        logo_idle += dt;
        if (logo_idle >= MAIN_MENU_LOGO_IDLE) {
            logo_step = LOGO_FADE_IN;
            logo_focused = false;
            // The overshoot is carried into the next wait: 5.02 seconds leave 0.02.
            logo_idle -= MAIN_MENU_LOGO_IDLE;
            logo_time = 0.0f;
        }
        return;
    }
    // The cap at 1 makes the last step write the finished look before the fade ends below.
    logo_time = std::min(logo_time + dt, 1.0f);
    ui::window_u* own = window();
    for (uint32_t i = 0; i < MAIN_MENU_LOGO_SLICES && own; ++i) {
        auto* slice =
            ui::unit_as<ui::text_common_u>(own->find_view(MAIN_MENU_LOGO_SLICE + i, true));
        if (!slice)
            continue;
        slice->value.assign(slice_value(char('a' + i), logo_time).c_str());
        slice->on_change(4);
    }
    if (logo_time < 1.0f)
        return;
    logo_step = LOGO_IDLE;
    logo_time = 0.0f;
    // The flip waits until the fade is done, because slice_value takes logo as the image being
    // left. A hover fade ends on the same logo.
    if (!logo_focused)
        logo = 1 - logo;
}

void main_menu_u::on_update() {
    base_menu_u::on_update();
    const float dt = frame_step();
    // Zero means that no switch is waiting, so the swap happens once for each time the timer is
    // set.
    if (switch_timer > 0.0f) {
        switch_timer -= dt;
        if (switch_timer <= 0.0f) {
            switch_timer = 0.0f;
            swap_to(missions_window.get());
        }
    }
    update_logo(dt);
}

} // namespace kelvo

/*
 * Shared behaviour of the option pages: the slide in and out, keyboard control and the caption and
 * cvar helpers. on_show starts a slide and on_move_finished completes it, giving the focus to the
 * page or handing over to the next one; the opening flag tells the two directions apart. Key
 * presses go through on_event to the virtual hooks of the derived page. A Left or Right press can
 * flash a button first, and on_update presses it when the flash runs out.
 */
#include "screens/options_base.h"

#include "kernel/cvar/cvar.h"
#include "screens/options_menu.h"
#include "ui/core/ui_event.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_widgets.h"

#include <algorithm>
#include <cstdio>

namespace kelvo {
namespace {

// Used both by the slide-in and by a slide-out with no page to follow, so the tag alone does not
// tell which one ended.
constexpr uint32_t TAG_NONE = 0;
// A row's less and more buttons lie this far below its caption's id.
constexpr uint32_t ROW_LESS_OFFSET = 20;
constexpr uint32_t ROW_MORE_OFFSET = 10;

} // namespace

const unit_attribute_t optionsbase_u::attributes[] = {
    {&optionsbase_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t optionsbase_u::descriptor =
    unit_describe("optionsbase", "optionsbase_u", &unit_create<optionsbase_u>,
                  &base_menu_u::descriptor, optionsbase_u::attributes);

void optionsbase_u::on_show() {
    // Set before the move starts, so that on_move_finished takes the end of this slide as an
    // opening.
    opening = true;
    set_control_position(OPTIONS_PAGE_PANEL, OPTIONS_PAGE_HIDDEN, true);
    move_control(OPTIONS_PAGE_HIDDEN, OPTIONS_PAGE_SHOWN, OPTIONS_PAGE_PANEL, TAG_NONE, true,
                 OPTIONS_PAGE_SLIDE);
}

void optionsbase_u::slide_out_page(ui::window_u* next) {
    // Cleared even if the slide-in is still running; otherwise the end of this slide would count
    // as an opening and focus the page instead of hiding it.
    opening = false;
    next_page = next;
    move_control(OPTIONS_PAGE_SHOWN, OPTIONS_PAGE_HIDDEN, OPTIONS_PAGE_PANEL,
                 next ? OPTIONS_TAG_NEXT : TAG_NONE, true, OPTIONS_PAGE_SLIDE);
}

void optionsbase_u::focus_options_menu() {
    ui::process_t* manager = ui::manager();
    if (ui::window_u* menu = manager ? manager->find_window("menu", "options", false) : nullptr)
        manager->set_focus_window(menu);
}

void optionsbase_u::on_move_finished(uint32_t tag) {
    ui::process_t* manager = ui::manager();
    if (!manager)
        return;
    if (tag == TAG_NONE && opening) {
        manager->set_focus_window(window());
        on_page_opened();
        opening = false;
        return;
    }
    // The slide-out ended. The page that waited is shown only while it is still the one to
    // open: the menu may have closed it or opened another during the slide.
    ui::window_u* next = tag != TAG_NONE ? live_as<ui::window_u>(next_page.get()) : nullptr;
    const options_menu_u* menu = options_menu_handler();
    // With page A sliding out for B, B is dropped if the menu's open window is no longer B by the
    // time the slide ends.
    if (next && !(menu && menu->open_window() == next))
        next = nullptr;
    manager->hide_window(window());
    manager->show_window(next, 0);
    // The menu keeps the focus until a page has slid in.
    focus_options_menu();
}

// Shows the button as checked and leaves the real press to on_update, so a key press is visible on
// screen. An unknown id leaves a running flash untouched.
void optionsbase_u::press_button_flash(uint32_t id) {
    ui::window_u* own = window();
    auto* button = own ? live_as<ui::button_u>(own->find_view(id, true)) : nullptr;
    if (!button)
        return;
    ui::set_checked(button, true);
    flash_button = id;
    flash_timer = OPTIONS_FLASH_SECONDS;
}

void optionsbase_u::press_row_button(bool right) {
    // Works only while the focus is on a row's caption: with 230 focused, Right gives 220 and Left
    // gives 210.
    if (focused_control != MENU_NO_CONTROL)
        press_button_flash(focused_control - (right ? ROW_MORE_OFFSET : ROW_LESS_OFFSET));
}

void optionsbase_u::on_update() {
    base_menu_u::on_update();
    if (flash_timer <= 0.0f)
        return;
    flash_timer -= frame_step();
    if (flash_timer > 0.0f)
        return;
    // Zeroed before the press, so a new flash started by the press itself is not wiped out.
    flash_timer = 0.0f;
    ui::window_u* own = window();
    // Looked up again by id, since the window or button may have gone during the flash.
    if (auto* button = own ? live_as<ui::button_u>(own->find_view(flash_button, true)) : nullptr) {
        ui::set_checked(button, false);
        button->press();
    }
}

// Key presses that are handled return true, so a derived page that calls this first stops there.
// Everything else returns false and is left to the derived page.
bool optionsbase_u::on_event(ui::view_u* source, uint32_t code, const void* data) {
    if (code == ui::NOTIFY_KEY_UP) {
        // Releasing a key lifts the guard at once, so quick separate presses are all taken while a
        // held key is slowed down.
        key_guard = 0.0f;
        return false;
    }
    if (code != ui::NOTIFY_KEY_DOWN || !data || key_guard > 0.0f)
        return false;
    switch (ui::key_code_of(data)) {
    case MENU_KEY_ESCAPE:
        if (options_menu_u* menu = options_menu_handler(); menu && menu->open_window())
            menu->open_page(nullptr);
        break;
    case MENU_KEY_ENTER:
    case MENU_KEY_KEYPAD_ENTER:
        on_enter();
        break;
    case MENU_KEY_UP:
    case MENU_KEY_DOWN:
        on_up_down(ui::key_code_of(data) == MENU_KEY_UP);
        play_focus_sound();
        break;
    case MENU_KEY_LEFT:
    case MENU_KEY_RIGHT:
        on_left_right(ui::key_code_of(data) == MENU_KEY_RIGHT);
        play_focus_sound();
        break;
    default:
        return false;
    }
    // Reached only by the keys handled above; an unknown key leaves the guard as it was.
    key_guard = MENU_KEY_GUARD;
    return true;
}

void optionsbase_u::set_caption(uint32_t id, const char* text) {
    ui::window_u* own = window();
    if (auto* button = own ? live_as<ui::button_common_u>(own->find_view(id, true)) : nullptr)
        button->set_values(text, "");
}

void optionsbase_u::set_on_off_caption(uint32_t id, bool on) {
    set_caption(id, on ? "@@ui_on@@" : "@@ui_off@@");
}

void optionsbase_u::set_percent_caption(uint32_t id, float fraction) {
    char text[16];
    // Every such row holds a fraction of 0 ... 1, as its steps and the engine clamp it; a
    // configured value beyond either end shows that end.
    const float shown = fraction > 0.0f ? std::min(fraction, 1.0f) : 0.0f;
    // The cast drops the remainder: 0.456 shows as 45%. The largest text, "100%", fits the buffer
    // easily.
    std::snprintf(text, sizeof text, "%d%%", static_cast<int>(shown * 100.0f));
    set_caption(id, text);
}

void optionsbase_u::set_text_value(uint32_t id, const char* text) {
    ui::window_u* own = window();
    if (auto* view = own ? live_as<ui::text_common_u>(own->find_view(id, true)) : nullptr) {
        // Null clears the text. The value must be in place before on_change reports new content.
        view->value = text ? text : "";
        view->on_change(ui::CHANGE_CONTENT);
    }
}

float options_cvar_float(const char* name, float fallback) {
    const cvar_t* cvar = cvar_find(name);
    return cvar ? cvar_get_float(cvar) : fallback;
}

int32_t options_cvar_int(const char* name, int32_t fallback) {
    const cvar_t* cvar = cvar_find(name);
    return cvar ? cvar->get_int() : fallback;
}

void options_set_cvar_float(const char* name, float value) {
    char text[32];
    // %g keeps six significant digits, so a step that lands on 0.90000004 is stored as "0.9" and
    // rounding errors do not build up over many steps.
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    if (cvar_t* cvar = cvar_find(name))
        cvar->set(text);
}

void options_set_cvar_int(const char* name, int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    if (cvar_t* cvar = cvar_find(name))
        cvar->set(text);
}

// Clamps after adding: 0.95 plus 0.1 stores 1, and 0.05 minus 0.1 stores 0. The returned value is
// the clamped one, even when no cvar of that name exists to take it.
float options_step_fraction(const char* name, float delta) {
    const float value = std::clamp(options_cvar_float(name) + delta, 0.0f, 1.0f);
    options_set_cvar_float(name, value);
    return value;
}

bool options_save_config() {
    return cvars_save(OPTIONS_CONFIG_PATH);
}

} // namespace kelvo

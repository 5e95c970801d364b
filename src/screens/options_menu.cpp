/*
 * Runs the options menu: it slides its frames in and out, moves the highlight and keeps track of
 * which option page is open. The pages are loaded on attach and kept in pages, while open links to
 * the one chosen last. Clicks and keys end in open_page or leave, and leave only starts the
 * slides. The change to another menu happens in on_move_finished, picked by the tag that frame 20
 * carries. Between leave and the next on_show, input_ready is false, so a second back or Escape
 * cannot start the slide again.
 */
#include "screens/options_menu.h"

#include "management/ctrl/menu_ctrl.h"
#include "screens/options_base.h"
#include "screens/shared_menu.h"
#include "ui/core/ui_event.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"

namespace kelvo {
namespace {

// on_move_finished branches on these values. TAG_NONE has no branch there, so frames that carry it
// end their slide without any effect.
constexpr uint32_t TAG_BACK = 0, TAG_FIRST_ENTRY = 1, TAG_NONE = 2, TAG_MISSIONS = 3;
constexpr float SLIDE_SECONDS = 0.35f;
constexpr uint32_t PAGE_FLAGS = 0;

// A frame of the menu: its axis, its place off the screen and its shown place.
struct frame_t {
    uint32_t control;
    bool horizontal;
    float hidden, shown;
};
// Positions lie on the frame's own axis. Frame 15, for example, waits at x 1024 and comes in to x
// 820, while frame 20 rises in y from -76 to 0.
constexpr frame_t FRAMES[] = {
    {10, true, -204.0f, 0.0f},
    {15, true, 1024.0f, 820.0f},
    {20, false, -76.0f, 0.0f},
};
// The frame that carries the tag of a slide.
constexpr uint32_t TAGGED_FRAME = 20;

// One move of the arrow keys: from one control to another.
struct arrow_move_t {
    uint16_t key;
    uint32_t from, to;
};
// A pair that is not listed leaves the highlight where it is. Left on the display button and right
// on the audio button do nothing, so the row does not wrap around.
constexpr arrow_move_t ARROW_MOVES[] = {
    {MENU_KEY_UP, OPTIONS_DISPLAY, OPTIONS_BACK},
    {MENU_KEY_UP, OPTIONS_KEYBOARD, OPTIONS_BACK},
    {MENU_KEY_UP, OPTIONS_JOYSTICK, OPTIONS_BACK},
    {MENU_KEY_UP, OPTIONS_AUDIO, OPTIONS_BACK},
    {MENU_KEY_DOWN, OPTIONS_BACK, OPTIONS_DISPLAY},
    {MENU_KEY_DOWN, OPTIONS_MISSIONS, OPTIONS_DISPLAY},
    {MENU_KEY_LEFT, OPTIONS_KEYBOARD, OPTIONS_DISPLAY},
    {MENU_KEY_LEFT, OPTIONS_JOYSTICK, OPTIONS_KEYBOARD},
    {MENU_KEY_LEFT, OPTIONS_AUDIO, OPTIONS_JOYSTICK},
    {MENU_KEY_LEFT, OPTIONS_MISSIONS, OPTIONS_BACK},
    {MENU_KEY_RIGHT, OPTIONS_DISPLAY, OPTIONS_KEYBOARD},
    {MENU_KEY_RIGHT, OPTIONS_KEYBOARD, OPTIONS_JOYSTICK},
    {MENU_KEY_RIGHT, OPTIONS_JOYSTICK, OPTIONS_AUDIO},
    {MENU_KEY_RIGHT, OPTIONS_BACK, OPTIONS_MISSIONS},
};

// The entry buttons are the multiples of ten from 100 to 130, so 120 passes and 125 does not.
bool is_menu_button(uint32_t id) {
    return (id >= OPTIONS_DISPLAY && id <= OPTIONS_AUDIO && id % 10 == 0) || id == OPTIONS_BACK ||
           id == OPTIONS_MISSIONS;
}

// The page's handler when it can slide out: the page is shown and has the page base's handler.
optionsbase_u* sliding_page(ui::window_u* page) {
    // A null result makes open_page switch at once instead of waiting for a slide.
    return page && page->is_visible() ? live_as<optionsbase_u>(page->handler()) : nullptr;
}

} // namespace

const unit_attribute_t options_menu_u::attributes[] = {
    {&options_menu_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t options_menu_u::descriptor =
    unit_describe("options_menu", "options_menu_u", &unit_create<options_menu_u>,
                  &base_menu_u::descriptor, options_menu_u::attributes);

options_menu_u* options_menu_handler() {
    ui::process_t* manager = ui::manager();
    ui::window_u* menu = manager ? manager->find_window("menu", "options", false) : nullptr;
    return menu ? live_as<options_menu_u>(menu->handler()) : nullptr;
}

void options_menu_u::destroy() {
    // The page windows are released before the base class is torn down, while this handler is
    // still whole.
    for (owner_ptr_t<unit_base_t>& slot : pages)
        release_menu_window(slot);
    base_menu_u::destroy();
}

void options_menu_u::on_attach() {
    for (uint32_t i = 0; i < OPTIONS_PAGE_COUNT; ++i)
        load_menu_window(pages[i], OPTIONS_PAGES[i].path, OPTIONS_PAGES[i].name, "options",
                         PAGE_FLAGS);
}

ui::window_u* options_menu_u::page(uint32_t index) const {
    return index < OPTIONS_PAGE_COUNT ? live_as<ui::window_u>(pages[index].get()) : nullptr;
}

ui::window_u* options_menu_u::open_window() const {
    return live_as<ui::window_u>(open.get());
}

void options_menu_u::hide_pages() {
    if (ui::process_t* manager = ui::manager())
        for (uint32_t i = 0; i < OPTIONS_PAGE_COUNT; ++i)
            manager->hide_window(page(i));
}

void options_menu_u::on_show() {
    input_ready = true;
    // Every frame is put at its hidden place before any slide starts, so a menu shown again does
    // not begin from where the last slide left it.
    for (const frame_t& frame : FRAMES)
        set_control_position(frame.control, frame.hidden, frame.horizontal);
    for (const frame_t& frame : FRAMES)
        move_control(frame.hidden, frame.shown, frame.control,
                     frame.control == TAGGED_FRAME ? TAG_FIRST_ENTRY : TAG_NONE, frame.horizontal,
                     SLIDE_SECONDS);
    if (ui::process_t* manager = ui::manager())
        manager->set_pointer(0);
    reshow_shared_menu();
}

void options_menu_u::on_hide() {
    hide_pages();
    open.reset();
}

// Starts the way out, and tag decides where it leads once frame 20 has arrived. With a page open,
// open_page(nullptr) also puts the highlight back on its entry button; with none open it returns
// early and changes nothing.
void options_menu_u::leave(uint32_t tag) {
    for (const frame_t& frame : FRAMES)
        move_control(frame.shown, frame.hidden, frame.control,
                     frame.control == TAGGED_FRAME ? tag : TAG_NONE, frame.horizontal,
                     SLIDE_SECONDS);
    hide_shared_panel();
    open_page(nullptr);
    input_ready = false;
}

void options_menu_u::open_page(ui::window_u* next) {
    ui::window_u* current = open_window();
    ui::process_t* manager = ui::manager();
    // Choosing the entry of the page that is already open ends here, so the page does not slide
    // again.
    if (next == current || !manager)
        return;
    // The highlight stays on the entry button while its page is open and returns there.
    if (next)
        return_button = focused_control;
    else
        focus_control(return_button);
    // A page that is still visible gets the next window handed over and shows it itself later.
    // Without such a page the switch is made here, in the same call.
    if (optionsbase_u* shown = sliding_page(current)) {
        // The next page follows when the slide ends.
        shown->slide_out_page(next);
    } else {
        manager->hide_window(current);
        // Shown anew, so that it slides in even when it was still sliding out.
        manager->hide_window(next);
        manager->show_window(next, 0);
    }
    // open names the new page at once, even if the old one is still sliding out. From here on the
    // menu's own key handling is off, because on_event checks open_window.
    open = next;
    manager->set_focus_window(window());
}

// The first matching row wins. Right from 110 gives 120; up from 110 gives 200, and down from
// there leads to 100, not back to 110.
uint32_t options_menu_u::arrow_target(uint16_t key, uint32_t control) {
    for (const arrow_move_t& move : ARROW_MOVES)
        if (move.key == key && move.from == control)
            return move.to;
    return control;
}

bool options_menu_u::on_event(ui::view_u* source, uint32_t code, const void* data) {
    const uint32_t id = source ? source->id : 0;
    if (code == ui::NOTIFY_SELECTED) {
        if (is_menu_button(id)) {
            play_focus_sound();
            focus_control(id);
        }
        return false;
    }
    if (code == ui::NOTIFY_CHANGED) {
        // The page index comes from the button id: 120 gives (120 - 100) / 10 = 2, the joystick
        // page.
        if (id >= OPTIONS_DISPLAY && id <= OPTIONS_AUDIO && id % 10 == 0) {
            // A page that did not load opens nothing (its script's error is logged).
            if (ui::window_u* target = page((id - OPTIONS_DISPLAY) / 10))
                open_page(target);
        } else if ((id == OPTIONS_BACK || id == OPTIONS_MISSIONS) && input_ready) {
            leave(id == OPTIONS_BACK ? TAG_BACK : TAG_MISSIONS);
        }
        return false;
    }
    // The pages navigate with the keys while one is open.
    if (code != ui::NOTIFY_KEY_DOWN || !data || key_guard > 0.0f || open_window())
        return false;
    const uint16_t key = ui::key_code_of(data);
    if (key == MENU_KEY_ESCAPE) {
        if (input_ready)
            leave(TAG_BACK);
    } else if (key == MENU_KEY_UP || key == MENU_KEY_DOWN || key == MENU_KEY_LEFT ||
               key == MENU_KEY_RIGHT) {
        const uint32_t next = arrow_target(key, focused_control);
        if (next != focused_control)
            focus_control(next);
    } else if (key != MENU_KEY_ENTER) {
        return false;
    }
    // Reached by Escape, Enter and the arrows, even when an arrow found no target. Other keys
    // return earlier and leave the guard alone, so they do not delay the next arrow.
    key_guard = MENU_KEY_GUARD;
    return false;
}

// Called with the tag of a finished slide. The pages are hidden before another menu comes up, as
// one of them may still be on the screen at that moment.
void options_menu_u::on_move_finished(uint32_t tag) {
    ui::process_t* manager = ui::manager();
    if (tag == TAG_FIRST_ENTRY) {
        focus_control(OPTIONS_DISPLAY);
    } else if (tag == TAG_BACK) {
        hide_pages();
        show_main_menu(this);
    } else if (tag == TAG_MISSIONS && manager) {
        hide_pages();
        manager->hide_window(window());
        if (ui::window_u* missions = manager->find_window("menu", "missions", false))
            manager->show_window(missions, 0);
    }
}

} // namespace kelvo

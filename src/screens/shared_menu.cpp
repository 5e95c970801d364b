#include "screens/shared_menu.h"

#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"

namespace kelvo {
namespace {

constexpr uint32_t BAR = 10;
constexpr uint32_t STAY = 320;
constexpr uint32_t TAG_NONE = 0, TAG_QUIT_OPEN = 1;

} // namespace

const unit_attribute_t shared_menu_u::attributes[] = {
    {&shared_menu_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t shared_menu_u::descriptor =
    unit_describe("shared_menu", "shared_menu_u", &unit_create<shared_menu_u>,
                  &base_menu_u::descriptor, shared_menu_u::attributes);

void shared_menu_u::on_show() {
    set_control_position(BAR, SHARED_BAR_HIDDEN, false);
    move_control(SHARED_BAR_HIDDEN, SHARED_BAR_SHOWN, BAR, TAG_NONE, false, SHARED_BAR_SLIDE);
}

void shared_menu_u::on_move_finished(uint32_t tag) {
    if (tag == TAG_QUIT_OPEN)
        focus_control(STAY);
}

void shared_menu_u::set_quit_panel(bool open) {
    ui::window_u* own = window();
    ui::process_t* manager = ui::manager();
    if (open) {
        set_control_position(BAR, SHARED_BAR_SHOWN, false);
        move_control(SHARED_BAR_SHOWN, SHARED_BAR_QUIT, BAR, TAG_QUIT_OPEN, false,
                     SHARED_BAR_SLIDE);
        if (own) {
            own->window_flags &= ~uint32_t(ui::WINDOW_NO_FOCUS);
            if (manager)
                manager->set_focus_window(own);
        }
        return;
    }
    set_control_position(BAR, SHARED_BAR_QUIT, false);
    move_control(SHARED_BAR_QUIT, SHARED_BAR_SHOWN, BAR, TAG_NONE, false, SHARED_BAR_SLIDE);
    if (own)
        own->window_flags |= ui::WINDOW_NO_FOCUS;
    if (manager)
        if (ui::window_u* main = manager->find_window("menu", "main", false))
            manager->set_focus_window(main);
}

void shared_menu_u::slide_out() {
    ui::window_u* own = window();
    ui::process_t* manager = ui::manager();
    const bool quit_open = own && manager && manager->focus_window.get() == own;
    const float from = quit_open ? SHARED_BAR_QUIT : SHARED_BAR_SHOWN;
    move_control(from, SHARED_BAR_HIDDEN, BAR, TAG_NONE, false, SHARED_BAR_SLIDE);
}

shared_menu_u* shared_menu_handler() {
    ui::process_t* manager = ui::manager();
    ui::window_u* shared = manager ? manager->find_window("menu", "shared", false) : nullptr;
    return shared ? ui::unit_as<shared_menu_u>(shared->handler()) : nullptr;
}

void hide_shared_panel() {
    if (shared_menu_u* bar = shared_menu_handler())
        bar->slide_out();
}

void reshow_shared_menu() {
    ui::process_t* manager = ui::manager();
    ui::window_u* shared = manager ? manager->find_window("menu", "shared", false) : nullptr;
    if (!shared)
        return;
    manager->hide_window(shared);
    manager->show_window(shared, 0);
}

void open_quit_panel() {
    shared_menu_u* bar = shared_menu_handler();
    if (bar && bar->moving_groups.count() == 0)
        bar->set_quit_panel(true);
}

} // namespace kelvo

/*
 * Moves menu controls along eased slides and keeps the focused button, with helpers for window
 * switching, text and web addresses. move_control only records a slide; on_update advances the
 * records each UI frame, places the controls through set_control_position and reports finished
 * slides through on_move_finished. Controls are remembered by id and looked up in the window on
 * each use, so one that has disappeared is simply skipped.
 */
#include "screens/base_menu.h"

#include "kernel/msg.h"
#include "kernel/sys/sys.h"
#include "kernel/window/oswindow.h"
#include "platform/plat_spawn.h"
#include "sound/sound.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_widgets.h"

#include <cstdlib>
#include <cstring>

namespace kelvo {
namespace {

// The browser is started through the desktop's opener, by path, with the address as its one
// argument.
constexpr const char* SHELL_OPENER = "/usr/bin/xdg-open";

float ease(float t) {
    return 3.0f * t * t - 2.0f * t * t * t;
}

} // namespace

const unit_attribute_t base_menu_u::attributes[] = {
    {&base_menu_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t base_menu_u::descriptor =
    unit_describe("base_menu", "base_menu_u", &unit_create<base_menu_u>, &ui::handler_u::descriptor,
                  base_menu_u::attributes);

float base_menu_u::frame_step() {
    return float(sys_game_dt());
}

void base_menu_u::on_update() {
    const float dt = frame_step();
    // Slides a callback starts in this pass wait for the next one.
    const uint32_t count = moving_groups.count();
    bool any_active = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!moving_groups[i].active)
            continue;
        any_active = true;
        moving_group_t& group = moving_groups[i];
        group.elapsed += dt;
        float t = group.elapsed * group.inverse_duration;
        // The clamp makes the last step land on the target even when the frame overshoots the
        // duration.
        if (t >= 1.0f) {
            group.active = 0;
            t = 1.0f;
        }
        // A slide from 100 to 300 that is a quarter through its time stands at 100 + 200 * 0.15625
        // = 131.25.
        const float p = ease(t) * (group.to - group.from) + group.from;
        set_control_position(group.control, p, group.horizontal != 0);
        // The record may move when a callback appends: read what is needed first.
        if (!moving_groups[i].active)
            on_move_finished(moving_groups[i].tag);
    }
    // A slide that ended in this pass still counts as active, so records appended by its callback
    // are not cleared here. Ended records stay until a pass finds none running, and move_control
    // can reuse them.
    if (!any_active)
        moving_groups.clear();
    if (key_guard > 0.0f) {
        key_guard -= dt;
        if (key_guard <= 0.0f)
            key_guard = 0.0f;
    }
}

// The duration is in seconds and must be above 0, as its inverse is stored. Restarting a running
// slide replaces its tag, so the old tag is not reported any more. The two axes have separate
// records, so a control can slide along both at once.
void base_menu_u::move_control(float from, float to, uint32_t control, uint32_t tag,
                               bool horizontal, float duration) {
    const uint8_t axis = horizontal ? 1 : 0;
    for (moving_group_t& group : moving_groups) {
        if (group.horizontal == axis && group.control == control) {
            group.from = from;
            group.to = to;
            group.tag = tag;
            group.active = 1;
            group.elapsed = 0.0f;
            group.inverse_duration = 1.0f / duration;
            return;
        }
    }
    if (!moving_groups.grow_by(1))
        return;
    moving_groups[moving_groups.count() - 1] = {0.0f, 1.0f / duration, 1, axis, control, from, to,
                                                tag};
}

void base_menu_u::set_control_position(uint32_t control, float value, bool horizontal) {
    ui::window_u* owner = window();
    ui::view_u* view = owner ? owner->find_view(control, true) : nullptr;
    if (!view)
        return;
    if (horizontal)
        view->move_by(value - view->coords_l, 0.0f, 3);
    else
        view->move_by(0.0f, value - view->coords_b, 3);
}

void base_menu_u::focus_control(uint32_t control) {
    ui::window_u* owner = window();
    ui::view_u* view = owner ? owner->find_view(control, true) : nullptr;
    if (!view || !view->is_kind_of(&ui::button_u::descriptor))
        return;
    // The old button loses its highlight before the new one gets it. It may be gone from the
    // window by now, which is no error.
    if (focused_control != MENU_NO_CONTROL && focused_control != control) {
        if (ui::view_u* old = owner->find_view(focused_control, true)) {
            const uint8_t was = old->selected;
            old->selected = 0;
            if (was)
                old->selection_changed(was);
        }
    }
    focused_control = control;
    const uint8_t was = view->selected;
    view->selected = 1;
    // The view is told only of a real change. Focusing the same control again therefore does
    // nothing, unless its highlight was lost in the meantime.
    if (was != 1)
        view->selection_changed(was);
}

void base_menu_u::play_focus_sound() {
    snd_play_auto("/sound/ui/focus.ogg", 0, MENU_SOUND_GROUP);
}

bool shell_url_allowed(const char* url) {
    if (!url)
        return false;
    const char* rest = nullptr;
    if (strncmp(url, "http://", 7) == 0)
        rest = url + 7;
    else if (strncmp(url, "https://", 8) == 0)
        rest = url + 8;
    if (!rest || !*rest)
        return false;
    // Bytes are read as unsigned, so those above 0x7F pass; as signed values they would be
    // negative and count as control characters.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; ++p)
        if (*p <= ' ' || *p == 0x7F)
            return false;
    return true;
}

bool base_menu_u::shell_open(const char* url) {
    if (!shell_url_allowed(url)) {
        msg_warning("[ui] Refusing to open '%s': only http and https addresses are opened.",
                    url ? url : "");
        return false;
    }
    // Nothing leaves a run without a display or a test run.
    if (getenv("KELVO_HEADLESS") || (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")))
        return true;
    // A full-screen game gives its video mode up before the browser's window comes up.
    oswin_set_app_active(false);
    const char* const args[] = {"xdg-open", url, nullptr};
    int exit_code = 0;
    // A failed start only logs a warning; the address was still accepted, so the result stays
    // true.
    if (!plat_spawn_wait(SHELL_OPENER, args, &exit_code))
        msg_warning("[ui] Unable to start the browser for '%s'.", url);
    return true;
}

void show_main_menu(ui::handler_u* handler) {
    ui::process_t* manager = ui::manager();
    ui::window_u* main = manager ? manager->find_window("menu", "main", false) : nullptr;
    // Checked before anything is hidden, so the handler's own window stays up when there is no
    // main menu to show.
    if (!main)
        return;
    if (ui::window_u* own = handler ? handler->window() : nullptr)
        manager->hide_window(own);
    manager->show_window(main, 0);
}

void set_view_text(ui::view_u* view, const char* text) {
    if (auto* common = ui::unit_as<ui::text_common_u>(view))
        common->value = text;
    else if (auto* plain = ui::unit_as<ui::text_u>(view))
        plain->text = text;
    else
        return;
    // Sent after the new text is stored, and also when it equals the old one.
    view->on_change(ui::CHANGE_CONTENT);
}

} // namespace kelvo

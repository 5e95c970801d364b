/*
 * Runs the loading screen as a small state machine on its window. create_loading_screen loads the
 * window, sets the variant and shows it; on_show fills the controls and starts the slide-in, whose
 * end on_move_finished records. show_press_any_key then branches on the variant: a blinking prompt
 * that on_event answers with the slide-out, or a fade counted in on_update. Both ways end in
 * finish, which removes the window and calls the game's controller. first_screen is shared by all
 * loading screens and outlives each of them.
 */
#include "management/loading/loading.h"

#include "input/input.h"
#include "kernel/msg.h"
#include "kernel/sys/sys.h"
#include "management/game_proc.h"
#include "sound/sound.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_widgets.h"

#include <cmath>
#include <cstdio>

namespace kelvo {
namespace {

// Length of a panel's slide and also of the picture's fade-out.
constexpr float SLIDE_SECONDS = 0.7f;
constexpr float SLIDE_DISTANCE = 1024.0f;
constexpr uint32_t TAG_NONE = 0;
// Carried by the left panel's slide-out alone, so that two moving panels lead to one finish.
constexpr uint32_t TAG_FINISH = 1;
constexpr uint32_t HINT_COUNT = 16;
constexpr uint32_t PICTURE_COUNT = 4;
constexpr int32_t GAME_SOUND_GROUP = 10;
constexpr uint32_t LOADING_WINDOW_FLAGS = 9;
// The UI events that dismiss the prompt.
constexpr uint32_t DISMISS_EVENTS[] = {8, 10, 12};

// Cleared by the first loading screen shown.
bool first_screen = true;

// Null when the handler has no window or the window no such control. The two setters below then do
// nothing, so a script may leave controls out.
ui::view_u* control(ui::handler_u* handler, uint32_t id) {
    ui::window_u* window = handler->window();
    return window ? window->find_view(id, true) : nullptr;
}

// A templated text takes the text as its value, a plain text as its markup.
void set_control_text(ui::handler_u* handler, uint32_t id, const char* text) {
    ui::view_u* view = control(handler, id);
    if (!view)
        return;
    if (view->is_kind_of(&ui::text_common_u::descriptor))
        static_cast<ui::text_common_u*>(view)->value.assign(text);
    else if (view->is_kind_of(&ui::text_u::descriptor))
        static_cast<ui::text_u*>(view)->text.assign(text);
    else
        return;
    view->on_change(4);
}

void set_control_visible(ui::handler_u* handler, uint32_t id, bool on) {
    if (ui::view_u* view = control(handler, id))
        view->set_visible(on);
}

} // namespace

const unit_attribute_t loading_u::attributes[] = {
    {&loading_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t loading_u::descriptor = unit_describe(
    "loading", "loading_u", &unit_create<loading_u>, &base_menu_u::descriptor, loading_u::attributes);

void loading_u::on_show() {
    random.seed(uint32_t(sys_time_us()));
    // Pictures are numbered from 1: a draw of 2 gives picture 3 and the text "03|FFFFFFFF". The
    // number is kept because the fade-out writes the same picture again with a falling alpha.
    picture = 1 + int32_t(random.next_below(PICTURE_COUNT));
    char text[64];
    snprintf(text, sizeof text, "0%d|FFFFFFFF", picture);
    set_control_text(this, LOADING_PICTURE, text);

    const uint32_t hint = first_screen ? 0 : random.next_below(HINT_COUNT);
    first_screen = false;
    snprintf(text, sizeof text, "<color value=FFFFFFFF>@@ui_hint%u@@", hint);
    set_control_text(this, LOADING_HINT, text);
    if (variant == LOADING_TO_MENUS)
        set_control_visible(this, LOADING_HINT, false);
    set_control_text(this, LOADING_STATUS, "<color value=FFFFFFFF>@@ui_loading@@");

    state = LOADING_SLIDING_IN;
    if (ui::view_u* left = control(this, LOADING_PANEL_LEFT)) {
        // The position from the script is where the slide ends, so it is read before the panel is
        // displaced. A left panel resting at 0 is put at 1024 and travels back to 0; the right one
        // comes from -1024.
        const float at = left->coords_l;
        set_control_position(LOADING_PANEL_LEFT, at + SLIDE_DISTANCE, true);
        move_control(at + SLIDE_DISTANCE, at, LOADING_PANEL_LEFT, TAG_NONE, true, SLIDE_SECONDS);
    }
    if (ui::view_u* right = control(this, LOADING_PANEL_RIGHT)) {
        const float at = right->coords_l;
        set_control_position(LOADING_PANEL_RIGHT, at - SLIDE_DISTANCE, true);
        move_control(at - SLIDE_DISTANCE, at, LOADING_PANEL_RIGHT, TAG_NONE, true, SLIDE_SECONDS);
    }
    // A script without the panels has nothing to wait for.
    if (moving_groups.count() == 0)
        state = LOADING_SLID_IN;
    // Keys pressed before the screen appeared must not count as an answer to its prompt.
    inp_clear_key_events();
}

// Called as moves end. The first slide-in move to end already sets LOADING_SLID_IN; any other
// state is kept. An untagged move, such as the right panel's slide-out, changes nothing more.
void loading_u::on_move_finished(uint32_t tag) {
    if (state == LOADING_SLIDING_IN)
        state = LOADING_SLID_IN;
    if (tag != TAG_NONE)
        finish();
}

void loading_u::show_press_any_key() {
    // The blink and the fade-out share this timer, and both count from 0.
    timer = 0.0f;
    if (variant == LOADING_TO_MENUS) {
        state = LOADING_FADING_OUT;
        return;
    }
    state = LOADING_WAITING_FOR_KEY;
    set_control_text(this, LOADING_STATUS, "<color value=FFFFFFFF>@@ui_press_any_key@@");
    set_control_visible(this, LOADING_STATUS, true);
    snd_play_auto("/sound/vehicle/ext/stop_signal.ogg", 0, MENU_SOUND_GROUP);
}

void loading_u::on_update() {
    base_menu_u::on_update();
    const float dt = frame_step();
    if (state == LOADING_WAITING_FOR_KEY) {
        // Wrapping at 1 s keeps the blink even: the text shows below 0.5 and hides from there on.
        // A timer of 0.98 with a step of 0.04 wraps to about 0.02 and shows it again.
        timer = std::fmod(timer + dt, 1.0f);
        set_control_visible(this, LOADING_STATUS, timer < 0.5f);
    } else if (state == LOADING_FADING_OUT) {
        // Tested before the timer advances, so the fully transparent picture is set one update
        // before the hand-over. The handler may go with its window in finish, hence the immediate
        // return.
        if (timer >= SLIDE_SECONDS) {
            finish();
            return;
        }
        timer += dt;
        float a = timer / SLIDE_SECONDS;
        a = a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
        char text[64];
        // The alpha is the leading hex pair: at 0.35 s a is 0.5, 127.5 is floored to 127, and
        // picture 3 gets "03|7FFFFFFF".
        snprintf(text, sizeof text, "0%d|%02XFFFFFF", picture, unsigned(std::floor((1.0f - a) * 255.0f)));
        set_control_text(this, LOADING_PICTURE, text);
        set_control_visible(this, LOADING_STATUS, false);
    }
}

bool loading_u::on_event(ui::view_u* source, uint32_t code, const void* data) {
    if (state != LOADING_WAITING_FOR_KEY)
        return false;
    bool dismiss = false;
    for (uint32_t wanted : DISMISS_EVENTS)
        dismiss = dismiss || code == wanted;
    if (!dismiss)
        return false;
    // Set before the moves start: further keys during the slide-out fail the state test above and
    // cannot start it twice.
    state = LOADING_SLIDING_OUT;
    move_control(0.0f, -SLIDE_DISTANCE, LOADING_PANEL_LEFT, TAG_FINISH, true, SLIDE_SECONDS);
    move_control(0.0f, SLIDE_DISTANCE, LOADING_PANEL_RIGHT, TAG_NONE, true, SLIDE_SECONDS);
    // Without the left panel nothing would ever finish the screen.
    if (!control(this, LOADING_PANEL_LEFT))
        finish();
    if (game_proc_t* game = game_proc_get())
        game->fade_out_music();
    // Reached only from a dismissed prompt; the fade towards the menus leaves the active sound
    // group alone.
    snd_set_active_group(GAME_SOUND_GROUP);
    return false;
}

void loading_u::finish() {
    // The window may go with the hand-over: everything of this handler is read first.
    const int32_t towards = variant;
    if (ui::window_u* window = this->window())
        if (ui::process_t* manager = ui::manager()) {
            // The window goes before the controller is called, so the new controller's first
            // screen does not share the manager with it.
            manager->hide_window(window);
            manager->remove_window(window);
        }
    if (game_proc_t* game = game_proc_get())
        if (game->controller) {
            if (towards == LOADING_TO_DRIVE)
                game->controller->end_loading();
            else
                game->controller->show_menu();
        }
    // The key that dismissed the prompt must not act again in the new controller.
    inp_clear_key_events();
}

ui::window_u* create_loading_screen(int32_t variant) {
    ui::process_t* manager = ui::manager();
    ui::window_u* window =
        manager ? manager->load_script("/ui/loading.sii", "loading", "start", LOADING_WINDOW_FLAGS)
                : nullptr;
    if (!window)
        return nullptr;
    loading_u* handler = loading_handler(window);
    if (!handler) {
        msg_error("[game] The loading screen \"/ui/loading.sii\" has no loading handler.");
        // The window has not been given to show_window yet, so it is released here, when drop
        // leaves its scope.
        owner_ptr_t<unit_base_t> drop(window);
        return nullptr;
    }
    // on_show reads the variant to decide whether the hint is hidden, so it has to be in place
    // before the window is shown.
    handler->variant = variant;
    manager->show_window(window, 0);
    return window;
}

// The kind test guards the cast: a window with another sort of handler gives null, just as a
// missing window or handler does.
loading_u* loading_handler(ui::window_u* window) {
    ui::handler_u* handler = window ? window->handler() : nullptr;
    return handler && handler->is_kind_of(&loading_u::descriptor) ? static_cast<loading_u*>(handler)
                                                                   : nullptr;
}

void loading_reset_first_screen() {
    first_screen = true;
}

} // namespace kelvo

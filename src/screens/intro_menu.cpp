/*
 * Plays the start-up sequence as a numbered state machine. on_show sets step 1, on_update runs the
 * current step once per frame, and on_move_finished takes over while the title slides in and step
 * 0 idles. The fades, waits and the hand-over share one timer, and each sets it back to 0 for its
 * successor, while the rating and brand screens use the program-wide countdown. Calls to the menu
 * controller go through a replaceable host.
 */
#include "screens/intro_menu.h"

#include "input/input.h"
#include "kernel/msg.h"
#include "management/ctrl/menu_ctrl.h"
#include "management/game_proc.h"
#include "sound/sound.h"
#include "ufs/ufs.h"
#include "ui/core/ui_view.h"
#include "ui/widgets/ui_widgets.h"

#include <cstdio>

namespace kelvo {
namespace {

enum intro_control_t : uint32_t {
    TITLE = 10,
    ELEMENT_2 = 20,
    ELEMENT_3 = 30,
    ELEMENT_4 = 40,
    FLASH_TEXT = 50,
    FLASH_BACK = 60,
    BACKGROUND = 100,
    BRAND = 200,
    RATING = 210,
    SCREEN_BACK = 220,
    FADE = 230,
};
constexpr uint32_t TAG_NONE = 0, TAG_TITLE_IN = 1, TAG_ELEMENTS_IN = 2;
// The white flash and the fades of the background, seconds.
constexpr float FLASH_SECONDS = 1.5f;
// The waits before and after the title, seconds; Escape adds this much to end one at once.
constexpr float WAIT_SECONDS = 2.0f;
constexpr float WAIT_SKIP = 1000.0f;
constexpr float HAND_OVER_SECONDS = 0.2f;
constexpr uint32_t ESCAPE_TRIGGER = 1;

// The colour is two hex digits of alpha followed by six of tint: alpha 127 in white gives
// 7fFFFFFF. alpha_of keeps the value within 255, so the first part stays two digits long.
const char* const BACKGROUND_MARKUP =
    "<img src=/material/ui/intro/background.mat color=%02x%s xscale=stretch yscale=stretch>";
const char* const FADE_MARKUP =
    "<img src=/material/ui/intro/background.mat color=%02x000000 xscale=stretch yscale=stretch>";

intro_host_t default_host;
// Never null, as the setter falls back to the default. The host is not owned: an installed one
// must outlive its use here.
intro_host_t* current_host = &default_host;

intro_host_t& host() {
    return *current_host;
}

// int(255 f) within 0..255; a fraction that is not a number gives 0.
int32_t alpha_of(float f) {
    // 0.5 gives 127.5 and so 127, 1.2 gives 255 and -0.1 gives 0. The limits are tested before the
    // cast because converting a float outside the integer's range is undefined.
    const float v = f * 255.0f;
    if (v >= 255.0f)
        return 255;
    return v > 0.0f ? int32_t(v) : 0;
}

} // namespace

// The controller is looked up on every call and not kept, so these calls follow a controller that
// comes or goes during the intro.
void intro_host_t::load_step(int32_t stage) {
    if (menu_ctrl_u* menus = menu_ctrl_current())
        menus->load_step(stage);
}

void intro_host_t::load_ui_map() {
    if (menu_ctrl_u* menus = menu_ctrl_current())
        menus->load_ui_map();
}

void intro_host_t::start_camera_fade() {
    if (menu_ctrl_u* menus = menu_ctrl_current())
        menus->start_camera_fade();
}

void intro_host_t::show_menu() {
    if (menu_ctrl_u* menus = menu_ctrl_current())
        menus->show_menu();
}

void intro_set_host(intro_host_t* host) {
    current_host = host ? host : &default_host;
}

intro_countdown_t& intro_countdown() {
    // Created at the first call and kept for the whole run, so a changed duration or a half-run
    // countdown carries over to the next intro handler.
    static intro_countdown_t countdown;
    return countdown;
}

const unit_attribute_t intro_menu_u::attributes[] = {
    {&intro_menu_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t intro_menu_u::descriptor =
    unit_describe("intro_menu", "intro_menu_u", &unit_create<intro_menu_u>,
                  &base_menu_u::descriptor, intro_menu_u::attributes);

void intro_menu_u::on_show() {
    set_control_position(TITLE, -1024.0f, true);
    set_control_position(ELEMENT_2, 1024.0f, true);
    set_control_position(ELEMENT_3, -256.0f, true);
    set_control_position(ELEMENT_4, 1424.0f, true);
    // Alpha 0 also hides the view, so the background is out of the way until the first flash.
    set_background(0.0f, true);
    for (uint32_t control : {FLASH_BACK, FLASH_TEXT, RATING, BRAND})
        show(control, false);
    timer = 0.0f;
    step = 1;
    if (fs_file_exists(string(INTRO_RATING_MATERIAL))) {
        rating_found = true;
        msg_info("Rating data found.");
    }
    if (fs_file_exists(string(INTRO_BRAND_MATERIAL))) {
        brand_found = true;
        msg_info("Brand data found.");
    }
}

// A missing window or view is passed over silently, unlike in set_tint.
void intro_menu_u::show(uint32_t control, bool on) {
    ui::window_u* own = window();
    if (ui::view_u* view = own ? own->find_view(control, true) : nullptr)
        view->set_visible(on);
}

void intro_menu_u::set_tint(uint32_t control, const char* markup, bool visible) {
    // Each missing piece is reported once: the fades ask for it every frame.
    const uint32_t bit = control == BACKGROUND ? 1 : 2;
    ui::window_u* own = window();
    if (!own) {
        if (!(reported & 4))
            msg_error("intro_menu: failed to query window!");
        reported |= 4;
        return;
    }
    ui::view_u* view = own->find_view(control, true);
    // A view that is no longer alive is treated like a missing one.
    auto* text = view && view->is_alive() ? ui::unit_as<ui::text_u>(view) : nullptr;
    if (!text) {
        if (!(reported & bit))
            msg_error("intro_menu: failed to query text component (%u)!", control);
        reported |= bit;
        return;
    }
    text->text.assign(markup);
    // The markup was assigned straight to the text field, so the view has to be told of the
    // change.
    text->on_change(4);
    text->set_visible(visible);
}

void intro_menu_u::set_background(float f, bool white) {
    const int32_t a = alpha_of(f);
    char markup[160];
    snprintf(markup, sizeof markup, BACKGROUND_MARKUP, unsigned(a), white ? "FFFFFF" : "000000");
    // The view is hidden while the alpha rounds down to 0: f = 0.002 gives 0.51 and so 0.
    set_tint(BACKGROUND, markup, a >= 1);
}

void intro_menu_u::set_overlay(float f) {
    const int32_t a = alpha_of(f);
    char markup[160];
    snprintf(markup, sizeof markup, FADE_MARKUP, unsigned(a));
    set_tint(FADE, markup, a != 0);
}

bool intro_menu_u::count_down(int32_t phase, float dt) {
    intro_countdown_t& countdown = intro_countdown();
    countdown.remaining -= dt;
    // Phase 0 takes the black away and phase 2 brings it back; phase 1 leaves the overlay alone.
    // With 0.75 of 1.5 s remaining, phase 0 sets alpha 127; with 0.375 remaining, phase 2 sets
    // 191. The last call may go past the end, which alpha_of clamps.
    if (phase == 0)
        set_overlay(countdown.remaining / countdown.duration);
    else if (phase == 2)
        set_overlay((countdown.duration - countdown.remaining) / countdown.duration);
    if (!countdown.expired())
        return false;
    // Restarted here so that the next phase begins with the full duration; any time past zero is
    // dropped.
    countdown.restart();
    return true;
}

bool intro_menu_u::fade_background(float dt, bool rising, bool white, bool end_reached) {
    timer += dt;
    const float f = timer / FLASH_SECONDS;
    // At 0.75 s the fraction is 0.5 and the alpha 127 in both directions. The tint is set before
    // the end test, so the final frame is drawn at the full or clear end.
    set_background(rising ? f : 1.0f - f, white);
    // The two tests differ only at exactly 1.5 s: with end_reached the fade is over, without it
    // one more frame is needed.
    if (end_reached ? timer < FLASH_SECONDS : timer <= FLASH_SECONDS)
        return false;
    timer = 0.0f;
    return true;
}

bool intro_menu_u::wait(float dt) {
    timer += dt;
    if (inp_trigger_t* escape = inp_get_trigger(ESCAPE_TRIGGER); escape && escape->value != 0.0f) {
        // From 0.4 s the timer jumps to 1000.4, well past the 2 s limit, so the test below ends
        // the wait in this same call. Without the trigger the wait runs its full length.
        timer += WAIT_SKIP;
        inp_clear_key_events();
    }
    if (timer < WAIT_SECONDS)
        return false;
    timer = 0.0f;
    return true;
}

void intro_menu_u::on_update() {
    base_menu_u::on_update();
    const float dt = frame_step();
    // One case runs per call, so a step set in it is acted on in the next frame.
    switch (step) {
    case 1:
        // Without a rating screen the sequence goes straight to 7, which checks for the brand
        // screen.
        step = rating_found ? 2 : 7;
        break;
    case 2:
    case 7: {
        // The rating (2) or brand (7) screen comes up under the black overlay.
        const bool rating = step == 2;
        if (rating || brand_found) {
            // The countdown is shared and may hold time from elsewhere, so it starts afresh. The
            // overlay goes fully black before the screen is shown, so the screen does not appear
            // for a frame before its fade.
            intro_countdown().restart();
            set_overlay(1.0f);
            show(rating ? RATING : BRAND, true);
            show(SCREEN_BACK, true);
            step = rating ? 3 : 8;
        } else {
            // The rating screen's fade-out leaves the overlay black, so it is cleared before the
            // white flash.
            set_overlay(0.0f);
            step = 12;
        }
        break;
    }
    case 3:
    case 4:
    case 5:
    case 8:
    case 9:
    case 10: {
        // Steps 3, 4, 5 and 8, 9, 10 both map to phases 0, 1, 2: step 9 gives 6 % 5 = 1.
        const int32_t phase = (step - 3) % 5;
        if (count_down(phase, dt))
            ++step;
        break;
    }
    case 6:
    case 11:
        show(step == 6 ? RATING : BRAND, false);
        show(SCREEN_BACK, false);
        step = step == 6 ? 7 : 12;
        break;
    case 12:
        // The two flash views appear at the peak, when the background is fully white, and the next
        // step fades that white away.
        if (fade_background(dt, true, true, false)) {
            show(FLASH_BACK, true);
            show(FLASH_TEXT, true);
            step = 13;
        }
        break;
    case 13:
        if (fade_background(dt, false, true, false)) {
            step = 14;
            host().load_step(0);
            snd_set_active_group(MENU_SOUND_GROUP);
            if (game_proc_t* game = game_proc_get())
                game->start_music(true);
        }
        break;
    case 15:
        if (fade_background(dt, true, true, false)) {
            // Removed at the peak of the second flash; the background is then cleared at once, not
            // faded.
            show(FLASH_TEXT, false);
            set_background(0.0f, true);
            step = 16;
        }
        break;
    case 16:
        move_control(-1024.0f, 0.0f, TITLE, TAG_TITLE_IN, true, 2.0f);
        // Step 0 has no case, so the sequence rests until the title's tag arrives in
        // on_move_finished.
        step = 0;
        break;
    case 14:
    case 17:
        if (wait(dt))
            ++step;
        break;
    case 18:
        // The black tint stays up after this fade, covering the hand-over that follows.
        if (fade_background(dt, true, false, true)) {
            step = 19;
            host().start_camera_fade();
        }
        break;
    case 19:
        timer += dt;
        if (timer >= HAND_OVER_SECONDS) {
            // The members must be written before show_menu, since this object may be gone once it
            // returns.
            timer = 0.0f;
            step = 0;
            // The hand-over releases this window and its handler: nothing follows it.
            host().show_menu();
        }
        break;
    default:
        break;
    }
}

void intro_menu_u::on_move_finished(uint32_t tag) {
    if (tag == TAG_TITLE_IN) {
        move_control(1024.0f, 258.0f, ELEMENT_2, TAG_NONE, true, 2.0f);
        move_control(-256.0f, 382.0f, ELEMENT_3, TAG_NONE, true, 2.2f);
        // The slowest of the three, 2.5 s against 2.0 and 2.2, carries the tag, so the other two
        // have had time to arrive.
        move_control(1424.0f, 720.0f, ELEMENT_4, TAG_ELEMENTS_IN, true, 2.5f);
    } else if (tag == TAG_ELEMENTS_IN) {
        host().load_ui_map();
        // Wakes the resting sequence. The timer is still 0 from the fade of step 15, so the wait
        // gets its full 2 s.
        step = 17;
    }
}

} // namespace kelvo

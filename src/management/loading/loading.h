// The loading screen: it covers a change of controller. Two panels slide in from the sides, a
// picture and a hint are shown while the old world goes and the new one loads; towards a drive
// the screen then asks for a key, towards the menus it fades itself out. When it has slid out it
// hands over to the new controller (end_loading of the drive, show_menu of the menus).
//
// The game process owns the window ("/ui/loading.sii", named "loading" of class "start") from
// show_loading_screen until the next one is made or the game ends; the commands that change
// controllers wait until its handler reports LOADING_SLID_IN.
#pragma once

#include "kernel/util/random.h"
#include "screens/base_menu.h"

#include <cstdint>

namespace kelvo {

namespace ui {
class window_u;
}

enum loading_variant_t : int32_t {
    LOADING_TO_DRIVE = 1,
    LOADING_TO_MENUS = 2,
};

enum loading_state_t : int32_t {
    LOADING_CREATED = 0,
    LOADING_SLIDING_IN = 1,
    LOADING_SLID_IN = 2,
    LOADING_WAITING_FOR_KEY = 3,
    LOADING_SLIDING_OUT = 4,
    LOADING_FADING_OUT = 9,
};

// The controls of "/ui/loading.sii".
enum loading_control_t : uint32_t {
    LOADING_PANEL_LEFT = 10,
    LOADING_PANEL_RIGHT = 20,
    LOADING_PICTURE = 100,
    LOADING_HINT = 110,
    LOADING_STATUS = 120,
};

// "loading" (named).
class loading_u : public base_menu_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit loading_u(unit_system_t* system) : base_menu_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    // The prompt's blink, or the fade-out, after the menu base's update.
    void on_update() override;
    // A key or button while the prompt is shown starts the slide-out. Always false.
    bool on_event(ui::view_u* source, uint32_t code, const void* data) override;
    // Picture, hint (hint 0 on the first loading screen; none towards the menus), status text,
    // and the panels' slide-in.
    void on_show() override;
    // The slide-in ends (state LOADING_SLID_IN); the slide-out of the left panel finishes.
    void on_move_finished(uint32_t tag) override;

    // The new controller has loaded: towards a drive the prompt and its sound, towards the menus
    // the fade-out.
    void show_press_any_key();
    // Hides and removes the window, then hands over to the new controller.
    void finish();

    int32_t variant = LOADING_TO_DRIVE;
    int32_t state = LOADING_CREATED;
    float timer = 0.0f;
    int32_t picture = 1;
    mt19937_t random;
};

// Loads "/ui/loading.sii" as the window "loading" of class "start" with flags 9, gives its
// loading handler the variant and shows it. Null, with the reason logged, when the script or its
// handler is missing; the caller then goes on without a loading screen.
ui::window_u* create_loading_screen(int32_t variant);
// The loading handler of window, or null.
loading_u* loading_handler(ui::window_u* window);
// Forgets that a loading screen was shown (the next one shows hint 0 again).
void loading_reset_first_screen();

} // namespace kelvo

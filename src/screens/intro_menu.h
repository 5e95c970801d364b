// `intro_menu_u` (unit type "intro_menu"): the handler of the start-up sequence (window "intro"
// of class "menu", "/ui/intro.sii"). It shows the optional rating and brand screens, flashes
// white, slides the title in and hands over to the menu controller, whose start-up it drives
// step by step (the world and the scenes, the menu map, the camera fade, the main menu).
//
// Controls: 10 the title and 20, 30, 40 the elements sliding in after it; 50 and 60 shown by
// the white flash (50 leaves again before the title); 100 the full-screen background whose
// white or black tint the handler sets; 200 the brand screen, 210 the rating screen, 220 their
// backdrop; 230 the black fade over the rating and brand screens.
#pragma once

#include "screens/base_menu.h"

#include <cstdint>

namespace kelvo {

// The intro's calls into the menus' controller. The default host forwards them to the current
// menu controller (nothing when there is none).
class intro_host_t {
  public:
    virtual ~intro_host_t() = default;
    virtual void load_step(int32_t stage);
    virtual void load_ui_map();
    virtual void start_camera_fade();
    virtual void show_menu();
};

// The host the intro calls; null restores the default.
void intro_set_host(intro_host_t* host);

// The countdown the rating and brand screens share: expired once nothing remains.
struct intro_countdown_t {
    float duration = 1.5f;
    float remaining = 1.5f;
    bool expired() const { return remaining <= 0.0f; }
    void restart() { remaining = duration; }
};

// The program-wide countdown of every intro handler.
intro_countdown_t& intro_countdown();

inline constexpr const char* INTRO_RATING_MATERIAL = "/material/ui/rating/rating.mat";
inline constexpr const char* INTRO_BRAND_MATERIAL = "/material/ui/brand/brand.mat";

class intro_menu_u : public base_menu_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit intro_menu_u(unit_system_t* system) : base_menu_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    // The title elements at their starting places, the background clear, the screens hidden,
    // step 1; looks for the rating and brand materials.
    void on_show() override;
    // One step of the sequence per call, after the slides.
    void on_update() override;
    // Tag 1 (the title is in): the three other elements slide in; tag 2 (the last is in): the
    // menu map loads and the final wait begins.
    void on_move_finished(uint32_t tag) override;

    // Background 100 tinted white or black at alpha int(255 f) (clamped), shown from alpha 1.
    void set_background(float f, bool white);
    // Fade overlay 230 in black at alpha int(255 f) (clamped), shown unless clear.
    void set_overlay(float f);

    int32_t step = 0;
    float timer = 0.0f;
    bool brand_found = false;
    bool rating_found = false;

  private:
    // Step 3 (8): the screen fades in; 4 (9): it holds; 5 (10): it fades out. True when the
    // countdown expired (and was restarted).
    bool count_down(int32_t phase, float dt);
    // Steps 12, 13, 15 and 18: the background's tint rises (or falls) with the timer over
    // 1.5 s. True (the timer back at 0) once the timer passed 1.5 s, or reached it with
    // end_reached.
    bool fade_background(float dt, bool rising, bool white, bool end_reached);
    // Steps 14 and 17: 2 s, ended at once by Escape. True when over.
    bool wait(float dt);
    void show(uint32_t control, bool on);
    // Text view control as markup, with the visibility; an error when it cannot be had.
    void set_tint(uint32_t control, const char* markup, bool visible);

    // The errors already logged: 1 the background, 2 the fade overlay, 4 the window.
    uint32_t reported = 0;
};

} // namespace kelvo

// `shared_menu_u` (unit type "shared_menu"): the handler of the bar that stays on every menu
// page (window "shared" of class "menu"). The bar carries the advertisement ticker with its
// zooming headline and expands into the quit confirmation.
//
// Controls: 10 the bar (bottom edge 692 shown, 466 with the quit confirmation, 1070 off the
// screen), 310 quit and 320 stay, 350 the ticker portal whose child window holds the scrolling
// text view 100, 360 the zooming headline.
//
// `advert_msg_u` (unit type "advert_msg"): one advertisement of
// "/script/<language>/advertisement/advertisement.sii". Its `scale_msg` texts show one per
// second, growing and fading, in the headline; its `scroll_msg` entry i starts scrolling through
// the ticker at step i (an empty entry after the first scrolls nothing).
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/strings/strings_dyn.h"
#include "kernel/util/random.h"
#include "screens/base_menu.h"
#include "units/unit_ptr.h"

#include <cstdint>

namespace kelvo {

// Bottom edges of the bar.
inline constexpr float SHARED_BAR_SHOWN = 692.0f;
inline constexpr float SHARED_BAR_QUIT = 466.0f;
inline constexpr float SHARED_BAR_HIDDEN = 1070.0f;
// Every slide of the bar lasts this long (seconds).
inline constexpr float SHARED_BAR_SLIDE = 0.35f;
// The ticker's text enters at this x of the portal.
inline constexpr float ADVERT_SCROLL_START = 586.0f;

class advert_msg_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit advert_msg_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;

    // Cuts every scroll_msg and scale_msg text longer than max bytes to max; the number cut.
    uint32_t cut_texts(uint32_t max);
    // Every scroll_msg entry's width (bytes x 25 + 586) and scroll duration (width / 100 s).
    // False when the arrays cannot hold them.
    bool compute_scrolls();
    // The ticker can show it: at least one scroll_msg and one scale_msg entry.
    bool showable() const { return scroll_msg.count() > 0 && scale_msg.count() > 0; }

    array_dyn_t<string_heap_t> scroll_msg;
    array_dyn_t<string_heap_t> scale_msg;
    // Computed at the load, one per scroll_msg entry.
    array_dyn_t<float> scroll_width;
    array_dyn_t<float> scroll_duration;
    uint32_t step = 0;
    uint32_t scrolling = 0;
};

class shared_menu_u : public base_menu_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    // The generator is seeded with the time.
    explicit shared_menu_u(unit_system_t* system);
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    // The slides and the key guard, then one frame of the ticker.
    void on_update() override;
    bool on_event(ui::view_u* source, uint32_t code, const void* data) override;
    // Loads the adverts of the language in "g_lang" ("en_us" without it).
    void on_attach() override;
    // Lets the adverts go (the unit's members hold them otherwise until it is deleted).
    void on_detach() override;
    void on_show() override;
    void on_move_finished(uint32_t tag) override;

    // Opens the quit confirmation (the bar rises and takes the focus; "stay" is highlighted
    // when it is up) or closes it (the bar drops back and the main menu gets the focus).
    void set_quit_panel(bool open);
    // Slides the bar off the screen.
    void slide_out();

    // Loads the adverts of path in file order, leaving out (with a warning naming each) those
    // the ticker cannot show and cutting texts longer than the ticker takes (with one error).
    void load_adverts(const char* path);
    // Lets the pool, the current advert and the adverts go.
    void release_adverts();
    // One frame of dt seconds: picks an advert when none runs, advances its headline step and
    // writes the headline and the ticker's position. Every advert it shows has a scroll_msg
    // and a scale_msg entry and its scroll widths (load_adverts keeps no other).
    void run_ticker(float dt);

    struct countdown_t {
        float duration = 1.0f;
        float remaining = 1.0f;
    };

    mt19937_t random;
    array_dyn_t<owner_ptr_t<unit_base_t>> adverts;
    link_ptr_t<advert_msg_u> current;
    array_dyn_t<link_ptr_t<advert_msg_u>> pool;
    countdown_t zoom;
    countdown_t scroll{0.0f, 0.0f};

  private:
    bool pick_advert();
    void start_scroll(advert_msg_u* advert, uint32_t entry);
    void write_headline(const advert_msg_u* advert);
    void move_ticker(const advert_msg_u* advert, float dt);
};

// The next pick takes the first advert of the file again, as at the program's start.
void shared_menu_reset_first_advert();

// The handler of the window "shared" of class "menu", when the UI has it.
shared_menu_u* shared_menu_handler();
// The shared bar slides off the screen.
void hide_shared_panel();
// The shared window is hidden and shown again, so that its bar slides in anew.
void reshow_shared_menu();
// The quit confirmation opens, unless the shared bar is sliding.
void open_quit_panel();

} // namespace kelvo

// `mdisplayhdl_u` (unit type "mdisplayhdl"): the display option page (window "display" of class
// "options", "/ui/options/display_menu.sii"). It picks a video mode (resolution, refresh rate,
// full screen, multisampling) among the render device's modes and sets the detail cvars (quality
// preset, reflections, texture detail, anisotropy). Detail settings act at once; a video mode
// only through the apply button, which posts "g_mode" and opens the graphics test dialog
// (`gfxtesthdl_u`, "gfxtesthdl", "/ui/options/gfxtest.sii"): unless the player keeps the mode
// within 20 seconds, the previous one comes back. The video-mode cvars are written when the mode
// is kept; hiding the page saves the archived cvars.
//
// Rows (caption x30, less x10, more x20): 130 resolution, 230 refresh rate, 330 full screen,
// 430 quality, 530 reflections, 630 texture detail, 730 anisotropy, 830 multisampling; 1000
// apply, shown while the selection differs from the mode in use. The dialog: 10 the countdown
// text, 20 keep, 21 revert.
#pragma once

#include "k3core/strings/strings_local.h"
#include "render/front/r_types.h"
#include "screens/options_base.h"
#include "units/unit_ptr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

struct r_device_t;

enum display_control_t : uint32_t {
    DISPLAY_RESOLUTION = 130,
    DISPLAY_REFRESH = 230,
    DISPLAY_FULLSCREEN = 330,
    DISPLAY_QUALITY = 430,
    DISPLAY_REFLECTIONS = 530,
    DISPLAY_TEXTURE_DETAIL = 630,
    DISPLAY_ANISOTROPY = 730,
    DISPLAY_MULTISAMPLING = 830,
    DISPLAY_APPLY = 1000,
};
enum gfx_test_control_t : uint32_t {
    GFX_TEST_COUNTDOWN = 10,
    GFX_TEST_KEEP = 20,
    GFX_TEST_REVERT = 21,
};
// The room of a mode text, its terminator included.
inline constexpr uint32_t DISPLAY_MODE_TEXT_SIZE = 32;
// The seconds the test dialog waits before it reverts.
inline constexpr float GFX_TEST_SECONDS = 20.0f;
// The dialog's window flags (modal, topmost).
inline constexpr uint32_t GFX_TEST_FLAGS = 9;

using display_mode_text_t = string_local_t<DISPLAY_MODE_TEXT_SIZE>;

// A video mode: width, height, bits per pixel and refresh rate (0: the default rate).
struct display_mode_t {
    int32_t width = 640;
    int32_t height = 480;
    int32_t bits = 32;
    int32_t refresh = 0;
    bool operator==(const display_mode_t&) const = default;
};

// Reads "<width>x<height>x<bits>x<refresh>". Each part that is missing, not a decimal number or
// beyond the int range keeps its default (640, 480, 32, 0). True only for exactly four parts,
// each a number of 0 or more; a text that does not fit a mode text (31 characters) is read as
// all defaults, and false.
bool display_mode_parse(const char* text, display_mode_t& out);
// "%dx%dx%dx%d".
display_mode_text_t display_mode_format(const display_mode_t& mode);

// The device's modes sorted by width, then height, refresh rate and bits; none without a device.
std::vector<r_display_mode_t> display_device_modes(r_device_t* device);

// Where the next steps may go: any mode in full screen, else only modes smaller than the desktop
// in both directions.
struct display_fit_t {
    bool fullscreen = true;
    uint32_t desktop_width = 0, desktop_height = 0;
};

// One step of the mode's resolution (refresh false) or refresh rate through modes (sorted as
// display_device_modes sorts them), to the previous (next false) or the next mode of the same
// bits with a height of 480 or more. A refresh rate the modes do not list for the mode's size is
// logged and taken as the default rate. A previous step without one returns to the default
// rate; a next step only reaches a mode that fits. False when the mode is not among the modes or
// a next step finds none: the mode stays.
bool display_mode_step(display_mode_t& mode, const std::vector<r_display_mode_t>& modes,
                       bool refresh, bool next, const display_fit_t& fit);

// The sample count after a step through counts (largest first): the nearest listed count above
// current (larger true) or below it; current itself when there is none.
uint32_t display_msaa_step(const std::vector<uint32_t>& counts, uint32_t current, bool larger);

// The anisotropy rows: the value written, the upper bound of the values read as the row, and the
// caption.
struct display_anisotropy_t {
    float value;
    float below;
    const char* caption;
};
inline constexpr display_anisotropy_t DISPLAY_ANISOTROPY_ROWS[] = {
    {0.0f, 0.2f, "@@ui_anisotropy_off@@"},
    {0.25f, 0.4f, "@@ui_anisotropy_low@@"},
    {0.5f, 0.75f, "@@ui_anisotropy_medium@@"},
    {1.0f, 1.0f, "@@ui_anisotropy_high@@"},
};
inline constexpr uint32_t DISPLAY_ANISOTROPY_COUNT = 4;
// The first row whose bound is above value, else the last.
uint32_t display_anisotropy_index(float value);

// The "g_mode" line: the driver, device, mode, full screen (0 or 1) and sample count, each one
// word however it is spelled. False when the line does not fit.
bool display_mode_command(std::string& line, const char* driver, const char* device,
                          const char* mode, bool fullscreen, uint32_t samples);

class mdisplayhdl_u : public optionsbase_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit mdisplayhdl_u(unit_system_t* system) : optionsbase_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // The test dialog goes with the page.
    void destroy() override;

    // Loads the test dialog ("gfx_test" of class "dialog") and links it to this page.
    void on_attach() override;
    // The mode in use from the cvars, selected as it is; the captions; then the slide-in.
    void on_show() override;
    // Saves the archived cvars.
    void on_hide() override;
    // The page base's keys first; then the rows' buttons and apply.
    bool on_event(ui::view_u* source, uint32_t code, const void* data) override;
    void on_page_opened() override;
    void on_left_right(bool right) override;
    void on_up_down(bool up) override;
    void on_enter() override;

    // The selection differs from the mode in use.
    bool changed() const;
    // When changed: posts the selected mode and shows the test dialog. The highlight goes to 130.
    void apply();
    // The test dialog's answers: the selected mode is kept (its cvars written) or the mode in
    // use is posted back.
    void keep();
    void revert();

    // A resolution or refresh step through the current device's modes.
    void step_mode(bool refresh, bool next);
    void set_fullscreen(bool on);
    void step_msaa(bool larger);
    // One quality level up or down, with its preset.
    void step_quality(bool raise);
    void set_reflections(bool on);
    // Texture detail up (more detail) or down, while a render device exists.
    void step_texture_detail(bool more);
    void step_anisotropy(bool up);

    // The captions of the rows.
    void write_captions();
    void write_mode_captions();
    void write_detail_captions();
    // Apply is shown while changed.
    void update_apply_button();
    ui::window_u* test_dialog_window() const;

    display_mode_text_t committed_mode, selected_mode;
    bool committed_fullscreen = false, selected_fullscreen = false;
    uint32_t committed_msaa = 0, selected_msaa = 0;
    owner_ptr_t<unit_base_t> test_dialog;

  private:
    // The highlighted caption and the apply button after a step of a mode row.
    void after_mode_step(uint32_t caption);
    // Posts "g_mode" with the mode, full screen and samples.
    static void post_mode(const char* mode, bool fullscreen, uint32_t samples);
};

// `gfxtesthdl_u` (unit type "gfxtesthdl"): the graphics test dialog. It counts down from 20
// seconds in control 10 and reverts the display page's mode at 0; keep (20) or revert (21) by
// button or key.
class gfxtesthdl_u : public ui::handler_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit gfxtesthdl_u(unit_system_t* system) : ui::handler_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    // The countdown: "@@ui_reverting_in@@ %d @@ui_sec@@." with the seconds left, rounded; at 0
    // the dialog hides and reverts.
    void on_update() override;
    // Activation of 20 keeps, of 21 reverts. Keys: Escape reverts, Enter and keypad Enter keep
    // while 20 is highlighted (else revert), Left and Right highlight 20 and 21. The pointer
    // highlights a button it is over and leaves the highlight where it is over the rest.
    bool on_event(ui::view_u* source, uint32_t code, const void* data) override;
    // The frame's keys are dropped, the countdown starts, 21 is highlighted.
    void on_show() override;
    void on_hide() override;

    // Hides the dialog and tells the page to keep or to revert.
    void finish(bool keep);
    // Selects keep or revert and deselects the other.
    void highlight(uint32_t id);
    mdisplayhdl_u* page() const;

    link_ptr_t<unit_base_t> display_page;
    float countdown = 0.0f;
    uint32_t highlighted = GFX_TEST_REVERT;
};

} // namespace kelvo

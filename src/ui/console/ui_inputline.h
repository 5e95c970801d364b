// The one-line text entry: a text and a caret edited from key events, copy and paste through
// the host clipboard, the line laid out raw in its style inside the view's rectangle (cut to
// the longest prefix that fits) and a caret that blinks in insert mode. Typed and pasted
// changes are offered to the handlers first (code 3), which may refuse them.
#pragma once

#include "k3core/strings/strings_dyn.h"
#include "ui/core/ui_view.h"
#include "ui/markup/kmt_buffer.h"

#include <cstdint>
#include <string>

namespace kelvo {

namespace ui {

// The input line's notifications.
enum : uint32_t {
    NOTIFY_LINE_ENTERED = 2,  // Enter released; no data
    NOTIFY_LINE_CHANGING = 3, // data: inputline_change_t; clear accept to refuse
    NOTIFY_LINE_CHANGED = 4,  // data: the new text (const char*)
};

struct inputline_change_t {
    const char* text;
    uint8_t accept;
};

inline constexpr float INPUTLINE_BLINK_PERIOD = 0.35f;
inline constexpr float INPUTLINE_REPEAT_DELAY = 0.75f;
inline constexpr float INPUTLINE_REPEAT_STEP = 0.05f;
inline constexpr uint32_t INPUTLINE_PASTE_MAX = 2047;

class inputline_u : public view_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit inputline_u(unit_system_t* system);
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    bool init_layout() override;
    void draw() override;
    void render(r_context_t* target) override;
    void handle_event(event_t& event) override;
    void update() override;
    void invalidate(uint32_t flags) override;
    void on_change(uint32_t flags) override;

    // One frame of dt seconds (update runs it with the game's frame time).
    void step(float dt);

    const char* get_text() const { return text.c_str(); }
    // Copies text, cut to `limit`; the caret stays (at most the new length) or goes to 0. No
    // notification.
    void set_text(const char* value, bool keep_caret);
    void clear();

    enum : int32_t {
        LOOK_LINE = 0,
        LOOK_CARET = 1,
        LOOK_SAMPLE = 2,
        INPUT_LOOKS = 3,
    };
    enum : int32_t {
        DRAWN_NONE = -1,
        DRAWN_LINE = 0,
        DRAWN_PENDING = -2,
    };

    // Attributes.
    string_heap_t style;
    string_heap_t cursor;
    uint32_t limit = 0;
    bool keep_input = true;

    // Run-time state.
    bool built[INPUT_LOOKS] = {};
    kmt_buffer_t looks[INPUT_LOOKS];
    std::string text;
    uint32_t caret = 0;
    uint8_t caret_visible = 0;
    double blink_clock = 0.0;
    float blink_period = INPUTLINE_BLINK_PERIOD;
    float repeat_delay = 0.0f;
    uint8_t repeat_active = 0;
    event_t repeat_event;
    uint8_t insert_mode = 1;
    int32_t drawn = DRAWN_NONE;

  protected:
    // Offers proposed to the handlers (code 3); true when the change may be applied.
    bool offer_change(const std::string& proposed);
    void changed();
    // The key handling of one key press; true when the event is used up.
    bool key_pressed(const event_t& event);
    void type_character(char c);
    void copy_text();
    void paste_text();
    void build_looks();
    // Lays out the first n characters raw in the style into look 0; true when they fit.
    bool lay_out_prefix(size_t n);
    void lay_out(const std::string& markup, kmt_buffer_t& out);
};

} // namespace ui
} // namespace kelvo

// The basic widgets: a button with five looks and four behaviours, a portal that embeds another
// UI script as a scrollable child window, and a frame built as image markup from corner, edge
// and inside pieces. Each lays its markup out lazily and draws into its layer's batch.
#pragma once

#include "k3core/strings/strings_dyn.h"
#include "ui/core/ui_view.h"
#include "ui/markup/kmt_buffer.h"
#include "units/unit_ptr.h"

#include <cstdint>
#include <string>

namespace kelvo {

struct reg_phase_t;

namespace ui {

enum button_type_t : int32_t {
    BUTTON_NORMAL = 0,
    BUTTON_CHECK = 1,
    BUTTON_RADIO = 2,
    BUTTON_MENU = 3,
};

// The prepared looks of a button, by index.
enum button_look_t : int32_t {
    LOOK_NONE = -1,
    LOOK_RESHOW = -2, // the current look was rebuilt and must be shown again
    LOOK_NORMAL = 0,
    LOOK_SELECTED = 1,
    LOOK_SELECTED_CHECKED = 2,
    LOOK_PRESSED = 3,
    LOOK_DISABLED = 4,
    LOOK_COUNT = 5,
};

// Lays markup out over rect (p2p: pixel mode) in the window's UI space into out; the global
// kmt buffer is emptied afterwards. False when out cannot hold the items.
bool lay_out_markup(window_u* window, const kmt_rect_t& rect, bool p2p, const char* markup,
                    kmt_buffer_t& out);

// A text showing kmt markup inside its rectangle, drawn into its layer's batch.
class text_u : public view_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit text_u(unit_system_t* system) : view_u(system) { draw_mode = DRAW_BATCHED; }
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;
    void draw() override;
    void update() override;
    bool accepts_attribute(const char* attribute) const override;
    // Lays the text out when not built; the bounding rectangle of the prepared items.
    virtual void get_extent(const void* unused, kmt_rect_t& out);
    void move_by(float dx, float dy, uint32_t flags) override;
    void on_change(uint32_t flags) override;
    void invalidate(uint32_t flags) override;
    // Lays the markup out into the prepared items.
    void build();

    string_heap_t text;
    uint8_t built = 0;
    kmt_buffer_t items;
    uint8_t shown = 0;
};

class button_u : public view_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit button_u(unit_system_t* system) : view_u(system) { draw_mode = DRAW_BATCHED; }
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    void draw() override;
    void update() override;
    void handle_event(event_t& event) override;
    bool notify(view_u* source, uint32_t code, const void* data) override;
    void move_by(float dx, float dy, uint32_t flags) override;
    void invalidate(uint32_t flags) override;
    void on_change(uint32_t flags) override;

    // Lays the markup out into the prepared look of that index and marks it built.
    virtual void build_look(const char* markup, float pixel_width, float pixel_height,
                            int32_t index);
    // The button's action: check toggles, radio checks (and unchecks its siblings), the rest
    // uncheck; then notification 2 with the checked state.
    void press();
    // Empties the five looks; lists recycle their item buttons with it.
    void blank_looks();
    // The look the button's state asks for.
    int32_t choose_look();
    const string_heap_t& look_markup(int32_t index) const;

    // Attributes.
    string_heap_t n_kmt, s_kmt, s2_kmt, d_kmt, p_kmt;
    int32_t button_type = BUTTON_NORMAL;

    // Run-time state.
    uint8_t checked = 0;
    uint8_t look_built[LOOK_COUNT] = {};
    kmt_buffer_t looks[LOOK_COUNT];
    int32_t current_look = LOOK_NONE;
    uint8_t armed = 0;
};

// Checks or unchecks a button without pressing it; a checked radio button unchecks its radio
// siblings.
void set_checked(button_u* button, bool on);

// The most scripts a chain of portals may hold, the outermost window's included.
inline constexpr uint32_t MAX_PORTAL_DEPTH = 8;

class portal_u : public group_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit portal_u(unit_system_t* system) : group_u(system) {
        view_flags = 0;
        draw_mode = DRAW_EVERY_FRAME;
    }
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    bool init_layout() override;
    void update() override;
    void render(r_context_t* target) override;
    void handle_event(event_t& event) override;
    bool accepts_attribute(const char* name) const override;
    void on_change(uint32_t flags) override;

    // Places the child so that its left edge is at the portal's left plus x and its bottom at
    // the portal's bottom plus y; snapped to whole pixels while the UI renders.
    void scroll_to(float x, float y);
    window_u* child_window() const;

    enum placement_t : uint32_t {
        PLACE_IDLE = 0,
        PLACE_RECT_CHANGED = 1,
        PLACE_CHILD_MADE = 2,
        PLACE_CHILD_PLACED = 3,
    };

    string_heap_t child_path;
    owner_ptr_t<unit_base_t> child;
    float scroll_x = 0.0f, scroll_y = 0.0f;
    uint32_t placement = PLACE_IDLE;
};

class frame_u : public view_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit frame_u(unit_system_t* system) : view_u(system) {
        view_flags &= uint16_t(~VIEW_FOCUSABLE);
        draw_mode = DRAW_BATCHED;
    }
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    bool init_layout() override;
    void draw() override;
    void update() override;
    void move_by(float dx, float dy, uint32_t flags) override;
    bool accepts_attribute(const char* name) const override;
    void invalidate(uint32_t flags) override;
    void on_change(uint32_t flags) override;

    // The piece sizes read from the materials' textures.
    void measure_pieces();
    // The markup of each piece, in drawing order (empty when the piece is not drawn).
    std::string corner_markup() const;
    std::string inside_markup() const;
    std::string hline_markup() const;
    std::string vline_markup() const;

    struct piece_t {
        uint8_t present = 0;
        uint32_t width = 0, height = 0;
    };

    // Attributes.
    uint32_t color = 0xFFFFFFFFu;
    string_heap_t corner, inside;
    bool inside_tile = false;
    bool inside_inset = true;
    string_heap_t vline, hline;
    bool tile = true;
    string_heap_t text;

    // Run-time state.
    uint8_t text_built = 0;
    kmt_buffer_t items;
    piece_t corner_piece, vline_piece, hline_piece, inside_piece;
    uint8_t rebuild = 1;
    uint8_t shown = 0;

  private:
    // The frame's size in the units its markup is laid out in.
    void frame_size(float& fw, float& fh) const;
};

} // namespace ui
} // namespace kelvo

// The list and the drop list. A list is a group that shows a scrollable page of items through
// generated radio buttons, one per visible cell (each button's id is the index of the item it
// shows), and keeps the items as plain records; an optional slider child scrolls the page. A
// drop list is a closed list: a generated check button shows the chosen item and opens the
// child list, which closes again when an item is chosen, on Escape, or when the window takes
// the drop list off its modal stack.
#pragma once

#include "k3core/strings/strings_dyn.h"
#include "ui/core/ui_view.h"
#include "ui/widgets/ui_widgets.h"
#include "units/unit_ptr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

struct reg_phase_t;

namespace ui {

class slider_u;

// Notification codes of lists and drop lists (data: list_notify_t).
enum : uint32_t {
    NOTIFY_ITEM_ENTERED = 20,
    NOTIFY_ITEM_LEFT = 21,
    NOTIFY_ITEM_CHOSEN = 22,
    NOTIFY_ITEM_UNCHOSEN = 23,
    NOTIFY_ITEM_DOUBLE_CLICK = 24,
};

// on_change flag of a changed layer: generated children follow their owner's layer.
inline constexpr uint32_t CHANGE_LAYER = 0x20;

struct list_base_item_t {
    std::string text;
    std::string value;
    uint32_t user_data = 0;
    link_ptr_t<unit_base_t> object;
    uint8_t enabled = 1;
};

// Field mask bits of list_item_t.
enum : uint32_t {
    LIST_FIELD_TEXT = 0x01,
    LIST_FIELD_ENABLED = 0x02,
    LIST_FIELD_VALUE = 0x04,
    LIST_FIELD_USER_DATA = 0x08,
    LIST_FIELD_OBJECT = 0x10,
    LIST_FIELD_ALL = 0x1F,
};

struct list_item_t : list_base_item_t {
    uint32_t mask = 0;
};

struct list_notify_t {
    const char* text = nullptr;
    const char* value = nullptr;
    uint32_t user_data = 0;
    uint32_t index = 0;
};

// Query modes of find_item; the first set bit in this order decides.
enum : uint32_t {
    LIST_FIND_TEXT = 0x1,
    LIST_FIND_ENABLED = 0x2,
    LIST_FIND_VALUE = 0x4,
    LIST_FIND_USER_DATA = 0x8,
};

struct list_find_t {
    const char* text = nullptr; // key of the text and value modes
    uint32_t key = 0;           // key of the enabled (low byte) and user data modes
    uint8_t prefix = 0;
    uint32_t mode = 0;
};

class list_u : public group_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit list_u(unit_system_t* system);
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    bool init_layout() override;
    // The mouse is for the item buttons and the slider: the list never takes the mouse capture
    // from them. Other events are the view's.
    void handle_event(event_t& event) override;
    bool notify(view_u* source, uint32_t code, const void* data) override;
    void update() override;
    void clear_items() override;
    bool accepts_attribute(const char* name) const override;
    void on_change(uint32_t flags) override;
    void remove_child(view_u* child) override;
    bool accepts_child(view_u* child) override;

    // A new item button, owned by the caller until it is added to the list.
    virtual button_u* create_item_button();
    // Writes the looks of the item shown by the button.
    virtual void set_item_look(button_u* button, const char* text);

    uint32_t add_item(const list_item_t& item);
    bool get_item(uint32_t index, list_item_t& out) const;
    int32_t find_item(const list_find_t& query) const;
    bool select_item(int32_t index);
    void clear();
    bool scroll_to(uint32_t index);
    void rebuild(bool reposition);
    void place_item_button(uint32_t cell);
    void attach_slider();
    bool is_item_button(const view_u* view) const;
    slider_u* slider_view() const;
    uint32_t item_count() const { return uint32_t(items.size()); }

    // Run-time state.
    uint32_t rows = 0, columns = 1;
    std::vector<link_ptr_t<button_u>> item_buttons;
    int32_t first = -1;
    int32_t last_count = -1;
    int32_t chosen = -1;
    int32_t highlighted = -1;
    link_ptr_t<unit_base_t> slider;
    uint8_t slider_dirty = 0;

    // Attributes.
    bool multi_column = false;
    bool slider_management = false;
    float item_height = 32.0f;
    float item_width = 32.0f;
    float item_gap = 0.0f;
    string_heap_t n_kmt, s_kmt, p_kmt, d_kmt;

    std::vector<list_base_item_t> items;

  protected:
    void send(uint32_t code, int32_t index);
};

class droplist_u : public group_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit droplist_u(unit_system_t* system);
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    bool init_layout() override;
    void handle_event(event_t& event) override;
    bool notify(view_u* source, uint32_t code, const void* data) override;
    void update() override;
    void clear_items() override;
    bool accepts_attribute(const char* name) const override;
    void invalidate(uint32_t flags) override;
    void on_change(uint32_t flags) override;
    bool accepts_child(view_u* child) override;

    virtual void clear();
    virtual button_u* create_drop_button();
    virtual void set_button_look(button_u* button, const char* text);

    void rebuild();
    void set_open(bool on);
    button_u* button() const;
    list_u* list_view() const;

    // Run-time state.
    link_ptr_t<unit_base_t> drop_button;
    link_ptr_t<unit_base_t> list;
    uint8_t open = 0;
    uint8_t rebuild_pending = 0;
    list_item_t current;
    uint8_t current_valid = 0;
    uint8_t quiet = 0;

    // Attributes.
    bool list_management = false;
    string_heap_t n_kmt, s_kmt, p_kmt, d_kmt;
};

} // namespace ui
} // namespace kelvo

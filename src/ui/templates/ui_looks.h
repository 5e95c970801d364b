// Look templates and commons of frames, sliders, input lines, lists and drop lists. A common
// takes its looks from a shared template (linked by unit name from its UI script) filled with
// its value, or a built-in look without one; its generated look strings are emptied before a
// save, so a saved file holds the value and the template link only.
#pragma once

#include "ui/console/ui_inputline.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_list.h"
#include "ui/widgets/ui_slider.h"
#include "ui/widgets/ui_widgets.h"

namespace kelvo::ui {

// Adds the frame's own looks to the name, width and height that common_template_u already keeps as
// attributes. It is data only: nothing here draws, and a frame_common_u reaches it through its
// look_template link.
class frame_template_u : public common_template_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit frame_template_u(unit_system_t* system) : common_template_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    uint32_t color = 0xFFFFFFFFu;
    string_heap_t corner, inside;
    // The three flags have defaults, so a template that leaves them out gives an inset inside that
    // is not tiled, with tile itself on.
    bool inside_tile = false;
    bool inside_inset = true;
    string_heap_t vline, hline;
    bool tile = true;
    string_heap_t text_kmt;
};

// One template holds both orientations: each look string and the margin exist twice, in a _vert
// set and a _horiz set, and a change to one set leaves the other as it was. Only n_ and d_ have
// backgrounds; s_ and p_ have none.
class slider_template_u : public common_template_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit slider_template_u(unit_system_t* system) : common_template_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    string_heap_t s_kmt_vert, n_kmt_vert, p_kmt_vert, d_kmt_vert;
    string_heap_t n_background_vert, d_background_vert;
    int32_t margin_vert = 0;
    string_heap_t s_kmt_horiz, n_kmt_horiz, p_kmt_horiz, d_kmt_horiz;
    string_heap_t n_background_horiz, d_background_horiz;
    int32_t margin_horiz = 0;
};

// Carries settings as well as looks: a limit and the keep_input flag travel with style and cursor
// to the input lines that link to it.
class inputline_template_u : public common_template_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit inputline_template_u(unit_system_t* system);
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    string_heap_t style, cursor;
    uint32_t limit = 0xFFFFFFFFu; // keep the input line's own
    bool keep_input = true;
};

class frame_common_u : public frame_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit frame_common_u(unit_system_t* system) : frame_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;
    // The constructor only passes the system on, before any attribute is loaded, so value and
    // look_template are still at their defaults there and the look has to wait for this call.
    bool init_layout() override;
    void on_change(uint32_t flags) override;
    bool accepts_attribute(const char* name) const override;
    bool pre_save() override;
    frame_template_u* look() const;
    void apply_look();

    string_heap_t value;
    // Declared against unit_base_t, so the pointer type alone does not promise a frame template;
    // go through look() instead of casting the link.
    link_ptr_t<unit_base_t> look_template;
};

// Mirrors frame_common_u over slider_u. The two share no base for value, look_template and
// apply_look, so a change to that scheme has to be made in each of them.
class slider_common_u : public slider_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit slider_common_u(unit_system_t* system) : slider_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;
    bool init_layout() override;
    void on_change(uint32_t flags) override;
    bool accepts_attribute(const char* name) const override;
    bool pre_save() override;
    slider_template_u* look() const;
    void apply_look();

    string_heap_t value;
    link_ptr_t<unit_base_t> look_template;
};

// Has no value member, unlike the frame and slider commons; the template link is the only data it
// adds to inputline_u.
class inputline_common_u : public inputline_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit inputline_common_u(unit_system_t* system) : inputline_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;
    // The input line's own layout (its hover flag follows the loaded `keep_input`), then the look.
    bool init_layout() override;
    void on_change(uint32_t flags) override;
    bool accepts_attribute(const char* name) const override;
    bool pre_save() override;
    inputline_template_u* look() const;
    void apply_look();

    link_ptr_t<unit_base_t> look_template;
};

// There is no typed look() here, so whoever reads look_template must check the class of the linked
// unit first.
class list_common_u : public list_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit list_common_u(unit_system_t* system) : list_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;
    bool init_layout() override;
    void on_change(uint32_t flags) override;
    bool accepts_attribute(const char* name) const override;
    bool pre_save() override;
    button_u* create_item_button() override;
    // Takes a plain button_u, so the button's real class has to be established before anything
    // beyond that interface is used.
    void set_item_look(button_u* button, const char* text) override;
    void apply_look();

    link_ptr_t<unit_base_t> look_template;
};

// Follows list_common_u with the hooks of droplist_u: one makes the button, the other sets its
// look and text, which lets an existing button get new text.
class droplist_common_u : public droplist_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit droplist_common_u(unit_system_t* system) : droplist_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;
    bool init_layout() override;
    void on_change(uint32_t flags) override;
    bool accepts_attribute(const char* name) const override;
    bool pre_save() override;
    button_u* create_drop_button() override;
    void set_button_look(button_u* button, const char* text) override;
    void apply_look();

    link_ptr_t<unit_base_t> look_template;
};

} // namespace kelvo::ui

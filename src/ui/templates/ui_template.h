// UI scripts and templates. A UI script is an SII unit file whose root unit is a window. A
// template holds kmt markup with numbered placeholders ("%0", "%1", ...) and optionally a
// fixed width and height; a templated widget fills the placeholders with its "|"-separated
// values. The template manager "ui.template.manager" holds the five template families, read
// from "/ui/template/*.sii".
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/strings/strings_dyn.h"
#include "ui/core/ui_view.h"
#include "ui/widgets/ui_widgets.h"
#include "units/unit_ptr.h"

#include <string>
#include <vector>

namespace kelvo {

struct reg_phase_t;

namespace ui {

class common_template_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit common_template_u(unit_system_t* system) : unit_t(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;
    bool width_set() const { return width != NOT_SET_SIZE; }
    bool height_set() const { return height != NOT_SET_SIZE; }

    string_heap_t name;
    float width = NOT_SET_SIZE;
    float height = NOT_SET_SIZE;
};

class text_template_u : public common_template_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit text_template_u(unit_system_t* system) : common_template_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    string_heap_t text;
};

class button_template_u : public common_template_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit button_template_u(unit_system_t* system) : common_template_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    string_heap_t n_kmt, s_kmt, s2_kmt, p_kmt, d_kmt;
};

using template_array_t = array_dyn_t<owner_ptr_t<unit_base_t>>;

enum template_family_t : uint32_t {
    TEMPLATE_TEXT,
    TEMPLATE_BUTTON,
    TEMPLATE_FRAME,
    TEMPLATE_SLIDER,
    TEMPLATE_INPUTLINE,
    TEMPLATE_FAMILIES,
};

// The five template files, in family order.
extern const char* const TEMPLATE_FILES[TEMPLATE_FAMILIES];

class template_manager_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit template_manager_u(unit_system_t* system);
    ~template_manager_u() override;
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    template_array_t families[TEMPLATE_FAMILIES];
};

// The template manager while one exists.
template_manager_u* template_manager();

// The deepest a view of a UI script may sit below its window.
inline constexpr uint32_t MAX_VIEW_DEPTH = 64;

// Reads the window of a UI script; null, with a message, when the file cannot be opened, holds
// no window tree or nests its views deeper than MAX_VIEW_DEPTH.
window_u* load_unit_tree(const char* path);
// Appends the templates of a file to out in file order; everything else in it is destroyed.
bool load_filtered_unit_array(const char* path, template_array_t& out);
// Loads the five families of the manager; a file that fails is logged and skipped.
void load_templates(template_manager_u* manager);

// Cuts text at every "|" outside a "<verbatim>" ... "</verbatim>" span; a trailing "|" gives no
// empty value after it.
std::vector<std::string> split_values(const char* text);
// A value that shows text as typed: one field for split_values and plain characters for the
// markup. The text goes into verbatim spans; a '/' stands between two spans, so that nothing
// in the text can end a span, and each '@' ends its span, so that no "@@" token forms.
std::string verbatim_value(const char* text);
// The template text with every "%i" replaced by value i; digits after "%" are read as the
// longest index that has a value, so "%10" is value 10 when there are eleven values.
std::string expand_template(const char* values, const char* template_text);
// Plain substitution of value for the first "%s" of a look; every other "%" stays as it is.
// The value is data, never a format.
std::string substitute_value(const char* look, const char* value);

// A text whose look comes from a text template (or the default placeholder look).
class text_common_u : public text_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit text_common_u(unit_system_t* system) : text_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;
    bool init_layout() override;
    void on_change(uint32_t flags) override;
    bool accepts_attribute(const char* attribute) const override;
    bool pre_save() override;
    text_template_u* look() const;
    void build_look();

    string_heap_t value;
    link_ptr_t<unit_base_t> look_template;
};

// A button whose five looks come from a button template (or the default looks), filled with
// its values.
class button_common_u : public button_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit button_common_u(unit_system_t* system) : button_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;
    bool init_layout() override;
    void on_change(uint32_t flags) override;
    bool accepts_attribute(const char* attribute) const override;
    bool pre_save() override;
    button_template_u* look() const;
    void build_looks();
    // value := first; value2 := second when value2 is set, else first; the looks are rebuilt.
    void set_values(const char* first, const char* second);
    // The unit of that dotted name becomes the look template (none when there is no such
    // unit); the looks are rebuilt.
    void set_look_template(const char* unit_name);

    string_heap_t value, value2;
    link_ptr_t<unit_base_t> look_template;
};

// Registers (phase 0) or unregisters (phase 1) the template classes and the widget classes that
// exist, in the library's order.
bool register_widget_classes(reg_phase_t& reg);

} // namespace ui
} // namespace kelvo

/*
 * Loads look templates from unit files, fills them with values and keeps the finished markup in
 * text and button widgets. A template manager holds one array of templates for each family, while
 * the widgets reach a template through their own link. When a widget is laid out or its content
 * changes, it splits its value at the bars, puts the parts into the template's numbered places and
 * takes over the template's fixed sizes; without a template it uses a built-in look. Saving
 * empties the generated strings, so they must be built again before they can be shown. The widget
 * classes are also registered here, bases before derived classes.
 */
#include "ui/templates/ui_template.h"

#include "kernel/msg.h"
#include "ufs/ufs.h"
#include "ui/console/ui_console.h"
#include "ui/console/ui_historyline.h"
#include "ui/console/ui_inputline.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_space.h"
#include "ui/core/ui_widget_util.h"
#include "ui/markup/kmt.h"
#include "ui/templates/ui_looks.h"
#include "ui/widgets/ui_button_row.h"
#include "ui/widgets/ui_list.h"
#include "ui/widgets/ui_slider.h"
#include "ui/widgets/ui_tooltip_logview.h"
#include "ui/widgets/ui_video.h"
#include "units/reg_phase.h"
#include "units/sii/unit_load.h"
#include "units/unit_names.h"
#include "units/unit_system.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::ui {

using namespace widget_util;

namespace {

// The manager constructed last. The destructor and destroy() clear it only while it still points
// to the unit going away, so an older manager cannot unset a newer one.
template_manager_u* the_manager = nullptr;

// Each domain names the class a look_template attribute is meant to link to, the same class that
// look() casts to; change the two together.
constexpr unit_ptr_domain_t text_template_domain = {&text_template_u::descriptor, false};
constexpr unit_ptr_domain_t button_template_domain = {&button_template_u::descriptor, false};

// The "%s" is filled by substitute_value, not by a printf call, so percent signs elsewhere in the
// look or the value need no escaping.
constexpr const char* DEFAULT_TEXT_LOOK =
    "<img src=/system/ui/default/uidefault.mat xscale=repeat yscale=repeat color=30ffffff><ret>"
    "<align hstyle=center vstyle=center>\\y%s</align>";

// The look of a button without a template, in one colour, with one "%s" for its value.
std::string default_button_look(const char* color) {
    // Only the colour is joined in here; "%s" stays in the result for substitute_value. The string
    // is returned by value, so a caller may use its c_str() only within the same full expression,
    // as build_looks does.
    return std::string("<img src=/system/ui/default/uidefault.mat xscale=repeat yscale=repeat "
                       "color=30ffffff><ret><align hstyle=center vstyle=center><color value=") +
           color + ">%s</align>";
}

} // namespace

// Replaces the first "%s" only and does not scan the inserted value: look "a%sb" with value "x%s"
// gives "ax%sb". A null value removes the placeholder, a null look gives an empty string, and a
// look without a placeholder comes back unchanged.
std::string substitute_value(const char* look, const char* value) {
    std::string out(look ? look : "");
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, value ? value : "");
    return out;
}

// The position is the family index: load_templates reads entry i into families[i], so reordering
// this table moves templates into another family's array.
const char* const TEMPLATE_FILES[TEMPLATE_FAMILIES] = {
    "/ui/template/text.sii",   "/ui/template/button.sii",    "/ui/template/frame.sii",
    "/ui/template/slider.sii", "/ui/template/inputline.sii",
};

// ---- template units --------------------------------------------------------------------------

const unit_attribute_t common_template_u::attributes[] = {
    UI_WIDGET_ATTR(common_template_u, name, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(common_template_u, width, UAT_FLOAT, nullptr),
    UI_WIDGET_ATTR(common_template_u, height, UAT_FLOAT, nullptr),
    UI_WIDGET_END(common_template_u),
};
// The attribute table lists only what this class adds; the parent descriptor leads to the rest.
// That is why text_template_u can list text alone and still have a name, width and height.
const unit_descriptor_t common_template_u::descriptor =
    unit_describe("ui::common_template", "ui::common_template_u", &unit_create<common_template_u>,
                  &unit_t::descriptor, common_template_u::attributes);

// Each level passes its own static descriptor and then calls its base. The virtual
// get_descriptor() would not do here: called from a base's destroy(), it would still return the
// derived class's descriptor, and the base's own attributes would be missed.
void common_template_u::destroy() {
    destroy_attributes(&descriptor);
    unit_t::destroy();
}
const unit_descriptor_t* common_template_u::get_descriptor() const {
    return &descriptor;
}

const unit_attribute_t text_template_u::attributes[] = {
    UI_WIDGET_ATTR(text_template_u, text, UAT_STRING, nullptr),
    UI_WIDGET_END(text_template_u),
};
const unit_descriptor_t text_template_u::descriptor =
    unit_describe("ui::text_template", "ui::text_template_u", &unit_create<text_template_u>,
                  &common_template_u::descriptor, text_template_u::attributes);

void text_template_u::destroy() {
    destroy_attributes(&descriptor);
    common_template_u::destroy();
}
const unit_descriptor_t* text_template_u::get_descriptor() const {
    return &descriptor;
}

const unit_attribute_t button_template_u::attributes[] = {
    UI_WIDGET_ATTR(button_template_u, n_kmt, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(button_template_u, s_kmt, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(button_template_u, s2_kmt, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(button_template_u, p_kmt, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(button_template_u, d_kmt, UAT_STRING, nullptr),
    UI_WIDGET_END(button_template_u),
};
const unit_descriptor_t button_template_u::descriptor =
    unit_describe("ui::button_template", "ui::button_template_u", &unit_create<button_template_u>,
                  &common_template_u::descriptor, button_template_u::attributes);

void button_template_u::destroy() {
    destroy_attributes(&descriptor);
    common_template_u::destroy();
}
const unit_descriptor_t* button_template_u::get_descriptor() const {
    return &descriptor;
}

// The table holds only its end marker: the families are filled by load_templates, not through
// attributes.
const unit_attribute_t template_manager_u::attributes[] = {UI_WIDGET_END(template_manager_u)};
const unit_descriptor_t template_manager_u::descriptor = unit_describe(
    "ui::template_manager", "ui::template_manager_u", &unit_create<template_manager_u>,
    &unit_t::descriptor, template_manager_u::attributes);

// Takes over as the current manager at once, with its families still empty until load_templates is
// run on it.
template_manager_u::template_manager_u(unit_system_t* system) : unit_t(system) {
    the_manager = this;
}

// Repeats the check from destroy() for a manager deleted without it, so the global pointer does
// not outlive the object.
template_manager_u::~template_manager_u() {
    if (the_manager == this)
        the_manager = nullptr;
}

// Empties the families while the manager is still intact, then withdraws the global pointer before
// the base is torn down, so template_manager() does not return a half-destroyed unit.
void template_manager_u::destroy() {
    for (template_array_t& family : families)
        family.clear();
    if (the_manager == this)
        the_manager = nullptr;
    unit_t::destroy();
}

const unit_descriptor_t* template_manager_u::get_descriptor() const {
    return &descriptor;
}

// Null before a manager is constructed and after the current one is destroyed, so callers have to
// check.
template_manager_u* template_manager() {
    return the_manager;
}

// ---- loading ---------------------------------------------------------------------------------

// The depth of the deepest view below the group, walked without recursion; the walk stops one
// level past MAX_VIEW_DEPTH.
static uint32_t view_depth(group_u* top) {
    // The top group counts as depth 0 and its children as 1, so a window holding a group that
    // holds one button gives 2. Plain views count too, but only groups are pushed for a further
    // visit.
    std::vector<std::pair<group_u*, uint32_t>> pending{{top, 0}};
    uint32_t deepest = 0;
    while (!pending.empty() && deepest <= MAX_VIEW_DEPTH) {
        // Copies the pair instead of binding a reference, because pop_back() and the
        // emplace_back() below would leave a reference into the vector dangling.
        const auto [group, depth] = pending.back();
        pending.pop_back();
        for (uint32_t i = 0; i < group->child_count(); ++i) {
            view_u* c = group->child(i);
            if (!c)
                continue;
            deepest = std::max(deepest, depth + 1);
            if (group_u* g = unit_as<group_u>(c))
                pending.emplace_back(g, depth + 1);
        }
    }
    return deepest;
}

window_u* load_unit_tree(const char* path) {
    // The tree stays in the owning pointer until it has passed the depth check, so the early
    // return for a tree nested too deep also frees it. The window descriptor given to the loader
    // is what the static casts below rely on.
    owner_ptr_t<unit_base_t> root = kelvo::load_unit_tree(path, &window_u::descriptor);
    if (!root.get())
        return nullptr;
    if (view_depth(static_cast<window_u*>(root.get())) > MAX_VIEW_DEPTH) {
        msg_error("load_unit_tree() - Views of '%s' nest deeper than %u levels", path,
                  MAX_VIEW_DEPTH);
        return nullptr;
    }
    // From here the caller owns the window. A null result means either a failed load or a tree
    // nested too deep; only the second is reported here.
    return static_cast<window_u*>(root.release());
}

// Filters by the common base of the template classes, so a file is not held to its own family: a
// button template placed in the text file passes this filter as well.
bool load_filtered_unit_array(const char* path, template_array_t& out) {
    return kelvo::load_filtered_unit_array(path, &common_template_u::descriptor, out);
}

// A file that fails is reported and the loop goes on, so one bad family does not keep the others
// from loading.
void load_templates(template_manager_u* manager) {
    for (uint32_t i = 0; i < TEMPLATE_FAMILIES; ++i)
        if (!load_filtered_unit_array(TEMPLATE_FILES[i], manager->families[i]))
            msg_error("%s read failed !", TEMPLATE_FILES[i]);
}

namespace {

constexpr std::string_view VERBATIM_OPEN = "<verbatim>";
constexpr std::string_view VERBATIM_CLOSE = "</verbatim>";

} // namespace

// Splits at "|" except inside verbatim sections, whose tags stay in the values. "a||b" gives three
// values with an empty one in the middle. The section state is a flag, not a count, so a single
// closing tag ends it however many were opened.
std::vector<std::string> split_values(const char* text) {
    std::vector<std::string> values;
    std::string current;
    const char* p = text ? text : "";
    bool verbatim = false;
    for (; *p; ++p) {
        const std::string_view rest(p);
        if (rest.starts_with(VERBATIM_OPEN))
            verbatim = true;
        else if (rest.starts_with(VERBATIM_CLOSE))
            verbatim = false;
        if (*p == '|' && !verbatim) {
            values.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    // A trailing bar adds no empty value: "a|" gives just "a". Null or empty text still gives one
    // empty value, so the result is never empty and index 0 can be used without a check.
    if (!current.empty() || values.empty())
        values.push_back(current);
    return values;
}

// Wraps text so that split_values keeps it as one value, bars included. Null gives an empty
// section.
std::string verbatim_value(const char* text) {
    std::string out(VERBATIM_OPEN);
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '/') {
            // The slash is written outside the section, so a closing tag contained in the text is
            // broken up and cannot end the section early. For "a/b" the output is a section with
            // a, a bare slash, and a section with b.
            out.append(VERBATIM_CLOSE).append("/").append(VERBATIM_OPEN);
        } else {
            out += *p;
            // Starting a new section after each "@" means that two of them in a row in the text
            // are not adjacent in the output.
            if (*p == '@')
                out.append(VERBATIM_CLOSE).append(VERBATIM_OPEN);
        }
    }
    return out.append(VERBATIM_CLOSE);
}

// Replaces "%" and an index with that value, counting from 0. Inserted values are not scanned
// again, since the walk moves along the template only; a "%0" inside a value stays as text.
std::string expand_template(const char* values_text, const char* template_text) {
    const std::vector<std::string> values = split_values(values_text);
    const char* t = template_text ? template_text : "";
    std::string out;
    while (*t) {
        if (*t != '%') {
            out += *t++;
            continue;
        }
        // The longest run of digits after "%" that names a value wins.
        const char* digits = t + 1;
        // Nine digits at most, so the index cannot overflow: 999999999 still fits in 32 bits.
        size_t length = 0;
        while (digits[length] >= '0' && digits[length] <= '9' && length < 9)
            ++length;
        // An index is written without leading zeros.
        if (length > 1 && digits[0] == '0')
            length = 1;
        bool replaced = false;
        // Tries the longest index first and drops a digit each time. With the values "a|b", "%12"
        // fails as 12, matches as 1 and gives "b2"; "%01" was cut to one digit above and gives
        // "a1".
        for (size_t n = length; n > 0 && !replaced; --n) {
            uint32_t index = 0;
            for (size_t k = 0; k < n; ++k)
                index = index * 10 + uint32_t(digits[k] - '0');
            if (index < values.size()) {
                out += values[index];
                t = digits + n;
                replaced = true;
            }
        }
        // With no matching value only the "%" is copied, and its digits follow as ordinary text:
        // "%7" with two values stays "%7".
        if (!replaced)
            out += *t++;
    }
    return out;
}

// ---- text common -----------------------------------------------------------------------------

const unit_attribute_t text_common_u::attributes[] = {
    UI_WIDGET_ATTR(text_common_u, value, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(text_common_u, look_template, UAT_LINK_PTR, &text_template_domain),
    UI_WIDGET_END(text_common_u),
};
const unit_descriptor_t text_common_u::descriptor =
    unit_describe("ui::text_common", "ui::text_common_u", &unit_create<text_common_u>,
                  &text_u::descriptor, text_common_u::attributes);

void text_common_u::destroy() {
    destroy_attributes(&descriptor);
    text_u::destroy();
}
const unit_descriptor_t* text_common_u::get_descriptor() const {
    return &descriptor;
}

// Null when the linked unit is not a text template, which build_look and on_change treat just like
// having no template.
text_template_u* text_common_u::look() const {
    unit_base_t* u = look_template.get();
    return unit_as<text_template_u>(u);
}

void text_common_u::build_look() {
    text_template_u* t = look();
    if (!t) {
        text = substitute_value(DEFAULT_TEXT_LOOK, value.c_str()).c_str();
        return;
    }
    // Bit 1 leaves the width free and bit 2 the height, each set when the template does not fix
    // that side. A template with only a width gives 2.
    free_size = (t->width_set() ? 0u : 1u) | (t->height_set() ? 0u : 2u);
    text = expand_template(value.c_str(), t->text.c_str()).c_str();
    // Applies the fixed size to the rect. Passing CHANGE_RECT alone matters: CHANGE_CONTENT would
    // call build_look again and never end.
    if (t->width_set() || t->height_set())
        on_change(CHANGE_RECT);
}

// The text has to be generated before the base lays it out; at this point it may still be empty
// from loading.
bool text_common_u::init_layout() {
    build_look();
    return text_u::init_layout();
}

void text_common_u::on_change(uint32_t flags) {
    // The left and bottom edges stay and the other two follow the template: with coords_l 10 and
    // width 200, coords_r becomes 210. A size set from outside is overridden on each rect change.
    if (text_template_u* t = look(); t && (flags & CHANGE_RECT)) {
        if (t->width_set())
            coords_r = coords_l + t->width;
        if (t->height_set())
            coords_t = coords_b + t->height;
    }
    // With a sized template this calls on_change again with CHANGE_RECT, so the base handles the
    // rect before it gets the content flag below.
    if (flags & CHANGE_CONTENT)
        build_look();
    if (flags & (CHANGE_RECT | CHANGE_CONTENT))
        built = 0;
    text_u::on_change(flags);
}

// The text is generated, so a script may not set it; "tab" is refused too. Other names are
// accepted without asking text_u.
bool text_common_u::accepts_attribute(const char* attribute) const {
    return std::strcmp(attribute, "text") != 0 && std::strcmp(attribute, "tab") != 0;
}

// The live widget loses its text as well; it returns when init_layout or a CHANGE_CONTENT runs
// build_look.
bool text_common_u::pre_save() {
    text = "";
    return text_u::pre_save();
}

// ---- button common ---------------------------------------------------------------------------

const unit_attribute_t button_common_u::attributes[] = {
    UI_WIDGET_ATTR(button_common_u, value, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(button_common_u, value2, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(button_common_u, look_template, UAT_LINK_PTR, &button_template_domain),
    UI_WIDGET_END(button_common_u),
};
const unit_descriptor_t button_common_u::descriptor =
    unit_describe("ui::button_common", "ui::button_common_u", &unit_create<button_common_u>,
                  &button_u::descriptor, button_common_u::attributes);

void button_common_u::destroy() {
    destroy_attributes(&descriptor);
    button_u::destroy();
}
const unit_descriptor_t* button_common_u::get_descriptor() const {
    return &descriptor;
}

button_template_u* button_common_u::look() const {
    unit_base_t* u = look_template.get();
    return unit_as<button_template_u>(u);
}

// Fills one string for each button state. In a check button, value feeds n_kmt, s_kmt and d_kmt
// while value2 feeds s2_kmt and p_kmt: with "Off" and "On", the first three show Off and the other
// two On. A radio button uses value for all five, and for other types a template leaves s2_kmt as
// it was.
void button_common_u::build_looks() {
    button_template_u* t = look();
    if (!t) {
        n_kmt = substitute_value(default_button_look("FFFFFFFF").c_str(), value.c_str()).c_str();
        s_kmt = substitute_value(default_button_look("FF50FFFF").c_str(), value.c_str()).c_str();
        s2_kmt = s_kmt;
        p_kmt = substitute_value(default_button_look("FF50FF50").c_str(), value.c_str()).c_str();
        d_kmt = substitute_value(default_button_look("FF303030").c_str(), value.c_str()).c_str();
        return;
    }
    free_size = (t->width_set() ? 0u : 1u) | (t->height_set() ? 0u : 2u);
    n_kmt = expand_template(value.c_str(), t->n_kmt.c_str()).c_str();
    s_kmt = expand_template(value.c_str(), t->s_kmt.c_str()).c_str();
    d_kmt = expand_template(value.c_str(), t->d_kmt.c_str()).c_str();
    if (button_type == BUTTON_CHECK)
        s2_kmt = expand_template(value2.c_str(), t->s2_kmt.c_str()).c_str();
    else if (button_type == BUTTON_RADIO)
        s2_kmt = expand_template(value.c_str(), t->s2_kmt.c_str()).c_str();
    p_kmt = expand_template(button_type == BUTTON_CHECK ? value2.c_str() : value.c_str(),
                            t->p_kmt.c_str())
                .c_str();
    if (t->width_set() || t->height_set())
        on_change(CHANGE_RECT);
}

bool button_common_u::init_layout() {
    build_looks();
    return button_u::init_layout();
}

// Applies the template's size before the looks are rebuilt, and calls the base last so that it
// works with the new edges and strings.
void button_common_u::on_change(uint32_t flags) {
    if (button_template_u* t = look(); t && (flags & CHANGE_RECT)) {
        if (t->width_set())
            coords_r = coords_l + t->width;
        if (t->height_set())
            coords_t = coords_b + t->height;
    }
    if (flags & CHANGE_CONTENT)
        build_looks();
    button_u::on_change(flags);
}

// Null counts as an empty string. Both values are stored before the one CHANGE_CONTENT, so the
// looks are not built from a new value and an old value2.
void button_common_u::set_values(const char* first, const char* second) {
    value = first ? first : "";
    // A value2 that is set takes the second value; an empty one takes the first.
    value2 = !is_empty(value2) ? (second ? second : "") : value.c_str();
    on_change(CHANGE_CONTENT);
}

// A null or unknown name drops the link, and the rebuild then uses the built-in looks. The unit's
// class is not checked here; look() does that, so a unit of another class also ends in the
// built-in looks.
void button_common_u::set_look_template(const char* unit_name) {
    unit_t* unit = unit_name ? unit_find_by_name(string(unit_name)) : nullptr;
    if (unit)
        look_template = unit;
    else
        look_template.reset();
    on_change(CHANGE_CONTENT);
}

bool button_common_u::accepts_attribute(const char* attribute) const {
    // These are the strings build_looks writes and pre_save empties; a new generated look has to
    // be added in all three places.
    static const char* const generated[] = {"n_kmt", "s_kmt", "s2_kmt", "d_kmt", "p_kmt"};
    for (const char* g : generated)
        if (std::strcmp(g, attribute) == 0)
            return false;
    return button_u::accepts_attribute(attribute);
}

// As with the text common, the strings stay empty after the save until build_looks runs again.
bool button_common_u::pre_save() {
    n_kmt = "";
    s_kmt = "";
    s2_kmt = "";
    d_kmt = "";
    p_kmt = "";
    return button_u::pre_save();
}

// ---- registration ----------------------------------------------------------------------------

bool register_widget_classes(reg_phase_t& reg) {
    // The widget classes in the library's order, after the templates' common base.
    static const unit_descriptor_t* const classes[] = {
        &common_template_u::descriptor,
        &text_u::descriptor,
        &tooltip_u::descriptor,
        &inputline_u::descriptor,
        &historyline_u::descriptor,
        &history_storage_u::descriptor,
        &logview_u::descriptor,
        &button_u::descriptor,
        &slider_u::descriptor,
        &list_u::descriptor,
        &droplist_u::descriptor,
        &frame_u::descriptor,
        &portal_u::descriptor,
        &text_template_u::descriptor,
        &text_common_u::descriptor,
        &button_template_u::descriptor,
        &button_common_u::descriptor,
        &frame_template_u::descriptor,
        &frame_common_u::descriptor,
        &slider_template_u::descriptor,
        &slider_common_u::descriptor,
        &inputline_template_u::descriptor,
        &inputline_common_u::descriptor,
        &list_common_u::descriptor,
        &droplist_common_u::descriptor,
        &button_row_u::descriptor,
        &video_u::descriptor,
    };
    // Derived classes go before their bases when unregistering; the console's handler class and
    // cvars come after the widgets and go before them.
    const size_t count = sizeof classes / sizeof classes[0];
    // Each call stands to the left of "&& ok", so the remaining classes are still handled after a
    // failure and the result only records that one happened.
    bool ok = true;
    if (reg.phase == 1)
        ok = console_register(reg) && ok;
    // Phase 1 walks the table backwards, from video_u to common_template_u; other phases go
    // forwards. A new class must therefore stand after its base in the table.
    for (size_t i = 0; i < count; ++i)
        ok = reg.apply_unit_type(classes[reg.phase == 1 ? count - 1 - i : i]) && ok;
    if (reg.phase != 1)
        ok = console_register(reg) && ok;
    return ok;
}

} // namespace kelvo::ui

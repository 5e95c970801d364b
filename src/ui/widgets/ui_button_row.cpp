/*
 * Turns the two delimited lists into a row of templated buttons and lays them out in window units.
 * All the work sits in rebuild(), which init_layout, a content change and a recache run again from
 * scratch: it notes the button states, removes the children, splits and measures the labels, then
 * creates and places one button per label. The buttons vector holds only links; the views
 * themselves are children of the group. Without a window the row stays empty, since both measuring
 * and adding children need one.
 */
#include "ui/widgets/ui_button_row.h"

#include "kernel/msg.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_space.h"
#include "ui/core/ui_widget_util.h"
#include "ui/markup/kmt.h"
#include "ui/markup/localize.h"
#include "units/unit_system.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelvo::ui {

using namespace widget_util;

namespace {

// Each enum is listed twice, in value order and in name order, and the two tables must hold the
// same items. For the alignment both orders coincide; for the button type below they differ. The
// count in the domain has to grow with the tables.
constexpr unit_enum_item_t align_by_value[] = {
    {ROW_ALIGN_CENTER, "center"}, {ROW_ALIGN_LEFT, "left"}, {ROW_ALIGN_RIGHT, "right"}};
constexpr unit_enum_item_t align_by_name[] = {
    {ROW_ALIGN_CENTER, "center"}, {ROW_ALIGN_LEFT, "left"}, {ROW_ALIGN_RIGHT, "right"}};
constexpr unit_enum_domain_t align_domain = {1, 3, align_by_value, align_by_name};

constexpr unit_enum_item_t type_by_value[] = {{BUTTON_NORMAL, "normal"},
                                              {BUTTON_CHECK, "check"},
                                              {BUTTON_RADIO, "radio"},
                                              {BUTTON_MENU, "menu"}};
constexpr unit_enum_item_t type_by_name[] = {{BUTTON_CHECK, "check"},
                                             {BUTTON_MENU, "menu"},
                                             {BUTTON_NORMAL, "normal"},
                                             {BUTTON_RADIO, "radio"}};
constexpr unit_enum_domain_t type_domain = {1, 4, type_by_value, type_by_name};

constexpr unit_ptr_domain_t template_domain = {&button_template_u::descriptor, false};

// The measuring text of a label: its font tag from the template's look around the label.
std::string measuring_text(const button_template_u* t, bool pressed_look,
                           const std::string& label) {
    if (!t)
        return label;
    // The look is expanded before the search, so a placeholder inside the font tag is already
    // filled in. Only that tag is kept; the rest of the look adds nothing to the measured width.
    const std::string look =
        expand_template(label.c_str(), (pressed_look ? t->p_kmt : t->n_kmt).c_str());
    const size_t at = look.find("<font face");
    if (at == std::string::npos)
        return label;
    const size_t close = look.find('>', at);
    const std::string tag =
        close == std::string::npos ? look.substr(at) : look.substr(at, close - at + 1);
    return tag + label + "</font>";
}

} // namespace

// The delimiters are a set of characters, not a separator string: with "~~", the text "a~b~~~c"
// gives a, b and c. Null text gives no tokens, and null or empty delimiters give the whole text as
// one token.
std::vector<std::string> split_delimited(const char* text, const char* delimiters) {
    std::vector<std::string> out;
    const char* p = text ? text : "";
    const char* d = delimiters ? delimiters : "";
    while (*p) {
        // The test of *p must come first: strchr also finds the terminating zero, so without it
        // the scan would run past the end of the text.
        while (*p && std::strchr(d, *p))
            ++p;
        const char* start = p;
        while (*p && !std::strchr(d, *p))
            ++p;
        if (p > start)
            out.emplace_back(start, size_t(p - start));
    }
    return out;
}

const unit_attribute_t button_row_u::attributes[] = {
    UI_WIDGET_ATTR(button_row_u, row_align, UAT_ENUM, &align_domain),
    UI_WIDGET_ATTR(button_row_u, label_indent, UAT_S32, nullptr),
    UI_WIDGET_ATTR(button_row_u, item_distance, UAT_S32, nullptr),
    UI_WIDGET_ATTR(button_row_u, min_item_width, UAT_FLOAT, nullptr),
    UI_WIDGET_ATTR(button_row_u, value_list, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(button_row_u, id_list, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(button_row_u, list_delimiter, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(button_row_u, look_template, UAT_LINK_PTR, &template_domain),
    UI_WIDGET_ATTR(button_row_u, button_type, UAT_ENUM, &type_domain),
    UI_WIDGET_ATTR(button_row_u, p_kmt_as_reference, UAT_BOOL, nullptr),
    UI_WIDGET_END(button_row_u),
};
const unit_descriptor_t button_row_u::descriptor =
    unit_describe("ui::button_row", "ui::button_row_u", &unit_create<button_row_u>,
                  &group_u::descriptor, button_row_u::attributes);

button_row_u::button_row_u(unit_system_t* system) : group_u(system) {
    list_delimiter = "~~";
}

void button_row_u::destroy() {
    buttons.clear();
    look_template.reset();
    destroy_attributes(&descriptor);
    group_u::destroy();
}

const unit_descriptor_t* button_row_u::get_descriptor() const {
    return &descriptor;
}

bool button_row_u::is_generated(const view_u* view) const {
    return is_generated_child(buttons, view);
}

// Regenerates every button. Each child of the group is removed, so button pointers held from
// before a call must not be used after it.
void button_row_u::rebuild() {
    struct state_t {
        uint8_t checked, enabled;
    };
    std::vector<state_t> kept;
    // States are remembered by position, not by label or id, and must be read before the links and
    // children go.
    for (uint32_t i = 0; i < buttons.size() && i < my_children.count(); ++i) {
        view_u* v = child(i);
        button_u* b = unit_as<button_u>(v);
        kept.push_back({b ? b->checked : uint8_t(0), v ? v->enabled : uint8_t(1)});
    }
    buttons.clear();
    window_u* w = root_window();
    // Goes backwards because each removal shifts the children behind it.
    for (uint32_t i = my_children.count(); i-- > 0;) {
        view_u* v = child(i);
        if (w && v)
            w->remove_view(v);
        else
            my_children.remove(i);
    }

    const button_template_u* t = unit_as<button_template_u>(look_template.get());
    std::vector<std::string> labels = split_delimited(value_list.c_str(), list_delimiter.c_str());
    // Cut before measuring, so the widths and the row width cover just the buttons that will be
    // made.
    if (labels.size() > MAX_GENERATED_VIEWS) {
        msg_error("[ui] Button row '%s' has %zu labels; buttons are made for the first %u.",
                  name.c_str(), labels.size(), MAX_GENERATED_VIEWS);
        labels.resize(MAX_GENERATED_VIEWS);
    }
    std::vector<std::string> measured;
    for (const std::string& label : labels)
        measured.emplace_back(localize(measuring_text(t, p_kmt_as_reference, label).c_str()));
    // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, so "0x10" is 16 and "010" is
    // 8; a token without a number becomes 0. Empty tokens vanish in the split, so an id cannot be
    // skipped by leaving its place blank.
    std::vector<int32_t> ids;
    for (const std::string& token : split_delimited(id_list.c_str(), list_delimiter.c_str()))
        ids.push_back(int32_t(std::strtol(token.c_str(), nullptr, 0)));
    if (labels.empty() || !w)
        return;

    const float vw = float(w->space.width), vh = float(w->space.height);
    std::vector<float> widths;
    float row_width = 0.0f;
    for (const std::string& text : measured) {
        kmt_set_viewport(false, {0.0f, vw, vh, 0.0f}, vw, vh);
        kmt_rect_t box{};
        kmt_measure(box, text.c_str());
        // The indent counts on both sides: text 40 wide with an indent of 5 needs 50.
        float width = std::fabs(box.left - box.right) + 2.0f * float(label_indent);
        // Written as a negated comparison so that a width that is not a number also falls back to
        // the minimum.
        if (!(width > min_item_width))
            width = min_item_width;
        widths.push_back(width);
        row_width += width;
    }
    // Gaps lie only between buttons. Widths 50 and 70 with a distance of 20 make a row of 140;
    // centred in 0 to 300 it starts at 80, and the second button starts at 150.
    row_width += float(labels.size() - 1) * float(item_distance);
    kmt_reset_state();

    float x = coords_l;
    if (row_align == ROW_ALIGN_CENTER)
        x = std::floor((coords_l + coords_r - row_width) * 0.5f);
    else if (row_align == ROW_ALIGN_RIGHT)
        x = coords_r - row_width;

    unit_system_t* system = get_default_unit_system();
    for (uint32_t i = 0; i < labels.size(); ++i) {
        unit_base_t* unit = system ? system->create_unit(&button_common_u::descriptor) : nullptr;
        button_common_u* b = unit_as<button_common_u>(unit);
        if (!b)
            break;
        // Ids may be fewer than labels; the remaining buttons keep their default id.
        if (i < ids.size())
            b->id = uint32_t(ids[i]);
        b->button_type = button_type;
        b->layer = layer + 1;
        b->look_template = look_template.get();
        char name[32];
        std::snprintf(name, sizeof name, "button_row[%u]", i);
        b->name = name;
        // Linked before it is added, so is_generated() already knows the button when it becomes a
        // child.
        buttons.emplace_back(b);
        w->add_child(this, b);
        b->init_layout();
        b->set_visible(true);
        // The edges are rounded outwards to whole units, while x itself keeps its fraction, so
        // rounding errors do not add up along the row.
        b->coords_l = std::floor(x);
        b->coords_r = std::ceil(x + widths[i]);
        b->coords_t = coords_t;
        b->coords_b = coords_b;
        b->on_change(CHANGE_RECT);
        b->set_values(labels[i].c_str(), "");
        x += widths[i] + float(item_distance);
    }
    // States carry over only when the count is unchanged, since position is the only thing that
    // ties an old button to a new one.
    if (kept.size() == buttons.size()) {
        for (uint32_t i = 0; i < buttons.size(); ++i) {
            button_common_u* b = buttons[i].get();
            if (!b)
                continue;
            b->enabled = kept[i].enabled;
            b->checked = kept[i].checked;
            // Keeps at most one radio button checked; if several were remembered as checked, the
            // last one wins.
            if (b->checked && b->button_type == BUTTON_RADIO)
                for (link_ptr_t<button_common_u>& other : buttons)
                    if (other.get() && other.get() != b && other.get()->button_type == BUTTON_RADIO)
                        other.get()->checked = 0;
        }
    }
}

bool button_row_u::init_layout() {
    rebuild();
    return group_u::init_layout();
}

void button_row_u::on_change(uint32_t flags) {
    view_u::on_change(flags);
    if (flags & CHANGE_CONTENT)
        rebuild();
}

// The widths come from localized, measured text, so a recache has to measure and place everything
// again.
void button_row_u::invalidate(uint32_t flags) {
    if (flags & INVALIDATE_RECACHE)
        rebuild();
    group_u::invalidate(flags);
}

void button_row_u::clear_items() {
    clear_generated_children(this, buttons);
}

bool button_row_u::accepts_child(view_u* view) {
    if (is_generated(view))
        return false;
    return group_u::accepts_child(view);
}

bool button_row_u::accepts_attribute(const char* name) const {
    return !group_refuses(name);
}

} // namespace kelvo::ui

/*
 * Gives common widgets their appearance from a linked template unit, so that many widgets can
 * share one look. Each widget's init_layout and its on_change for CHANGE_CONTENT lead to
 * apply_look, which reads the template through look_template. The frame and the slider also expand
 * their own value into the template's markup, while the list and the drop list hand the link on to
 * their buttons and take sizes back from them. Members filled from a template are derived data:
 * accepts_attribute refuses most of them as attributes, and pre_save empties the derived strings
 * before the base class saves.
 */
#include "ui/templates/ui_looks.h"

#include "ui/core/ui_widget_util.h"
#include "units/unit_system.h"

#include <algorithm>
#include <cmath>

namespace kelvo::ui {

using namespace widget_util;

namespace {

constexpr unit_ptr_domain_t frame_template_domain = {&frame_template_u::descriptor, false};
constexpr unit_ptr_domain_t slider_template_domain = {&slider_template_u::descriptor, false};
// Serves both the list and the drop list: neither has a template type of its own, they link to the
// template of the buttons they contain.
constexpr unit_ptr_domain_t button_template_domain = {&button_template_u::descriptor, false};
constexpr unit_ptr_domain_t inputline_template_domain = {&inputline_template_u::descriptor, false};

constexpr const char* DEFAULT_FRAME_MATERIAL = "/system/ui/default/uidefault.mat";

// Builds the handle markup for a slider without a template. The colour text goes in unchanged, so
// default_handle("30ffffff") contains "color=30ffffff>" followed by the offset and the X. The
// string is returned by value, so a caller using c_str() on the result may use that pointer only
// within the same statement.
std::string default_handle(const char* color) {
    return std::string("<img src=/system/ui/default/uidefault.mat color=") + color +
           "><ret><offset hshift=4 vshift=4>X";
}
constexpr const char* DEFAULT_SLIDER_BACKGROUND =
    "<img src=/system/ui/default/uidefault.mat xscale=repeat yscale=repeat color=30ff0000>";

// Turns an untyped link into the wanted template type. The result can be null, and callers must
// treat that as having no template.
template <typename T>
T* linked(const link_ptr_t<unit_base_t>& link) {
    unit_base_t* u = link.get();
    return unit_as<T>(u);
}

// Creates a button that carries the given link from the start, before any text is set. Returns
// null when there is no default unit system or no such button could be made, so callers have to
// check.
button_common_u* make_common_button(const link_ptr_t<unit_base_t>& look) {
    unit_system_t* system = get_default_unit_system();
    unit_base_t* unit = system ? system->create_unit(&button_common_u::descriptor) : nullptr;
    button_common_u* b = unit_as<button_common_u>(unit);
    if (b)
        b->look_template = look.get();
    return b;
}

// The state looks of a common widget come from its template: they are not attributes of its
// own and are not saved.
bool refuses_state_looks(const char* name) {
    return refuses(name, {"n_kmt", "s_kmt", "p_kmt", "d_kmt"});
}
// Works on any widget with the four state strings; the slider, the list and the drop list share it
// in their pre_save.
template <typename W>
void clear_state_looks(W& widget) {
    widget.n_kmt = "";
    widget.s_kmt = "";
    widget.p_kmt = "";
    widget.d_kmt = "";
}

// Null text counts as empty. Both values get the same text and are set before on_change, so that
// the button sees the new pair when it reacts. A button of another type is left untouched.
void set_common_button_text(button_u* button, const char* text) {
    if (button_common_u* b = unit_as<button_common_u>(button)) {
        b->value = text ? text : "";
        b->value2 = text ? text : "";
        b->on_change(CHANGE_CONTENT);
    }
}

} // namespace

// ---- templates -------------------------------------------------------------------------------

const unit_attribute_t frame_template_u::attributes[] = {
    UI_WIDGET_ATTR(frame_template_u, color, UAT_U32, nullptr),
    UI_WIDGET_ATTR(frame_template_u, corner, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(frame_template_u, inside, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(frame_template_u, inside_tile, UAT_BOOL, nullptr),
    UI_WIDGET_ATTR(frame_template_u, inside_inset, UAT_BOOL, nullptr),
    UI_WIDGET_ATTR(frame_template_u, vline, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(frame_template_u, hline, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(frame_template_u, tile, UAT_BOOL, nullptr),
    UI_WIDGET_ATTR(frame_template_u, text_kmt, UAT_STRING, nullptr),
    UI_WIDGET_END(frame_template_u),
};
// The parent's descriptor is passed along, so the attribute table above lists just the members
// this class adds.
const unit_descriptor_t frame_template_u::descriptor =
    unit_describe("ui::frame_template", "ui::frame_template_u", &unit_create<frame_template_u>,
                  &common_template_u::descriptor, frame_template_u::attributes);
// Attributes of this class go first, then the base class destroys its own; each level passes its
// own descriptor.
void frame_template_u::destroy() {
    destroy_attributes(&descriptor);
    common_template_u::destroy();
}
const unit_descriptor_t* frame_template_u::get_descriptor() const {
    return &descriptor;
}

const unit_attribute_t slider_template_u::attributes[] = {
    UI_WIDGET_ATTR(slider_template_u, s_kmt_vert, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(slider_template_u, n_kmt_vert, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(slider_template_u, p_kmt_vert, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(slider_template_u, d_kmt_vert, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(slider_template_u, n_background_vert, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(slider_template_u, d_background_vert, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(slider_template_u, margin_vert, UAT_S32, nullptr),
    UI_WIDGET_ATTR(slider_template_u, s_kmt_horiz, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(slider_template_u, n_kmt_horiz, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(slider_template_u, p_kmt_horiz, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(slider_template_u, d_kmt_horiz, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(slider_template_u, n_background_horiz, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(slider_template_u, d_background_horiz, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(slider_template_u, margin_horiz, UAT_S32, nullptr),
    UI_WIDGET_END(slider_template_u),
};
const unit_descriptor_t slider_template_u::descriptor =
    unit_describe("ui::slider_template", "ui::slider_template_u", &unit_create<slider_template_u>,
                  &common_template_u::descriptor, slider_template_u::attributes);
void slider_template_u::destroy() {
    destroy_attributes(&descriptor);
    common_template_u::destroy();
}
const unit_descriptor_t* slider_template_u::get_descriptor() const {
    return &descriptor;
}

const unit_attribute_t inputline_template_u::attributes[] = {
    UI_WIDGET_ATTR(inputline_template_u, style, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(inputline_template_u, cursor, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(inputline_template_u, limit, UAT_U32, nullptr),
    UI_WIDGET_ATTR(inputline_template_u, keep_input, UAT_BOOL, nullptr),
    UI_WIDGET_END(inputline_template_u),
};
const unit_descriptor_t inputline_template_u::descriptor = unit_describe(
    "ui::inputline_template", "ui::inputline_template_u", &unit_create<inputline_template_u>,
    &common_template_u::descriptor, inputline_template_u::attributes);
// These are the same style and cursor that inputline_common_u::apply_look uses without a template,
// so a fresh template does not change either of them.
inputline_template_u::inputline_template_u(unit_system_t* system) : common_template_u(system) {
    style = "%s";
    cursor = "_";
}
void inputline_template_u::destroy() {
    destroy_attributes(&descriptor);
    common_template_u::destroy();
}
const unit_descriptor_t* inputline_template_u::get_descriptor() const {
    return &descriptor;
}

// ---- frame common ----------------------------------------------------------------------------

const unit_attribute_t frame_common_u::attributes[] = {
    UI_WIDGET_ATTR(frame_common_u, value, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(frame_common_u, look_template, UAT_LINK_PTR, &frame_template_domain),
    UI_WIDGET_END(frame_common_u),
};
const unit_descriptor_t frame_common_u::descriptor =
    unit_describe("ui::frame_common", "ui::frame_common_u", &unit_create<frame_common_u>,
                  &frame_u::descriptor, frame_common_u::attributes);
// The template link is released before the attributes and the base class are torn down. The other
// common widgets keep the same order.
void frame_common_u::destroy() {
    look_template.reset();
    destroy_attributes(&descriptor);
    frame_u::destroy();
}
const unit_descriptor_t* frame_common_u::get_descriptor() const {
    return &descriptor;
}
frame_template_u* frame_common_u::look() const {
    return linked<frame_template_u>(look_template);
}

// Refills all derived members from the template, or from built-in defaults when none is linked,
// then marks the frame for rebuilding. It may call on_change, but with CHANGE_RECT alone, which
// does not lead back here; adding CHANGE_CONTENT to that call would recurse without end.
void frame_common_u::apply_look() {
    frame_template_u* t = look();
    if (!t) {
        // Without a template the value is shown as it stands, with no markup around it.
        text = value.c_str();
        corner = DEFAULT_FRAME_MATERIAL;
        // Corner, vertical and horizontal lines all end up with the same default material, each
        // copied from the one before.
        vline = corner.c_str();
        hline = vline.c_str();
        inside = "";
        inside_tile = false;
        tile = false;
        inside_inset = true;
    } else {
        color = t->color;
        corner = t->corner.c_str();
        inside = t->inside.c_str();
        vline = t->vline.c_str();
        hline = t->hline.c_str();
        inside_tile = t->inside_tile;
        inside_inset = t->inside_inset;
        tile = t->tile;
        // Puts the value into the template's text markup. The expanded string is a temporary that
        // ends with this statement, so its pointer must not be kept.
        text = expand_template(value.c_str(), t->text_kmt.c_str()).c_str();
        // A set bit means the template leaves that dimension open: bit 1 for the width, bit 2 for
        // the height. A template with a width but no height gives 0 | 2 = 2. Without a template
        // free_size keeps its earlier value.
        free_size = (t->width_set() ? 0u : 1u) | (t->height_set() ? 0u : 2u);
    }
    // Has to follow the assignments above, since the pieces may now use other materials.
    measure_pieces();
    rebuild = 1;
    // Drops the built state of the text as well, because both text and markup may have changed.
    text_built = 0;
    if (t && (t->width_set() || t->height_set()))
        on_change(CHANGE_RECT);
}

// The base layout runs first because apply_look may change the coordinates to the template's size.
// The base's result is passed on unchanged.
bool frame_common_u::init_layout() {
    const bool area = frame_u::init_layout();
    apply_look();
    return area;
}

// Enforces the template's fixed size on every rectangle change, so resizing from outside cannot
// override it. Size comes first, then the look, and the base class is told last, when the members
// are up to date.
void frame_common_u::on_change(uint32_t flags) {
    if (frame_template_u* t = look(); t && (flags & CHANGE_RECT)) {
        // The left and bottom edges stay where they are and the opposite edges move: with coords_l
        // at 10 and a template width of 100, coords_r becomes 110.
        if (t->width_set())
            coords_r = coords_l + t->width;
        if (t->height_set())
            coords_t = coords_b + t->height;
    }
    if (flags & CHANGE_CONTENT)
        apply_look();
    frame_u::on_change(flags);
}

// Refuses the members that apply_look overwrites, since a value given to them would be lost at its
// next run. Keep this list in step with apply_look. Other names are left to the base class.
bool frame_common_u::accepts_attribute(const char* name) const {
    return !refuses(name, {"color", "corner", "inside", "inside_tile", "inside_inset", "vline",
                           "hline", "tile", "text"}) &&
           frame_u::accepts_attribute(name);
}

// Empties the derived strings so they are not saved; value and look_template are enough for
// apply_look to fill them again.
bool frame_common_u::pre_save() {
    corner = "";
    inside = "";
    vline = "";
    hline = "";
    text = "";
    return frame_u::pre_save();
}

// ---- input line common ----------------------------------------------------------------------

const unit_attribute_t inputline_common_u::attributes[] = {
    UI_WIDGET_ATTR(inputline_common_u, look_template, UAT_LINK_PTR, &inputline_template_domain),
    UI_WIDGET_END(inputline_common_u),
};
const unit_descriptor_t inputline_common_u::descriptor = unit_describe(
    "ui::inputline_common", "ui::inputline_common_u", &unit_create<inputline_common_u>,
    &inputline_u::descriptor, inputline_common_u::attributes);
void inputline_common_u::destroy() {
    look_template.reset();
    destroy_attributes(&descriptor);
    inputline_u::destroy();
}
const unit_descriptor_t* inputline_common_u::get_descriptor() const {
    return &descriptor;
}
inputline_template_u* inputline_common_u::look() const {
    return linked<inputline_template_u>(look_template);
}

// Copies the template's input settings, or sets defaults when none is linked. As in the frame, the
// closing on_change carries CHANGE_RECT alone and so does not come back here.
void inputline_common_u::apply_look() {
    inputline_template_u* t = look();
    if (!t) {
        style = "%s";
        cursor = "_";
        limit = 0;
        keep_input = true;
    } else {
        style = t->style.c_str();
        cursor = t->cursor.c_str();
        // A template limit of 0xFFFFFFFF leaves the widget's own limit alone; any other number, 0
        // included, replaces it.
        if (t->limit != 0xFFFFFFFFu)
            limit = t->limit;
        keep_input = t->keep_input;
        free_size = (t->width_set() ? 0u : 1u) | (t->height_set() ? 0u : 2u);
    }
    // Clears every entry of built, since each built part may depend on the old style or cursor.
    std::fill(std::begin(built), std::end(built), false);
    if (t && (t->width_set() || t->height_set()))
        on_change(CHANGE_RECT);
}

bool inputline_common_u::init_layout() {
    const bool area = inputline_u::init_layout();
    apply_look();
    return area;
}

// Holds the template's width and height against rectangle changes, measured from the left and
// bottom edges, before the look is applied and the base class informed.
void inputline_common_u::on_change(uint32_t flags) {
    if (inputline_template_u* t = look(); t && (flags & CHANGE_RECT)) {
        if (t->width_set())
            coords_r = coords_l + t->width;
        if (t->height_set())
            coords_t = coords_b + t->height;
    }
    if (flags & CHANGE_CONTENT)
        apply_look();
    inputline_u::on_change(flags);
}

// Only style and cursor are refused here; limit and keep_input are still left to the base class,
// although apply_look can overwrite them.
bool inputline_common_u::accepts_attribute(const char* name) const {
    return !refuses(name, {"style", "cursor"}) && inputline_u::accepts_attribute(name);
}

bool inputline_common_u::pre_save() {
    style = "";
    cursor = "";
    return inputline_u::pre_save();
}

// ---- slider common ---------------------------------------------------------------------------

const unit_attribute_t slider_common_u::attributes[] = {
    UI_WIDGET_ATTR(slider_common_u, value, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(slider_common_u, look_template, UAT_LINK_PTR, &slider_template_domain),
    UI_WIDGET_END(slider_common_u),
};
const unit_descriptor_t slider_common_u::descriptor =
    unit_describe("ui::slider_common", "ui::slider_common_u", &unit_create<slider_common_u>,
                  &slider_u::descriptor, slider_common_u::attributes);
void slider_common_u::destroy() {
    look_template.reset();
    destroy_attributes(&descriptor);
    slider_u::destroy();
}
const unit_descriptor_t* slider_common_u::get_descriptor() const {
    return &descriptor;
}
slider_template_u* slider_common_u::look() const {
    return linked<slider_template_u>(look_template);
}

// Picks the template's vertical or horizontal set by the slider's present shape, so it must run
// again whenever the rectangle changes. It never calls on_change itself, so on_change can call it
// for either flag.
void slider_common_u::apply_look() {
    slider_template_u* t = look();
    if (!t) {
        // The default handles differ only in colour. They use neither the slider's value nor its
        // orientation.
        n_kmt = default_handle("30ffffff").c_str();
        s_kmt = default_handle("3000ffff").c_str();
        p_kmt = default_handle("3000ff00").c_str();
        d_kmt = default_handle("30404040").c_str();
        n_background = DEFAULT_SLIDER_BACKGROUND;
        d_background = DEFAULT_SLIDER_BACKGROUND;
        margin = 0;
    } else {
        // The longer side decides, and a tie counts as horizontal: 200 by 20 is horizontal, 20 by
        // 200 vertical, 20 by 20 horizontal. The absolute values make the order of the edges
        // irrelevant.
        const bool horizontal = std::fabs(coords_l - coords_r) >= std::fabs(coords_b - coords_t);
        const char* v = value.c_str();
        // Chooses the markup for the orientation and expands the slider's value into it. It
        // returns a string by value, so each c_str() below is good just for its own statement.
        auto pick = [&](const string_heap_t& h, const string_heap_t& vert) {
            return expand_template(v, (horizontal ? h : vert).c_str());
        };
        n_kmt = pick(t->n_kmt_horiz, t->n_kmt_vert).c_str();
        s_kmt = pick(t->s_kmt_horiz, t->s_kmt_vert).c_str();
        p_kmt = pick(t->p_kmt_horiz, t->p_kmt_vert).c_str();
        d_kmt = pick(t->d_kmt_horiz, t->d_kmt_vert).c_str();
        n_background = pick(t->n_background_horiz, t->n_background_vert).c_str();
        d_background = pick(t->d_background_horiz, t->d_background_vert).c_str();
        margin = horizontal ? t->margin_horiz : t->margin_vert;
    }
    rebuild_all();
}

// Calls the view_u version directly, not the one of slider_u. The look comes afterwards because
// the choice of orientation reads the coordinates.
bool slider_common_u::init_layout() {
    const bool area = view_u::init_layout();
    apply_look();
    return area;
}

// Unlike the frame, a rectangle change alone also reapplies the look, as a new shape can switch
// between the horizontal and vertical sets.
void slider_common_u::on_change(uint32_t flags) {
    if (flags & (CHANGE_RECT | CHANGE_CONTENT))
        apply_look();
    slider_u::on_change(flags);
}

bool slider_common_u::accepts_attribute(const char* name) const {
    return !refuses_state_looks(name) &&
           !refuses(name, {"n_background", "d_background", "margin"}) &&
           slider_u::accepts_attribute(name);
}

bool slider_common_u::pre_save() {
    clear_state_looks(*this);
    n_background = "";
    d_background = "";
    return slider_u::pre_save();
}

// ---- list common -----------------------------------------------------------------------------

const unit_attribute_t list_common_u::attributes[] = {
    UI_WIDGET_ATTR(list_common_u, look_template, UAT_LINK_PTR, &button_template_domain),
    UI_WIDGET_END(list_common_u),
};
const unit_descriptor_t list_common_u::descriptor =
    unit_describe("ui::list_common", "ui::list_common_u", &unit_create<list_common_u>,
                  &list_u::descriptor, list_common_u::attributes);
void list_common_u::destroy() {
    look_template.reset();
    destroy_attributes(&descriptor);
    list_u::destroy();
}
const unit_descriptor_t* list_common_u::get_descriptor() const {
    return &descriptor;
}

// New item buttons already hold the list's template link, so apply_look is needed only when the
// link or the template changes later.
button_u* list_common_u::create_item_button() {
    return make_common_button(look_template);
}

void list_common_u::set_item_look(button_u* button, const char* text) {
    set_common_button_text(button, text);
}

// Hands the template to the existing item buttons and then adopts their fixed size for the items.
// Without a button template it returns at once and leaves buttons and item sizes as they are.
void list_common_u::apply_look() {
    if (!linked<button_template_u>(look_template))
        return;
    for (link_ptr_t<button_u>& link : item_buttons)
        if (button_common_u* b = unit_as<button_common_u>(link.get())) {
            // The link must be set before on_change, which makes the button take its look from the
            // new template.
            b->look_template = look_template.get();
            b->on_change(CHANGE_CONTENT);
        }
    // The first button stands for all of them, as they share one template. It is read after the
    // loop, once the new look has been applied.
    if (!item_buttons.empty())
        if (button_u* b = item_buttons.front().get()) {
            // A clear bit means the button's width is fixed, so the items take it: edges at 5 and
            // 125 give an item_width of 120. A set bit leaves item_width alone. Bit 0x2 does the
            // same for the height.
            if (!(b->free_size & 0x1)) {
                item_width = b->coords_r - b->coords_l;
                rebuild(true);
            }
            if (!(b->free_size & 0x2)) {
                item_height = b->coords_t - b->coords_b;
                rebuild(true);
            }
        }
    rebuild(true);
}

bool list_common_u::init_layout() {
    list_u::init_layout();
    apply_look();
    return true;
}

// The new look reaches the buttons before the base class handles the change; other flags go
// straight to the base.
void list_common_u::on_change(uint32_t flags) {
    if (flags & CHANGE_CONTENT)
        apply_look();
    list_u::on_change(flags);
}

bool list_common_u::accepts_attribute(const char* name) const {
    return !refuses_state_looks(name) && list_u::accepts_attribute(name);
}

// Only the four state strings are emptied, as the list takes no other strings from its template.
bool list_common_u::pre_save() {
    clear_state_looks(*this);
    return list_u::pre_save();
}

// ---- drop list common ------------------------------------------------------------------------

const unit_attribute_t droplist_common_u::attributes[] = {
    UI_WIDGET_ATTR(droplist_common_u, look_template, UAT_LINK_PTR, &button_template_domain),
    UI_WIDGET_END(droplist_common_u),
};
const unit_descriptor_t droplist_common_u::descriptor =
    unit_describe("ui::droplist_common", "ui::droplist_common_u", &unit_create<droplist_common_u>,
                  &droplist_u::descriptor, droplist_common_u::attributes);
void droplist_common_u::destroy() {
    look_template.reset();
    destroy_attributes(&descriptor);
    droplist_u::destroy();
}
const unit_descriptor_t* droplist_common_u::get_descriptor() const {
    return &descriptor;
}

button_u* droplist_common_u::create_drop_button() {
    return make_common_button(look_template);
}

void droplist_common_u::set_button_look(button_u* button, const char* text) {
    set_common_button_text(button, text);
}

// Passes the template to the drop button and then fits the widget to that button. Does nothing
// without a button template or before the button exists.
void droplist_common_u::apply_look() {
    if (!linked<button_template_u>(look_template))
        return;
    button_u* b = button();
    if (!b)
        return;
    if (button_common_u* c = unit_as<button_common_u>(b)) {
        c->look_template = look_template.get();
        // Has to come before the size checks below, so that they read the button as it is under
        // the new template.
        c->on_change(CHANGE_CONTENT);
    }
    bool changed = false;
    if (!(b->free_size & 0x1)) {
        // The widget takes over the button's width, not its position: a button from 0 to 120 and a
        // coords_l of 50 give a coords_r of 170.
        coords_r = coords_l + (b->coords_r - b->coords_l);
        changed = true;
    }
    if (!(b->free_size & 0x2)) {
        coords_t = coords_b + (b->coords_t - b->coords_b);
        changed = true;
    }
    // One notice covers both dimensions, and none is sent when the button leaves both free. It
    // goes directly to the base class, bypassing the override below.
    if (changed)
        droplist_u::on_change(CHANGE_RECT);
}

// The base layout runs before apply_look, which needs the button and may then resize the widget.
bool droplist_common_u::init_layout() {
    droplist_u::init_layout();
    apply_look();
    return true;
}

void droplist_common_u::on_change(uint32_t flags) {
    if (flags & CHANGE_CONTENT)
        apply_look();
    droplist_u::on_change(flags);
}

bool droplist_common_u::accepts_attribute(const char* name) const {
    return !refuses_state_looks(name) && droplist_u::accepts_attribute(name);
}

bool droplist_common_u::pre_save() {
    clear_state_looks(*this);
    return droplist_u::pre_save();
}

} // namespace kelvo::ui

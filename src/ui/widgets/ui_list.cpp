/*
 * Shows a scrollable window of items on a grid of reused radio buttons, and builds a drop-down
 * from a check button and a list child. In the list, rebuild() maps item first + k to cell k and
 * stores the item index as the button's id; notify() reads that id back to turn button events into
 * item notifications. The slider counts rows, so its value times columns is the first item shown.
 * The drop-down opens its list as part of a modal view and copies the chosen item into current.
 * Structural changes mostly set a flag that the next update() acts on.
 */
#include "ui/widgets/ui_list.h"

#include "kernel/msg.h"
#include "ui/core/ui_widget_util.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_slider.h"
#include "units/unit_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvo::ui {

using namespace widget_util;

namespace {

constexpr const char* ITEM_BUTTON_NAME = "_list item";
constexpr const char* DROP_BUTTON_NAME = "_drop button";

// Proxy units pass without a class check, so a link accepted here may still give null from
// unit_as; users of the link must test for that.
bool is_slider_like(unit_base_t* u) {
    return u && ((u->flags & UNIT_FLAG_PROXY) || u->is_kind_of(&slider_u::descriptor));
}
bool is_list_like(unit_base_t* u) {
    return u && ((u->flags & UNIT_FLAG_PROXY) || u->is_kind_of(&list_u::descriptor));
}

bool has_child(const group_u* group, const unit_base_t* unit) {
    for (uint32_t i = 0; i < group->my_children.count(); ++i)
        if (group->my_children[i].stored() == unit)
            return true;
    return false;
}

// The area is written after the rectangle change is announced, so whatever that handler does to
// the area, both end up equal.
void set_rect_and_area(view_u* view, const kmt_rect_t& r) {
    view->coords_l = r.left;
    view->coords_r = r.right;
    view->coords_t = r.top;
    view->coords_b = r.bottom;
    view->on_change(CHANGE_RECT);
    view->area_l = r.left;
    view->area_r = r.right;
    view->area_t = r.top;
    view->area_b = r.bottom;
    view->on_change(CHANGE_AREA);
}

// The four state looks of a generated button: each look of the owner with the text in place of
// its first "%s" (the text is data and is never read as a format).
template <typename Owner>
void write_state_looks(button_u* button, const Owner& owner, const char* text) {
    button->n_kmt = substitute_value(owner.n_kmt.c_str(), text).c_str();
    button->s_kmt = substitute_value(owner.s_kmt.c_str(), text).c_str();
    button->p_kmt = substitute_value(owner.p_kmt.c_str(), text).c_str();
    button->d_kmt = substitute_value(owner.d_kmt.c_str(), text).c_str();
}

// A new plain button with the owner's looks of no text, owned by the caller.
template <typename Owner>
button_u* create_state_button(const Owner& owner) {
    unit_system_t* system = get_default_unit_system();
    unit_base_t* unit = system ? system->create_unit(&button_u::descriptor) : nullptr;
    button_u* b = unit_as<button_u>(unit);
    if (b)
        write_state_looks(b, owner, "");
    return b;
}

} // namespace

// ---- list ------------------------------------------------------------------------------------

const unit_attribute_t list_u::attributes[] = {
    UI_WIDGET_ATTR(list_u, multi_column, UAT_BOOL, nullptr),
    UI_WIDGET_ATTR(list_u, slider_management, UAT_BOOL, nullptr),
    UI_WIDGET_ATTR(list_u, item_height, UAT_FLOAT, nullptr),
    UI_WIDGET_ATTR(list_u, item_width, UAT_FLOAT, nullptr),
    UI_WIDGET_ATTR(list_u, item_gap, UAT_FLOAT, nullptr),
    UI_WIDGET_ATTR(list_u, n_kmt, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(list_u, s_kmt, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(list_u, p_kmt, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(list_u, d_kmt, UAT_STRING, nullptr),
    UI_WIDGET_END(list_u),
};
const unit_descriptor_t list_u::descriptor = unit_describe(
    "ui::list", "ui::list_u", &unit_create<list_u>, &group_u::descriptor, list_u::attributes);

// The default looks are the bare item text; a look set by attribute can put markup around its
// "%s".
list_u::list_u(unit_system_t* system) : group_u(system) {
    n_kmt = "%s";
    s_kmt = "%s";
    p_kmt = "%s";
    d_kmt = "%s";
}

// The items go first, then the links to buttons and slider; the views themselves are children and
// are left to the group.
void list_u::destroy() {
    while (!items.empty())
        items.pop_back();
    item_buttons.clear();
    slider.reset();
    destroy_attributes(&descriptor);
    group_u::destroy();
}

const unit_descriptor_t* list_u::get_descriptor() const {
    return &descriptor;
}

bool list_u::is_item_button(const view_u* view) const {
    return is_generated_child(item_buttons, view);
}

slider_u* list_u::slider_view() const {
    unit_base_t* u = slider.get();
    return unit_as<slider_u>(u);
}

button_u* list_u::create_item_button() {
    return create_state_button(*this);
}

// The looks are only strings until CHANGE_CONTENT tells the button to take them up.
void list_u::set_item_look(button_u* button, const char* text) {
    write_state_looks(button, *this, text);
    button->on_change(CHANGE_CONTENT);
}

// Cells run row by row from the top left: with 3 columns, cell 7 is row 2, column 1. The check for
// zero columns guards the division below.
void list_u::place_item_button(uint32_t cell) {
    if (cell >= item_buttons.size() || columns == 0)
        return;
    button_u* b = item_buttons[cell].get();
    if (!b)
        return;
    const uint32_t row = cell / columns, column = cell % columns;
    float left = coords_l, right = coords_r;
    // With a single column the button spans the whole width of the list and item_width is not
    // used.
    if (multi_column) {
        left = float(column) * (item_gap + item_width) + coords_l;
        right = left + item_width;
    }
    // The vertical axis points up, so lower rows have smaller values: with height 20 and gap 10,
    // row 2 starts 60 below the top.
    const float top = coords_t - float(row) * (item_gap + item_height);
    set_rect_and_area(b, {left, right, top, top - item_height});
}

// How many items of the size, spaced by gap, fit into length: none when an item and its gap
// take no room, at most a billion.
static uint64_t items_fitting(float length, float size, float gap) {
    const double pitch = double(gap) + size;
    if (length < size || !(pitch > 0.0))
        return 0;
    // The first item needs only its own size and each further one a gap as well: length 95, size
    // 20 and gap 5 give 75 / 25 + 1 = 4 items. Dividing 95 by 25 would give 3.
    const double count = std::trunc((double(length) - size) / pitch) + 1.0;
    // The cap is applied before the conversion, which would be undefined for a huge value, and it
    // lets two such counts be multiplied in 64 bits without overflow. A result that is not a
    // number fails the comparison and gives 0.
    return count >= 1.0 ? uint64_t(std::min(count, 1.0e9)) : 0;
}

// Recomputes the grid, makes missing buttons, then writes items, states and slider. Buttons are
// never removed here, only hidden, so a grid that shrinks and grows again reuses them. Pass
// reposition when the geometry may have changed; otherwise existing buttons keep their places.
void list_u::rebuild(bool reposition) {
    const uint64_t fit_rows = items_fitting(std::fabs(coords_b - coords_t), item_height, item_gap);
    const uint64_t fit_columns =
        multi_column ? items_fitting(std::fabs(coords_l - coords_r), item_width, item_gap) : 1;
    const uint32_t old_rows = rows, old_columns = columns;
    columns = uint32_t(std::min<uint64_t>(fit_columns, MAX_GENERATED_VIEWS));
    rows = uint32_t(std::min<uint64_t>(fit_rows, MAX_GENERATED_VIEWS));
    if (fit_rows * fit_columns > MAX_GENERATED_VIEWS) {
        // Columns are kept and rows give way. The columns are between 1 and the limit here, so the
        // division is valid and leaves at least one row. With a limit of 1000, 30 columns would
        // leave 33 rows.
        rows = std::min<uint32_t>(rows, MAX_GENERATED_VIEWS / columns);
        // Logged only when the grid changes, as rebuild() runs on every scroll and every added
        // item.
        if (rows != old_rows || columns != old_columns)
            msg_error("[ui] List '%s' has room for more than %u item buttons; the rest stays "
                      "empty.",
                      name.c_str(), MAX_GENERATED_VIEWS);
    }
    // A first of -1 means that no cell shows an item; it returns to 0 as soon as the grid has
    // room.
    if (rows == 0 || columns == 0)
        first = -1;
    else if (first == -1)
        first = 0;
    const uint32_t cells = rows * columns;
    window_u* w = root_window();
    // At least one button is made even for an empty grid.
    while (item_buttons.size() < std::max<uint32_t>(cells, 1)) {
        button_u* b = create_item_button();
        if (!b || !w) {
            // The button has no parent yet, so the owning pointer destroys it. The next rebuild
            // tries again, for instance once the list is in a window.
            owner_ptr_t<unit_base_t> drop(b);
            break;
        }
        b->button_type = BUTTON_RADIO;
        b->layer = layer;
        b->name = ITEM_BUTTON_NAME;
        item_buttons.emplace_back(b);
        w->add_child(this, b);
        b->init_layout();
        b->set_visible(false);
        place_item_button(uint32_t(item_buttons.size() - 1));
    }
    const uint32_t count = item_count();
    for (uint32_t k = 0; k < item_buttons.size(); ++k) {
        button_u* b = item_buttons[k].get();
        if (!b)
            continue;
        // With first 6, six cells and 10 items, cells 0 to 3 show items 6 to 9 and the last two
        // are hidden.
        if (k < cells && first >= 0 && uint32_t(first) + k < count) {
            const uint32_t i = uint32_t(first) + k;
            if (reposition)
                place_item_button(k);
            // The id has to follow the item on every scroll, because notify() identifies the item
            // by nothing else.
            b->id = i;
            set_item_look(b, items[i].text.c_str());
            set_checked(b, int32_t(i) == chosen);
            b->set_enabled(items[i].enabled != 0);
            b->set_visible(true);
        } else {
            b->set_visible(false);
        }
    }
    if (slider_u* s = slider_view()) {
        const bool scrolls = rows && columns && cells < count;
        s->set_enabled(scrolls);
        // The last row that may stand at the top: 10 items in 3 columns and 2 visible rows give (9
        // - 3) / 3 = 2, so rows 2 and 3 are the final page. Scrolling implies more items than
        // cells, so the unsigned subtraction cannot wrap.
        s->max = scrolls ? int32_t((count - 1 - columns * (rows - 1)) / columns) : 1;
        if (s->dynamic_handle)
            s->rebuild_all();
        s->set_value(scrolls ? int32_t(uint32_t(std::max(first, 0)) / columns) : 0, false);
    }
    last_count = int32_t(count);
}

// Copies only the fields named in the mask; the others keep the defaults of a new item. Returns
// the index of the item, which is always the last one.
uint32_t list_u::add_item(const list_item_t& item) {
    list_base_item_t made;
    if (item.mask & LIST_FIELD_TEXT)
        made.text = item.text;
    if (item.mask & LIST_FIELD_VALUE)
        made.value = item.value;
    if (item.mask & LIST_FIELD_USER_DATA)
        made.user_data = item.user_data;
    if (item.mask & LIST_FIELD_OBJECT)
        made.object = item.object.get();
    if (item.mask & LIST_FIELD_ENABLED)
        made.enabled = item.enabled;
    items.push_back(std::move(made));
    rebuild(int32_t(items.size()) != last_count);
    return uint32_t(items.size() - 1);
}

// The mask in out is an input: the caller sets it to choose the fields, and the rest of out is
// left untouched.
bool list_u::get_item(uint32_t index, list_item_t& out) const {
    if (index >= items.size())
        return false;
    const list_base_item_t& item = items[index];
    if (out.mask & LIST_FIELD_TEXT)
        out.text = item.text;
    if (out.mask & LIST_FIELD_VALUE)
        out.value = item.value;
    if (out.mask & LIST_FIELD_USER_DATA)
        out.user_data = item.user_data;
    if (out.mask & LIST_FIELD_OBJECT)
        out.object = item.object.get();
    if (out.mask & LIST_FIELD_ENABLED)
        out.enabled = item.enabled;
    return true;
}

// Returns the first match or -1. Only one criterion is used even when several mode bits are set,
// in the order text, enabled, value, user data.
int32_t list_u::find_item(const list_find_t& query) const {
    auto text_match = [&](const std::string& s) {
        const char* key = query.text ? query.text : "";
        // An empty or null key with prefix set matches every string, so it finds the first item.
        if (query.prefix && s.compare(0, std::strlen(key), key) == 0)
            return true;
        return s == key;
    };
    for (uint32_t i = 0; i < items.size(); ++i) {
        const list_base_item_t& item = items[i];
        bool match = false;
        if (query.mode & LIST_FIND_TEXT)
            match = text_match(item.text);
        else if (query.mode & LIST_FIND_ENABLED)
            match = item.enabled == uint8_t(query.key & 0xFF);
        else if (query.mode & LIST_FIND_VALUE)
            match = text_match(item.value);
        else if (query.mode & LIST_FIND_USER_DATA)
            match = item.user_data == query.key;
        if (match)
            return int32_t(i);
    }
    return -1;
}

// Reports an item event in the name of the list. An index outside the items is still sent, but
// with the text, value and user data left at their defaults. The text pointers lead into the item
// itself, so a receiver must copy them to keep them.
void list_u::send(uint32_t code, int32_t index) {
    list_notify_t n;
    if (index >= 0 && uint32_t(index) < items.size()) {
        n.text = items[index].text.c_str();
        n.value = items[index].value.c_str();
        n.user_data = items[index].user_data;
    }
    n.index = uint32_t(index);
    // The qualified call skips list_u::notify, which is meant for events coming from the children.
    view_u::notify(this, code, &n);
}

// Index -1 clears the choice; any other index must name an item. When the grid has cells, the
// choice is made by pressing the item's button, so it takes the same path through notify() as a
// click.
bool list_u::select_item(int32_t index) {
    if (index == -1) {
        // Sent while chosen still holds the old index, so a receiver that looks at the list sees
        // the item being left.
        if (chosen != -1)
            send(NOTIFY_ITEM_UNCHOSEN, chosen);
        chosen = -1;
        rebuild(false);
        return true;
    }
    if (index < 0 || uint32_t(index) >= items.size()) {
        msg_error("select_item: invalid index");
        return false;
    }
    // The grid may have had no room at the last rebuild; this gives it a chance to get cells
    // before the choice is made.
    if (first == -1)
        rebuild(true);
    const uint32_t cells = rows * columns;
    if (cells == 0 || first < 0) {
        // No cell shows an item: choose it without a button.
        if (chosen != -1)
            send(NOTIFY_ITEM_UNCHOSEN, chosen);
        chosen = index;
        send(NOTIFY_ITEM_CHOSEN, index);
        return true;
    }
    // The item must have a cell before its button can be pressed, and the cell number below is
    // relative to the new first.
    if (index < first || uint32_t(index) >= uint32_t(first) + cells)
        scroll_to(uint32_t(index));
    const uint32_t cell = uint32_t(index - first);
    if (cell < item_buttons.size() && item_buttons[cell].get())
        item_buttons[cell].get()->press();
    // Set here as well, so the choice holds even if the press reported no change.
    chosen = index;
    return true;
}

void list_u::clear() {
    // The indexes are reset before the items go, so none of them points at a removed item. No
    // unchosen or left notification is sent for them.
    first = -1;
    chosen = -1;
    highlighted = -1;
    rows = 0;
    while (!items.empty())
        items.pop_back();
    for (link_ptr_t<button_u>& b : item_buttons)
        if (button_u* button = b.get())
            button->blank_looks();
    rebuild(last_count != 0);
}

// Brings the row of index to the top, or as near to it as a full last page allows. False means
// that there is no such item.
bool list_u::scroll_to(uint32_t index) {
    const uint32_t count = item_count();
    if (index >= count)
        return false;
    if (int32_t(index) == first)
        return true;
    int32_t offset = -1;
    if (highlighted != -1) {
        send(NOTIFY_ITEM_LEFT, highlighted);
        // The highlight belongs to a cell, not to an item: the old item is left and the one that
        // moves into the same cell is entered. With first 0 and item 2 highlighted, a scroll to
        // first 6 highlights item 8. The offset must be taken before first changes.
        offset = highlighted - first;
        highlighted = -1;
    }
    if (rows * columns < count && columns) {
        // s is the first item of the row and n the number of rows from there to the end. With 10
        // items, 3 columns and 2 rows, index 9 gives s = 9 and n = 1, so first moves back one row
        // to 6 and the last page stays full.
        const int32_t s = int32_t((index / columns) * columns);
        const int32_t n = (int32_t(columns) - s - 1 + int32_t(count)) / int32_t(columns);
        first = std::max(s - (int32_t(rows) - std::min(int32_t(rows), n)) * int32_t(columns), 0);
    } else {
        first = 0;
    }
    rebuild(false);
    if (offset >= 0) {
        highlighted = offset + first;
        send(NOTIFY_ITEM_ENTERED, highlighted);
    }
    return true;
}

// Links the first slider among the children when none is linked, or drops a link whose slider is
// no longer a child. A managed slider is then fitted to the right edge of the list.
void list_u::attach_slider() {
    unit_base_t* linked = slider.get();
    if (!linked) {
        slider.reset();
        for (uint32_t i = 0; i < my_children.count(); ++i) {
            unit_base_t* u = my_children[i].get();
            if (is_slider_like(u)) {
                slider = u;
                // Lets the list scroll while the handle is being dragged. A proxy has no slider to
                // set this on.
                if (slider_u* s = slider_view())
                    s->action_on_drag = true;
                rebuild(false);
                break;
            }
        }
    } else if (!has_child(this, linked)) {
        slider.reset();
    }
    slider_u* s = slider_view();
    if (s && slider_management) {
        // The slider first gets the height of the list on its own bottom edge and is then moved.
        // For a list from 50 to 250 and a slider bottom at 10, the top becomes 210 and the move
        // adds 40 to both.
        s->coords_t = std::fabs(coords_b - coords_t) + s->coords_b;
        s->on_change(CHANGE_RECT);
        s->move_by(coords_r - s->coords_l, coords_b - s->coords_b, 3);
    }
    // Cleared last, so that changes set off by the work above do not request it again.
    slider_dirty = 0;
}

bool list_u::init_layout() {
    group_u::init_layout();
    rebuild(true);
    attach_slider();
    return true;
}

void list_u::handle_event(event_t& event) {
    // A list lies under its own item buttons: tracking the mouse here would take the capture
    // (and with it the pointer's selection) from the button under the pointer.
    if (event.type == EVENT_MOUSE)
        return;
    group_u::handle_event(event);
}

void list_u::update() {
    if (slider_dirty)
        attach_slider();
    group_u::update();
}

bool list_u::notify(view_u* source, uint32_t code, const void* data) {
    slider_u* s = slider_view();
    // The wheel only changes the slider; the items move when the slider reports NOTIFY_CHANGED
    // below. The event counts as handled even without a slider or at the end of the range.
    if (code == NOTIFY_WHEEL_UP || code == NOTIFY_WHEEL_DOWN) {
        if (s) {
            const int32_t v = s->value();
            if (code == NOTIFY_WHEEL_UP && v != s->min)
                s->set_value(int32_t(std::max(int64_t(v) - s->tick, int64_t(s->min))), true);
            else if (code == NOTIFY_WHEEL_DOWN && v != s->max)
                s->set_value(int32_t(std::min(int64_t(v) + s->tick, int64_t(s->max))), true);
        }
        return true;
    }
    if (s && source == s && code == NOTIFY_CHANGED) {
        const int32_t v = data ? *static_cast<const int32_t*>(data) : 0;
        if (v >= 0)
            scroll_to(columns * uint32_t(v));
        return true;
    }
    // Events of other children go on to the parent with their own source, except mouse moves,
    // which stop here.
    if (!is_item_button(source)) {
        if (code == NOTIFY_MOUSE_MOVE)
            return true;
        group_u* p = parent();
        return p ? p->notify(source, code, data) : false;
    }
    const int32_t i = int32_t(source->id);
    switch (code) {
    case NOTIFY_SELECTED:
        highlighted = i;
        send(NOTIFY_ITEM_ENTERED, i);
        return true;
    case NOTIFY_DESELECTED:
        if (highlighted != -1) {
            send(NOTIFY_ITEM_LEFT, highlighted);
            highlighted = -1;
        }
        return true;
    // Does by hand what send() does, because the answer of the receiver has to be returned to the
    // button.
    case NOTIFY_CHANGED: {
        if (chosen != -1)
            send(NOTIFY_ITEM_UNCHOSEN, chosen);
        chosen = i;
        list_notify_t n;
        if (uint32_t(i) < items.size()) {
            n.text = items[i].text.c_str();
            n.value = items[i].value.c_str();
            n.user_data = items[i].user_data;
        }
        n.index = uint32_t(i);
        return view_u::notify(this, NOTIFY_ITEM_CHOSEN, &n);
    }
    case NOTIFY_KEY_DOWN:
    case NOTIFY_KEY_UP:
        return view_u::notify(this, code, data);
    case NOTIFY_MOUSE_DOWN:
    case NOTIFY_MOUSE_UP:
    case NOTIFY_MOUSE_MOVE:
        // Writes the low byte of the item index into the event itself, so data must point to a
        // mouse record that may be changed.
        if (data)
            const_cast<decltype(event_t::mouse)*>(
                static_cast<const decltype(event_t::mouse)*>(data))
                ->extra = uint8_t(i);
        return view_u::notify(this, code, data);
    case NOTIFY_DOUBLE_CLICK:
        // Only a double click with bit 0 of the buttons set counts; others are swallowed.
        if (data && (static_cast<const decltype(event_t::mouse)*>(data)->buttons & 1))
            send(NOTIFY_ITEM_DOUBLE_CLICK, i);
        return true;
    default:
        return true;
    }
}

void list_u::clear_items() {
    clear_generated_children(this, item_buttons);
}

bool list_u::accepts_attribute(const char* name) const {
    return !group_refuses(name);
}

// Content and rectangle changes rebuild at once, whereas slider work waits for update(). The
// buttons share the layer of the list and have to be moved along with it.
void list_u::on_change(uint32_t flags) {
    if (flags & CHANGE_CONTENT)
        rebuild(false);
    if (flags & CHANGE_RECT) {
        rebuild(true);
        slider_dirty = slider_management ? 1 : 0;
    }
    if (flags & CHANGE_CHILD_COUNT)
        slider_dirty = 1;
    if (flags & CHANGE_LAYER) {
        window_u* w = root_window();
        for (link_ptr_t<button_u>& link : item_buttons) {
            button_u* b = link.get();
            if (!b || !w || b->layer == layer)
                continue;
            w->move_to_layer(b, layer);
            b->invalidate(INVALIDATE_REPARENTED);
        }
    }
    view_u::on_change(flags);
}

void list_u::remove_child(view_u* view) {
    // The link must go before the child does, or the list would keep pointing at a slider it no
    // longer has.
    if (view && slider.stored() == view)
        slider.reset();
    group_u::remove_child(view);
}

bool list_u::accepts_child(view_u* view) {
    // Generated buttons are placed by rebuild() alone and are not accepted as ordinary children.
    if (is_item_button(view))
        return false;
    return group_u::accepts_child(view);
}

// ---- drop list -------------------------------------------------------------------------------

const unit_attribute_t droplist_u::attributes[] = {
    UI_WIDGET_ATTR(droplist_u, list_management, UAT_BOOL, nullptr),
    UI_WIDGET_ATTR(droplist_u, n_kmt, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(droplist_u, s_kmt, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(droplist_u, p_kmt, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(droplist_u, d_kmt, UAT_STRING, nullptr),
    UI_WIDGET_END(droplist_u),
};
const unit_descriptor_t droplist_u::descriptor =
    unit_describe("ui::droplist", "ui::droplist_u", &unit_create<droplist_u>, &group_u::descriptor,
                  droplist_u::attributes);

droplist_u::droplist_u(unit_system_t* system) : group_u(system) {
    n_kmt = "%s";
    s_kmt = "%s";
    p_kmt = "%s";
    d_kmt = "%s";
}

void droplist_u::destroy() {
    drop_button.reset();
    list.reset();
    current.object.reset();
    destroy_attributes(&descriptor);
    group_u::destroy();
}

const unit_descriptor_t* droplist_u::get_descriptor() const {
    return &descriptor;
}

button_u* droplist_u::button() const {
    unit_base_t* u = drop_button.get();
    return unit_as<button_u>(u);
}

list_u* droplist_u::list_view() const {
    unit_base_t* u = list.get();
    return unit_as<list_u>(u);
}

button_u* droplist_u::create_drop_button() {
    return create_state_button(*this);
}

void droplist_u::set_button_look(button_u* b, const char* text) {
    write_state_looks(b, *this, text);
    b->on_change(CHANGE_CONTENT);
}

// Makes the button if there is none, finds or drops the list, and places a managed list. The drop
// list is enabled only while it has a list, and a newly found list always starts closed and
// hidden.
void droplist_u::rebuild() {
    window_u* w = root_window();
    if (!drop_button.get() && w) {
        if (button_u* b = create_drop_button()) {
            drop_button = b;
            b->button_type = BUTTON_CHECK;
            b->layer = layer;
            b->name = DROP_BUTTON_NAME;
            w->add_child(this, b);
            b->init_layout();
            set_rect_and_area(b, coords());
            b->pointer = pointer;
            b->tooltip = tooltip.c_str();
        }
    }
    unit_base_t* linked = list.get();
    if (!linked) {
        list.reset();
        for (uint32_t i = 0; i < my_children.count(); ++i) {
            unit_base_t* u = my_children[i].get();
            // The drop button is a child too and has to be passed over in the search.
            if (u && u != drop_button.get() && is_list_like(u)) {
                list = u;
                break;
            }
        }
        if (list.get()) {
            open = 0;
            if (button_u* b = button())
                b->checked = 0;
            if (list_u* l = list_view())
                l->set_visible(false);
            set_enabled(true);
        } else {
            set_enabled(false);
        }
    } else if (!has_child(this, linked)) {
        list.reset();
        // The remembered item came from the list that is gone, so it no longer counts.
        current_valid = 0;
        set_enabled(false);
    }
    list_u* l = list_view();
    if (list_management && l) {
        // The list keeps its height, takes the width of the drop list and hangs from its bottom
        // edge: with that edge at 80 and a height of 60 it reaches from 80 down to 20.
        const float height = std::fabs(l->coords_t - l->coords_b);
        set_rect_and_area(
            l, {coords_l, coords_l + std::fabs(coords_l - coords_r), coords_b, coords_b - height});
    }
    rebuild_pending = 0;
}

// Keeps the flag, the check mark and the visibility of the list in step. The modal stack is not
// touched, so each caller pushes or pops as its case needs.
void droplist_u::set_open(bool on) {
    open = on ? 1 : 0;
    if (button_u* b = button())
        set_checked(b, on);
    if (list_u* l = list_view())
        l->set_visible(on);
}

bool droplist_u::init_layout() {
    group_u::init_layout();
    rebuild();
    return true;
}

void droplist_u::update() {
    if (rebuild_pending)
        rebuild();
    group_u::update();
}

void droplist_u::handle_event(event_t& event) {
    if (!open || event.type == EVENT_CONSUMED)
        return;
    // Cancel closes the list without a choice, and the event is then consumed so that the same key
    // does not also act on something behind it.
    if (nav_bits(event) & NAV_CANCEL) {
        set_open(false);
        if (window_u* w = root_window())
            w->pop_modal(this);
        event.type = EVENT_CONSUMED;
        event.forced = 0;
    }
}

bool droplist_u::notify(view_u* source, uint32_t code, const void* data) {
    group_u* p = parent();
    auto to_parent = [&](view_u* from) { return p ? p->notify(from, code, data) : false; };
    // Key events from the button or the list are reported as coming from the drop list itself.
    if (code == NOTIFY_KEY_DOWN || code == NOTIFY_KEY_UP)
        return to_parent(this);
    list_u* l = list_view();
    if (l && source == l) {
        switch (code) {
        case NOTIFY_ITEM_ENTERED:
        case NOTIFY_ITEM_LEFT:
        case NOTIFY_ITEM_UNCHOSEN:
            return to_parent(this);
        case NOTIFY_ITEM_CHOSEN: {
            const auto* n = static_cast<const list_notify_t*>(data);
            current = list_item_t{};
            // Set before get_item(), which copies only the fields named in the mask.
            current.mask = LIST_FIELD_ALL;
            current_valid = 1;
            if (n)
                l->get_item(n->index, current);
            if (button_u* b = button())
                set_button_look(b, n && n->text ? n->text : "");
            // A choice can also be made by code while the list is closed; then there is no modal
            // entry to pop.
            if (open) {
                set_open(false);
                if (window_u* w = root_window())
                    w->pop_modal(this);
            }
            // With quiet set, the choice still updates the button and current but is not reported
            // to the parent.
            return quiet ? true : to_parent(this);
        }
        default:
            return true;
        }
    }
    button_u* b = button();
    if (b && source == b) {
        if (code == NOTIFY_SELECTED || code == NOTIFY_DESELECTED)
            return to_parent(this);
        if (code == NOTIFY_CHANGED) {
            // set_open() has already switched the flag when it is tested below, so open there
            // means that the list has just been opened.
            set_open(!open);
            if (window_u* w = root_window()) {
                if (open)
                    w->push_modal(this, false);
                else
                    w->pop_modal(this);
            }
        }
        return true;
    }
    return to_parent(source);
}

void droplist_u::clear_items() {
    button_u* b = button();
    if (b && has_child(this, b)) {
        if (window_u* w = root_window())
            w->remove_view(b);
        else
            remove_child(b);
        drop_button.reset();
        // The next update() makes a new button, since rebuild() creates one whenever the link is
        // empty.
        rebuild_pending = 1;
    }
    for (uint32_t i = 0; i < my_children.count(); ++i)
        if (view_u* v = child(i))
            v->clear_items();
}

bool droplist_u::accepts_attribute(const char* name) const {
    return !group_refuses(name);
}

void droplist_u::invalidate(uint32_t flags) {
    group_u::invalidate(flags);
    // Only closes the list and does not call pop_modal, unlike the other ways of closing.
    if (flags & INVALIDATE_MODAL)
        set_open(false);
}

void droplist_u::on_change(uint32_t flags) {
    if (flags & CHANGE_CONTENT)
        rebuild_pending = 1;
    if (flags & CHANGE_RECT) {
        // The button follows the new rectangle at once; a managed list is placed by the rebuild on
        // the next update().
        if (button_u* b = button())
            set_rect_and_area(b, coords());
        if (list_management)
            rebuild_pending = 1;
    }
    if (flags & CHANGE_CHILD_COUNT)
        rebuild_pending = 1;
    if (flags & CHANGE_LAYER) {
        button_u* b = button();
        window_u* w = root_window();
        if (b && w && b->layer != layer) {
            w->move_to_layer(b, layer);
            b->invalidate(INVALIDATE_REPARENTED);
        }
    }
    view_u::on_change(flags);
}

bool droplist_u::accepts_child(view_u* view) {
    if (view && drop_button.stored() == view)
        return false;
    return group_u::accepts_child(view);
}

// Filling in an empty text keeps whatever markup the looks have around it.
void droplist_u::clear() {
    if (button_u* b = button())
        set_button_look(b, "");
    if (list_u* l = list_view())
        l->clear();
}

} // namespace kelvo::ui

// The dialog model: control state, code's access and the player's actions.
#include "platform/plat_dialog.h"

#include <cstring>

namespace kelvo {
namespace {

// Borrowed, not owned: nothing here deletes the host, so whoever installs one keeps it alive until
// it is replaced or set to null.
plat_dialog_host_t* current_host = nullptr;

bool holds_entries(const plat_control_t& control) {
    return control.def->kind == PLAT_CTL_COMBO || control.def->kind == PLAT_CTL_LIST;
}

// An empty string passes, so a digits-only edit box can be emptied; "-5" fails on its first
// character.
bool digits_only(const char* text) {
    for (; *text; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

} // namespace

// The template is kept by pointer and each control's def points into its array, so the template
// must outlive the dialog. The list of controls is filled only here; later calls change controls
// in place, which keeps pointers from control() valid.
plat_dialog_t::plat_dialog_t(const plat_dialog_template_t& dialog_template,
                             plat_dialog_sink_t* sink)
    : layout(&dialog_template), sink(sink), title(dialog_template.caption) {
    items.reserve(dialog_template.control_count);
    for (uint32_t i = 0; i < dialog_template.control_count; ++i) {
        plat_control_t control;
        control.def = &dialog_template.controls[i];
        control.enabled = (control.def->flags & PLAT_CTL_DISABLED) == 0;
        control.read_only = (control.def->flags & PLAT_CTL_READ_ONLY) != 0;
        control.visible = (control.def->flags & PLAT_CTL_HIDDEN) == 0;
        // An edit box starts empty even when its definition has a label.
        if (control.def->kind != PLAT_CTL_EDIT)
            control.text = control.def->label;
        items.push_back(std::move(control));
    }
}

void plat_dialog_t::set_caption(const char* text) {
    title = text ? text : "";
    ++changes;
}

// A linear search in template order; with duplicate ids the first control is found.
plat_control_t* plat_dialog_t::control(uint32_t id) {
    for (plat_control_t& control : items)
        if (control.def->id == id)
            return &control;
    return nullptr;
}

const plat_control_t* plat_dialog_t::control(uint32_t id) const {
    // Shares the search above; the cast is harmless because that overload modifies nothing.
    return const_cast<plat_dialog_t*>(this)->control(id);
}

void plat_dialog_t::set_text(uint32_t id, const char* text) {
    if (plat_control_t* control = this->control(id)) {
        control->text = text ? text : "";
        ++changes;
    }
}

std::string plat_dialog_t::text(uint32_t id) const {
    const plat_control_t* control = this->control(id);
    return control ? control->text : std::string();
}

void plat_dialog_t::clear_entries(uint32_t id) {
    plat_control_t* control = this->control(id);
    if (!control || !holds_entries(*control))
        return;
    control->entries.clear();
    // The old index would point into entries that are gone. A selection is either -1 or a position
    // in the list.
    control->selected = -1;
    ++changes;
}

int32_t plat_dialog_t::add_entry(uint32_t id, const char* text, uint32_t value) {
    plat_control_t* control = this->control(id);
    if (!control || !holds_entries(*control))
        return -1;
    control->entries.push_back({text ? text : "", value});
    ++changes;
    return int32_t(control->entries.size() - 1);
}

bool plat_dialog_t::select(uint32_t id, int32_t index) {
    plat_control_t* control = this->control(id);
    // The size is cast to signed so that -1 compares as a negative number; as an unsigned value it
    // would look huge and be refused. With three entries, -1 to 2 pass.
    if (!control || !holds_entries(*control) || index < -1 ||
        index >= int32_t(control->entries.size()))
        return false;
    control->selected = index;
    ++changes;
    return true;
}

int32_t plat_dialog_t::selection(uint32_t id) const {
    const plat_control_t* control = this->control(id);
    return control ? control->selected : -1;
}

bool plat_dialog_t::entry_value(uint32_t id, int32_t index, uint32_t& value) const {
    const plat_control_t* control = this->control(id);
    // Refusing negative positions lets a caller pass selection() straight in; on failure value is
    // left untouched.
    if (!control || index < 0 || index >= int32_t(control->entries.size()))
        return false;
    value = control->entries[size_t(index)].value;
    return true;
}

void plat_dialog_t::set_checked(uint32_t id, bool on) {
    if (plat_control_t* control = this->control(id)) {
        // Only this control changes: checking a radio button here does not clear its group, as
        // user_press does.
        control->checked = on;
        ++changes;
    }
}

bool plat_dialog_t::checked(uint32_t id) const {
    const plat_control_t* control = this->control(id);
    return control && control->checked;
}

void plat_dialog_t::set_enabled(uint32_t id, bool on) {
    if (plat_control_t* control = this->control(id)) {
        control->enabled = on;
        ++changes;
    }
}

void plat_dialog_t::set_read_only(uint32_t id, bool on) {
    if (plat_control_t* control = this->control(id)) {
        control->read_only = on;
        ++changes;
    }
}

void plat_dialog_t::set_visible(uint32_t id, bool on) {
    if (plat_control_t* control = this->control(id)) {
        control->visible = on;
        ++changes;
    }
}

bool plat_dialog_t::user_type(uint32_t id, const char* text) {
    plat_control_t* control = this->control(id);
    if (!control || control->def->kind != PLAT_CTL_EDIT || !control->enabled ||
        !control->visible || control->read_only || !text)
        return false;
    // The text replaces the whole content, so all of it is tested: "12a" is refused and the old
    // text stays.
    if ((control->def->flags & PLAT_CTL_DIGITS) && !digits_only(text))
        return false;
    // Stored before the notification, so a sink that reads the control back sees the new text.
    control->text = text;
    ++changes;
    if (sink)
        sink->on_command(id, PLAT_NOTIFY_EDIT_CHANGE);
    return true;
}

bool plat_dialog_t::user_choose(uint32_t id, int32_t index) {
    plat_control_t* control = this->control(id);
    // Unlike select(), -1 is refused: the player can pick an entry but not clear the selection.
    if (!control || !holds_entries(*control) || !control->enabled || !control->visible ||
        index < 0 || index >= int32_t(control->entries.size()))
        return false;
    control->selected = index;
    ++changes;
    if (sink) {
        sink->on_command(id, PLAT_NOTIFY_SELECT_CHANGE);
        // The sink may have ended the dialog during the first notification, in which case the
        // second is not sent. The dialog must still exist when on_command returns, since finished
        // is read here.
        if (control->def->kind == PLAT_CTL_COMBO && !finished)
            sink->on_command(id, PLAT_NOTIFY_SELECT_END);
    }
    return true;
}

bool plat_dialog_t::user_press(uint32_t id) {
    plat_control_t* control = this->control(id);
    if (!control || !control->enabled || !control->visible)
        return false;
    switch (control->def->kind) {
    case PLAT_CTL_PUSH:
        break;
    case PLAT_CTL_CHECK:
        control->checked = !control->checked;
        break;
    case PLAT_CTL_RADIO:
        // Clears the whole group, the pressed button included, before checking it, so pressing a
        // checked button leaves it checked. Members are matched by group number and need not be
        // adjacent.
        for (plat_control_t& other : items)
            if (other.def->kind == PLAT_CTL_RADIO && other.def->group == control->def->group)
                other.checked = false;
        control->checked = true;
        break;
    default:
        return false;
    }
    ++changes;
    if (sink)
        sink->on_command(id, PLAT_NOTIFY_CLICKED);
    return true;
}

// With a sink, closing is only a request: the dialog stays open unless the sink calls end().
// Control 2 is not looked up, so the template need not contain it.
void plat_dialog_t::user_close() {
    if (sink)
        sink->on_command(PLAT_ID_CANCEL, PLAT_NOTIFY_CLICKED);
    else
        end(0);
}

void plat_dialog_t::user_scroll(bool horizontal, uint32_t request, uint32_t position) {
    if (sink)
        sink->on_scroll(horizontal, request, position);
}

void plat_dialog_t::end(int32_t value) {
    // The first result wins: end(1) followed by end(0) leaves 1.
    if (finished)
        return;
    finished = true;
    end_value = value;
    ++changes;
}

// ".." is refused anywhere in the name, so "a..b" fails while "a.b" passes.
bool plat_file_name_plain(const char* name) {
    if (!name || !*name || std::strstr(name, ".."))
        return false;
    // The cast keeps bytes from 0x80 up out of the control-character test; as a signed char, 0xE9
    // would be negative and count as below 0x20.
    for (const char* c = name; *c; ++c)
        if (*c == '/' || *c == '\\' || static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
            return false;
    return true;
}

void plat_dialog_set_host(plat_dialog_host_t* host) {
    current_host = host;
}

plat_dialog_host_t* plat_dialog_host() {
    return current_host;
}

} // namespace kelvo

// The editor's dialog base: the open-dialog table, showing, the dispatch of notifications and
// the helpers over combo, list and edit boxes.
#include "editor/dialog/editor_dialog.h"

#include "editor/dialog/editor_templates.h"
#include "kernel/math/data_number.h"

#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace kelvo {
namespace {

// Control ranges that reach the handlers.
constexpr uint32_t BUTTON_FIRST = 1050, BUTTON_LAST = 1069;
constexpr uint32_t OPTION_FIRST = 1090, OPTION_LAST = 1109;
constexpr uint32_t CHECK_FIRST = 1130, CHECK_LAST = 1139;

// One entry per nesting level, null when free. The table does not own the dialogs: open enters
// them and close_slot takes them out.
editor_dialog_t* open_dialogs[EDITOR_DIALOG_LEVELS] = {};

bool in_range(uint32_t id, uint32_t first, uint32_t last) {
    return id >= first && id <= last;
}

// The position of the first entry carrying value, -1 when none does.
int32_t find_value(const plat_dialog_t& live, uint32_t id, uint32_t value) {
    const plat_control_t* control = live.control(id);
    if (!control)
        return -1;
    for (size_t i = 0; i < control->entries.size(); ++i)
        if (control->entries[i].value == value)
            return int32_t(i);
    return -1;
}

// False without a window, or when entry_value turns down the selected index.
bool selected_value(editor_dialog_t& dialog, uint32_t id, uint32_t& value) {
    const plat_dialog_t* live = dialog.window();
    return live && live->entry_value(id, live->selection(id), value);
}

// Selects by the value stored with an entry, not by its text or position. With duplicate values
// the first entry wins; when none matches, the selection is left as it was.
bool select_value(editor_dialog_t& dialog, uint32_t id, uint32_t value) {
    plat_dialog_t* live = dialog.window();
    if (!live)
        return false;
    const int32_t index = find_value(*live, id, value);
    return index >= 0 && live->select(id, index);
}

// Ignores the case of text, but word must be lower case. A text shorter than word ends the loop at
// its terminator, which matches no letter, so nothing beyond it is read.
bool ascii_prefix(const char* text, const char* word) {
    for (; *word; ++text, ++word)
        if (std::tolower(static_cast<unsigned char>(*text)) != *word)
            return false;
    return true;
}

} // namespace

// The second call covers a dialog that destroy did not handle; after destroy it finds registered
// false and changes nothing in the table.
editor_dialog_t::~editor_dialog_t() {
    if (live && registered)
        destroy();
    close_slot();
}

const plat_dialog_template_t* editor_dialog_t::dialog_template() const {
    return editor_dialog_template(resource_id());
}

// Shared first half of do_modal and create. The refusals come before any member or table entry
// changes, so a failed call needs no undoing.
bool editor_dialog_t::open(plat_dialog_host_t*& host) {
    host = plat_dialog_host();
    const plat_dialog_template_t* layout = dialog_template();
    if (!host || !layout || registered)
        return false;
    // The first free level; a third dialog is refused rather than overwrite a shown one.
    uint32_t level = 0;
    while (level < EDITOR_DIALOG_LEVELS && open_dialogs[level])
        ++level;
    if (level == EDITOR_DIALOG_LEVELS)
        return false;
    nesting = level;
    open_dialogs[level] = this;
    registered = true;
    live.reset(new plat_dialog_t(*layout, this));
    handle = live.get();
    // Runs last, once the table entry, live and handle are in place, and before the dialog is
    // shown by the caller.
    on_init();
    return true;
}

// May be called repeatedly. The registered test keeps nesting from being used before open has set
// it. nesting itself is not reset, because do_modal still reads it afterwards.
void editor_dialog_t::close_slot() {
    if (registered && open_dialogs[nesting] == this)
        open_dialogs[nesting] = nullptr;
    registered = false;
    handle = nullptr;
}

int32_t editor_dialog_t::do_modal() {
    plat_dialog_host_t* host = nullptr;
    if (!open(host))
        return EDITOR_RESULT_FAILED;
    host->show_pointer(true);
    const int32_t result = host->run_modal(*live);
    host->show_pointer(false);
    // Has to come before live is freed: it clears handle, which points at the same window, and
    // takes the dialog out of the table.
    close_slot();
    live.reset();
    // A dialog on level 1 was opened over another one, which gets the activation back. The opener
    // may have closed in the meantime, so both its entry and its window are tested.
    if (nesting == 1)
        if (editor_dialog_t* opener = open_dialogs[0]; opener && opener->window())
            host->activate(*opener->window());
    return result;
}

// On success the window stays in live after the return, until destroy or the destructor ends it.
// On failure the slot is given back, although on_init has already run.
int32_t editor_dialog_t::create() {
    plat_dialog_host_t* host = nullptr;
    if (!open(host))
        return EDITOR_RESULT_FAILED;
    if (!host->show_modeless(*live)) {
        close_slot();
        live.reset();
        return EDITOR_RESULT_FAILED;
    }
    return 0;
}

// The host needs the window to close it, so live is freed last. Without a host the slot and window
// are still released, and a repeated call does no harm.
int32_t editor_dialog_t::destroy() {
    if (live && registered)
        if (plat_dialog_host_t* host = plat_dialog_host())
            host->close_modeless(*live);
    close_slot();
    live.reset();
    return 0;
}

// on_apply goes first, while the controls can still be read. handle is tested only afterwards,
// since a handler that calls destroy leaves it null.
void editor_dialog_t::apply_and_end(int32_t result) {
    on_apply();
    if (handle)
        handle->end(result);
}

// Dispatches twice: first by notification code, then by control id. The second step does not look
// at the code, so a selection change in control 1055 reaches on_select_change and then on_button.
void editor_dialog_t::on_command(uint32_t control, uint32_t code) {
    switch (code) {
    case PLAT_NOTIFY_SELECT_CHANGE:
        on_select_change(control);
        break;
    case PLAT_NOTIFY_SELECT_END:
        on_select_end(control);
        break;
    case PLAT_NOTIFY_EDIT_CHANGE:
        on_edit_change(control);
        break;
    default:
        break;
    }
    switch (control) {
    case EDITOR_ID_OK:
        apply_and_end(EDITOR_RESULT_OK);
        return;
    case EDITOR_ID_CANCEL:
        // Ends without on_apply, so what the controls hold is not stored.
        if (handle)
            handle->end(EDITOR_RESULT_CANCEL);
        return;
    case EDITOR_ID_DEFAULTS:
        apply_and_end(EDITOR_RESULT_DEFAULTS);
        return;
    case EDITOR_ID_EDIT_SIGNS:
        apply_and_end(EDITOR_RESULT_EDIT_SIGNS);
        return;
    default:
        break;
    }
    // The three ranges do not overlap, so at most one of these handlers runs for a notification.
    if (in_range(control, BUTTON_FIRST, BUTTON_LAST))
        on_button(control);
    if (in_range(control, OPTION_FIRST, OPTION_LAST))
        on_option(control);
    if (in_range(control, CHECK_FIRST, CHECK_LAST))
        on_check(control);
}

void editor_dialog_t::on_scroll(bool horizontal, uint32_t request, uint32_t position) {
    if (horizontal)
        on_hscroll(request, position);
    else
        on_vscroll(request, position);
}

// Null for a free level as well as for one outside the table. The caller does not own the dialog.
editor_dialog_t* editor_dialog_at(uint32_t level) {
    return level < EDITOR_DIALOG_LEVELS ? open_dialogs[level] : nullptr;
}

bool editor_list_selected_value(editor_dialog_t& dialog, uint32_t id, uint32_t& value) {
    return selected_value(dialog, id, value);
}

bool editor_list_select_value(editor_dialog_t& dialog, uint32_t id, uint32_t value) {
    return select_value(dialog, id, value);
}

// Like the other helpers that change a control, does nothing when the dialog has no window.
void editor_combo_clear(editor_dialog_t& dialog, uint32_t id) {
    if (plat_dialog_t* live = dialog.window())
        live->clear_entries(id);
}

void editor_combo_add(editor_dialog_t& dialog, uint32_t id, const char* text, uint32_t value) {
    if (plat_dialog_t* live = dialog.window())
        live->add_entry(id, text, value);
}

bool editor_combo_selected_value(editor_dialog_t& dialog, uint32_t id, uint32_t& value) {
    return selected_value(dialog, id, value);
}

// Reads one fixed combo box and keeps the low 16 bits, so an entry value comes back whole only up
// to 65535. On failure value is untouched.
bool editor_combo_1020_value(editor_dialog_t& dialog, uint16_t& value) {
    uint32_t wide = 0;
    if (!selected_value(dialog, EDITOR_ID_COMBO, wide))
        return false;
    value = uint16_t(wide);
    return true;
}

bool editor_combo_select_value(editor_dialog_t& dialog, uint32_t id, uint32_t value) {
    return select_value(dialog, id, value);
}

// Takes the number at the start of the text and ignores what follows: "12.5 m" gives 12.5. False,
// with value unchanged, for a missing window, empty text, infinity, not-a-number or a number out
// of range.
bool editor_edit_to_float(editor_dialog_t& dialog, uint32_t id, float& value) {
    const plat_dialog_t* live = dialog.window();
    if (!live)
        return false;
    const std::string text = live->text(id).substr(0, EDITOR_EDIT_TEXT_MAX);
    if (text.empty())
        return false;
    // The leading decimal number: blanks, sign, digits, point, digits, exponent.
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    const char* start = p;
    if (*p == '+' || *p == '-')
        ++p;
    // Infinity and not-a-number are no values a dialog may store.
    if (ascii_prefix(p, "inf") || ascii_prefix(p, "nan"))
        return false;
    const char* digits = p;
    while (std::isdigit(static_cast<unsigned char>(*p)))
        ++p;
    // Digits on either side of the point are enough, so "5." and ".5" are both numbers while "."
    // is not.
    bool any = p != digits;
    if (*p == '.') {
        const char* fraction = ++p;
        while (std::isdigit(static_cast<unsigned char>(*p)))
            ++p;
        any = any || p != fraction;
    }
    // Text without a number, such as "abc", a lone sign or blanks, counts as 0 and succeeds; only
    // an entirely empty box is refused.
    if (!any) {
        value = 0.0f;
        return true;
    }
    // The exponent is taken only when a digit follows, otherwise p stays before the letter: "2e+"
    // reads as 2.
    if (*p == 'e' || *p == 'E') {
        const char* exponent = p + 1;
        if (*exponent == '+' || *exponent == '-')
            ++exponent;
        if (std::isdigit(static_cast<unsigned char>(*exponent))) {
            p = exponent;
            while (std::isdigit(static_cast<unsigned char>(*p)))
                ++p;
        }
    }
    // from_chars takes no leading '+'.
    if (*start == '+')
        ++start;
    // Read as a double: a number too small for a float becomes 0, one too large is refused.
    double number = 0.0;
    // The range test precedes the cast because a double beyond the float range has no defined
    // conversion: "1e39" fits a double but is refused here. Written with a negation, the test
    // would also refuse a value that is not a number.
    const std::from_chars_result read = std::from_chars(start, p, number);
    if (read.ec != std::errc() || !(std::fabs(number) <= double(FLT_MAX)))
        return false;
    value = float(number);
    return true;
}

void editor_set_float(editor_dialog_t& dialog, uint32_t id, float value) {
    if (plat_dialog_t* live = dialog.window()) {
        char text[64];
        // Five decimals, so 1.5 becomes "1.50000" and smaller digits are lost. The largest float
        // needs 39 digits, sign, point, decimals and terminator, 47 characters in all, which fits
        // the buffer.
        std::snprintf(text, sizeof(text), "%#.5f", double(value));
        live->set_text(id, text);
    }
}

// The three boxes must have consecutive ids in the order x, y, z. An axis whose box cannot be read
// keeps its former value, but that value is still brought inside the limits.
void editor_read_position(editor_dialog_t& dialog, uint32_t first, vec3_t& position) {
    float* axes[3] = {&position.x, &position.y, &position.z};
    for (uint32_t k = 0; k < 3; ++k) {
        editor_edit_to_float(dialog, first + k, *axes[k]);
        *axes[k] = std::fmax(-DATA_POSITION_LIMIT, std::fmin(DATA_POSITION_LIMIT, *axes[k]));
    }
}

// Stricter than the float reader: apart from blanks around it, the whole text must be the number.
// "12a", "1.5" and 2147483648 are refused, and value then stays unchanged.
bool editor_get_int(editor_dialog_t& dialog, uint32_t id, int32_t& value) {
    const plat_dialog_t* live = dialog.window();
    if (!live)
        return false;
    const std::string text = live->text(id);
    size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    if (first == std::string::npos)
        return false;
    const char* begin = text.c_str() + first;
    const char* end = text.c_str() + last + 1;
    // from_chars takes '-' but no '+'; a sign is followed by a digit.
    if (*begin == '+')
        ++begin;
    // A minus counts as the sign only as the first character. In "+-5" begin has already moved
    // past the plus, so the minus is tested as a digit and the text is refused.
    const char* digits =
        begin < end && *begin == '-' && begin == text.c_str() + first ? begin + 1 : begin;
    if (digits >= end || !std::isdigit(static_cast<unsigned char>(*digits)))
        return false;
    int32_t number = 0;
    const std::from_chars_result read = std::from_chars(begin, end, number);
    if (read.ec != std::errc() || read.ptr != end)
        return false;
    value = number;
    return true;
}

void editor_set_int(editor_dialog_t& dialog, uint32_t id, int32_t value) {
    if (plat_dialog_t* live = dialog.window())
        live->set_text(id, std::to_string(value).c_str());
}

// Each entry's value is its index in NAMES, so reordering the names changes what a selection
// means. Clearing first lets the list be filled again without duplicates.
void editor_distance_type_list(editor_dialog_t& dialog, uint32_t id) {
    static const char* const NAMES[] = {"Default", "Close", "Middle", "Far"};
    editor_combo_clear(dialog, id);
    for (uint32_t i = 0; i < 4; ++i)
        editor_combo_add(dialog, id, NAMES[i], i);
}

} // namespace kelvo

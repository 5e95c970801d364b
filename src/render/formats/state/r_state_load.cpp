/*
 * Loads and reloads render states by parsing the item's file into a local record, which replaces
 * the unit's own only after the whole text has parsed.
 */
#include "kernel/mm/c_item.h"
#include "render/formats/state/r_state.h"
#include "render/formats/state/r_state_parse_local.h"

namespace kelvo {

namespace {

// The file named by the item, parsed into out; false with the error logged.
bool r_state_read(const char* name, r_state_t& out) {
    // no_memory stays null, so a failed allocation is logged with the cannot_read text.
    static const text_file_messages_t messages = {
        .cannot_open = "can't open renderstate file: %s",
        .too_big = "failed to open : %s (Size %llu too big!)",
        .cannot_read = "can't read renderstate file: %s",
        .cannot_parse = "r_state_parse: error parsing: %s",
    };
    return text_file_parse(name, messages, [&out](const char* text, uint32_t length) {
        return r_state_parse(text, length, out);
    });
}

} // namespace

bool r_state_u::load() {
    if (!item)
        return false;
    // A failed parse leaves both the unit's record and the item's flags untouched.
    r_state_t parsed;
    if (!r_state_read(item->name(), parsed))
        return false;
    state = parsed;
    item->flags |= C_ITEM_DATA_VALID;
    return true;
}

uint32_t r_state_u::reload() {
    if (!item || !item->holds_data())
        return RESOURCE_RELOAD_DONE;
    r_state_t parsed;
    if (!r_state_read(item->name(), parsed))
        return RESOURCE_RELOAD_NOT_IN_PLACE;
    // The record is overwritten in place, so pointers from r_state_of see the new values.
    state = parsed;
    return RESOURCE_RELOAD_DONE;
}

} // namespace kelvo

/*
 * Adds a persistent history and name completion on top of inputline_u. Entering a line makes the
 * base class send NOTIFY_LINE_ENTERED, which notify turns into a new history entry and an empty
 * line. Up and Down move position through history and copy the entry found there into the text.
 * The list lives in memory as plain strings and passes through a short-lived history_storage_u
 * when init_layout reads the file or destroy writes it.
 */
#include "ui/console/ui_historyline.h"

#include "kernel/cmd/cmd.h"
#include "kernel/cvar/cvar.h"
#include "kernel/msg.h"
#include "ufs/ufs.h"
#include "units/sii/unit_load.h"
#include "units/sii/unit_save.h"
#include "units/unit_system.h"

#include <algorithm>
#include <cstring>

namespace kelvo::ui {
namespace {

constexpr uint16_t KEY_TAB = 15;

} // namespace

// item holds the lines in the file; the UAT_END entry closes the table.
const unit_attribute_t history_storage_u::attributes[] = {
    {&history_storage_u::descriptor, UNIT_ATTRIBUTE_OFFSET(history_storage_u, item),
     UAT_STRING_ARRAY, nullptr, "item"},
    {&history_storage_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t history_storage_u::descriptor =
    unit_describe("ui::history_storage", "ui::history_storage_u", &unit_create<history_storage_u>,
                  &unit_t::descriptor, history_storage_u::attributes);

void history_storage_u::destroy() {
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

const unit_descriptor_t* history_storage_u::get_descriptor() const {
    return &descriptor;
}

const unit_attribute_t historyline_u::attributes[] = {
    {&historyline_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t historyline_u::descriptor =
    unit_describe("ui::historyline", "ui::historyline_u", &unit_create<historyline_u>,
                  &inputline_u::descriptor, historyline_u::attributes);

// The save has to come first, since it reads history, which the next step empties.
void historyline_u::destroy() {
    save_history();
    history.clear();
    destroy_attributes(&descriptor);
    inputline_u::destroy();
}

const unit_descriptor_t* historyline_u::get_descriptor() const {
    return &descriptor;
}

// A failed history load does not affect the result, which is that of the base layout alone.
bool historyline_u::init_layout() {
    const bool ok = inputline_u::init_layout();
    load_history();
    return ok;
}

// On a missing, oversized or unreadable file the function returns before touching history, so the
// lines in memory stay as they were.
void historyline_u::load_history() {
    if (!fs_file_exists(HISTORY_PATH))
        return;
    file_t* file = fs_open(HISTORY_PATH);
    if (!file) {
        msg_error("load_unit_tree() - Failed to open file (%s)", HISTORY_PATH);
        return;
    }
    const uint64_t size = file->get_size();
    if (size > HISTORY_FILE_SIZE_MAX) {
        msg_error("load_unit_tree() - The file (%s) is too large: %llu bytes (at most %u).",
                  HISTORY_PATH, static_cast<unsigned long long>(size), HISTORY_FILE_SIZE_MAX);
        delete file;
        return;
    }
    owner_ptr_t<unit_base_t> root;
    // The block ends the reader's life before the file it reads from is deleted. Without a unit
    // system root stays null and the null check on storage reports the failure.
    if (unit_system_t* system = get_default_unit_system()) {
        unit_load_t reader(file, system);
        root = load_unit_checked(reader, &history_storage_u::descriptor);
    }
    delete file;
    history_storage_u* storage = unit_as<history_storage_u>(root.get());
    if (!storage) {
        msg_error("load_unit_tree() - Failed to load unit tree from file (%s)", HISTORY_PATH);
        return;
    }
    history.clear();
    // A file with more than HISTORY_SIZE items gives only its first 25, so the size rule of
    // add_line holds after a load too.
    for (uint32_t i = 0; i < storage->item.count() && i < HISTORY_SIZE; ++i)
        history.emplace_back(storage->item[i].c_str());
    position = uint32_t(history.size());
}

void historyline_u::save_history() {
    unit_system_t* system = get_default_unit_system();
    if (!system)
        return;
    owner_ptr_t<unit_base_t> unit(system->create_unit(&history_storage_u::descriptor));
    history_storage_u* storage = unit_as<history_storage_u>(unit.get());
    if (!storage)
        return;
    // If a line cannot be added, the function returns before writing, and the file on disk keeps
    // its former content.
    for (const std::string& line : history)
        if (!storage->item.prepend_copy(storage->item.count(), string_heap_t(line.c_str())))
            return;
    unit_base_t* units[] = {storage};
    unit_save_file(HISTORY_PATH, UTM_SINGLE, units, 1);
}

void historyline_u::add_line(const char* line) {
    // Dropping one entry before adding one keeps the size at 25 or less. Since position is then
    // set to the size, the next Up shows the line just added.
    if (history.size() >= HISTORY_SIZE)
        history.erase(history.begin());
    history.emplace_back(line ? line : "");
    position = uint32_t(history.size());
}

bool historyline_u::notify(view_u* source, uint32_t code, const void* data) {
    // The answer of the handlers stands for every other notification: a refused change stays
    // refused.
    const bool handled = inputline_u::notify(source, code, data);
    // Only this view's own Enter is recorded; the same code from another source gets the base
    // answer. The text is copied into history before clear wipes it.
    if (code != NOTIFY_LINE_ENTERED || source != this)
        return handled;
    add_line(get_text());
    clear();
    return true;
}

void historyline_u::handle_event(event_t& event) {
    if (event.type == EVENT_CONSUMED)
        return;
    const uint32_t bits = nav_bits(event);
    if (bits & (NAV_UP | NAV_DOWN)) {
        // Up and Down act on their release, which ends the key repeat as every release does.
        if (event.type == EVENT_KEY && !event.key.pressed)
            repeat_active = 0;
        // With no history either key just empties the line. This case must stay apart, because
        // size() - 1 below would wrap around on an empty list.
        if (history.empty()) {
            set_text("", false);
        } else {
            // With three lines and position 3, Up gives 2, then 1; Down then gives 2 and stays at
            // 2. Up stops at 0, the oldest.
            if (bits & NAV_UP) {
                if (position > 0)
                    --position;
            } else {
                position = std::min<uint32_t>(position + 1, uint32_t(history.size()) - 1);
            }
            position = std::min<uint32_t>(position, uint32_t(history.size()) - 1);
            set_text(history[position].c_str(), false);
        }
        // set_text put the caret at 0 and may have cut the line to limit, so the end is taken from
        // text itself.
        caret = uint32_t(text.size());
        event.type = EVENT_CONSUMED;
        return;
    }
    if (event.type == EVENT_KEY && event.key.pressed && event.key.code == KEY_TAB)
        complete();
    inputline_u::handle_event(event);
}

// Matches the whole text, wherever the caret is, and minds upper and lower case. An empty text
// matches every name. One match replaces the text and adds a blank; several extend it to their
// longest common start and are listed in the console.
void historyline_u::complete() {
    const std::string prefix = text;
    std::vector<std::string> found;
    for (console_command_t* c = cmd_first(); c; c = c->next)
        if (std::strncmp(c->name, prefix.c_str(), prefix.size()) == 0)
            found.emplace_back(c->name);
    for (cvar_t* v = cvar_first(); v; v = v->reg_next)
        if (std::strncmp(v->name, prefix.c_str(), prefix.size()) == 0)
            found.emplace_back(v->name);
    if (found.empty())
        return;
    if (found.size() == 1) {
        set_text((found[0] + " ").c_str(), false);
        caret = uint32_t(text.size());
        return;
    }
    // std::string compares as unsigned bytes.
    std::sort(found.begin(), found.end());
    // The matches share the typed prefix, so the search for more common characters starts after
    // it. With "s" typed and "sys_game" and "sys_gfx" found, n grows from 1 to 5 and the text
    // becomes "sys_g".
    size_t n = prefix.size();
    const std::string& first = found[0];
    while (n < first.size() && std::all_of(found.begin(), found.end(), [&](const std::string& s) {
               return s.size() > n && s.compare(0, n + 1, first, 0, n + 1) == 0;
           }))
        ++n;
    set_text(first.substr(0, n).c_str(), false);
    caret = uint32_t(text.size());
    msg_console(" ");
    for (const std::string& name : found)
        msg_console("%s", name.c_str());
}

} // namespace kelvo::ui

/*
 * Writes a player's bug report, with the place and the time, to a local text file. The console
 * command shows the window through the UI manager, and on_show prepares it with the pause raised,
 * the position printed and the note emptied. on_event then decides between sending and closing.
 * Sending builds one line in report_line and hands it to append_report, which rebuilds the file
 * with that line at its end. The pause raised on showing is taken back on hiding, so the two
 * handlers must stay a matching pair.
 */
#include "screens/bug_report.h"

#include "kernel/cmd/cmd.h"
#include "kernel/msg.h"
#include "management/game_proc.h"
#include "platform/plat_time.h"
#include "screens/base_menu.h"
#include "ufs/ufs.h"
#include "ui/console/ui_inputline.h"
#include "ui/core/ui_event.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_widgets.h"

#include <cstdio>
#include <memory>
#include <string>

namespace kelvo {
namespace {

constexpr int32_t REPORT_POINTER = 1;

bool bug_report_local_time(std::tm* out) {
    const std::time_t now = std::time(nullptr);
    return now != std::time_t(-1) && plat_local_time(now, out);
}

// Not null at any time: the setter turns null into the default, so report_line calls it unchecked.
bug_report_clock_t report_clock = &bug_report_local_time;

// The report's line. The note is the player's text: its control characters (a pasted line
// break) become blanks so that a report stays one line, and it is never read as a format.
std::string report_line(const char* note, const vec3_t& at) {
    std::string text(note ? note : "");
    // The cast to unsigned char matters where char is signed: a byte such as 0xC3 would otherwise
    // be negative, count as below 0x20 and be blanked, which would break UTF-8 notes.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    char when[32] = {};
    std::tm local{};
    // strftime leaves the buffer's content undefined when it returns 0, so it is emptied again. A
    // clock that fails leaves the zeroes set above, and the line then carries "[]".
    if (report_clock(&local) && std::strftime(when, sizeof when, "%d/%m/%Y  %H:%M", &local) == 0)
        when[0] = 0;
    char tail[160];
    std::snprintf(tail, sizeof tail, " ; [%s] ;%g;%g;%g\r\n", when, double(at.x), double(at.y),
                  double(at.z));
    // The note is joined by concatenation, so a percent sign in it stays plain text and its length
    // is not bound by the tail's buffer.
    return " " + text + tail;
}

// The old reports copied block by block into a replacement file, the line after them, and the
// replacement moved over the file only when all of it was written.
bool append_report(const std::string& line) {
    const string path(BUG_REPORT_FILE);
    // Whatever stands at the name must be a regular file: through a link the target's content
    // would be copied in, and a folder cannot be replaced.
    fs_stat_t st{};
    // Stays null when nothing stands at the name yet; the new line then becomes the whole file.
    std::unique_ptr<file_t> old;
    if (fs_stat_nofollow(path, &st)) {
        if (st.kind != FS_KIND_FILE)
            return false;
        old.reset(fs_open(path));
        if (!old)
            return false;
    }
    file_t* out = fs_create_replacement(path);
    if (!out)
        return false;
    // The new line is written only after the old content was copied in full, so a failed copy
    // skips it and makes the result false.
    const bool written = (!old || fs_copy(out, old.get())) && out->write(line.data(), line.size());
    // The old file is closed before the commit, because the replacement is about to take its name.
    old.reset();
    // The commit is called after a failed write too: it gets the outcome as a flag and ends the
    // replacement either way.
    return fs_commit_replacement(out, path, written);
}

int32_t bug_report_cmd_show(cmd_call_t*) {
    ui::process_t* manager = ui::manager();
    ui::window_u* window =
        manager ? manager->find_window(BUG_REPORT_CLASS, BUG_REPORT_WINDOW, false) : nullptr;
    // A window already on screen is left as it is, so repeating the command does not show it a
    // second time.
    if (window && !window->is_visible())
        manager->show_window(window, ui::SHOW_CENTERED);
    return CMD_DONE;
}

console_command_t bug_report_command_record = {"g_bug_report", &bug_report_cmd_show};

} // namespace

// Only the end row: the handler adds no attributes of its own.
const unit_attribute_t bug_report_hdl_u::attributes[] = {
    {&bug_report_hdl_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t bug_report_hdl_u::descriptor =
    unit_describe("bug_report_hdl", "bug_report_hdl_u", &unit_create<bug_report_hdl_u>,
                  &ui::handler_u::descriptor, bug_report_hdl_u::attributes);

bool bug_report_hdl_u::on_event(ui::view_u* source, uint32_t code, const void* data) {
    ui::window_u* own = window();
    const uint32_t id = source ? source->id : 0;
    // Events from the window itself do not count as a button or note; for Escape below it is the
    // reverse, only the window counts.
    const bool activated = code == ui::NOTIFY_CHANGED && source && source != own;
    const bool sends = activated && (id == BUG_REPORT_NOTE || id == BUG_REPORT_SEND);
    const bool closes = (activated && id == BUG_REPORT_CANCEL) ||
                        (code == ui::NOTIFY_KEY_UP && source && source == own && data &&
                         ui::key_code_of(data) == MENU_KEY_ESCAPE);
    if (!sends && !closes)
        return false;
    // The report is written while the window is still up, since write_report reads the note from
    // its view. The window is then hidden whether or not the write succeeded; a failure shows only
    // in the log.
    if (sends)
        write_report();
    if (ui::process_t* manager = ui::manager())
        manager->hide_window(own);
    return true;
}

void bug_report_hdl_u::on_show() {
    if (ui::process_t* manager = ui::manager())
        manager->set_pointer(REPORT_POINTER);
    // Raised before the window is looked up, so that on_hide has something to lower even when the
    // early return below is taken.
    if (game_proc_t* game = game_proc_get())
        game->raise_pause();
    ui::window_u* own = window();
    if (!own)
        return;
    char text[160];
    // %g keeps six significant digits: 12345.678 is shown as 12345.7, and 12.5, 0, -340 as "< 12.5
    // 0 -340 >".
    std::snprintf(text, sizeof text, "Position : < %g %g %g >", double(position.x),
                  double(position.y), double(position.z));
    set_view_text(own->find_view(BUG_REPORT_POSITION, true), text);
    if (auto* note = ui::unit_as<ui::inputline_u>(own->find_view(BUG_REPORT_NOTE, true))) {
        note->clear();
        note->set_selected(true);
    }
}

void bug_report_hdl_u::on_hide() {
    if (ui::process_t* manager = ui::manager())
        manager->set_pointer(-1);
    if (game_proc_t* game = game_proc_get())
        game->lower_pause();
}

void bug_report_hdl_u::write_report() {
    ui::window_u* own = window();
    auto* note =
        own ? ui::unit_as<ui::inputline_u>(own->find_view(BUG_REPORT_NOTE, true)) : nullptr;
    // Without a window or a note view the report is still written, with an empty note and the last
    // known position.
    if (!append_report(report_line(note ? note->get_text() : "", position)))
        msg_error("BUGREPORT: cannot open '%s' file", BUG_REPORT_FILE);
}

void bug_report_set_clock(bug_report_clock_t clock) {
    report_clock = clock ? clock : &bug_report_local_time;
}

// The record has static storage, so the pointer stays valid for the whole run and must not be
// freed.
console_command_t* bug_report_command() {
    return &bug_report_command_record;
}

} // namespace kelvo

// `bug_report_hdl_u` (unit type "bug_report_hdl"): the handler of the bug report window
// ("/ui/bugreport.sii", window "bugreport" of class "system_04"), which the game controller loads
// hidden when a drive starts and keeps informed of the bus's position. The command
// "g_bug_report" (F11 in a drive) shows it; while it is shown the game is paused and the pointer
// is visible. Sending appends one line with the note, the local date and time and the position
// to "/home/bugs.txt"; nothing leaves the machine.
//
// Views: 100 the position line, 110 the note (Enter sends), 120 cancel, 130 send.
//
// The file is never written in place: its old content is copied in blocks into a replacement
// file with the new line after it, and the replacement goes over "bugs.txt" only when every
// write succeeded, so a failure leaves the old reports as they were. A "bugs.txt" that is not a
// regular file (a link, a folder) is refused and left alone.
#pragma once

#include "kernel/math/math_types.h"
#include "ui/core/ui_handler.h"

#include <cstdint>
#include <ctime>

namespace kelvo {

struct console_command_t;

enum bug_report_view_t : uint32_t {
    BUG_REPORT_POSITION = 100,
    BUG_REPORT_NOTE = 110,
    BUG_REPORT_CANCEL = 120,
    BUG_REPORT_SEND = 130,
};

inline constexpr const char* BUG_REPORT_FILE = "/home/bugs.txt";
inline constexpr const char* BUG_REPORT_WINDOW = "bugreport";
inline constexpr const char* BUG_REPORT_CLASS = "system_04";

class bug_report_hdl_u : public ui::handler_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit bug_report_hdl_u(unit_system_t* system) : ui::handler_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    // Enter in the note and send (code 2 from 110 or 130) write the report and hide the window;
    // cancel (code 2 from 120) and Escape released over the window itself (code 8 from the
    // window) hide it. True for those, false for everything else.
    bool on_event(ui::view_u* source, uint32_t code, const void* data) override;
    // Pointer 1 shown, the game's pause counters raised, the position line filled, the note
    // emptied and given the keyboard focus.
    void on_show() override;
    // Pointer hidden, the pause counters lowered (a counter at 0 stays 0).
    void on_hide() override;

    // Appends " <note> ; [dd/mm/yyyy  hh:mm] ;x;y;z\r\n" to BUG_REPORT_FILE, control characters
    // of the note written as blanks. "BUGREPORT: cannot open '<file>' file" is logged when
    // the file is no regular file or cannot be read or written; the old file then stays.
    void write_report();

    // Where the bus stood; the game controller keeps it current.
    vec3_t position{0.0f, 0.0f, 0.0f};
};

// The local date and time of a report; false when it cannot be told (the brackets stay empty).
using bug_report_clock_t = bool (*)(std::tm* out);
// Installs a clock for the reports; null restores the system's local time.
void bug_report_set_clock(bug_report_clock_t clock);

// The record of "g_bug_report": shows the hidden bug report window when one exists, and does
// nothing (and logs nothing) without one, as in the menus. The game registers it on its queue.
console_command_t* bug_report_command();

} // namespace kelvo

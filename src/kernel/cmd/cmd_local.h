// Private to the console commands.
#pragma once

#include "kernel/cmd/cmd.h"

#include <cstdint>

namespace kelvo {

// The registered queue of that id; null when none.
cmd_queue_t* cmd_queue_find(int32_t id);

inline constexpr uint32_t CMD_SCRIPT_LINE_SIZE = 1024;

// Reads the lines of a script text: "#" starts a comment wherever it stands unless a backslash
// escapes it ("\#" stays in the line for its words to read as "#"), blank lines are
// skipped, CR LF ends a line like LF, trailing blanks are dropped. A line longer than the
// buffer is cut to CMD_SCRIPT_LINE_SIZE - 1 characters with a warning.
struct cmd_script_reader_t {
    cmd_script_reader_t(const char* text, const char* text_end) : cursor(text), end(text_end) {}

    // The next line into buffer; false at the end of the text.
    bool next(char (&buffer)[CMD_SCRIPT_LINE_SIZE]);

    const char* cursor;
    const char* end;
    uint32_t line_feeds = 0;
};

} // namespace kelvo

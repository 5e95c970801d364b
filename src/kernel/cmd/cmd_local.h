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

// Limits of one script run: a script run by `cmd_run_script` or by "exec" from a line outside
// any script, together with every script it runs through "exec", however deeply nested. The
// start-up runs its scripts with `cmd_run_script`, so a script of many "exec" lines that each
// run it again shares one budget instead of starting one per line. The outermost script's own
// lines do not count: it was read whole from its file, so what it logs grows with that file
// alone (a configuration store of many thousands of settings runs whole).

// Scripts running inside one another at most; "exec" refuses one more.
inline constexpr uint32_t CMD_SCRIPT_DEPTH_MAX = 16;
// Scripts "exec" runs in one script run: a script that runs itself twice would otherwise run
// 2^16 times before the depth limit stops it.
inline constexpr uint32_t CMD_SCRIPT_FILES_MAX = 1024;
// Lines posted by the scripts a script run runs. A line logs a few lines at most, so this
// bounds the log too.
inline constexpr uint32_t CMD_SCRIPT_LINES_MAX = 16384;

// One level of script nesting for as long as it lives; the outermost level starts a new budget.
struct cmd_script_level_t {
    cmd_script_level_t();
    ~cmd_script_level_t();
    cmd_script_level_t(const cmd_script_level_t&) = delete;
    cmd_script_level_t& operator=(const cmd_script_level_t&) = delete;
};

// Scripts running now (0 outside any script).
uint32_t cmd_script_depth();
// Counts a script file that "exec" is about to run; false, with an error naming path, once the
// run has had CMD_SCRIPT_FILES_MAX of them.
bool cmd_script_file_allowed(const char* path);
// Posts the lines of a script text (size bytes) with queue id CMD_NOW; inside a cmd_script_level_t.
// Below the outermost level, only while the run's line budget lasts: the first line refused
// logs an error naming the script, and every later line of the run is dropped.
void cmd_script_post_lines(const char* name, const char* text, uint64_t size);

} // namespace kelvo

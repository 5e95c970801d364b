// Starting outside programs. The program gets an argument vector, one element per argument;
// no shell ever reads the command line, so blanks and shell characters in an argument are
// passed on as they stand.
#pragma once

namespace kelvo {

// Runs program (a native path relative to the current folder or absolute; backslashes are
// taken as folder separators) with args, a null-terminated vector whose first element is the
// program's own name, and waits for it to end. exit_code is its exit status, or 128 plus the
// signal number when a signal ended it (on Windows the process's exit code, an exception's code
// when one ended it). False, exit_code untouched, when it could not be started.
bool plat_spawn_wait(const char* program, const char* const* args, int* exit_code);

} // namespace kelvo

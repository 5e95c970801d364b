// The crash log: when the program dies from a fatal signal or a fatal assertion, one record is
// appended to the crash file (by default "kelvo3d.crash" in the executable's folder): the time,
// the exception code and name with the faulting place, the registers, the code bytes around the
// instruction pointer and the call stack. The file is never truncated. Writing the record never
// stops the crash from going on to the handler installed before (or the default action).
#pragma once

#include <cstdint>

namespace kelvo {

// Sets the default path (the executable's path with the extension "crash") and catches the
// fatal signals, remembering the handlers installed before.
void crash_handler_install();
// Copies name (at most 260 characters) as the crash-file path; null sets the default again.
void crash_handler_set_path(const char* name);
// Puts the previous handlers back.
void crash_handler_restore();

// The fatal assertion's record: called by `assert_fail` after its message. While the handler is
// installed it appends a record with the code 0xC0000025 and the caller's registers and stack,
// then puts the previous handlers back so that the stop that follows writes no second record.
void crash_assert_record();

// The name of an exception code ("ACCESS_VIOLATION", ...); "UNKNOWN_EXCEPTION" for a code
// outside the table.
const char* crash_exception_name(uint32_t code);

} // namespace kelvo

// Messages: every text of the program is formatted once and handed to the message handlers
// (standard output, log file, history). By convention a text starts with a bracketed module
// tag and a blank, "[sys] ..."; the message system neither adds nor reads it.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace kelvo {

enum msg_level_t : uint32_t {
    MSG_INFO = 0,    // standard output, written to the log file
    MSG_WARNING = 1, // standard error with "*** WARNING *** : ", written to the log file
    MSG_CONSOLE = 2, // standard output, never written to the log file
    MSG_ERROR = 3,   // standard error with "*** ERROR *** : ", written to the log file
};

void msg_info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void msg_warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void msg_console(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void msg_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void msg_error_v(const char* fmt, va_list args);
void msg_dispatch(const char* fmt, va_list args, uint32_t level);

} // namespace kelvo

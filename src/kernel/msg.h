// Messages: every text of the program is formatted once and handed, with its level, to the
// message handlers in the order they were added (standard output first, then the log file and
// the history, src/kernel/log.h). By convention a text starts with a bracketed module tag and a
// blank, "[sys] ..."; the message system neither adds nor reads it.
//
// Handlers must not log from inside `handle`. If one does (a failing write that reports
// itself), the nested message reaches only the standard-output handler, so the handlers are
// never re-entered.
#pragma once

#include "k3core/strings/string.h"
#include "kernel/printf_format.h"

#include <cstdarg>
#include <cstdint>

namespace kelvo {

enum msg_level_t : uint32_t {
    MSG_INFO = 0,    // standard output, written to the log file
    MSG_WARNING = 1, // standard error with "*** WARNING *** : ", written to the log file
    MSG_CONSOLE = 2, // standard output, never written to the log file
    MSG_ERROR = 3,   // standard error with "*** ERROR *** : ", written to the log file
};

void msg_info(const char* fmt, ...) KELVO_PRINTF(1, 2);
void msg_warning(const char* fmt, ...) KELVO_PRINTF(1, 2);
void msg_console(const char* fmt, ...) KELVO_PRINTF(1, 2);
void msg_error(const char* fmt, ...) KELVO_PRINTF(1, 2);
void msg_error_v(const char* fmt, va_list args);
// Formats without a length limit and passes the text to every handler.
void msg_dispatch(const char* fmt, va_list args, uint32_t level);
void msg_broadcast(const string& text, uint32_t level);

// Base of the handlers: construction appends the handler to the global list, destruction
// removes it.
class message_handler_t {
  public:
    message_handler_t();
    message_handler_t(const message_handler_t&) = delete;
    message_handler_t& operator=(const message_handler_t&) = delete;
    virtual ~message_handler_t();
    virtual void handle(const string& text, uint32_t level) = 0;
};

// Appends to / removes from the global handler list. Removing a handler that is not in the
// list is a fatal assertion.
void message_handler_add(message_handler_t* handler);
void message_handler_remove(message_handler_t* handler);

// Prints "%s%s\r\n" (prefix by level, text) to standard output or, for warnings and errors,
// standard error.
class stdout_message_handler_t : public message_handler_t {
  public:
    void handle(const string& text, uint32_t level) override;
};

// The core services' standard-output handler: `msg_stdout_open` creates it, replacing and
// deleting a previous one; `msg_stdout_close` deletes it. It is also the one handler that
// messages raised inside another handler reach.
void msg_stdout_open();
void msg_stdout_close();

} // namespace kelvo

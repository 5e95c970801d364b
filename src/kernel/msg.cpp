/*
 * Turns a format and its arguments into one text and passes it to each handler in a global list.
 * The front functions lead to msg_dispatch, which formats, and then to msg_broadcast, which
 * delivers and guards against nested calls. Handlers join and leave the list through their base
 * constructor and destructor. A failed assertion takes the same path before the program aborts.
 */
#include "kernel/msg.h"

#include "k3core/collections/arrays.h"
#include "k3core/strings/strings.h"
#include "kernel/assert.h"
#include "kernel/crash/crash.h"

#include <cstdio>
#include <cstdlib>

namespace kelvo {
namespace {

// Built on first use, so a handler with static storage can register during start-up. The list is
// then complete before that handler is, and so is destroyed after it.
array_dyn_t<message_handler_t*>& handler_list() {
    static array_dyn_t<message_handler_t*> handlers;
    return handlers;
}

stdout_message_handler_t* stdout_handler = nullptr;
bool broadcasting = false;

} // namespace

message_handler_t::message_handler_t() { message_handler_add(this); }

message_handler_t::~message_handler_t() { message_handler_remove(this); }

void message_handler_add(message_handler_t* handler) {
    // Inserting in front of the position one past the end appends, which keeps the handlers in the
    // order they were added.
    handler_list().prepend_copy(handler_list().count(), handler);
}

void message_handler_remove(message_handler_t* handler) {
    auto& handlers = handler_list();
    message_handler_t** it = handlers.begin();
    while (it != handlers.end() && *it != handler)
        ++it;
    handlers.remove(it); // not found: "Iterator outside array boundaries."
}

void msg_broadcast(const string& text, uint32_t level) {
    // Set while the loop below runs, so this is a message raised inside a handler. It goes to
    // standard output alone, or is dropped when no such handler is open.
    if (broadcasting) {
        if (stdout_handler)
            stdout_handler->handle(text, level);
        return;
    }
    broadcasting = true;
    auto& handlers = handler_list();
    for (uint32_t i = 0; i < handlers.count(); ++i)
        handlers[i]->handle(text, level);
    broadcasting = false;
}

void msg_dispatch(const char* fmt, va_list args, uint32_t level) {
    string_heap_t text;
    text.vformat(fmt, args);
    msg_broadcast(text, level);
}

// Each front function differs in its level only; the variable arguments must be opened and closed
// in the function that receives them.
#define KELVO_MSG_FRONT(name, level)                                                               \
    void name(const char* fmt, ...) {                                                              \
        va_list args;                                                                              \
        va_start(args, fmt);                                                                       \
        msg_dispatch(fmt, args, level);                                                            \
        va_end(args);                                                                              \
    }
KELVO_MSG_FRONT(msg_info, MSG_INFO)
KELVO_MSG_FRONT(msg_warning, MSG_WARNING)
KELVO_MSG_FRONT(msg_console, MSG_CONSOLE)
KELVO_MSG_FRONT(msg_error, MSG_ERROR)
#undef KELVO_MSG_FRONT

void msg_error_v(const char* fmt, va_list args) { msg_dispatch(fmt, args, MSG_ERROR); }

// Information and console messages keep the defaults: standard output and no prefix.
void stdout_message_handler_t::handle(const string& text, uint32_t level) {
    FILE* out = stdout;
    const char* prefix = "";
    if (level == MSG_WARNING) {
        out = stderr;
        prefix = "*** WARNING *** : ";
    } else if (level == MSG_ERROR) {
        out = stderr;
        prefix = "*** ERROR *** : ";
    }
    fprintf(out, "%s%s\r\n", prefix, text.c_str());
    // Flushed after each message, so the text has left the stream's buffer even if the program
    // aborts next.
    fflush(out);
}

void msg_stdout_open() {
    stdout_message_handler_t* previous = stdout_handler;
    // The new handler is in place before the old one is deleted, and its constructor puts it at
    // the end of the list, behind handlers already added.
    stdout_handler = new stdout_message_handler_t;
    delete previous;
}

void msg_stdout_close() {
    delete stdout_handler;
    stdout_handler = nullptr;
}

void assert_fail(const char* message, const char* file, unsigned line, const char* function) {
    // Reported first, while the handlers can still receive it; abort does not return and runs no
    // destructors.
    msg_error("%s(%u): %s: %s", file, line, function, message);
    crash_assert_record();
    abort();
}

} // namespace kelvo

#include "kernel/msg.h"
#include "kernel/assert.h"

#include <cstdio>
#include <cstdlib>

namespace kelvo {

void msg_dispatch(const char* fmt, va_list args, uint32_t level) {
    char text[4096];
    vsnprintf(text, sizeof text, fmt, args);
    FILE* out = (level == MSG_WARNING || level == MSG_ERROR) ? stderr : stdout;
    const char* prefix = level == MSG_WARNING ? "*** WARNING *** : "
                         : level == MSG_ERROR ? "*** ERROR *** : "
                                              : "";
    fprintf(out, "%s%s\r\n", prefix, text);
    fflush(out);
}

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

void assert_fail(const char* message, const char* file, unsigned line, const char* function) {
    msg_error("%s(%u): %s: %s", file, line, function, message);
    abort();
}

} // namespace kelvo

/*
 * Limits how many scanner errors a parse may log, through a chain of objects whose innermost one
 * does the counting.
 */
#include "kernel/scan_messages.h"

#include "kernel/msg.h"

#include <cstdarg>

namespace kelvo {
namespace {

scan_messages_t* innermost = nullptr;

} // namespace

scan_messages_t::scan_messages_t(const char* source) : source(source), outer(innermost) {
    innermost = this;
}

scan_messages_t::~scan_messages_t() {
    // Objects must end in the reverse order of their construction, as nested scopes do, or the
    // chain is broken.
    innermost = outer;
}

void scan_error(const char* fmt, ...) {
    scan_messages_t* scan = innermost;
    if (scan && scan->given >= SCAN_MESSAGES_MAX) {
        // Messages 1 to 20 raise the count to 20; message 21 logs the closing line and makes it
        // 21, so later ones are silent.
        if (scan->given == SCAN_MESSAGES_MAX) {
            ++scan->given;
            if (scan->source)
                msg_error("[scan] More than %u messages about '%s'; the rest are suppressed.",
                          SCAN_MESSAGES_MAX, scan->source);
            else
                msg_error("[scan] More than %u messages; the rest are suppressed.",
                          SCAN_MESSAGES_MAX);
        }
        return;
    }
    if (scan)
        ++scan->given;
    va_list args;
    va_start(args, fmt);
    msg_error_v(fmt, args);
    va_end(args);
}

} // namespace kelvo

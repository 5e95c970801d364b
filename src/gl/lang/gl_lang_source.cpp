/*
 * Keeps an item's data locked for the span of one parse, and keeps the latest token so that a
 * syntax error can quote it.
 */
#include "gl/lang/gl_lang_source.h"

#include "kernel/msg.h"

#include <cstring>

namespace kelvo {

gl_lang_source_t::gl_lang_source_t(c_item_t* target) : item(target) {
    // Data that is not resident (never read, or evicted) is loaded first.
    const bool resident = item->make_valid();
    // Counted even when loading failed, because the destructor takes one lock off in either case.
    ++item->locks;
    if (!resident || (!item->data && item->size)) {
        msg_error("[gl] unable to hw_load (%s)", item->name());
        return;
    }
    valid = true;
    if (item->data) {
        text = static_cast<const char*>(item->data);
        length = item->size;
    }
}

gl_lang_source_t::~gl_lang_source_t() {
    --item->locks;
}

int gl_lang_token(gl_lang_scan_t& scan, const char* text, int token) {
    // strncpy writes no terminator when 63 or more characters come in, so the next line sets it.
    strncpy(scan.token, text, GL_LANG_TOKEN_MAX);
    scan.token[GL_LANG_TOKEN_MAX] = 0;
    return token;
}

void gl_lang_parse_error(const char* prefix, const gl_lang_scan_t& scan, const char* message) {
    msg_error("%s %s in (%s) at line %d - token [%s]", prefix, text_parse_message(message),
              scan.name, int(scan.line), scan.token);
}

} // namespace kelvo

// What the ".fgl", ".nvrc" and ".atifs" parsers share: the item's text, locked while it is
// parsed, and the scan state behind their error messages.
#pragma once

#include "gl/module/gl_api.h"
#include "gl/program/gl_program.h"
#include "kernel/mm/c_item.h"
#include "kernel/msg.h"
#include "render/formats/r_text_format.h"

#include <cstdint>

namespace kelvo {

inline constexpr uint32_t GL_LANG_TOKEN_MAX = 63;

// Loads the item's data when it is not resident and locks it for the scope. Without data,
// valid is false and the error "[gl] unable to hw_load (%s)" is logged.
class gl_lang_source_t {
  public:
    explicit gl_lang_source_t(c_item_t* item);
    ~gl_lang_source_t();
    gl_lang_source_t(const gl_lang_source_t&) = delete;
    gl_lang_source_t& operator=(const gl_lang_source_t&) = delete;

    bool valid = false;
    const char* text = "";
    uint32_t length = 0;

  private:
    c_item_t* item;
};

// The line (from 1) and the text of the last token of one parse.
struct gl_lang_scan_t {
    const char* name = "";
    uint32_t line = 1;
    char token[GL_LANG_TOKEN_MAX + 1] = {};
};

// Keeps text (cut to GL_LANG_TOKEN_MAX) as the current token; answers token.
int gl_lang_token(gl_lang_scan_t& scan, const char* text, int token);
// Logs "<prefix> %s in (%s) at line %d - token [%s]" with the message as text_parse_message
// gives it.
void gl_lang_parse_error(const char* prefix, const gl_lang_scan_t& scan, const char* message);

// Generates a display list, runs record while it is compiled and marks the item loaded with
// it. False, logged, when no list name can be had.
template <typename Record>
bool gl_lang_compile_list(const gl_api_t& gl, c_item_t* item, Record&& record) {
    const GLuint list = gl.glGenLists(1);
    if (!list) {
        msg_error("[gl] unable to hw_load (%s)", item->name());
        return false;
    }
    gl.glNewList(list, GL_COMPILE);
    record();
    gl.glEndList();
    gl_item_mark_loaded(item, list);
    return true;
}

} // namespace kelvo

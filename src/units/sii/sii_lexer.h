// The scanner of SII text: cuts the text of one load into tokens for the reader of saved units.
//
// Before every request the reader sets a state naming what it expects next (a type name, a
// colon, a 3D vector ...), and `sii_lex` returns exactly one token of that kind or reports an
// error. Everything that may stand between tokens is handled here in every state, so the reader
// never sees it: blanks (space, tab, CR), line ends, "//" and "#" line comments (which need their
// line end), "/* */" block comments (which do not nest: an inner "/*" is plain comment text, the
// first "*/" ends the comment) and include directives.
//
// An include directive is "@include" at the very start of a line, at least one blank and a
// double-quoted path, then the line end. The named file's text takes the place of the directive
// and is scanned in the state of the moment, so it may supply units, attribute lines or any other
// piece. Relative paths are taken from the folder of the including file as they stand (no
// normalisation); absolute ones only on the virtual file system (device kind 1). Included files
// carry no magic and are never enciphered. Includes nest up to SII_INCLUDE_DEPTH_MAX deep, which
// also stops a file that includes itself, and one load opens at most SII_INCLUDE_COUNT_MAX of
// them, which stops a chain of files that each include the next several times. A malformed
// directive (no path, a second path, a stray character) is reported and skipped to its line end; a
// file that cannot be included fails the request.
//
// Values: the scanner converts numbers and strings and leaves the value of the last token in the
// context (`token`, `signed_value`, `unsigned_value`, `bool_value`, `real_value`, `components`,
// `quaternion`, `index`, `enum_is_name`). Integers saturate at the limits of their 64-bit type,
// the index at 0xFFFFFFFF; range checks belong to the reader.
//
// Errors: each is reported once at error level, as the context lines (`sii_lexer_report_context`)
// followed by "Expecting <what>, found '<text>'" (control bytes in the text shown as escapes), and
// the request returns false. A zero byte inside the text is such an error wherever a token may
// stand.
//
// One text is scanned at a time: the reader owns the lexer for the duration of its load.
#pragma once

#include "k3core/strings/strings_dyn.h"
#include "kernel/math/math_types.h"

#include <cstdint>

namespace kelvo {

enum sii_state_t : uint32_t {
    SII_INITIAL = 0,      // not requested by the reader: everything is an error
    SII_COMMENT = 1,      // inside a block comment
    SII_MAGIC = 2,        // "SiiNunit" in any letter case
    SII_END = 3,          // after the closing brace: only blanks and comments until the end
    SII_INCLUDE = 4,      // the path of an include directive
    SII_INCLUDE_SKIP = 5, // the rest of a malformed include line
    SII_ATTR_NAME = 6,    // attribute name, or "}" (empty token)
    SII_TYPE_NAME = 7,    // type name such as ui::button, or "}" (empty token)
    SII_UNIT_NAME = 8,    // unit name (also pointer values), bare or quoted
    SII_STRING = 9,       // string value (also tokens and resource paths)
    SII_INT = 10,         // signed integer: signed_value
    SII_UINT = 11,        // unsigned integer or "nil": unsigned_value
    SII_BOOL = 12,        // bool_value
    SII_REAL = 13,        // real_value
    SII_VEC2 = 14,        // components 0-1
    SII_VEC3 = 15,        // components 2-4
    SII_VEC4 = 16,        // components 5-8
    SII_QUAT = 17,        // quaternion (w; x, y, z)
    SII_OPEN = 18,        // "{"
    SII_CLOSE = 19,       // "}"
    SII_COLON = 20,       // ":"
    SII_INDEX = 21,       // index part of an attribute line: index, index_given
    SII_ENUM = 22,        // enumeration value: signed_value, or a name in token
};

inline constexpr uint32_t SII_INCLUDE_DEPTH_MAX = 32;
inline constexpr uint32_t SII_INCLUDE_COUNT_MAX = 1024;

// One open text of the include chain.
struct sii_file_node_t {
    sii_file_node_t* outer; // the including file's node; null for the main text
    uint32_t line;          // from 1
    string_heap_t name;     // the path as opened
    char* owned;            // an included file's text (the main text belongs to the reader)
    const char* text;
    uint32_t length;   // bytes of text before its two closing zero bytes
    uint32_t position; // next byte to scan
};

class sii_lexer_t {
  public:
    // text holds length bytes, the last two of which must be zero. Creates the main file node
    // (line 1) over it; the text must outlive the lexer.
    sii_lexer_t(const string& file_name, uint32_t device_kind, const char* text, uint32_t length);
    sii_lexer_t(const sii_lexer_t&) = delete;
    sii_lexer_t& operator=(const sii_lexer_t&) = delete;
    // Frees every file node and the included texts.
    ~sii_lexer_t();

    sii_file_node_t* file = nullptr; // head of the include chain; null once it was left
    string_heap_t name;              // the file the load began with, for messages
    uint32_t device_kind;            // FS_DEVICE_UFS or FS_DEVICE_HOST
    uint32_t state = SII_INITIAL;
    uint32_t comment_return = SII_INITIAL;
    uint32_t include_return = SII_INITIAL;
    uint32_t counter = 0;   // progress inside vectors, quaternions and index parts
    uint32_t depth = 0;     // nested includes below the main text
    uint32_t includes = 0;  // files included so far by this load
    bool have_path = false; // the current include directive has named its path
    string_heap_t scratch;  // include path
    string_heap_t token;    // name and string tokens; empty for a closing brace

    int64_t signed_value = 0;
    uint64_t unsigned_value = 0;
    bool bool_value = false;
    float real_value = 0.0f;
    float components[9] = {}; // 2D vector 0-1, 3D vector 2-4, 4D vector and quaternion 5-8
    quat_t quaternion = {1.0f, 0.0f, 0.0f, 0.0f};
    uint32_t index = 0xFFFFFFFF;
    bool index_given = false;
    bool enum_is_name = false;
};

// The reader's choice of what to scan next; the component counter starts again at 0.
void sii_lexer_set_state(sii_lexer_t& lexer, uint32_t state);
// Scans one token in the current state. True when a token of the expected kind was found (its
// value is in the lexer); false after the error was reported. In SII_ATTR_NAME and SII_TYPE_NAME
// an empty token means the closing brace. In SII_END, true once the end of the main text was
// reached with nothing but blanks and comments on the way.
bool sii_lex(sii_lexer_t& lexer);
// Logs the position at error level: "[unit] File '<name>', line <n>:" and, for every including
// file, innermost first, "Included at '<name>', line <n>:" with the line of its directive; once
// the chain was left, "[unit] File '<name>':" with the name the load began with.
void sii_lexer_report_context(const sii_lexer_t& lexer);
// Reports "Expecting <what>, found '<text>'" after the context lines; text is length bytes.
void sii_lexer_expecting(const sii_lexer_t& lexer, const char* what, const char* text,
                         uint32_t length);
// Bytes not yet scanned in the open texts of the include chain.
uint64_t sii_lexer_remaining(const sii_lexer_t& lexer);

} // namespace kelvo

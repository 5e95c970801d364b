// The "#var" parser's state and the actions of its grammar, shared by the scanner
// (r_param_lexer.l), the grammar (r_param_grammar.y) and the actions (r_param.cpp). Each parse
// has its own scanner and state.
#pragma once

#include "render/formats/param/r_param.h"
#include "render/formats/r_text_format.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace kelvo {

inline constexpr uint32_t RPARAM_NAME_MAX = 63;
inline constexpr uint32_t RPARAM_BINDING_TEXT_MAX = 31;

// Binding kinds of the grammar beyond those of r_param_t: they add no parameter.
inline constexpr uint32_t RPARAM_VARYING = 3;
inline constexpr uint32_t RPARAM_OUTPUT = 4;

// A binding as the grammar builds it. The index stays 64-bit until the parameter is added, so
// that sums of numbers from the source are checked, never wrapped.
struct rparam_binding_t {
    uint32_t kind;
    int64_t index;
    uint32_t count;
    char text[RPARAM_BINDING_TEXT_MAX + 1];
};

// A type token: its value and the line it stands on (the line of its "#var" line).
struct rparam_type_t {
    uint32_t value;
    uint32_t line;
};

struct rparam_parser_t : text_scan_state_t<RPARAM_NAME_MAX> {
    array_t<r_param_t>* params;
    const char* source; // for messages
    // The position in params of each name: the first parameter of that name, as r_param_find
    // answers. Made from the parameters already there at the first add, then kept with each
    // parameter appended, so a source of many names is read in linear time.
    std::unordered_map<std::string, uint32_t> names;
    bool names_indexed = false;
};

// Adds the parameter (or one more binding to the parameter of that name), unless the binding
// is refused or ambiguous.
void rparam_add(rparam_parser_t* p, const rparam_type_t& type, const char* name,
                const rparam_binding_t& binding);
// "[param parse] message in (source) at line n - token [last token]".
void rparam_syntax_error(const rparam_parser_t* p, const char* message);

} // namespace kelvo

// The scanner's state of a parse (generated with the scanner).
kelvo::rparam_parser_t* rparam_get_extra(void* scanner);

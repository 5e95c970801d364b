// The ".mat" parser's state, shared by its scanner (r_material_lexer.l) and grammar
// (r_material_grammar.y). Each parse has its own scanner and state.
#pragma once

#include "render/formats/material/r_material.h"
#include "render/formats/r_text_format.h"

#include <cstdint>

namespace kelvo {

inline constexpr uint32_t MATERIAL_STRING_MAX = 255;

struct material_parser_t : text_scan_state_t<MATERIAL_STRING_MAX> {
    material_t* m = nullptr;
    const char* path = ""; // the material file: relative texture names and messages
    // The string being scanned.
    char string[MATERIAL_STRING_MAX + 1] = {};
    uint32_t string_length = 0;
};

// The texture-object item of a name from the file (relative to the material's folder unless it
// begins with "/"), held by slot; the slot's previous item is dropped.
void material_set_texture(const material_parser_t& p, c_item_ptr_t& slot, const char* name);
// The effect of name, or the fall-back effect, into the material (logged when it falls back).
void material_set_effect(const material_parser_t& p, const char* name);
// The substance index of name; 0, logged, when the table does not hold it.
int32_t material_substance(const material_parser_t& p, const char* name);

} // namespace kelvo

// The scanner's state of a parse (generated with the scanner).
kelvo::material_parser_t* rmat_get_extra(void* scanner);

// The ".fgl" fixed-function combiner language: parsed into texture-environment stages and
// compiled into a display list.
#pragma once

#include "kernel/mm/c_item.h"

#include <cstdint>

namespace kelvo {

struct gl_context_t;

inline constexpr uint32_t FFIX_MAX_STAGES = 8;

// One portion (RGB or alpha) of a combine stage.
struct ffix_combiner_t {
    uint32_t count;           // arguments, 1 to 4
    uint32_t args[4][2];      // (source, operand) in argument order
    uint32_t destination;     // 0: the result; GL_TEXTURE0 + n: recorded, not uploaded
    uint32_t function;        // GL_COMBINE_RGB_ARB / GL_COMBINE_ALPHA_ARB value
    uint32_t scale;           // 1 when none is written
};

struct ffix_stage_t {
    uint32_t mode; // GL_REPLACE ... GL_BLEND, GL_COMBINE_ARB or GL_COMBINE4_NV
    uint8_t has_constant;
    float constant[4];
    ffix_combiner_t rgb;
    ffix_combiner_t alpha;
};

// Stage i is texture unit i.
struct ffix_table_t {
    uint32_t count;
    ffix_stage_t stages[FFIX_MAX_STAGES];
};

// Parses text; a new table from the memory server's system heap (mm_sys_free) or null, logged
// with name, when the text does not parse.
ffix_table_t* ffix_parse_text(const char* text, uint32_t length, const char* name);
// ffix_parse_text on the item's data, locked while it is read.
ffix_table_t* ffix_parse_source(c_item_t* item);

// Parses the item's source and compiles its stages into a display list; marks the item loaded
// with the list name. False, logged, when the source does not parse.
bool ffix_hw_load(gl_context_t& context, c_item_t* item);

} // namespace kelvo

// The ".atifs" ATI fragment shader language: parsed into constants and instructions and built
// into an ATI fragment shader.
#pragma once

#include "kernel/mm/c_item.h"

#include <cstdint>

namespace kelvo {

struct gl_context_t;

inline constexpr uint32_t ATIFS_MAX_INSTRUCTIONS = 64;
inline constexpr uint32_t ATIFS_MAX_CONSTANTS = 8;

enum atifs_kind_t : uint32_t {
    ATIFS_SAMPLE_MAP = 0,
    ATIFS_PASS_TEX_COORD = 1,
    ATIFS_ALU = 2,
};

struct atifs_arg_t {
    uint32_t reg;
    uint32_t replicate; // GL_NONE or GL_RED ... GL_ALPHA
    uint32_t modifiers; // GL_NEGATE_BIT_ATI, GL_COMP_BIT_ATI, GL_BIAS_BIT_ATI, GL_2X_BIT_ATI
};

// Set-up instructions use destination, source and swizzle; ALU instructions the rest.
struct atifs_instruction_t {
    uint32_t kind;
    uint32_t destination;
    uint32_t source;
    uint32_t swizzle;
    uint32_t operation;
    uint32_t mask;      // bits 1, 2, 4, 8 for r, g, b, a; 0 when none is written
    uint32_t modifiers; // destination modifier bits
    uint32_t count;     // arguments, 1 to 3
    atifs_arg_t args[3];
};

struct atifs_constant_t {
    uint32_t reg; // GL_CON_0_ATI + n
    float value[4];
};

struct atifs_program_t {
    uint32_t instruction_count;
    atifs_instruction_t instructions[ATIFS_MAX_INSTRUCTIONS];
    uint32_t constant_count;
    atifs_constant_t constants[ATIFS_MAX_CONSTANTS];
};

// Parses text into out (both passes into the one instruction list, in file order); false,
// logged with name, when it does not parse. Statements past the limits are logged and dropped.
bool atifs_parse_text(const char* text, uint32_t length, const char* name, atifs_program_t& out);
// atifs_parse_text on the item's data, locked while it is read.
bool atifs_parse_source(c_item_t* item, atifs_program_t& out);

// Parses the item's source and builds the fragment shader; marks the item loaded with its name.
bool atifs_hw_load(gl_context_t& context, c_item_t* item);
// Unbinds the shader when it is the context's current one, deletes it, marks the item freed.
void atifs_hw_free(gl_context_t& context, c_item_t* item);
// Binds the shader, loading it first when needed; it becomes the context's current one.
bool atifs_bind(gl_context_t& context, c_item_t* item);

} // namespace kelvo

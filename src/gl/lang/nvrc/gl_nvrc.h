// The ".nvrc" register-combiner and texture-shader language: parsed into an upload record and
// compiled into a display list.
#pragma once

#include "kernel/mm/c_item.h"

#include <cstdint>

namespace kelvo {

struct gl_context_t;

inline constexpr uint32_t FRC_MAX_STAGES = 8;
inline constexpr uint32_t FRC_MAX_SHADERS = 4;

// One combiner input: register, mapping, component usage (GL_RGB, GL_ALPHA or GL_BLUE).
struct frc_input_t {
    uint32_t reg;
    uint32_t mapping;
    uint32_t usage;
};

// Constants as written: the register each names and its value.
struct frc_constants_t {
    uint32_t count; // 0 to 2
    uint32_t regs[2];
    float values[2][4];
};

struct frc_portion_t {
    frc_input_t inputs[4]; // A, B, C, D
    uint32_t ab_output;
    uint32_t cd_output;
    uint32_t sum_output;
    uint32_t scale;
    uint32_t bias;
    uint8_t ab_dot;
    uint8_t cd_dot;
    uint8_t mux;
};

struct frc_stage_t {
    frc_constants_t constants;
    frc_portion_t rgb;
    frc_portion_t alpha;
};

struct frc_shader_t {
    uint32_t operation; // GL_NONE for units past those written
    uint32_t mapping;   // GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV
    uint32_t previous;  // GL_PREVIOUS_TEXTURE_INPUT_NV
    float matrix[4];    // GL_OFFSET_TEXTURE_MATRIX_NV, column order
    float bias;
    float scale;
    float eye[3];          // GL_CONST_EYE_NV, on the stage that reflects with it
    uint32_t cull_modes[4]; // GL_CULL_MODES_NV: GL_GEQUAL or GL_LESS per coordinate
};

// The upload record, in upload order.
struct frc_upload_t {
    uint32_t stage_count;
    frc_stage_t stages[FRC_MAX_STAGES];
    frc_input_t final_inputs[7]; // A to G
    uint32_t color_sum_clamp;
    frc_constants_t constants;
    uint32_t shader_count; // instructions written; 0 without a texture-shader section
    frc_shader_t shaders[FRC_MAX_SHADERS];
};

// Parses text into a new upload record from the memory server's system heap (mm_sys_free);
// null, logged with name, when it does not parse.
frc_upload_t* frc_parse_text(const char* text, uint32_t length, const char* name);
// frc_parse_text on the item's data, locked while it is read; the item's type becomes
// GL_ITEM_NVRC_TS when the record has texture-shader instructions.
frc_upload_t* frc_parse_source(c_item_t* item);

// Parses the item's source and compiles it into a display list; marks the item loaded with the
// list name. False, logged, when the source does not parse.
bool nvrc_hw_load(gl_context_t& context, c_item_t* item);

} // namespace kelvo

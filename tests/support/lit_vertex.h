// A vertex of position, normal, colour and one texture coordinate, and its client-memory
// format, for the GL tests that draw plain lit surfaces.
#pragma once

#include "render/draw/r_vertex_format.h"

#include <cstdint>

namespace kelvo {

struct test_lit_vertex_t {
    float position[3];
    float normal[3];
    uint32_t color;
    float tex_coord[2];
};

inline constexpr r_vertex_element_t test_lit_vertex_elements[] = {
    {r_element_word(0, R_ELEM_FLOAT3), R_ATTR_POSITION},
    {r_element_word(12, R_ELEM_FLOAT3), R_ATTR_NORMAL},
    {r_element_word(24, R_ELEM_UBYTE4, true), R_ATTR_COLOR},
    {r_element_word(28, R_ELEM_FLOAT2), R_ATTR_TEXCOORD0},
};
inline const r_vertex_format_t test_lit_vertex_format = {
    sizeof(test_lit_vertex_t), 4, test_lit_vertex_elements, &r_default_accessor};

} // namespace kelvo

// The values and records that cross the renderer interface (r_device.h, r_context.h): render
// paths, display modes, the pixel-format request, surfaces, the state enumerations, lights and
// materials, and the vertex and index stream descriptions. Every enumeration keeps the numeric
// values both drivers and the render resource files use; records passed to a driver are plain
// data copied or read during the call.
#pragma once

#include "kernel/math/math_types.h"

#include <cstdint>

namespace kelvo {

struct gfx_buffer_t;

// Render path: the set of programs and features an effect pass may use. 0 is no path.
enum gfx_path_t : uint32_t {
    GFX_PATH_NONE = 0,
    GFX_PATH_GL1X = 1,
    GFX_PATH_GL2X = 2,
    GFX_PATH_ARB1 = 3,
    GFX_PATH_ARB2_FVP = 4,
    GFX_PATH_ARB2 = 5,
    GFX_PATH_NV1X = 6,
    GFX_PATH_NV2X_FVP = 7,
    GFX_PATH_NV2X = 8,
    GFX_PATH_NV3X_FVP = 9,
    GFX_PATH_NV3X = 10,
    GFX_PATH_NV4X_FVP = 11,
    GFX_PATH_NV4X = 12,
    GFX_PATH_R2XX_FVP = 13,
    GFX_PATH_R2XX = 14,
    GFX_PATH_R3XX_FVP = 15,
    GFX_PATH_R3XX = 16,
    GFX_PATH_R4XX_FVP = 17,
    GFX_PATH_R4XX = 18,
    GFX_PATH_D3D8_FFP = 19,
    GFX_PATH_SM1X = 20,
    GFX_PATH_SM2X = 21,
    GFX_PATH_SM3X = 22,
};

// The display name ("ARB2 (fvp)"); "<unknown path>" for 0 and values above 22.
const char* gfx_path_name(uint32_t path);
// Whether the path's texture units need the fixed-function per-unit texture enable: paths 3, 6,
// 13, 14, 15, 17 and 19, and every value outside 2..22.
bool gfx_path_uses_texture_enables(uint32_t path);

struct r_display_mode_t {
    uint32_t width;
    uint32_t height;
    uint32_t bits_per_pixel;
    uint32_t refresh_hz; // 0: not reported
};

// Bits of r_pixel_format_t::given: which of the counts are part of the request.
enum : uint8_t {
    R_PF_COLOR_BITS = 0x01,
    R_PF_DEPTH_BITS = 0x02,
    R_PF_STENCIL_BITS = 0x04,
    R_PF_ACCUM_BITS = 0x08,
    R_PF_RED_BITS = 0x10,
    R_PF_GREEN_BITS = 0x20,
    R_PF_BLUE_BITS = 0x40,
    R_PF_ALPHA_BITS = 0x80,
};
// Bits of r_pixel_format_t::given_flags.
enum : uint8_t {
    R_PF_DRAW_TO_WINDOW = 0x01,
    R_PF_PIXEL_TYPE = 0x02,
    R_PF_DOUBLE_BUFFER = 0x04,
    R_PF_SAMPLE_MASK = 0x10,
    R_PF_DRAW_TO_PBUFFER = 0x20,
    R_PF_BIND_TO_TEXTURE_RGB = 0x40,
    R_PF_BIND_TO_TEXTURE_RGBA = 0x80,
};

// The request handed to pixelformat_choose; only the members named by the two masks count.
struct r_pixel_format_t {
    uint8_t given = 0;
    uint8_t given_flags = 0;
    uint32_t color_bits = 0;
    uint32_t depth_bits = 0;
    uint32_t stencil_bits = 0;
    uint32_t accum_bits = 0;
    uint32_t red_bits = 0;
    uint32_t green_bits = 0;
    uint32_t blue_bits = 0;
    uint32_t alpha_bits = 0;
    uint8_t draw_to_window = 0;
    uint32_t pixel_type = 0; // 0 RGBA, 1 floating-point RGBA
    uint8_t double_buffer = 0;
    uint64_t sample_mask = 0; // bit n: n samples per pixel; 1 = no multisampling
    uint8_t draw_to_pbuffer = 0;
    uint8_t bind_to_texture_rgb = 0;
    uint8_t bind_to_texture_rgba = 0;
};

// The answer of pixelformat_choose; its content is the driver's (OpenGL: the format index;
// Direct3D 9: a zero word and the sample count). The game hands it unchanged to context_create.
struct r_native_format_t {
    uint32_t value = 0;
    uint32_t samples = 0;
};

enum r_surface_type_t : uint32_t {
    R_SURFACE_2D = 1,
    R_SURFACE_RECT = 2,
    R_SURFACE_CUBE_POS_X = 3,
    R_SURFACE_CUBE_NEG_X = 4,
    R_SURFACE_CUBE_POS_Y = 5,
    R_SURFACE_CUBE_NEG_Y = 6,
    R_SURFACE_CUBE_POS_Z = 7,
    R_SURFACE_CUBE_NEG_Z = 8,
};

enum blend_mode_t : uint32_t {
    BLEND_ZERO = 0,
    BLEND_ONE = 1,
    BLEND_SRC_COLOR = 2,
    BLEND_SRC_ALPHA = 3,
    BLEND_DST_COLOR = 4,
    BLEND_DST_ALPHA = 5,
    BLEND_ONE_MINUS_SRC_COLOR = 6,
    BLEND_ONE_MINUS_SRC_ALPHA = 7,
    BLEND_ONE_MINUS_DST_COLOR = 8,
    BLEND_ONE_MINUS_DST_ALPHA = 9,
    BLEND_CONST_COLOR = 10,
    BLEND_CONST_ALPHA = 11,
    BLEND_ONE_MINUS_CONST_COLOR = 12,
    BLEND_ONE_MINUS_CONST_ALPHA = 13,
};

enum cmp_mode_t : uint32_t {
    CMP_ALWAYS = 0,
    CMP_LESS = 1,
    CMP_LEQUAL = 2,
    CMP_EQUAL = 3,
    CMP_NOTEQUAL = 4,
    CMP_GEQUAL = 5,
    CMP_GREATER = 6,
    CMP_NEVER = 7,
};

enum polygon_mode_t : uint32_t { POLYGON_POINTS = 0, POLYGON_LINES = 1, POLYGON_FILL = 2 };
enum cull_mode_t : uint32_t { CULL_FRONT = 0, CULL_BACK = 1 };
enum front_face_t : uint32_t { FRONT_FACE_CW = 0, FRONT_FACE_CCW = 1 };

enum enable_t : uint32_t {
    ENABLE_BLEND = 0,
    ENABLE_ALPHA_TEST = 1,
    ENABLE_CULL_FACE = 2,
    ENABLE_POLYGON_OFFSET = 3,
    ENABLE_DEPTH_TEST = 4,
    ENABLE_LIGHTING = 5,
    ENABLE_LIGHT0 = 6, // 6-13: lights 0-7
    ENABLE_COLOR_MATERIAL = 14,
    ENABLE_NORMALIZE = 15,
    ENABLE_RESCALE_NORMAL = 16,
    ENABLE_COLOR_SUM = 17,
    ENABLE_ALPHA_TO_COVERAGE = 18, // ignored without multisampling
};

enum matrix_mode_t : uint32_t {
    MATRIX_MODELVIEW = 0,
    MATRIX_PROJECTION = 1,
    MATRIX_TEXTURE0 = 2, // 2-9: texture matrices of units 0-7
};

enum texgen_coord_t : uint32_t { TEXGEN_S = 0, TEXGEN_T = 1, TEXGEN_R = 2, TEXGEN_Q = 3 };
enum texgen_mode_t : uint32_t {
    TEXGEN_OBJECT_LINEAR = 0,
    TEXGEN_EYE_LINEAR = 1,
    TEXGEN_SPHERE_MAP = 2,
    TEXGEN_NORMAL_MAP = 3,
    TEXGEN_REFLECTION_MAP = 4,
};
// The eye plane is given with an identity model-view.
enum texgen_plane_t : uint32_t { TEXGEN_EYE_PLANE = 0, TEXGEN_OBJECT_PLANE = 1 };

// Colour material; 3 is not used.
enum material_prop_t : uint32_t {
    MATERIAL_AMBIENT = 0,
    MATERIAL_AMBIENT_AND_DIFFUSE = 1,
    MATERIAL_DIFFUSE = 2,
    MATERIAL_EMISSION = 4,
    MATERIAL_SHININESS = 5,
};

enum light_model_color_control_t : uint32_t {
    LIGHT_MODEL_SINGLE_COLOR = 0,
    LIGHT_MODEL_SEPARATE_SPECULAR = 1,
};

enum primitive_kind_t : uint32_t {
    PRIM_TRIANGLES = 0,
    PRIM_TRIANGLE_STRIP = 1,
    PRIM_TRIANGLE_FAN = 2,
    PRIM_LINES = 3,
    PRIM_LINE_STRIP = 4,
    PRIM_LINE_LOOP = 5,
    PRIM_QUADS = 6,
    PRIM_QUAD_STRIP = 7,
};

// The spot and attenuation values apply only when position.w is not 0 (w 0: directional).
struct r_light_t {
    vec4_t ambient;
    vec4_t diffuse;
    vec4_t specular;
    vec4_t position;
    vec3_t spot_direction;
    float spot_exponent;
    float spot_cutoff;
    float constant_attenuation;
    float linear_attenuation;
    float quadratic_attenuation;
};

struct r_material_t {
    vec4_t ambient;
    vec4_t diffuse;
    vec4_t specular;
    vec4_t emission;
    float shininess;
};

// set_fog's record. Mode 0 is linear from start to end, 1 and 2 exponential with density.
struct r_fog_t {
    uint32_t mode;
    float start;
    float end;
    float density;
    vec4_t color;
};

// Component types of a stream entry.
enum r_component_type_t : uint8_t {
    R_COMP_S8 = 0,
    R_COMP_U8 = 1,
    R_COMP_S16 = 2,
    R_COMP_U16 = 3, // also: 16-bit indices
    R_COMP_S32 = 4,
    R_COMP_U32 = 5, // also: 32-bit indices
    R_COMP_FLOAT = 6,
};

inline constexpr uint8_t R_STREAM_NORMALIZED = 0x01;

struct r_stream_entry_t {
    // Byte offset of the first element; for the user-memory buffer record the client address.
    uintptr_t offset;
    uint8_t component_type;  // r_component_type_t
    uint8_t component_count; // 1-4
    uint8_t stride;
    uint8_t flags; // R_STREAM_NORMALIZED
    gfx_buffer_t* buffer;
    uint32_t location; // the vertex program parameter it feeds (gfx_uniform_address)
};

inline constexpr uint32_t R_STREAM_ENTRIES = 16;
// entry_count of the fixed layout: entry 0 positions, entry 3 colours.
inline constexpr int32_t R_STREAM_FIXED_LAYOUT = -1;

struct r_stream_set_t {
    r_stream_entry_t entries[R_STREAM_ENTRIES];
    uint32_t vertex_count;
    int32_t entry_count; // entries used, or R_STREAM_FIXED_LAYOUT
};

struct r_index_stream_t {
    r_stream_entry_t entry; // component type R_COMP_U16 or R_COMP_U32
    uint32_t index_count;
};

namespace shader {

// Value types of program parameters as gfx_uniform passes them (32-bit floats, matrices row
// after row).
enum param_type_t : uint32_t {
    PARAM_FLOAT1 = 1,
    PARAM_FLOAT2 = 2,
    PARAM_FLOAT3 = 3,
    PARAM_FLOAT4 = 4,
    PARAM_MATRIX2 = 13,
    PARAM_MATRIX3 = 14,
    PARAM_MATRIX4 = 15,
};

} // namespace shader

} // namespace kelvo

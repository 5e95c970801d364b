// Shader parameters: the "#var" comment lines of a program source (GL program units, compiled
// Direct3D shaders) describe its parameters. `r_param_parse_info` reads them into `r_param_t`
// records with their type, name and bindings; the render core finds a parameter by name
// (`r_param_find`) for the index the uniform and sampler operations take, and the vertex
// streams read the array slots of attribute parameters.
//
// Only used and bound parameters become records. A binding to a texture unit past the
// context's 16 units, or to a vertex array slot outside its 28 slots, is refused with an error
// naming the line and skipped: such numbers come from source files.
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/strings/strings_dyn.h"

#include <cstdint>

namespace kelvo {

class c_item_t;

// r_param_t::type beyond the value types of shader::param_type_t (r_types.h).
enum : uint32_t {
    R_PARAM_SAMPLER_1D = 22,
    R_PARAM_SAMPLER_2D = 23,
    R_PARAM_SAMPLER_3D = 24,
    R_PARAM_SAMPLER_CUBE = 25,
    R_PARAM_SAMPLER_RECT = 26,
};

// r_param_t::kind.
enum : uint32_t {
    R_PARAM_TEXTURE_UNIT = 0,
    R_PARAM_CONSTANT = 1, // constant register or named binding
    R_PARAM_ATTRIBUTE = 2,
};

// The texture units and vertex array slots a context holds.
inline constexpr int32_t R_TEXTURE_UNITS = 16;
inline constexpr int32_t R_ARRAY_SLOTS = 28;

// Array slots of the attribute bindings: POSITION 0, NORMAL 1, COLOR0/1 2/3, TEXCOORDn 4 + n,
// ATTRn 12 + n.
inline constexpr int32_t R_SLOT_POSITION = 0;
inline constexpr int32_t R_SLOT_NORMAL = 1;
inline constexpr int32_t R_SLOT_COLOR = 2;
inline constexpr int32_t R_SLOT_TEXCOORD = 4;
inline constexpr int32_t R_SLOT_ATTR = 12;

struct r_param_t {
    struct binding_t {
        int32_t index;      // register, texture unit, array slot or constant; -1 unbound
        string_heap_t text; // the name of a named binding, else empty
        uint32_t length;    // of text
    };

    uint32_t type = 0;  // shader::param_type_t or R_PARAM_SAMPLER_*
    uint32_t count = 0; // registers or elements one binding spans
    string_heap_t name; // with its array indices ("light[0]")
    uint32_t kind = 0;  // R_PARAM_TEXTURE_UNIT, R_PARAM_CONSTANT or R_PARAM_ATTRIBUTE
    array_dyn_t<binding_t> bindings;
};

// Parses the "#var" lines of the source item's whole data into params (appending: the caller
// empties it first). False without a message when the item has no data; false with the syntax
// error logged when a line does not parse (parameters added before stay).
bool r_param_parse_info(c_item_t* source, array_t<r_param_t>& params);
// The same over a text; name is the source's name in messages.
bool r_param_parse_text(const char* text, uint32_t length, const char* name,
                        array_t<r_param_t>& params);

// The index of the first parameter whose name equals name byte for byte, or -1.
int32_t r_param_find(const array_t<r_param_t>& params, const char* name);

} // namespace kelvo

// Direct3D 9 shader bytecode, models 2.0 and 3.0: the instruction and register tables that the
// shader assembler (tools/shaderwrite) writes with and the driver's loader checks against, and
// the check of a token stream. Free of the Direct3D headers, so the Linux build has it too.
//
// A stream is little-endian 32-bit tokens: the version token (0xFFFE0000 | version for vertex,
// 0xFFFF0000 | version for pixel shaders, version 0x0200 or 0x0300), then instructions, comments
// and the end token 0x0000FFFF. An instruction token holds the opcode in bits 0-15, controls in
// bits 16-23 and the number of tokens that follow it in bits 24-27. Parameter tokens have bit 31
// set; their register type is split over bits 28-30 (low three bits) and 11-12 (high two bits),
// the register number is in bits 0-10 and bit 13 marks relative addressing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvo::dx9 {

// Shader versions as bits, so that a table entry names the set it is valid in.
enum : uint32_t {
    SHADER_VS_2_0 = 1,
    SHADER_PS_2_0 = 2,
    SHADER_VS_3_0 = 4,
    SHADER_PS_3_0 = 8,
    SHADER_VS = SHADER_VS_2_0 | SHADER_VS_3_0,
    SHADER_PS = SHADER_PS_2_0 | SHADER_PS_3_0,
    SHADER_3_0 = SHADER_VS_3_0 | SHADER_PS_3_0,
    SHADER_ALL = SHADER_VS | SHADER_PS,
};

inline constexpr uint32_t SHADER_VERSION_VS = 0xFFFE0000u;
inline constexpr uint32_t SHADER_VERSION_PS = 0xFFFF0000u;
inline constexpr uint32_t SHADER_END = 0x0000FFFFu;
inline constexpr uint32_t SHADER_OPCODE_COMMENT = 0xFFFEu;
inline constexpr uint32_t SHADER_PARAM = 0x80000000u;            // bit 31 of parameter tokens
inline constexpr uint32_t SHADER_RELATIVE = 0x2000u;             // bit 13
inline constexpr uint32_t SHADER_SWIZZLE_IDENTITY = 0xE4u << 16; // .xyzw
inline constexpr uint32_t SHADER_MASK_ALL = 0xFu << 16;          // .xyzw

// Destination modifiers (bits 20-23) and source modifiers (bits 24-27).
inline constexpr uint32_t SHADER_DST_SATURATE = 1u << 20;
inline constexpr uint32_t SHADER_DST_PARTIAL = 2u << 20;
inline constexpr uint32_t SHADER_SRC_NEGATE = 1u << 24;
inline constexpr uint32_t SHADER_SRC_ABS = 11u << 24;
inline constexpr uint32_t SHADER_SRC_ABS_NEGATE = 12u << 24;

// Register types.
enum : uint32_t {
    SHADER_REG_TEMP = 0,
    SHADER_REG_INPUT = 1,
    SHADER_REG_CONST = 2,
    SHADER_REG_ADDR = 3, // vertex shaders; the texture coordinates t of ps_2_0 share the type
    SHADER_REG_TEXTURE = 3,
    SHADER_REG_RASTOUT = 4,   // oPos 0, oFog 1, oPts 2
    SHADER_REG_ATTROUT = 5,   // oD
    SHADER_REG_TEXCRDOUT = 6, // oT; the outputs o of vs_3_0 share the type
    SHADER_REG_OUTPUT = 6,
    SHADER_REG_CONSTINT = 7,
    SHADER_REG_COLOROUT = 8,
    SHADER_REG_DEPTHOUT = 9,
    SHADER_REG_SAMPLER = 10,
    SHADER_REG_CONSTBOOL = 14,
    SHADER_REG_LOOP = 15,
    SHADER_REG_MISC = 17, // vPos 0, vFace 1
};

// Texture types of a sampler declaration (bits 27-30 of its declaration token).
enum : uint32_t { SHADER_SAMPLER_2D = 2, SHADER_SAMPLER_CUBE = 3, SHADER_SAMPLER_VOLUME = 4 };

// How an instruction's tokens are laid out after the instruction token.
enum shader_form_t : uint8_t {
    SHADER_FORM_PLAIN, // the destination (when it has one), then the sources
    SHADER_FORM_KILL,  // one register in the form of a destination, read
    SHADER_FORM_DCL,   // a declaration token, then the declared register as a destination
    SHADER_FORM_DEF,   // a constant register, then four floats
    SHADER_FORM_DEFI,  // an integer register, then four integers
    SHADER_FORM_DEFB,  // a boolean register, then one boolean
};

struct shader_op_t {
    const char* name; // the assembly mnemonic
    uint16_t opcode;
    uint8_t controls; // bits 16-23 of the instruction token
    uint8_t dests;    // 0 or 1
    uint8_t sources;
    shader_form_t form;
    uint8_t versions; // SHADER_* bits
};

// How a register file may be used.
enum : uint8_t { SHADER_READ = 1, SHADER_WRITE = 2, SHADER_DECLARE = 4 };

struct shader_register_file_t {
    const char* name; // lower case, as written in assembly without its number ("r", "opos")
    uint8_t type;
    bool numbered; // written with its number ("r5"); else the one register first ("oFog")
    uint16_t first;
    uint16_t count;
    uint8_t access; // SHADER_READ, SHADER_WRITE, SHADER_DECLARE
};

// The version bit of a version token (0x0200 or 0x0300 of either kind), else 0.
uint32_t shader_version_of(uint32_t token);
// The version token of a version bit.
uint32_t shader_version_token(uint32_t version);

// The instruction of that mnemonic (lower case), or null.
const shader_op_t* shader_op_find(const char* name);
// The instruction of an opcode and its controls, or null.
const shader_op_t* shader_op_of(uint32_t opcode, uint32_t controls);

// The register file of that name in the version, or null.
const shader_register_file_t* shader_register_find(uint32_t version, const char* name);
// The register file that holds register index of the type in the version, or null.
const shader_register_file_t* shader_register_of(uint32_t version, uint32_t type, uint32_t index);

// A parameter token's register type and its bits for a register type.
inline uint32_t shader_register_type(uint32_t token) {
    return ((token >> 28) & 7u) | ((token >> 8) & 0x18u);
}
inline uint32_t shader_register_bits(uint32_t type, uint32_t index) {
    return ((type & 7u) << 28) | ((type & 0x18u) << 8) | (index & 0x7FFu);
}

// Whether the version takes these destination modifier bits (bits 20-23), or this source
// modifier (bits 24-27).
bool shader_dest_modifiers_allowed(uint32_t version, uint32_t bits);
bool shader_source_modifier_allowed(uint32_t version, uint32_t bits);

// The result of a check: ok, or the index of the refused token and the reason.
struct shader_check_t {
    bool ok;
    uint32_t token;
    const char* reason;
};

// Checks a token stream of size bytes (a vertex shader, or a pixel shader when pixel is set):
// the version token, every instruction known in that version with its length and operands,
// registers inside their files without relative addressing, comments inside the data, and the
// end token inside the data. Bytes after the end token are not read.
shader_check_t shader_code_check(const void* bytes, size_t size, bool pixel);

} // namespace kelvo::dx9

/*
 * Describes the instructions and registers of shader models 2.0 and 3.0 in two tables and checks
 * compiled token streams against them. Lookups go by name or by the numbers in a token, and a
 * version is one bit flag that each table row tests with a mask. The stream check walks from the
 * version token to the end token, finds each instruction's row, compares the operand count and
 * passes the operands to the register, modifier and declaration checks. It stops at the first
 * refusal and returns the token index with a fixed reason text.
 */
#include "dx9/shader_code/dx9_shader_code.h"

#include <cstring>

namespace kelvo::dx9 {

namespace {

// Short names for the version flags keep the table rows readable; they combine with | into the set
// of versions a row applies to.
constexpr uint8_t VS2 = SHADER_VS_2_0, PS2 = SHADER_PS_2_0, VS3 = SHADER_VS_3_0,
                  PS3 = SHADER_PS_3_0, ALL = SHADER_ALL, VS = SHADER_VS, PS = SHADER_PS;
// Static flow control: everything but ps_2_0.
constexpr uint8_t FLOW = VS2 | VS3 | PS3;

// Each row holds name, opcode, control value, destination count, source count, operand form and
// versions. Opcode and control value identify a row together: texld, texldp and texldb share
// opcode 66 with controls 0, 1 and 2. An opcode without a row, such as 41, is refused as unknown.
// For dcl and the def forms the counts leave out the declaration token or the literal values,
// which the stream check adds by form.
constexpr shader_op_t OPS[] = {
    {"nop", 0, 0, 0, 0, SHADER_FORM_PLAIN, ALL},
    {"mov", 1, 0, 1, 1, SHADER_FORM_PLAIN, ALL},
    {"add", 2, 0, 1, 2, SHADER_FORM_PLAIN, ALL},
    {"sub", 3, 0, 1, 2, SHADER_FORM_PLAIN, ALL},
    {"mad", 4, 0, 1, 3, SHADER_FORM_PLAIN, ALL},
    {"mul", 5, 0, 1, 2, SHADER_FORM_PLAIN, ALL},
    {"rcp", 6, 0, 1, 1, SHADER_FORM_PLAIN, ALL},
    {"rsq", 7, 0, 1, 1, SHADER_FORM_PLAIN, ALL},
    {"dp3", 8, 0, 1, 2, SHADER_FORM_PLAIN, ALL},
    {"dp4", 9, 0, 1, 2, SHADER_FORM_PLAIN, ALL},
    {"min", 10, 0, 1, 2, SHADER_FORM_PLAIN, ALL},
    {"max", 11, 0, 1, 2, SHADER_FORM_PLAIN, ALL},
    {"slt", 12, 0, 1, 2, SHADER_FORM_PLAIN, VS},
    {"sge", 13, 0, 1, 2, SHADER_FORM_PLAIN, VS},
    {"exp", 14, 0, 1, 1, SHADER_FORM_PLAIN, ALL},
    {"log", 15, 0, 1, 1, SHADER_FORM_PLAIN, ALL},
    {"lit", 16, 0, 1, 1, SHADER_FORM_PLAIN, VS},
    {"dst", 17, 0, 1, 2, SHADER_FORM_PLAIN, VS},
    {"lrp", 18, 0, 1, 3, SHADER_FORM_PLAIN, ALL},
    {"frc", 19, 0, 1, 1, SHADER_FORM_PLAIN, ALL},
    {"m4x4", 20, 0, 1, 2, SHADER_FORM_PLAIN, ALL},
    {"m4x3", 21, 0, 1, 2, SHADER_FORM_PLAIN, ALL},
    {"m3x4", 22, 0, 1, 2, SHADER_FORM_PLAIN, ALL},
    {"m3x3", 23, 0, 1, 2, SHADER_FORM_PLAIN, ALL},
    {"m3x2", 24, 0, 1, 2, SHADER_FORM_PLAIN, ALL},
    {"loop", 27, 0, 0, 2, SHADER_FORM_PLAIN, FLOW},
    {"endloop", 29, 0, 0, 0, SHADER_FORM_PLAIN, FLOW},
    {"dcl", 31, 0, 1, 0, SHADER_FORM_DCL, ALL},
    {"pow", 32, 0, 1, 2, SHADER_FORM_PLAIN, ALL},
    {"crs", 33, 0, 1, 2, SHADER_FORM_PLAIN, ALL},
    {"abs", 35, 0, 1, 1, SHADER_FORM_PLAIN, ALL},
    {"nrm", 36, 0, 1, 1, SHADER_FORM_PLAIN, ALL},
    {"rep", 38, 0, 0, 1, SHADER_FORM_PLAIN, FLOW},
    {"endrep", 39, 0, 0, 0, SHADER_FORM_PLAIN, FLOW},
    {"if", 40, 0, 0, 1, SHADER_FORM_PLAIN, FLOW},
    {"else", 42, 0, 0, 0, SHADER_FORM_PLAIN, FLOW},
    {"endif", 43, 0, 0, 0, SHADER_FORM_PLAIN, FLOW},
    {"break", 44, 0, 0, 0, SHADER_FORM_PLAIN, VS3 | PS3},
    {"mova", 46, 0, 1, 1, SHADER_FORM_PLAIN, VS},
    {"defb", 47, 0, 1, 0, SHADER_FORM_DEFB, FLOW},
    {"defi", 48, 0, 1, 0, SHADER_FORM_DEFI, FLOW},
    {"texkill", 65, 0, 1, 0, SHADER_FORM_KILL, PS},
    {"texld", 66, 0, 1, 2, SHADER_FORM_PLAIN, PS},
    {"texldp", 66, 1, 1, 2, SHADER_FORM_PLAIN, PS},
    {"texldb", 66, 2, 1, 2, SHADER_FORM_PLAIN, PS},
    {"expp", 78, 0, 1, 1, SHADER_FORM_PLAIN, VS},
    {"logp", 79, 0, 1, 1, SHADER_FORM_PLAIN, VS},
    {"def", 81, 0, 1, 0, SHADER_FORM_DEF, ALL},
    {"cmp", 88, 0, 1, 3, SHADER_FORM_PLAIN, PS},
    {"dp2add", 90, 0, 1, 3, SHADER_FORM_PLAIN, PS},
    {"dsx", 91, 0, 1, 1, SHADER_FORM_PLAIN, PS3},
    {"dsy", 92, 0, 1, 1, SHADER_FORM_PLAIN, PS3},
    {"texldl", 95, 0, 1, 2, SHADER_FORM_PLAIN, VS3 | PS3},
};

constexpr uint8_t R = SHADER_READ, W = SHADER_WRITE, D = SHADER_DECLARE;

// One register file as it exists in the versions of the mask. A file whose size differs between
// versions has several rows.
struct register_row_t {
    uint8_t versions;
    shader_register_file_t file;
};

// Rows may share a register type and differ only in their first index: opos, ofog and opts are
// indices 0, 1 and 2 of one type. The version matters too, because Direct3D uses one type number
// for both the vertex address and the pixel texture registers. Constants have no write access, and
// the address register no read access.
constexpr register_row_t REGISTERS[] = {
    {VS2, {"r", SHADER_REG_TEMP, true, 0, 12, R | W}},
    {PS2, {"r", SHADER_REG_TEMP, true, 0, 12, R | W}},
    {VS3 | PS3, {"r", SHADER_REG_TEMP, true, 0, 32, R | W}},
    {VS, {"v", SHADER_REG_INPUT, true, 0, 16, R | D}},
    {PS2, {"v", SHADER_REG_INPUT, true, 0, 2, R | D}},
    {PS3, {"v", SHADER_REG_INPUT, true, 0, 10, R | D}},
    {VS, {"c", SHADER_REG_CONST, true, 0, 256, R}},
    {PS2, {"c", SHADER_REG_CONST, true, 0, 32, R}},
    {PS3, {"c", SHADER_REG_CONST, true, 0, 224, R}},
    {VS, {"a", SHADER_REG_ADDR, true, 0, 1, W}},
    {PS2, {"t", SHADER_REG_TEXTURE, true, 0, 8, R | D}},
    {FLOW, {"b", SHADER_REG_CONSTBOOL, true, 0, 16, R}},
    {FLOW, {"i", SHADER_REG_CONSTINT, true, 0, 16, R}},
    {FLOW, {"al", SHADER_REG_LOOP, false, 0, 1, R}},
    {PS, {"s", SHADER_REG_SAMPLER, true, 0, 16, R | D}},
    {VS3, {"s", SHADER_REG_SAMPLER, true, 0, 4, R | D}},
    {VS2, {"opos", SHADER_REG_RASTOUT, false, 0, 1, W}},
    {VS2, {"ofog", SHADER_REG_RASTOUT, false, 1, 1, W}},
    {VS2, {"opts", SHADER_REG_RASTOUT, false, 2, 1, W}},
    {VS2, {"od", SHADER_REG_ATTROUT, true, 0, 2, W}},
    {VS2, {"ot", SHADER_REG_TEXCRDOUT, true, 0, 8, W}},
    {VS3, {"o", SHADER_REG_OUTPUT, true, 0, 12, W | D}},
    {PS3, {"vpos", SHADER_REG_MISC, false, 0, 1, R | D}},
    {PS3, {"vface", SHADER_REG_MISC, false, 1, 1, R | D}},
    {PS, {"oc", SHADER_REG_COLOROUT, true, 0, 4, W}},
    {PS, {"odepth", SHADER_REG_DEPTHOUT, false, 0, 1, W}},
};

// Builds the token byte by byte as little-endian, so neither alignment nor the host's byte order
// matters: the bytes 00 02 FE FF give 0xFFFE0200, the vs_2_0 version token.
uint32_t read_token(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// The register of a parameter token in the version, with the access it needs; null with the
// reason set when it is refused.
const shader_register_file_t* check_register(uint32_t version, uint32_t token, uint8_t access,
                                             const char** reason) {
    if (!(token & SHADER_PARAM)) {
        *reason = "parameter token without bit 31";
        return nullptr;
    }
    // In these models a relatively addressed operand is followed by one more token for the address
    // register, which would break the fixed operand counts. Its final index could not be checked
    // against the file's size either.
    if (token & SHADER_RELATIVE) {
        *reason = "relative addressing";
        return nullptr;
    }
    // The low 11 bits are the register number. The lookup also checks its range, so c32 is found
    // in ps_3_0 but refused in ps_2_0.
    const shader_register_file_t* file =
        shader_register_of(version, shader_register_type(token), token & 0x7FFu);
    if (!file) {
        *reason = "register outside the files of the version";
        return nullptr;
    }
    // Callers pass a single access bit. A mov into c0 fails here, since constants can only be
    // read.
    if (!(file->access & access)) {
        *reason = "register not usable there";
        return nullptr;
    }
    return file;
}

// The reason a destination token is refused, or null.
const char* check_dest(uint32_t version, uint32_t token, uint8_t access) {
    const char* reason = nullptr;
    if (!check_register(version, token, access, &reason))
        return reason;
    // Bits 14, 15 and 24 to 27 must be zero. A plain write to all of r0 is 0x800F0000: bit 31, the
    // full mask in bits 16 to 19, type and number zero.
    if (token & 0x0F00C000u)
        return "reserved destination bits";
    // A write that selects no component is refused.
    if (!(token & SHADER_MASK_ALL))
        return "empty write mask";
    if (!shader_dest_modifiers_allowed(version, token & 0x00F00000u))
        return "destination modifier not allowed";
    return nullptr;
}

const char* check_source(uint32_t version, uint32_t token) {
    const char* reason = nullptr;
    if (!check_register(version, token, SHADER_READ, &reason))
        return reason;
    // Bits 16 to 23 are the swizzle and need no test: they are four two-bit component selectors,
    // so each possible value is valid.
    if (token & 0xC000u)
        return "reserved source bits";
    if (!shader_source_modifier_allowed(version, token & 0x0F000000u))
        return "source modifier not allowed";
    return nullptr;
}

// The reason the declaration token (for the declared register type) is refused, or null.
const char* check_declaration(uint32_t token, uint32_t type) {
    if (!(token & SHADER_PARAM))
        return "declaration token without bit 31";
    if (type == SHADER_REG_SAMPLER) {
        // The texture type sits in bits 27 to 30 and the lower 27 bits must be zero. For a 2D
        // sampler, 0x90000000 gives type 2.
        const uint32_t texture = (token >> 27) & 0xFu;
        if (texture < SHADER_SAMPLER_2D || texture > SHADER_SAMPLER_VOLUME || (token & 0x07FFFFFFu))
            return "bad sampler declaration";
        return nullptr;
    }
    // Only bit 31, the usage index in bits 16 to 19 and the usage in bits 0 to 4 may be set, with
    // usage at most 13. So 0x80010005, texture coordinate set 1, passes.
    if ((token & 0x7FF0FFE0u) || (token & 0x1Fu) > 13)
        return "bad usage declaration";
    return nullptr;
}

} // namespace

// Accepts exactly four tokens; variants with another minor number, such as 0x0201 in the low half,
// give 0, which callers treat as unsupported.
uint32_t shader_version_of(uint32_t token) {
    switch (token) {
    case SHADER_VERSION_VS | 0x0200:
        return SHADER_VS_2_0;
    case SHADER_VERSION_PS | 0x0200:
        return SHADER_PS_2_0;
    case SHADER_VERSION_VS | 0x0300:
        return SHADER_VS_3_0;
    case SHADER_VERSION_PS | 0x0300:
        return SHADER_PS_3_0;
    default:
        return 0;
    }
}

// The reverse of shader_version_of. It expects a single version flag; a mask of several would be
// reduced to one token.
uint32_t shader_version_token(uint32_t version) {
    const uint32_t kind = (version & SHADER_PS) ? SHADER_VERSION_PS : SHADER_VERSION_VS;
    return kind | ((version & SHADER_3_0) ? 0x0300u : 0x0200u);
}

// The comparison is exact and case-sensitive, and the names in the table are unique.
const shader_op_t* shader_op_find(const char* name) {
    for (const shader_op_t& op : OPS)
        if (strcmp(op.name, name) == 0)
            return &op;
    return nullptr;
}

// Both values must match, so a control value on an instruction that has none in the table finds no
// row.
const shader_op_t* shader_op_of(uint32_t opcode, uint32_t controls) {
    for (const shader_op_t& op : OPS)
        if (op.opcode == opcode && op.controls == controls)
            return &op;
    return nullptr;
}

// The same name can stand in several rows, as c does with 256, 32 and 224 registers; the version
// picks the one that applies.
const shader_register_file_t* shader_register_find(uint32_t version, const char* name) {
    for (const register_row_t& row : REGISTERS)
        if ((row.versions & version) && strcmp(row.file.name, name) == 0)
            return &row.file;
    return nullptr;
}

const shader_register_file_t* shader_register_of(uint32_t version, uint32_t type, uint32_t index) {
    // The test against first comes before the unsigned subtraction, which could otherwise wrap.
    // Index 1 of the type shared by opos and ofog fails the opos row (1 - 0 is not below 1) and
    // matches ofog (1 - 1 is 0).
    for (const register_row_t& row : REGISTERS)
        if ((row.versions & version) && row.file.type == type && index >= row.file.first &&
            index - row.file.first < row.file.count)
            return &row.file;
    return nullptr;
}

bool shader_dest_modifiers_allowed(uint32_t version, uint32_t bits) {
    // Saturate and partial precision are the only modifiers that can pass: saturate everywhere but
    // in vs_2_0, partial precision only in pixel shaders.
    if (bits & ~(SHADER_DST_SATURATE | SHADER_DST_PARTIAL))
        return false;
    if ((bits & SHADER_DST_SATURATE) && version == SHADER_VS_2_0)
        return false;
    return !(bits & SHADER_DST_PARTIAL) || (version & SHADER_PS);
}

bool shader_source_modifier_allowed(uint32_t version, uint32_t bits) {
    // The field is a code, not a set of flags, so it is compared whole. Plain and negated sources
    // work in both models, the absolute forms only in 3.0.
    if (bits == 0 || bits == SHADER_SRC_NEGATE)
        return true;
    return (bits == SHADER_SRC_ABS || bits == SHADER_SRC_ABS_NEGATE) && (version & SHADER_3_0);
}

shader_check_t shader_code_check(const void* bytes, size_t size, bool pixel) {
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    // Works in whole tokens; one to three bytes left over at the end are ignored.
    const size_t count = size / 4;
    if (count == 0)
        return {false, 0, "no version token"};
    // The version is needed first, as the table tests below depend on it. A valid shader of the
    // other kind is refused here too.
    const uint32_t version = shader_version_of(read_token(data));
    if (!version || bool(version & SHADER_PS) != pixel)
        return {false, 0,
                pixel ? "not a pixel shader of model 2.0 or 3.0"
                      : "not a vertex shader of model 2.0 or 3.0"};
    size_t at = 1;
    while (at < count) {
        const uint32_t token = read_token(data + at * 4);
        const uint32_t index = uint32_t(at);
        // On success the index is that of the end token. Whatever follows it is not examined, so
        // the caller may pass bytes beyond the shader.
        if (token == SHADER_END)
            return {true, index, nullptr};
        const uint32_t opcode = token & 0xFFFFu;
        // Comments are handled before the instruction fields are decoded, because their length
        // takes bits 16 to 30. The token 0x0002FFFE at index 1 skips two tokens of payload and
        // continues at index 4.
        if (opcode == SHADER_OPCODE_COMMENT) {
            if (token & SHADER_PARAM)
                return {false, index, "comment token with bit 31"};
            const size_t length = (token >> 16) & 0x7FFFu;
            // Since at is below count, count - at - 1 is the number of tokens left after this one
            // and cannot wrap below zero.
            if (length > count - at - 1)
                return {false, index, "comment runs past the end"};
            at += 1 + length;
            continue;
        }
        // The top four bits must be clear, which also rules out predicated and co-issued
        // instructions.
        if (token & 0xF0000000u)
            return {false, index, "reserved instruction bits"};
        const shader_op_t* op = shader_op_of(opcode, (token >> 16) & 0xFFu);
        if (!op)
            return {false, index, "unknown instruction"};
        if (!(op->versions & version))
            return {false, index, "instruction not in this version"};
        // Bits 24 to 27 count the operand tokens. In 0x02000001, a mov, the length 2 covers one
        // destination and one source.
        const size_t length = (token >> 24) & 0xFu;
        if (length > count - at - 1)
            return {false, index, "instruction runs past the end"};
        // dcl has a declaration token and a register, defb a register and one value, def and defi
        // a register and four values. Requiring the exact count means the operand reads below stay
        // inside the length just checked against the stream.
        size_t expected = size_t(op->dests) + op->sources;
        if (op->form == SHADER_FORM_DCL || op->form == SHADER_FORM_DEFB)
            expected = 2;
        else if (op->form == SHADER_FORM_DEF || op->form == SHADER_FORM_DEFI)
            expected = 5;
        if (length != expected)
            return {false, index, "wrong operand count"};
        const uint8_t* operands = data + (at + 1) * 4;
        const char* reason = nullptr;
        switch (op->form) {
        case SHADER_FORM_PLAIN:
            // The destination, if there is one, comes first. Instructions without one, such as if
            // and rep, start directly with their sources.
            if (op->dests)
                reason = check_dest(version, read_token(operands), SHADER_WRITE);
            for (size_t i = op->dests; !reason && i < length; ++i)
                reason = check_source(version, read_token(operands + i * 4));
            break;
        case SHADER_FORM_KILL:
            // texkill encodes its operand like a destination, with a write mask, but only reads
            // it, so read access is asked for.
            reason = check_dest(version, read_token(operands), SHADER_READ);
            break;
        case SHADER_FORM_DCL: {
            // The register is the second operand here. It is checked first because its type
            // decides how the declaration token before it is read.
            const uint32_t dest = read_token(operands + 4);
            reason = check_dest(version, dest, SHADER_DECLARE);
            if (!reason)
                reason = check_declaration(read_token(operands), shader_register_type(dest));
            break;
        }
        case SHADER_FORM_DEF:
        case SHADER_FORM_DEFI:
        case SHADER_FORM_DEFB: {
            const uint32_t dest = read_token(operands);
            const uint32_t type = op->form == SHADER_FORM_DEF    ? SHADER_REG_CONST
                                  : op->form == SHADER_FORM_DEFI ? SHADER_REG_CONSTINT
                                                                 : SHADER_REG_CONSTBOOL;
            const char* why = nullptr;
            // Asks for read access although the instruction sets a constant, because the table
            // gives constant files no write access.
            if (!check_register(version, dest, SHADER_READ, &why))
                reason = why;
            else if (shader_register_type(dest) != type || (dest & 0x0FF0C000u) ||
                     (dest & SHADER_MASK_ALL) != SHADER_MASK_ALL)
                reason = "bad constant definition";
            break;
        }
        }
        // The index names the instruction's first token, not the operand that failed.
        if (reason)
            return {false, index, reason};
        // The step is at least one token, so the walk always ends.
        at += 1 + length;
    }
    // The stream ran out without an end token; the index is one past the last whole token.
    return {false, uint32_t(count), "no end token"};
}

} // namespace kelvo::dx9

/*
 * Assembles the text form of vs_2_0, ps_2_0, vs_3_0 and ps_3_0 shaders into the Direct3D 9 token
 * stream. shader_assemble cuts the text into lines, strips comments and case, and hands what is
 * left to assembler_t::line. That looks the instruction up in the shader tables and sends it to
 * the declaration, definition or plain operand path, where operands become tokens that emit writes
 * behind the instruction token. The version line has to come first, since register and instruction
 * lookups depend on it. The first failure ends the run: false travels up, and the reason left in
 * the assembler is reported with the line number.
 */
#include "shader_asm.h"

#include "dx9/shader_code/dx9_shader_code.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tools {

namespace {

using namespace kelvo::dx9;

const char* version_name(uint32_t version) {
    switch (version) {
    case SHADER_VS_2_0:
        return "vs_2_0";
    case SHADER_PS_2_0:
        return "ps_2_0";
    case SHADER_VS_3_0:
        return "vs_3_0";
    default:
        return "ps_3_0";
    }
}

// Blank text gives an empty string: begin then stops at the end and the second loop does not run.
std::string trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// Keeps empty parts, so the result has at least one element: "a,,b" gives three parts and "" gives
// one empty part. Callers rely on this to notice a missing operand and to keep line numbers right.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end == std::string::npos ? end : end - begin));
        if (end == std::string::npos)
            return parts;
        begin = end + 1;
    }
}

// Component letters: x y z w, or r g b a.
int component(char c) {
    switch (c) {
    case 'x':
    case 'r':
        return 0;
    case 'y':
    case 'g':
        return 1;
    case 'z':
    case 'b':
        return 2;
    case 'w':
    case 'a':
        return 3;
    default:
        return -1;
    }
}

// The code goes into the low bits of a declaration token, beside the usage index from bit 16.
struct usage_t {
    const char* name;
    uint32_t code;
};

constexpr usage_t USAGES[] = {
    {"position", 0}, {"blendweight", 1}, {"blendindices", 2}, {"normal", 3},     {"psize", 4},
    {"texcoord", 5}, {"tangent", 6},     {"binormal", 7},     {"tessfactor", 8}, {"positiont", 9},
    {"color", 10},   {"fog", 11},        {"depth", 12},       {"sample", 13},
};

struct sampler_type_t {
    const char* name;
    uint32_t code;
};

constexpr sampler_type_t SAMPLER_TYPES[] = {
    {"2d", SHADER_SAMPLER_2D}, {"cube", SHADER_SAMPLER_CUBE}, {"volume", SHADER_SAMPLER_VOLUME}};

// State of one run. The tokens belong to the caller and are appended to as lines are read, so
// after a failure they hold just the lines before the bad one. A version of 0 means that no
// version line has been read yet; otherwise it is one of the SHADER_ version bits, which can be
// tested against the versions of an instruction.
struct assembler_t {
    std::vector<uint32_t>& tokens;
    uint32_t version = 0;
    std::string reason;

    // Returns false so that a caller can record the reason and leave in one statement.
    bool fail(const std::string& why) {
        reason = why;
        return false;
    }

    // A register as written ("r5", "oPos", "c12"), lower case, with the access it needs.
    bool parse_register(const std::string& text, uint8_t access,
                        const shader_register_file_t*& file, uint32_t& index) {
        // The leading letters are the register's name and the rest its number: "c12" is looked up
        // as "c" with index 12. A stray mask or sign stays in the digits and is refused below.
        size_t letters = 0;
        while (letters < text.size() && isalpha(static_cast<unsigned char>(text[letters])))
            ++letters;
        const std::string name = text.substr(0, letters);
        const std::string digits = text.substr(letters);
        file = shader_register_find(version, name.c_str());
        if (!file)
            return fail("unknown register '" + text + "' in " + version_name(version));
        // A register without a number takes its index from the table, and digits after its name
        // make it unknown.
        if (!file->numbered) {
            if (!digits.empty())
                return fail("unknown register '" + text + "' in " + version_name(version));
            index = file->first;
        } else {
            // Five digits at most keep the value under 100000, so the conversion cannot overflow
            // before the range check.
            if (digits.empty() || digits.size() > 5 ||
                digits.find_first_not_of("0123456789") != std::string::npos)
                return fail("bad register '" + text + "'");
            index = uint32_t(strtoul(digits.c_str(), nullptr, 10));
            if (index >= file->count)
                return fail("register '" + text + "' is past its range " + name + "0 to " + name +
                            std::to_string(file->count - 1) + " in " + version_name(version));
        }
        // Callers pass a single access bit; the register must exist in this version and also allow
        // that use.
        if (!(file->access & access)) {
            const char* use = access == SHADER_WRITE  ? "written"
                              : access == SHADER_READ ? "read"
                                                      : "declared";
            return fail("register '" + text + "' cannot be " + use + " in " +
                        version_name(version));
        }
        return true;
    }

    // A destination "reg[.mask]"; mask is the write mask bits (bits 16-19).
    bool parse_dest(const std::string& text, uint8_t access, uint32_t& token) {
        const size_t dot = text.find('.');
        const shader_register_file_t* file = nullptr;
        uint32_t index = 0;
        if (!parse_register(text.substr(0, dot), access, file, index))
            return false;
        // Without a mask all four components are written.
        uint32_t mask = 0xF;
        if (dot != std::string::npos) {
            const std::string letters = text.substr(dot + 1);
            mask = 0;
            int last = -1;
            for (char c : letters) {
                const int at = component(c);
                // One comparison refuses three things, as last starts at -1: an unknown letter
                // (-1), a repeated one and one out of order. ".xz" passes with bits 0 and 2,
                // giving mask 5, while ".zx" and ".xx" fail.
                if (at <= last)
                    return fail("bad write mask '" + text + "'");
                mask |= 1u << at;
                last = at;
            }
            // Reached with no bits set when nothing follows the dot, as in "r0.".
            if (!mask)
                return fail("bad write mask '" + text + "'");
        }
        token = SHADER_PARAM | shader_register_bits(file->type, index) | mask << 16;
        return true;
    }

    // A source "[-]reg[_abs][.swizzle]".
    bool parse_source(const std::string& text, uint32_t& token) {
        std::string rest = text;
        uint32_t modifier = 0;
        // The sign is taken off first, so that the register name starts with a letter; blanks
        // after it are allowed.
        if (!rest.empty() && rest[0] == '-') {
            modifier = SHADER_SRC_NEGATE;
            rest = trim(rest.substr(1));
        }
        const size_t dot = rest.find('.');
        std::string name = rest.substr(0, dot);
        // The suffix stands before the dot, as in "-r1_abs.x". A sign seen earlier turns the
        // modifier into the negated absolute value, as the two share one field and cannot simply
        // be combined from separate settings.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, "_abs") == 0) {
            name.resize(name.size() - 4);
            modifier = modifier ? SHADER_SRC_ABS_NEGATE : SHADER_SRC_ABS;
        }
        if (!shader_source_modifier_allowed(version, modifier))
            return fail(std::string("the abs modifier is not allowed in ") + version_name(version));
        const shader_register_file_t* file = nullptr;
        uint32_t index = 0;
        if (!parse_register(name, SHADER_READ, file, index))
            return false;
        uint32_t swizzle = SHADER_SWIZZLE_IDENTITY;
        if (dot != std::string::npos) {
            const std::string letters = rest.substr(dot + 1);
            if (letters.empty() || letters.size() > 4)
                return fail("bad swizzle '" + text + "'");
            int select[4] = {};
            for (size_t i = 0; i < 4; ++i) {
                // A short swizzle repeats its last letter: ".xy" selects x, y, y, y and ".w"
                // selects w four times.
                const int at = component(letters[i < letters.size() ? i : letters.size() - 1]);
                if (at < 0)
                    return fail("bad swizzle '" + text + "'");
                select[i] = at;
            }
            // Two bits a component, x lowest, starting at bit 16: ".xy" gives 0 + 4 + 16 + 64 =
            // 0x54, so 0x540000 in the token.
            swizzle = uint32_t(select[0] | select[1] << 2 | select[2] << 4 | select[3] << 6) << 16;
        }
        token = SHADER_PARAM | shader_register_bits(file->type, index) | swizzle | modifier;
        return true;
    }

    bool parse_float(const std::string& text, uint32_t& token) {
        char* end = nullptr;
        errno = 0;
        const float value = strtof(text.c_str(), &end);
        // The empty test is needed because strtof consumes nothing there and leaves end on the
        // terminator, which looks like success. The finite test refuses "inf" and "nan", which
        // strtof accepts.
        if (text.empty() || *end || errno == ERANGE || !std::isfinite(value))
            return fail("bad number '" + text + "'");
        // The token carries the float's bit pattern, not a converted integer: 1.0 becomes
        // 0x3F800000.
        memcpy(&token, &value, 4);
        return true;
    }

    bool parse_int(const std::string& text, uint32_t& token) {
        char* end = nullptr;
        errno = 0;
        // Read into a wider type, so that 2147483648 is seen as out of range instead of wrapping.
        // Base 10 stops at the x of "0x10", which the test on end then refuses.
        const long long value = strtoll(text.c_str(), &end, 10);
        if (text.empty() || *end || errno == ERANGE ||
            value < std::numeric_limits<int32_t>::min() ||
            value > std::numeric_limits<int32_t>::max())
            return fail("bad integer '" + text + "'");
        // Negative values keep their two's complement bits: -1 becomes 0xFFFFFFFF.
        token = uint32_t(int32_t(value));
        return true;
    }

    void emit(const shader_op_t& op, const std::vector<uint32_t>& operands) {
        // The length in bits 24 and up counts the tokens after this one, so an instruction with
        // three operands carries 3 there. A reader steps over instructions by it.
        tokens.push_back(op.opcode | uint32_t(op.controls) << 16 | uint32_t(operands.size()) << 24);
        tokens.insert(tokens.end(), operands.begin(), operands.end());
    }

    // dcl, dcl_<usage><index> or dcl_<sampler type>.
    bool declaration(const shader_op_t& op, const std::string& kind,
                     const std::vector<std::string>& operands) {
        if (operands.size() != 1)
            return fail("dcl takes 1 operand");
        uint32_t dest = 0;
        if (!parse_dest(operands[0], SHADER_DECLARE, dest))
            return false;
        // The type is read back from the finished token, as parse_dest does not hand out the
        // register file it found.
        const uint32_t type = shader_register_type(dest);
        uint32_t declaration = SHADER_PARAM;
        if (type == SHADER_REG_SAMPLER) {
            const sampler_type_t* sampler = nullptr;
            for (const sampler_type_t& s : SAMPLER_TYPES)
                if (kind == s.name)
                    sampler = &s;
            if (!sampler)
                return fail("a sampler is declared with dcl_2d, dcl_cube or dcl_volume");
            // parse_dest has already accepted a mask by now, so it has to be looked for in the
            // text.
            if (operands[0].find('.') != std::string::npos)
                return fail("a sampler takes no write mask");
            declaration |= sampler->code << 27;
        } else {
            // Inputs and outputs of vertex shaders and the inputs of ps_3_0 carry a usage;
            // the t and v registers of ps_2_0 and vPos and vFace do not.
            const bool usage_taken =
                (version & SHADER_VS) || (version == SHADER_PS_3_0 && type == SHADER_REG_INPUT);
            if (!usage_taken) {
                if (!kind.empty())
                    return fail("'" + operands[0] + "' is declared with a plain dcl");
            } else {
                // Splits off the trailing digits: "texcoord12" becomes the usage "texcoord" and
                // the index 12.
                size_t letters = kind.size();
                while (letters > 0 && isdigit(static_cast<unsigned char>(kind[letters - 1])))
                    --letters;
                const std::string name = kind.substr(0, letters);
                const std::string digits = kind.substr(letters);
                const usage_t* usage = nullptr;
                for (const usage_t& u : USAGES)
                    if (name == u.name)
                        usage = &u;
                if (!usage)
                    return fail("'" + operands[0] +
                                "' needs a usage (dcl_position, "
                                "dcl_texcoord0, ...)");
                // No digits read as 0, so dcl_texcoord equals dcl_texcoord0. More than two digits
                // become 16, which the next test refuses, without atoi meeting a number too large
                // for it.
                const uint32_t index = digits.size() > 2 ? 16 : uint32_t(atoi(digits.c_str()));
                if (index > 15)
                    return fail("bad usage index in dcl_" + kind);
                // For dcl_texcoord3 this adds 5 | 3 << 16 = 0x30005.
                declaration |= usage->code | index << 16;
            }
        }
        emit(op, {declaration, dest});
        return true;
    }

    // def, defi and defb: a constant register followed by its literal values, four of them or a
    // single boolean. The values are stored as raw 32-bit words without the parameter marker that
    // register tokens carry.
    bool definition(const shader_op_t& op, const std::vector<std::string>& operands) {
        const size_t values = op.form == SHADER_FORM_DEFB ? 1 : 4;
        if (operands.size() != values + 1)
            return fail(std::string(op.name) + " takes " + std::to_string(values + 1) +
                        " operands");
        const shader_register_file_t* file = nullptr;
        uint32_t index = 0;
        // Asks for read access, since a constant is not something an instruction writes. The type
        // test below then keeps readable registers of another kind, such as temporaries, from
        // being defined.
        if (!parse_register(operands[0], SHADER_READ, file, index))
            return false;
        const uint32_t type = op.form == SHADER_FORM_DEF    ? SHADER_REG_CONST
                              : op.form == SHADER_FORM_DEFI ? SHADER_REG_CONSTINT
                                                            : SHADER_REG_CONSTBOOL;
        if (file->type != type)
            return fail(std::string(op.name) + " cannot define '" + operands[0] + "'");
        std::vector<uint32_t> out{SHADER_PARAM | shader_register_bits(type, index) |
                                  SHADER_MASK_ALL};
        for (size_t i = 1; i < operands.size(); ++i) {
            uint32_t value = 0;
            if (op.form == SHADER_FORM_DEF) {
                if (!parse_float(operands[i], value))
                    return false;
            } else if (op.form == SHADER_FORM_DEFI) {
                if (!parse_int(operands[i], value))
                    return false;
            } else if (operands[i] == "true" || operands[i] == "false") {
                value = operands[i] == "true";
            } else {
                return fail("bad boolean '" + operands[i] + "'");
            }
            out.push_back(value);
        }
        emit(op, out);
        return true;
    }

    // One line without its comment, lower case and trimmed.
    bool line(const std::string& text) {
        const size_t blank = text.find_first_of(" \t");
        const std::string mnemonic = text.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : trim(text.substr(blank));
        // A version line is recognised before the instruction lookup, because that lookup needs
        // the version it sets. A second one is refused even if it names the same version.
        for (uint32_t v : {SHADER_VS_2_0, SHADER_PS_2_0, SHADER_VS_3_0, SHADER_PS_3_0}) {
            if (mnemonic != version_name(v))
                continue;
            if (version)
                return fail("a second version line");
            if (!rest.empty())
                return fail("text after the version");
            version = v;
            tokens.push_back(shader_version_token(v));
            return true;
        }
        if (!version)
            return fail("the version line (vs_2_0, ps_2_0, vs_3_0 or ps_3_0) must come first");
        // The first part is the instruction; the others are modifiers or, for dcl, the usage or
        // sampler type: "mul_sat_pp" gives mul, sat and pp.
        std::vector<std::string> parts = split(mnemonic, '_');
        const shader_op_t* op = shader_op_find(parts[0].c_str());
        if (!op)
            return fail("unknown instruction '" + mnemonic + "'");
        if (!(op->versions & version))
            return fail("'" + parts[0] + "' is not an instruction of " + version_name(version));
        std::vector<std::string> operands;
        // Without this test an instruction that takes no operands would get one empty operand from
        // split and be refused.
        if (!rest.empty())
            for (const std::string& operand : split(rest, ','))
                operands.push_back(trim(operand));
        for (const std::string& operand : operands) {
            if (operand.empty())
                return fail("an empty operand");
            if (operand.find('[') != std::string::npos)
                return fail("relative addressing is not supported: '" + operand + "'");
        }
        // Handled ahead of the modifier loop, which would refuse a usage such as "texcoord0" as an
        // unknown suffix.
        if (op->form == SHADER_FORM_DCL) {
            if (parts.size() > 2)
                return fail("unknown instruction '" + mnemonic + "'");
            return declaration(*op, parts.size() > 1 ? parts[1] : "", operands);
        }
        uint32_t modifiers = 0;
        for (size_t i = 1; i < parts.size(); ++i) {
            if (parts[i] == "sat")
                modifiers |= SHADER_DST_SATURATE;
            else if (parts[i] == "pp")
                modifiers |= SHADER_DST_PARTIAL;
            else
                return fail("unknown instruction '" + mnemonic + "'");
        }
        // Modifiers are bits of the destination token, so an instruction without a destination has
        // no place for them.
        if (modifiers && (op->form != SHADER_FORM_PLAIN || !op->dests))
            return fail("'" + mnemonic + "' takes no modifier");
        if (!shader_dest_modifiers_allowed(version, modifiers))
            return fail("'" + mnemonic + "': the modifier is not allowed in " +
                        version_name(version));
        // With dcl gone and the plain and kill forms excluded, the constant definitions remain.
        if (op->form != SHADER_FORM_PLAIN && op->form != SHADER_FORM_KILL)
            return definition(*op, operands);
        const size_t expected = size_t(op->dests) + op->sources;
        if (operands.size() != expected)
            return fail("'" + parts[0] + "' takes " + std::to_string(expected) + " operand" +
                        (expected == 1 ? "" : "s"));
        std::vector<uint32_t> out(expected);
        for (size_t i = 0; i < expected; ++i) {
            // Destinations come first in the text and in the tokens. The kill form writes its
            // operand as a destination token, mask included, but tests the register instead of
            // writing it, so it has to be readable.
            const bool ok =
                i < op->dests
                    ? parse_dest(operands[i],
                                 op->form == SHADER_FORM_KILL ? SHADER_READ : SHADER_WRITE, out[i])
                    : parse_source(operands[i], out[i]);
            if (!ok)
                return false;
        }
        // The guard also protects instructions without operands, for which out is empty.
        if (op->dests)
            out[0] |= modifiers;
        emit(*op, out);
        return true;
    }
};

} // namespace

// Returns true with a complete stream and version filled in. On false, error holds the line,
// counted from 1, and the reason, and tokens must not be used: they may be partly filled and lack
// the end token.
bool shader_assemble(const std::string& text, std::vector<uint32_t>& tokens,
                     shader_asm_version_t& version, shader_asm_error_t& error) {
    tokens.clear();
    assembler_t assembler{tokens, 0, {}};
    uint32_t number = 0;
    for (const std::string& raw : split(text, '\n')) {
        // Counted before any line is skipped, so that blank, comment and "#var" lines keep the
        // reported numbers in step with the text.
        ++number;
        // Tested on the raw line, so it matches in lower case and at the very start of the line
        // only.
        if (raw.compare(0, 4, "#var") == 0)
            continue;
        std::string line = raw;
        // npos is the largest value, so min picks the earlier marker, or npos when the line has
        // neither.
        const size_t comment = std::min(line.find("//"), line.find(';'));
        if (comment != std::string::npos)
            line.resize(comment);
        // Names, component letters, usages and booleans are compared in lower case further on, so
        // "MOV oPos, V0" reads like its lower case form.
        for (char& c : line)
            c = char(tolower(static_cast<unsigned char>(c)));
        // Also removes the carriage return that splitting at "\n" leaves on lines ending in
        // "\r\n".
        line = trim(line);
        if (line.empty())
            continue;
        // The version going from 0 to set across the call marks this line as the version line,
        // whose number the caller receives.
        const bool before = assembler.version == 0;
        if (!assembler.line(line)) {
            error = {number, assembler.reason};
            return false;
        }
        if (before && assembler.version)
            version.line = number;
    }
    if (!assembler.version) {
        error = {1, "no version line (vs_2_0, ps_2_0, vs_3_0 or ps_3_0)"};
        return false;
    }
    tokens.push_back(SHADER_END);
    version.bit = assembler.version;
    return true;
}

} // namespace tools

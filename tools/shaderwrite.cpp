// shaderwrite <in.desc> <out>: assembles a Direct3D 9 shader description into a compiled shader
// object file (".vso" vertex, ".pso" pixel). The description is shader assembly (vs_2_0,
// ps_2_0, vs_3_0 or ps_3_0) with "#var" lines that give the parameter table, read with the
// render core's own "#var" reader:
//   #var float4x4 mvp : : c[4], 4 : 0 : 1      a uniform: its first constant register
//   #var sampler2D tex : TEXUNIT0 : texunit 2 : 1 : 1   a sampler: its sampler number
//   #var float4 v.position : POSITION           a vertex input: its semantic code
// The file: "SHDO", u32 2, the bytecode's offset, the table's offset, u32 0 and the parameter
// count; a 12-byte entry per parameter {0, offset of its code, offset of its name, both from the
// entry's start}; each parameter's code byte and zero-terminated name; then the bytecode at a
// 4-byte boundary. On any error "<desc>:<line>: <reason>" goes to standard error, the exit code
// is 2 and no output is written.
#include "dx9/shader_code/dx9_shader_code.h"
#include "kernel/msg.h"
#include "render/formats/param/r_param.h"
#include "replace_file.h"
#include "shader_asm.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kelvo;
using namespace kelvo::dx9;

// Semantic codes of the vertex inputs are their array slots up to TEXCOORD7.
constexpr int32_t LAST_SEMANTIC = R_SLOT_TEXCOORD + 7;

// Keeps the first error the "#var" reader logs.
class first_error_t : public message_handler_t {
  public:
    std::string text;
    void handle(const string& message, uint32_t level) override {
        if (level == MSG_ERROR && text.empty())
            text = message.c_str();
    }
};

int fail(const std::string& desc, uint32_t line, const std::string& reason) {
    fprintf(stderr, "%s:%u: %s\n", desc.c_str(), line, reason.c_str());
    return 2;
}

bool ends_with(const std::string& text, const char* suffix) {
    const size_t n = strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

void put_u32(std::string& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = char(value >> (8 * i));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: shaderwrite <in.desc> <out.vso|out.pso>\n");
        return 2;
    }
    const std::string desc = argv[1], output = argv[2];
    std::ifstream in(desc, std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    if (!in || in.bad())
        return fail(desc, 0, "cannot be read");
    const std::string text = read.str();

    std::vector<uint32_t> tokens;
    tools::shader_asm_version_t assembled;
    tools::shader_asm_error_t error;
    if (!tools::shader_assemble(text, tokens, assembled, error))
        return fail(desc, error.line, error.reason);
    const uint32_t version = assembled.bit;
    const bool pixel = (version & SHADER_PS) != 0;
    if ((pixel && ends_with(output, ".vso")) || (!pixel && ends_with(output, ".pso")))
        return fail(desc, assembled.line,
                    pixel ? "a pixel shader cannot be written as a vertex shader file"
                          : "a vertex shader cannot be written as a pixel shader file");

    // Each "#var" line is read on its own, behind as many newlines as lines before it, so the
    // reader's messages name its line and every parameter is known by the line that made it.
    array_dyn_t<r_param_t> params;
    std::vector<uint32_t> param_lines;
    uint32_t number = 0;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        ++number;
        if (text.compare(begin, 4, "#var") == 0) {
            const std::string line =
                std::string(number - 1, '\n') + text.substr(begin, end - begin);
            first_error_t errors;
            const bool parsed =
                r_param_parse_text(line.data(), uint32_t(line.size()), desc.c_str(), params);
            if (!parsed || !errors.text.empty())
                return fail(desc, number, errors.text.empty() ? "bad #var line" : errors.text);
            param_lines.resize(params.count(), number);
        }
        begin = end + 1;
    }

    const shader_register_file_t* constants = shader_register_find(version, "c");
    std::vector<uint8_t> codes;
    for (uint32_t i = 0; i < params.count(); ++i) {
        const r_param_t& param = params[i];
        const std::string name = param.name.c_str();
        const uint32_t line = param_lines[i];
        if (param.bindings.count() != 1)
            return fail(desc, line, "parameter '" + name + "' is bound more than once");
        const r_param_t::binding_t& binding = param.bindings[0];
        const int64_t index = binding.index;
        if (param.kind == R_PARAM_ATTRIBUTE) {
            if (pixel)
                return fail(desc, line, "vertex input '" + name + "' in a pixel shader");
            if (index > LAST_SEMANTIC)
                return fail(desc, line,
                            "vertex input '" + name + "' has no semantic code (slot " +
                                std::to_string(index) + ")");
        } else if (param.kind == R_PARAM_CONSTANT) {
            if (binding.length)
                return fail(desc, line,
                            "parameter '" + name + "' binds no constant register (named binding '" +
                                binding.text.c_str() + "')");
            const int64_t span = param.count ? param.count : 1;
            if (index < 0 || index + span > constants->count)
                return fail(desc, line,
                            "parameter '" + name + "' lies outside the constant registers c0 to c" +
                                std::to_string(constants->count - 1));
        }
        codes.push_back(uint8_t(index));
    }

    // Header, table, then each parameter's code and name.
    const uint32_t count = params.count();
    const size_t table = 24;
    std::string out(table + 12 * size_t(count), '\0');
    memcpy(&out[0], "SHDO", 4);
    put_u32(out, 4, 2);
    put_u32(out, 12, uint32_t(table));
    put_u32(out, 20, count);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = table + 12 * size_t(i);
        put_u32(out, entry + 4, uint32_t(out.size() - entry));
        out.push_back(char(codes[i]));
        const string_heap_t& name = params[i].name;
        if (name.length()) {
            put_u32(out, entry + 8, uint32_t(out.size() - entry));
            out.append(name.c_str(), name.length());
            out.push_back('\0');
        }
    }
    out.resize((out.size() + 3) & ~size_t(3), '\0');
    const size_t code_at = out.size();
    put_u32(out, 8, uint32_t(code_at));
    out.resize(code_at + 4 * tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i)
        put_u32(out, code_at + 4 * i, tokens[i]);

    const shader_check_t check =
        shader_code_check(out.data() + code_at, out.size() - code_at, pixel);
    if (!check.ok)
        return fail(desc, 0,
                    std::string("the assembled code is refused at token ") +
                        std::to_string(check.token) + ": " + check.reason);
    std::string write_error;
    if (!tools::replace_file(output, out, write_error)) {
        fprintf(stderr, "%s\n", write_error.c_str());
        return 2;
    }
    return 0;
}

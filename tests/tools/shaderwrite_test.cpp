// The shader assembler: assembly lines become the documented Direct3D 9 tokens, and the tool as
// the build runs it writes the compiled shader file with its parameter table, or stops with the
// description's line and exit code 2.
#include "dx9/shader_code/dx9_shader_code.h"
#include "shader_asm.h"
#include "support/byte_mutations.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

// For text that must assemble. A failure is recorded with its line and reason but does not end the
// test, because gtest's ASSERT macros cannot be used in a function that returns a value. The
// tokens come back even then, so a caller that indexes into them checks their number first.
std::vector<uint32_t> assemble(const std::string& text) {
    std::vector<uint32_t> tokens;
    tools::shader_asm_version_t version;
    tools::shader_asm_error_t error;
    EXPECT_TRUE(tools::shader_assemble(text, tokens, version, error))
        << error.line << ": " << error.reason;
    return tokens;
}

TEST(ShaderAssembler, VersionLinesGiveTheirTokens) {
    // The high half of a version token tells the stage, 0xFFFE for vertex and 0xFFFF for pixel
    // shaders; the low half holds the major and minor version, so 0x0300 is 3.0.
    const std::pair<const char*, uint32_t> versions[] = {{"vs_2_0", 0xFFFE0200},
                                                         {"ps_2_0", 0xFFFF0200},
                                                         {"vs_3_0", 0xFFFE0300},
                                                         {"ps_3_0", 0xFFFF0300}};
    // The indent before the version and the comment after it must add no tokens: a program of only
    // this line is the version token and the end token 0x0000FFFF.
    for (const auto& [line, token] : versions)
        EXPECT_EQ(assemble(std::string("  ") + line + "  // only the version\n"),
                  (std::vector<uint32_t>{token, 0x0000FFFF}));
}

TEST(ShaderAssembler, LinesGiveTheirTokens) {
    struct case_t {
        const char* version;
        const char* line;
        // What the line alone gives, without the version token before it and the end token after
        // it.
        std::vector<uint32_t> tokens;
    };
    // An instruction token has its opcode in the low 16 bits and the number of tokens that follow
    // in bits 24 to 27: mov is 0x02000001. An operand token has bit 31 set, the register number in
    // the low 11 bits and the register type split over bits 28 to 30 and 11 to 12. A destination
    // keeps its write mask in bits 16 to 19 (.xy is 3) and _sat or _pp above it. A source keeps
    // two bits per component from bit 16 (.xyzz is 0xA4) and its negate or abs modifier in bits 24
    // to 27.
    const case_t cases[] = {
        {"vs_2_0", "dcl_position v0", {0x0200001F, 0x80000000, 0x900F0000}},
        {"vs_2_0", "dcl_normal v1", {0x0200001F, 0x80000003, 0x900F0001}},
        {"vs_2_0", "dcl_texcoord3 v2.xy", {0x0200001F, 0x80030005, 0x90030002}},
        {"vs_2_0", "dcl_color1 v3", {0x0200001F, 0x8001000A, 0x900F0003}},
        {"ps_2_0", "dcl t0.xy", {0x0200001F, 0x80000000, 0xB0030000}},
        {"ps_2_0", "dcl_2d s0", {0x0200001F, 0x90000000, 0xA00F0800}},
        {"ps_2_0", "dcl_cube s3", {0x0200001F, 0x98000000, 0xA00F0803}},
        {"vs_3_0", "dcl_texcoord0 o1.xy", {0x0200001F, 0x80000005, 0xE0030001}},
        {"ps_3_0", "dcl_color0 v0", {0x0200001F, 0x8000000A, 0x900F0000}},
        {"ps_3_0", "dcl vPos.xy", {0x0200001F, 0x80000000, 0x90031000}},
        {"vs_2_0",
         "def c0, 1, 0.5, -2, 0",
         {0x05000051, 0xA00F0000, 0x3F800000, 0x3F000000, 0xC0000000, 0x00000000}},
        {"vs_3_0", "defi i0, 3, 0, -1, 0", {0x05000030, 0xF00F0000, 3, 0, 0xFFFFFFFF, 0}},
        {"vs_2_0", "mov oPos, v0", {0x02000001, 0xC00F0000, 0x90E40000}},
        {"vs_2_0", "mov oFog, r0.x", {0x02000001, 0xC00F0001, 0x80000000}},
        {"vs_2_0",
         "mad r0.xyz, v1, c4.x, -r1",
         {0x04000004, 0x80070000, 0x90E40001, 0xA0000004, 0x81E40001}},
        {"vs_2_0", "dp3 r1.w, r0.xyzz, c5", {0x03000008, 0x80080001, 0x80A40000, 0xA0E40005}},
        {"vs_2_0", "dp4 oPos.x, v0, c0", {0x03000009, 0xC0010000, 0x90E40000, 0xA0E40000}},
        {"vs_2_0", "m4x4 oT7, v0, c252", {0x03000014, 0xE00F0007, 0x90E40000, 0xA0E400FC}},
        {"vs_2_0", "exp r0, c1.w", {0x0200000E, 0x800F0000, 0xA0FF0001}},
        {"vs_2_0", "rep i15", {0x01000026, 0xF0E4000F}},
        {"vs_2_0", "abs oT7.x, r0.z", {0x02000023, 0xE0010007, 0x80AA0000}},
        {"vs_2_0", "dst r7, r9.wwww, r9.yyyy", {0x03000011, 0x800F0007, 0x80FF0009, 0x80550009}},
        {"vs_2_0", "lit r4, r4", {0x02000010, 0x800F0004, 0x80E40004}},
        {"vs_2_0", "max r9.w, r9.w, c20.x", {0x0300000B, 0x80080009, 0x80FF0009, 0xA0000014}},
        {"vs_2_0", "rcp r7.x, r7.x", {0x02000006, 0x80010007, 0x80000007}},
        {"vs_2_0", "rsq r9.y, r9.w", {0x02000007, 0x80020009, 0x80FF0009}},
        {"vs_2_0", "slt oD0, c13.x, r2.x", {0x0300000C, 0xD00F0000, 0xA000000D, 0x80000002}},
        {"vs_2_0", "sge r0.x, v0.y, c0.z", {0x0300000D, 0x80010000, 0x90550000, 0xA0AA0000}},
        {"vs_2_0", "sub r2.xyz, c12, r0", {0x03000003, 0x80070002, 0xA0E4000C, 0x80E40000}},
        {"vs_2_0", "mov oD1.w, c19.x", {0x02000001, 0xD0080001, 0xA0000013}},
        {"ps_2_0", "texld r0, t0, s0", {0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800}},
        {"ps_2_0", "texldp r0, t0, s0", {0x03010042, 0x800F0000, 0xB0E40000, 0xA0E40800}},
        {"ps_2_0", "dcl v1", {0x0200001F, 0x80000000, 0x900F0001}},
        {"ps_2_0",
         "cmp r0, -r1, c0, r2",
         {0x04000058, 0x800F0000, 0x81E40001, 0xA0E40000, 0x80E40002}},
        {"ps_2_0",
         "lrp_sat r0.rgb, c0.wzyx, r1, r2",
         {0x04000012, 0x80170000, 0xA01B0000, 0x80E40001, 0x80E40002}},
        {"ps_2_0", "mul_pp oC0, r0, v0.xy", {0x03000005, 0x802F0800, 0x80E40000, 0x90540000}},
        {"ps_2_0", "mov oDepth, r0.z", {0x02000001, 0x900F0800, 0x80AA0000}},
        {"ps_2_0", "texkill t1", {0x01000041, 0xB00F0001}},
        {"ps_3_0", "add r31, -r1_abs, vFace", {0x03000002, 0x800F001F, 0x8CE40001, 0x90E41001}},
        {"ps_2_0", "MOV R0, C31 ; upper case, a comment", {0x02000001, 0x800F0000, 0xA0E4001F}},
        {"ps_2_0", "mov r0, c1 // a comment", {0x02000001, 0x800F0000, 0xA0E40001}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.line);
        // The version goes first because it decides how a register name is encoded: v0 is an input
        // in every version here, while o1 exists only from 3.0 and oT7 belongs to vs_2_0.
        std::vector<uint32_t> tokens = assemble(std::string(c.version) + "\n" + c.line + "\n");
        // With fewer than two tokens, back() and the range that leaves out the first and last
        // token would be invalid, so the test has to stop here.
        ASSERT_GE(tokens.size(), 2u);
        EXPECT_EQ(tokens.back(), 0x0000FFFFu);
        EXPECT_EQ(std::vector<uint32_t>(tokens.begin() + 1, tokens.end() - 1), c.tokens);
    }
}

TEST(ShaderAssembler, FaultsNameTheirLine) {
    struct case_t {
        const char* text;
        uint32_t line;
        const char* reason;
    };
    const case_t cases[] = {
        {"vs_2_0\n\nfoo r0, r1\n", 3, "unknown instruction 'foo'"},
        {"ps_2_0\nmov r12, c0\n", 2, "register 'r12' is past its range r0 to r11 in ps_2_0"},
        {"ps_2_0\nmov r0, c32\n", 2, "register 'c32' is past its range c0 to c31 in ps_2_0"},
        {"vs_3_0\nmov o12, r0\n", 2, "register 'o12' is past its range o0 to o11 in vs_3_0"},
        {"vs_2_0\nmov r0, c[a0.x]\n", 2, "relative addressing is not supported: 'c[a0.x]'"},
        {"mov r0, r1\nvs_2_0\n", 1,
         "the version line (vs_2_0, ps_2_0, vs_3_0 or ps_3_0) must come first"},
        {"vs_2_0\nvs_2_0\n", 2, "a second version line"},
        {"vs_2_0\ntexld r0, t0, s0\n", 2, "'texld' is not an instruction of vs_2_0"},
        {"vs_2_0\nmov_sat r0, v0\n", 2, "'mov_sat': the modifier is not allowed in vs_2_0"},
        {"ps_2_0\nmov r0, -t0_abs\n", 2, "the abs modifier is not allowed in ps_2_0"},
        {"ps_2_0\nmov v0, r0\n", 2, "register 'v0' cannot be written in ps_2_0"},
        {"vs_2_0\nadd r0, r1\n", 2, "'add' takes 3 operands"},
        {"vs_2_0\nmov r0.yx, v0\n", 2, "bad write mask 'r0.yx'"},
        {"vs_2_0\nmov r0, v0.xyzwx\n", 2, "bad swizzle 'v0.xyzwx'"},
        {"vs_2_0\ndef c0, 1, 2, 3, nan\n", 2, "bad number 'nan'"},
        {"vs_2_0\ndef r0, 1, 2, 3, 4\n", 2, "def cannot define 'r0'"},
        {"vs_2_0\ndcl v0\n", 2, "'v0' needs a usage (dcl_position, dcl_texcoord0, ...)"},
        {"ps_2_0\ndcl_texcoord0 t0\n", 2, "'t0' is declared with a plain dcl"},
        {"ps_2_0\ndcl s0\n", 2, "a sampler is declared with dcl_2d, dcl_cube or dcl_volume"},
        {"// nothing\n", 1, "no version line (vs_2_0, ps_2_0, vs_3_0 or ps_3_0)"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint32_t> tokens;
        tools::shader_asm_version_t version;
        tools::shader_asm_error_t error;
        EXPECT_FALSE(tools::shader_assemble(c.text, tokens, version, error));
        EXPECT_EQ(error.line, c.line);
        // The whole text is compared, so changing the wording of a message means changing it here
        // too.
        EXPECT_EQ(error.reason, c.reason);
    }
}

// A vertex shader with the three kinds of vertex parameters and one unused line.
constexpr const char* TRANSFORM = "// transform\r\n"
                                  "vs_2_0\r\n"
                                  "#var float4x4 mvp : : c[4], 4 : 0 : 1\r\n"
                                  "#var float4 v.position : $vin.POSITION : POSITION : 1 : 1\r\n"
                                  "#var float4 v.color : COLOR0\r\n"
                                  "#var float4 spare : : c[9] : 2 : 0\r\n"
                                  "dcl_position v0\r\n"
                                  "dcl_color v1\r\n"
                                  "m4x4 oPos, v0, c4\r\n"
                                  "mov oD0, v1\r\n";

// Seeded damage to valid descriptions of both kinds: what the assembler accepts, the driver's
// check accepts too; what it refuses names a line of the text.
TEST(ShaderAssembler, AcceptsOnlyCodeTheCheckPasses) {
    // The order matters to the loop below: even rounds damage the vertex shader and odd rounds the
    // pixel shader, 1500 times each.
    const std::string valid[] = {TRANSFORM,
                                 "ps_3_0\ndcl_texcoord0 v0.xy\ndcl_2d s1\ndef c0, 1, 0.5, 0, 1\n"
                                 "texld r0, v0, s1\nmad_sat oC0, r0, c0.x, -r0_abs\ntexkill r0\n"};
    // Both texts must assemble undamaged; otherwise the refusals below would say nothing about the
    // damage.
    for (const std::string& text : valid)
        assemble(text);
    // A fixed seed gives the same random numbers in every run, so a failing round can be repeated.
    std::mt19937 random(1806);
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string text = mutate_text(random, valid[i % 2]);
        std::vector<uint32_t> tokens;
        tools::shader_asm_version_t version;
        tools::shader_asm_error_t error;
        // Refusing damaged text is a valid outcome as long as the fault can be shown to a user: a
        // line counted from 1 and a reason that is not empty. There is no code to check then.
        if (!tools::shader_assemble(text, tokens, version, error)) {
            EXPECT_GE(error.line, 1u) << text;
            EXPECT_FALSE(error.reason.empty()) << text;
            continue;
        }
        ++accepted;
        // The check takes its size in bytes, four for each token, and has to be told the stage,
        // which comes from the version the assembler found in the damaged text and not from the
        // text it started as.
        const dx9::shader_check_t check = dx9::shader_code_check(
            tokens.data(), tokens.size() * 4, (version.bit & dx9::SHADER_PS) != 0);
        EXPECT_TRUE(check.ok) << text << "\n" << check.reason << " at " << check.token;
    }
    // If every round were refused, the driver's check would never run and the test would pass
    // without proving anything.
    EXPECT_GT(accepted, 0);
}

// Reads four bytes in the host's order. The copy allows any offset, aligned or not; the caller
// must keep at + 4 within the string.
uint32_t u32_at(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The tool's error text goes into the description's own folder, so the description has to lie in
// the test's temporary folder.
tool_result_t run_shaderwrite(const fs::path& desc, const fs::path& output) {
    return run_tool(KELVO_SHADERWRITE, {desc.string(), output.string()},
                    desc.parent_path() / "errors.txt");
}

TEST(ShaderwriteTool, WritesTheHeaderTableAndBytecode) {
    temp_folder_t temp{"shaderwrite_test_"};
    const fs::path& folder = temp.path();
    ASSERT_FALSE(folder.empty());
    write_host_file(folder / "transform.vso.desc", TRANSFORM);
    ASSERT_EQ(run_shaderwrite(folder / "transform.vso.desc", folder / "transform.vso").exit_code,
              0);
    const std::string file = read_host_file(folder / "transform.vso");
    // 88 bytes come before the code: a header of 24, three table entries of 12, and 28 for codes
    // and names. The code is 15 tokens: the version, 3 for each of the two dcl lines, 4 for m4x4,
    // 3 for mov and the end token.
    ASSERT_EQ(file.size(), 88u + 15u * 4u);
    EXPECT_EQ(file.substr(0, 4), "SHDO");
    EXPECT_EQ(u32_at(file, 4), 2u);
    EXPECT_EQ(u32_at(file, 8), 88u);  // bytecode
    EXPECT_EQ(u32_at(file, 12), 24u); // table
    EXPECT_EQ(u32_at(file, 16), 0u);
    // The description has four #var lines, but spare is marked unused and gets no entry.
    EXPECT_EQ(u32_at(file, 20), 3u);
    // Entries at 24, 36 and 48: {0, code offset, name offset} from the entry's start; the codes
    // and names follow the table from 60.
    const uint32_t entries[][3] = {{0, 36, 37}, {0, 29, 30}, {0, 29, 30}};
    // Offsets count from their own entry. The first, at 24, has its code at 24 + 36 = 60 and its
    // name at 61; "mvp" with its zero ends at 65, which is 36 + 29 for the second entry. The
    // third, at 48, points to 48 + 29 = 77.
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            EXPECT_EQ(u32_at(file, 24 + 12 * i + 4 * j), entries[i][j]) << i << " " << j;
    // Each record is a code byte and a name ended by a zero: 4 for mvp is its first constant
    // register, while the vertex inputs carry the code of their semantic. The records take 26
    // bytes and two zeros bring the code to a multiple of four. The length is given because zeros
    // inside the literal would otherwise end the string.
    EXPECT_EQ(file.substr(60, 28), std::string("\x04mvp\0\x00v.position\0\x02v.color\0\0\0", 28));
    const uint32_t code[] = {0xFFFE0200, 0x0200001F, 0x80000000, 0x900F0000, 0x0200001F,
                             0x8000000A, 0x900F0001, 0x03000014, 0xC00F0000, 0x90E40000,
                             0xA0E40004, 0x02000001, 0xD00F0000, 0x90E40001, 0x0000FFFF};
    for (size_t i = 0; i < 15; ++i)
        EXPECT_EQ(u32_at(file, 88 + 4 * i), code[i]) << i;

    // The same bytes again; a sampler's code is its texture unit.
    ASSERT_EQ(run_shaderwrite(folder / "transform.vso.desc", folder / "again.vso").exit_code, 0);
    // Equal bytes show that nothing from a single run, such as a time or an output name, gets into
    // the file.
    EXPECT_EQ(read_host_file(folder / "again.vso"), file);
    // The two unit numbers differ on purpose: the code must come from "texunit 2", not from the
    // name TEXUNIT0 before it.
    write_host_file(folder / "tex.pso.desc",
                    "ps_2_0\n#var sampler2D tex : TEXUNIT0 : texunit 2 : 0 : 1\n"
                    "dcl t0.xy\ndcl_2d s2\ntexld r0, t0, s2\nmov oC0, r0\n");
    ASSERT_EQ(run_shaderwrite(folder / "tex.pso.desc", folder / "tex.pso").exit_code, 0);
    const std::string tex = read_host_file(folder / "tex.pso");
    // The least that the reads below need: the header, one entry, and the five bytes of code and
    // name, which start at 24 + 12 = 36.
    ASSERT_GE(tex.size(), 24u + 12u + 5u);
    EXPECT_EQ(u32_at(tex, 20), 1u);
    EXPECT_EQ(tex.substr(36, 5), std::string("\x02tex\0", 5));
    // The code's place is read from the header, so this holds whatever padding follows the name.
    EXPECT_EQ(u32_at(tex, u32_at(tex, 8)), 0xFFFF0200u);
}

TEST(ShaderwriteTool, ErrorsNameTheLineAndLeaveNoFile) {
    temp_folder_t temp{"shaderwrite_errors_"};
    const fs::path& folder = temp.path();
    ASSERT_FALSE(folder.empty());
    struct case_t {
        const char* output;
        const char* text;
        // What follows the description's path in the error text, starting with the line number.
        const char* message;
    };
    const case_t cases[] = {
        {"a.vso", "vs_2_0\nmov oPos, v0\nfoo r0\n", ":3: unknown instruction 'foo'\n"},
        {"a.vso", "vs_2_0\nmov oPos, v16\n",
         ":2: register 'v16' is past its range v0 to v15 in vs_2_0\n"},
        {"a.vso", "// a pixel shader\nps_2_0\nmov oC0, c0\n",
         ":2: a pixel shader cannot be written as a vertex shader file\n"},
        {"a.pso", "ps_2_0\n#var float4 v.position : POSITION\nmov oC0, c0\n",
         ":2: vertex input 'v.position' in a pixel shader\n"},
        {"a.vso", "vs_2_0\n#var float4 v.extra : ATTR3\nmov oPos, v0\n",
         ":2: vertex input 'v.extra' has no semantic code (slot 15)\n"},
        {"a.vso", "vs_2_0\nmov oPos, v0\n#var float4x4 m : mv_matrix\n",
         ":3: parameter 'm' binds no constant register (named binding 'mv_matrix')\n"},
        {"a.pso", "ps_2_0\n#var float4 k : c[30], 4\nmov oC0, c0\n",
         ":2: parameter 'k' lies outside the constant registers c0 to c31\n"},
        {"a.vso", "vs_2_0\n#var float4 k : null\nmov oPos, v0\n",
         ":2: parameter 'k' lies outside the constant registers c0 to c255\n"},
        {"a.vso", "vs_2_0\n\n#var float4 : c[0]\nmov oPos, v0\n",
         ":3: [param parse] syntax error in ("},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.text);
        // The output's extension, .vso or .pso, tells which stage the file is for, so a pixel
        // shader written to a.vso is refused.
        const fs::path desc = folder / (std::string(c.output) + ".desc");
        write_host_file(desc, c.text);
        const tool_result_t result = run_shaderwrite(desc, folder / c.output);
        EXPECT_EQ(result.exit_code, 2);
        // Found at position 0 means the error text begins with the path and message; more may
        // follow, as in the last case, whose message is only the start of the parser's text.
        EXPECT_EQ(result.errors.find(desc.string() + c.message), 0u) << result.errors;
        // The cases share one folder and two output names, so a file left by one case would also
        // fail the later ones of that name.
        EXPECT_FALSE(fs::exists(folder / c.output));
        EXPECT_FALSE(fs::exists(folder / (std::string(c.output) + ".tmp")));
    }
}

} // namespace
} // namespace kelvo

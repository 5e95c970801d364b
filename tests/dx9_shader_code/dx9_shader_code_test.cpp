// The check of a Direct3D 9 shader token stream before it reaches the driver: streams of both
// kinds pass, and each fault that would hand the driver bad code is refused at its token.
#include "dx9/shader_code/dx9_shader_code.h"
#include "support/byte_mutations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kelvo::dx9 {
namespace {

std::string shader_bytes(const std::vector<uint32_t>& tokens) {
    std::string bytes;
    for (uint32_t token : tokens)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(char(token >> (8 * i)));
    return bytes;
}

// vs_2_0: a comment of two tokens, dcl_position v0, m4x4 oPos, v0, c4, mov oD0, -v0.
const std::vector<uint32_t> VERTEX = {0xFFFE0200, 0x0002FFFE, 0x64636261, 0x68676665, 0x0200001F,
                                      0x80000000, 0x900F0000, 0x03000014, 0xC00F0000, 0x90E40000,
                                      0xA0E40004, 0x02000001, 0xD00F0000, 0x91E40000, 0x0000FFFF};
// ps_2_0: def c0, dcl t0.xy, dcl_2d s0, texld_pp r0, t0, s0, mul_sat oC0, r0, c0.x.
const std::vector<uint32_t> PIXEL = {
    0xFFFF0200, 0x05000051, 0xA00F0000, 0x3F800000, 0x3F000000, 0x00000000, 0x3F800000, 0x0200001F,
    0x80000000, 0xB0030000, 0x0200001F, 0x90000000, 0xA00F0800, 0x03000042, 0x802F0000, 0xB0E40000,
    0xA0E40800, 0x03000005, 0x801F0800, 0x80E40000, 0xA0000000, 0x0000FFFF};

TEST(Dx9ShaderCode, StreamsOfBothKindsPass) {
    for (const auto& [tokens, pixel] : {std::pair{VERTEX, false}, std::pair{PIXEL, true}}) {
        std::string bytes = shader_bytes(tokens);
        shader_check_t check = shader_code_check(bytes.data(), bytes.size(), pixel);
        EXPECT_TRUE(check.ok) << check.reason << " at " << check.token;
        // What follows the end token, even a partial token, is not read.
        bytes += shader_bytes({0xDEADBEEF}) + "xy";
        check = shader_code_check(bytes.data(), bytes.size(), pixel);
        EXPECT_TRUE(check.ok) << check.reason << " at " << check.token;
        EXPECT_EQ(check.token, tokens.size() - 1);
    }
    // ps_3_0 with vPos, an abs source and static flow control.
    const std::string ps3 = shader_bytes(
        {0xFFFF0300, 0x0200001F, 0x80000000, 0x90031000, 0x05000030, 0xF00F0000, 2, 0, 1, 0,
         0x01000026, 0xF0E40000, 0x02000001, 0x800F0800, 0x9BE41000, 0x00000027, 0x0000FFFF});
    const shader_check_t check = shader_code_check(ps3.data(), ps3.size(), true);
    EXPECT_TRUE(check.ok) << check.reason << " at " << check.token;
}

TEST(Dx9ShaderCode, FaultsAreRefusedAtTheirToken) {
    auto with = [](std::vector<uint32_t> tokens, size_t at, uint32_t value) {
        tokens[at] = value;
        return tokens;
    };
    auto cut = [](std::vector<uint32_t> tokens, size_t size) {
        tokens.resize(size);
        return tokens;
    };
    struct fault_t {
        const char* what;
        std::vector<uint32_t> tokens;
        bool pixel;
        uint32_t token;
        const char* reason;
    };
    const fault_t faults[] = {
        {"no end token", cut(VERTEX, VERTEX.size() - 1), false, 14, "no end token"},
        {"instruction past the end", cut(VERTEX, 13), false, 11, "instruction runs past the end"},
        {"comment past the end", with(cut(VERTEX, 4), 1, 0x0003FFFE), false, 1,
         "comment runs past the end"},
        {"unknown opcode", with(VERTEX, 11, 0x0200003F), false, 11, "unknown instruction"},
        {"texld with unknown controls", with(PIXEL, 13, 0x03030042), true, 13,
         "unknown instruction"},
        {"relative address", with(VERTEX, 10, 0xA0E42004), false, 7, "relative addressing"},
        {"vertex code as pixel code", VERTEX, true, 0, "not a pixel shader of model 2.0 or 3.0"},
        {"pixel code as vertex code", PIXEL, false, 0, "not a vertex shader of model 2.0 or 3.0"},
        {"model 1.1", with(VERTEX, 0, 0xFFFE0101), false, 0,
         "not a vertex shader of model 2.0 or 3.0"},
        {"operand count", with(VERTEX, 11, 0x03000001), false, 11, "wrong operand count"},
        {"instruction of another kind", with(PIXEL, 17, 0x0300000C), true, 17,
         "instruction not in this version"},
        {"temp register past r11", with(VERTEX, 12, 0x800F000C), false, 11,
         "register outside the files of the version"},
        {"constant past c31 in ps_2_0", with(PIXEL, 20, 0xA0000020), true, 17,
         "register outside the files of the version"},
        {"write to an input", with(VERTEX, 12, 0x900F0000), false, 11, "register not usable there"},
        {"_sat in vs_2_0", with(VERTEX, 12, 0xD01F0000), false, 11,
         "destination modifier not allowed"},
        {"abs in ps_2_0", with(PIXEL, 19, 0x8BE40000), true, 17, "source modifier not allowed"},
        {"empty write mask", with(VERTEX, 12, 0xD0000000), false, 11, "empty write mask"},
        {"source without bit 31", with(VERTEX, 13, 0x11E40000), false, 11,
         "parameter token without bit 31"},
        {"sampler of no texture type", with(PIXEL, 11, 0x80000000), true, 10,
         "bad sampler declaration"},
        {"def of a temp register", with(PIXEL, 2, 0x800F0000), true, 1, "bad constant definition"},
    };
    for (const fault_t& fault : faults) {
        SCOPED_TRACE(fault.what);
        const std::string bytes = shader_bytes(fault.tokens);
        const shader_check_t check = shader_code_check(bytes.data(), bytes.size(), fault.pixel);
        EXPECT_FALSE(check.ok);
        EXPECT_EQ(check.token, fault.token);
        EXPECT_STREQ(check.reason, fault.reason);
    }
    EXPECT_FALSE(shader_code_check("", 0, false).ok);
    EXPECT_FALSE(shader_code_check("\x00\x02\xFE", 3, false).ok);
}

// Seeded damage to valid streams, also whole tokens written again at token boundaries: every
// check answers, reading only the damaged data (each case is checked in a copy of exactly its
// size, so the address sanitizer sees a read past it).
TEST(Dx9ShaderCode, DamagedStreamsAreCheckedWithinTheirData) {
    std::mt19937 random(1805);
    const std::string valid[] = {shader_bytes(VERTEX), shader_bytes(PIXEL)};
    const auto copy_token = [&](std::string& s, size_t at) {
        if (s.size() >= 4)
            s.insert(at & ~size_t(3), s.substr(4 * (random() % (s.size() / 4)), 4));
    };
    int passed = 0;
    for (int i = 0; i < 4000; ++i) {
        const bool pixel = i % 2 != 0;
        const std::string damaged = mutate_bytes(random, valid[pixel], 1, copy_token);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[damaged.size()]);
        memcpy(exact.get(), damaged.data(), damaged.size());
        const shader_check_t check = shader_code_check(exact.get(), damaged.size(), pixel);
        if (check.ok)
            ++passed;
        else
            EXPECT_NE(check.reason, nullptr);
    }
    // Some damage (a flipped bit of a float, bytes after the end) leaves a valid stream.
    EXPECT_GT(passed, 0);
}

} // namespace
} // namespace kelvo::dx9

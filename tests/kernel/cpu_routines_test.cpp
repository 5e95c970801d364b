// The processor instructions, the routine selection, and every processor-specific routine
// against the portable one.
#include "kernel/cpu/cpu.h"
#include "kernel/cpu/cpu_local.h"
#include "kernel/cpu/mem_copy.h"
#include "kernel/math/math_kernel.h"
#include "kernel/math/vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace kelvo {
namespace {

// Feature sets whose routines this processor runs (every x86-64 has MMX, SSE and SSE2).
constexpr uint32_t FEATURE_SETS[] = {
    0,
    CPU_FEATURE_FPU,
    CPU_FEATURE_FPU | CPU_FEATURE_MMX,
    CPU_FEATURE_FPU | CPU_FEATURE_SSE,
    CPU_FEATURE_CPUID | CPU_FEATURE_FPU | CPU_FEATURE_MMX | CPU_FEATURE_CMOV | CPU_FEATURE_SSE |
        CPU_FEATURE_SSE2 | CPU_FEATURE_MMX_EXT,
};

class CpuRoutinesTest : public testing::Test {
  protected:
    // mem_copy and math_kernel are shared by the whole program; the empty feature set puts the
    // portable routines back for the next test.
    void TearDown() override { cpu_select_routines(0); }
};

// The entries of a kernel table, in order, for comparing which were replaced.
std::vector<void*> entries(const math_kernel_t& k) {
    // The table is read as a plain array of pointers. Adding an entry stops the build here, a
    // reminder that the count of 22 and the replaced list below must grow with it.
    static_assert(sizeof(math_kernel_t) == 22 * sizeof(void*));
    std::vector<void*> out(22);
    std::memcpy(out.data(), &k, sizeof(k));
    return out;
}

TEST_F(CpuRoutinesTest, SelectionFollowsTheFeatureSet) {
    const std::vector<void*> portable = entries(math_kernel_portable());

    cpu_select_routines(0);
    EXPECT_EQ(mem_copy, &mem_copy_portable);
    EXPECT_EQ(entries(math_kernel), portable);

    // The FPU alone (as with "-nocpu"): the portable copy, the floating-point maths versions of
    // identity, translation, scale, the three products, both transposes and three transforms.
    cpu_select_routines(CPU_FEATURE_FPU);
    EXPECT_EQ(mem_copy, &mem_copy_portable);
    const std::vector<void*> fpu = entries(math_kernel);
    // One flag for each table entry, in table order; 11 of the 22 are true. The loop compares both
    // ways, so an entry replaced unexpectedly fails just as a missing replacement does.
    const bool replaced[22] = {true,  true, false, true,  false, false, false, false,
                               false, true, true,  false, false, true,  false, false,
                               true,  true, true,  true,  true,  false};
    for (unsigned i = 0; i < 22; ++i) {
        EXPECT_EQ(fpu[i] != portable[i], replaced[i]) << "entry " << i;
    }
    EXPECT_EQ(math_kernel.mat4_mul, math_kernel.mat4_mul_b);

    cpu_select_routines(CPU_FEATURE_FPU | CPU_FEATURE_MMX);
    EXPECT_EQ(mem_copy, &mem_copy_mmx);
    // With MMX added, entry 0 differs from the version the FPU alone selected, so the MMX routine
    // takes precedence over the FPU one.
    EXPECT_NE(entries(math_kernel)[0], fpu[0]);

    // One SSE product serves all three product entries.
    cpu_select_routines(CPU_FEATURE_FPU | CPU_FEATURE_SSE);
    EXPECT_EQ(mem_copy, &mem_copy_sse);
    EXPECT_EQ(math_kernel.mat4_mul, math_kernel.mat4_mul_into);
    EXPECT_EQ(math_kernel.mat4_mul, math_kernel.mat4_mul_b);
    // The SSE product must also differ from what the FPU alone put in entry 16, since the FPU bit
    // is set here too.
    EXPECT_NE(reinterpret_cast<void*>(math_kernel.mat4_mul), fpu[16]);

    // A later row of the copy table replaces an earlier one.
    cpu_select_routines(CPU_FEATURE_MMX | CPU_FEATURE_3DNOW);
    EXPECT_EQ(mem_copy, &mem_copy_3dnow);
    cpu_select_routines(CPU_FEATURE_MMX | CPU_FEATURE_3DNOW | CPU_FEATURE_MMX_EXT);
    EXPECT_EQ(mem_copy, &mem_copy_mmxext);
    // Without the MMX bit neither of the two extension copies is taken. The result is the portable
    // copy and not the one left by the previous call, so each selection starts afresh.
    cpu_select_routines(CPU_FEATURE_3DNOW | CPU_FEATURE_MMX_EXT);
    EXPECT_EQ(mem_copy, &mem_copy_portable);
    // SSE wins over the MMX-extensions copy when both are present.
    cpu_select_routines(CPU_FEATURE_MMX | CPU_FEATURE_MMX_EXT | CPU_FEATURE_SSE);
    EXPECT_EQ(mem_copy, &mem_copy_sse);
}

// Compares every entry of the selected table with the portable one on the same random input,
// once into separate outputs and once with the output aliasing an input.
class kernel_compare_t {
  public:
    explicit kernel_compare_t(uint32_t seed) : rng_(seed) {}

    float uniform(float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(rng_);
    }

    mat4_t matrix() {
        mat4_t m;
        for (float& v : m.m) {
            v = uniform(-3, 3);
        }
        return m;
    }

    // The tolerance is absolute near zero and relative for large values: 1e-4 for an expected 0,
    // about 0.0041 for an expected 40. A purely relative bound would fail where terms cancel to
    // almost nothing.
    void expect_near(const float* a, const float* b, unsigned n, const char* what) {
        for (unsigned i = 0; i < n; ++i) {
            // Inputs within +-3 and sums of four products: rounding differs by a few ulps of 40.
            EXPECT_NEAR(a[i], b[i], 1e-4f * (1.0f + std::fabs(b[i]))) << what << " element " << i;
        }
    }

    void check_matrix_entries(const math_kernel_t& k, const math_kernel_t& p) {
        const vec3_t v = {uniform(-3, 3), uniform(-3, 3), uniform(-3, 3)};
        // The four components are drawn independently, so the quaternion is generally not of unit
        // length; the two versions have to agree on such input as well.
        const quat_t q = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        // The normal has unit length: 0.36 + 0.64 = 1. Only the distance is random.
        const plane_t plane = {{0.6f, 0.0f, 0.8f}, uniform(-3, 3)};
        mat4_t a;
        mat4_t b;
        k.mat4_identity(a);
        p.mat4_identity(b);
        expect_near(a.m, b.m, 16, "identity");
        k.mat4_translation(a, v);
        p.mat4_translation(b, v);
        expect_near(a.m, b.m, 16, "translation");
        k.mat4_translation_neg(a, v);
        p.mat4_translation_neg(b, v);
        expect_near(a.m, b.m, 16, "translation_neg");
        k.mat4_scale(a, v);
        p.mat4_scale(b, v);
        expect_near(a.m, b.m, 16, "scale");
        k.mat4_scale_uniform(a, v.x);
        p.mat4_scale_uniform(b, v.x);
        expect_near(a.m, b.m, 16, "scale_uniform");
        // Scaling by 50 turns the range of +-3 into angles of up to +-150 degrees, which covers
        // both signs of sine and cosine.
        k.mat4_rotation_euler_deg(a, v * 50.0f);
        p.mat4_rotation_euler_deg(b, v * 50.0f);
        expect_near(a.m, b.m, 16, "rotation_euler_deg");
        k.mat4_rotation_euler_deg_inverse(a, v * 50.0f);
        p.mat4_rotation_euler_deg_inverse(b, v * 50.0f);
        expect_near(a.m, b.m, 16, "rotation_euler_deg_inverse");
        k.mat4_from_quat(a, q);
        p.mat4_from_quat(b, q);
        expect_near(a.m, b.m, 16, "from_quat");
        k.mat4_reflection(a, plane);
        p.mat4_reflection(b, plane);
        expect_near(a.m, b.m, 16, "reflection");
    }

    void check_products(const math_kernel_t& k, const math_kernel_t& p) {
        using mul_fn = void (*)(mat4_t&, const mat4_t&, const mat4_t&);
        // All three entries are held to the portable mat4_mul, not each to its own portable
        // counterpart, so they must also agree with one another.
        const std::pair<mul_fn, const char*> muls[] = {
            {k.mat4_mul, "mul"}, {k.mat4_mul_into, "mul_into"}, {k.mat4_mul_b, "mul_b"}};
        for (const auto& [mul, name] : muls) {
            const mat4_t a = matrix();
            const mat4_t b = matrix();
            mat4_t expected;
            p.mat4_mul(expected, a, b);
            mat4_t out;
            mul(out, a, b);
            expect_near(out.m, expected.m, 16, name);
            // With the output on top of an input, a routine that stores an element before it has
            // read all it needs from that matrix gives a wrong product. Each operand is aliased in
            // turn, because a routine may load one of them completely and read the other step by
            // step.
            mat4_t alias_a = a;
            mul(alias_a, alias_a, b);
            expect_near(alias_a.m, expected.m, 16, name);
            mat4_t alias_b = b;
            mul(alias_b, a, alias_b);
            expect_near(alias_b.m, expected.m, 16, name);
        }
        const mat4_t m = matrix();
        mat4_t expected;
        p.mat4_transpose(expected, m);
        mat4_t out;
        k.mat4_transpose(out, m);
        expect_near(out.m, expected.m, 16, "transpose");
        // The input is copied into out first, so the same expected matrix serves the in-place
        // call.
        out = m;
        k.mat4_transpose(out, out);
        expect_near(out.m, expected.m, 16, "transpose in place");
        out = m;
        k.mat4_transpose_self(out);
        expect_near(out.m, expected.m, 16, "transpose_self");
        // A failed ASSERT leaves only this helper, not the test; the caller goes on with the next
        // check.
        ASSERT_TRUE(p.mat4_inverse(expected, m));
        ASSERT_TRUE(k.mat4_inverse(out, m));
        expect_near(out.m, expected.m, 16, "inverse");
        out = m;
        ASSERT_TRUE(k.mat4_inverse(out, out));
        expect_near(out.m, expected.m, 16, "inverse in place");
    }

    void check_transforms(const math_kernel_t& k, const math_kernel_t& p) {
        // Each pair holds the same entry of the selected table and of the portable table, so one
        // loop can drive them all through the common function type.
        const std::pair<mat4_transform_fn_t, mat4_transform_fn_t> fns[] = {
            {k.mat4_transform_points_proj, p.mat4_transform_points_proj},
            {k.mat4_transform_points, p.mat4_transform_points},
            {k.mat4_transform_points_z, p.mat4_transform_points_z},
            {k.mat4_transform_dirs_proj, p.mat4_transform_dirs_proj},
            {k.mat4_rotate_vectors, p.mat4_rotate_vectors},
            {k.mat4_transform_vec4, p.mat4_transform_vec4},
            {k.mat4_transform_vec4_b, p.mat4_transform_vec4_b},
        };
        const mat4_t m = matrix();
        // 13 is odd and one more than a multiple of four, so a routine that handles two or four
        // records at a time also has to deal with a leftover record.
        constexpr unsigned COUNT = 13;
        // A record of 20 bytes is wider than four floats and moves the next one off a 16-byte
        // boundary: record 1 starts at byte 20, which is 4 past one.
        constexpr unsigned STRIDE = 5; // floats per record
        float in[COUNT * STRIDE];
        for (float& v : in) {
            v = uniform(-3, 3);
        }
        unsigned index = 0;
        for (const auto& [fn, portable] : fns) {
            SCOPED_TRACE(testing::Message() << "transform entry " << index++);
            float expected[COUNT * STRIDE];
            float out[COUNT * STRIDE];
            // Both outputs start as copies of the input and all 65 floats are compared later. A
            // float the transform should leave alone therefore shows a stray write, such as one
            // into the gap between records.
            std::memcpy(expected, in, sizeof(in));
            std::memcpy(out, in, sizeof(in));
            portable(m, expected, STRIDE * 4, in, STRIDE * 4, COUNT);
            fn(m, out, STRIDE * 4, in, STRIDE * 4, COUNT);
            expect_near(out, expected, COUNT * STRIDE, "separate");
            // The output array is the input array.
            std::memcpy(out, in, sizeof(in));
            // The expected values still hold here: they were computed from in, which no call
            // writes to.
            fn(m, out, STRIDE * 4, out, STRIDE * 4, COUNT);
            expect_near(out, expected, COUNT * STRIDE, "in place");
        }
    }

  private:
    std::mt19937 rng_;
};

TEST_F(CpuRoutinesTest, EveryKernelVersionMatchesThePortableOne) {
    for (uint32_t features : FEATURE_SETS) {
        SCOPED_TRACE(testing::Message() << "features 0x" << std::hex << features);
        cpu_select_routines(features);
        // The seed depends only on the feature set (set 0 gives 7), so a failure comes back with
        // the same inputs on the next run. One object serves all 20 rounds, so each round
        // continues the sequence with new numbers.
        kernel_compare_t compare(features + 7);
        for (int round = 0; round < 20; ++round) {
            compare.check_matrix_entries(math_kernel, math_kernel_portable());
            compare.check_products(math_kernel, math_kernel_portable());
            compare.check_transforms(math_kernel, math_kernel_portable());
        }
    }
}

// Copies with guard bytes around the destination; every byte inside must match the source and
// every guard byte must stay.
void check_copy(mem_copy_fn_t copy, const char* name, std::vector<uint8_t>& dst_buf,
                const std::vector<uint8_t>& src_buf, size_t dst_offset, size_t src_offset,
                size_t size) {
    // The whole buffer is refilled for each copy, so bytes written by an earlier copy can't pass
    // for a correct result or spoil the guards.
    std::memset(dst_buf.data(), 0xA5, dst_buf.size());
    // At least 16 guard bytes lie before the destination; the offset adds to them.
    uint8_t* dst = dst_buf.data() + 16 + dst_offset;
    const uint8_t* src = src_buf.data() + src_offset;
    void* result = copy(dst, src, size);
    ASSERT_EQ(result, dst) << name;
    // For size 0 this compares nothing, and the guard checks below do the work: no byte of the
    // buffer may change.
    ASSERT_EQ(std::memcmp(dst, src, size), 0)
        << name << " size " << size << " offsets " << dst_offset << "/" << src_offset;
    const auto untouched = [](const uint8_t* begin, const uint8_t* end) {
        return std::all_of(begin, end, [](uint8_t b) { return b == 0xA5; });
    };
    ASSERT_TRUE(untouched(dst_buf.data(), dst)) << name << " wrote before the destination";
    ASSERT_TRUE(untouched(dst + size, dst_buf.data() + dst_buf.size()))
        << name << " wrote past the destination";
}

const std::pair<mem_copy_fn_t, const char*> COPIES[] = {
    {mem_copy_portable, "portable"}, {mem_copy_mmx, "mmx"}, {mem_copy_3dnow, "3dnow"},
    {mem_copy_mmxext, "mmxext"},     {mem_copy_sse, "sse"},
};

TEST(CpuMemCopyTest, SmallCopiesAtEveryMisalignment) {
    std::vector<uint8_t> src(300 + 16);
    std::mt19937 rng(99);
    for (uint8_t& b : src) {
        b = static_cast<uint8_t>(rng());
    }
    // Leading guard, largest offset, largest size, trailing guard. At offset 15 and size 300 the
    // copy ends at byte 331 of 348, which leaves 17 guard bytes.
    std::vector<uint8_t> dst(16 + 16 + 300 + 16);
    for (const auto& [copy, name] : COPIES) {
        for (size_t size = 0; size <= 300; ++size) {
            // Offsets 0 to 15 on both sides give each pairing of alignments modulo 16, whatever
            // address the buffers start at: 256 pairings for each of the 301 sizes.
            for (size_t d = 0; d < 16; ++d) {
                for (size_t s = 0; s < 16; ++s) {
                    check_copy(copy, name, dst, src, d, s, size);
                    // An ASSERT inside check_copy returns from that function only. Without this
                    // test one broken routine would go on to report a failure for thousands of
                    // further combinations.
                    if (HasFatalFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

TEST(CpuMemCopyTest, LargeCopiesAcrossTheLayoutThresholds) {
    // 32 KiB and 64 KiB bound the MMX copies' skipped alignment; 1024 blocks start the
    // non-temporal stores of the MMX-extensions copy.
    const size_t sizes[] = {32767, 32768, 32769, 65535, 65536, 65537, 65536 + 63 + 7, 300001};
    std::vector<uint8_t> src(300001 + 16);
    std::mt19937 rng(5);
    for (uint8_t& b : src) {
        b = static_cast<uint8_t>(rng());
    }
    std::vector<uint8_t> dst(16 + 16 + 300001 + 16);
    for (const auto& [copy, name] : COPIES) {
        for (size_t size : sizes) {
            for (size_t offsets : {0, 3, 8, 13}) {
                // The source offset follows from the destination offset: 0, 3, 8 and 13 pair with
                // 0, 5, 8 and 11. So both equal and unequal misalignment occur, and the source
                // stays within its 16 spare bytes.
                check_copy(copy, name, dst, src, offsets, (offsets * 7) % 16, size);
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

TEST(CpuInstructionsTest, IdentificationAndFeatureProbes) {
    ASSERT_TRUE(cpu_has_cpuid());
    const cpu_cpuid_t leaf0 = cpu_cpuid(0);
    // Leaf 0 returns the highest supported leaf in eax; it must be at least 1 for the read of leaf
    // 1 below to mean anything.
    EXPECT_GE(leaf0.eax, 1u);
    EXPECT_EQ(cpu_cpuid_eax(0), leaf0.eax);
    // Leaf 1 edx: every x86-64 processor reports MMX, SSE and SSE2, and runs them.
    const uint32_t edx = cpu_cpuid_edx(1);
    for (uint32_t bit : {CPUID_EDX_MMX, CPUID_EDX_SSE, CPUID_EDX_SSE2}) {
        EXPECT_NE(edx & bit, 0u) << bit;
        EXPECT_TRUE(cpu_feature_os_supported(bit)) << bit;
    }
    // The probe answers for one known feature bit at a time: another bit gives false, and so do
    // two bits combined, although each of them alone gives true.
    EXPECT_FALSE(cpu_feature_os_supported(0x1));
    EXPECT_FALSE(cpu_feature_os_supported(CPUID_EDX_MMX | CPUID_EDX_SSE));
}

// The fault probe is the signal handler of POSIX systems; Windows takes cpuid alone.
#ifndef _WIN32
void illegal_instruction() {
    // The ud2 instruction is defined to raise an invalid-opcode fault, which arrives as SIGILL;
    // volatile keeps the compiler from dropping it.
    asm volatile("ud2");
}
void legal_instruction() {}

TEST(CpuInstructionsTest, GuardedProbeSurvivesAnIllegalInstruction) {
    EXPECT_FALSE(cpu_run_guarded(illegal_instruction));
    // The handler is gone and the signal is unblocked again: a second fault is caught too.
    EXPECT_FALSE(cpu_run_guarded(illegal_instruction));
    EXPECT_TRUE(cpu_run_guarded(legal_instruction));
}
#endif

TEST(CpuInstructionsTest, ControlRegisterAndTicks) {
    const uint32_t saved = cpu_get_mxcsr();
    cpu_set_mxcsr(saved | CPU_MXCSR_FLUSH_TO_ZERO);
    EXPECT_EQ(cpu_get_mxcsr(), saved | CPU_MXCSR_FLUSH_TO_ZERO);
    // Flush-to-zero turns a denormal product into 0.
    volatile float tiny = 1e-30f;
    // The product is 1e-40, below the smallest normal float of about 1.2e-38 but still
    // representable as a denormal. The volatile variables force the multiplication to happen at
    // run time, under the current MXCSR, instead of being folded by the compiler.
    volatile float product = tiny * 1e-10f;
    EXPECT_EQ(product, 0.0f);
    cpu_set_mxcsr(saved & ~CPU_MXCSR_FLUSH_TO_ZERO);
    product = tiny * 1e-10f;
    EXPECT_GT(product, 0.0f);
    // This test has no fixture to restore the register. The checks above are EXPECTs, so a failure
    // still reaches this line.
    cpu_set_mxcsr(saved);

    const uint64_t t0 = cpu_ticks_now();
    EXPECT_GT(cpu_ticks_now(), t0);
}

} // namespace
} // namespace kelvo

/*
 * Tests processor detection end to end: the identity before detection, detection on the processor
 * running the test, and the clock when the registry table holds no value. The detection tests
 * choose the clock source with plat_reg_set_table, run cpu_detect, then read the result through
 * the cpu_get_ functions and the emitted messages. Identity, registry table and MXCSR outlive a
 * test, so the fixture puts them back.
 */
#include "kernel/cpu/cpu.h"
#include "kernel/cpu/cpu_detect.h"
#include "kernel/cpu/cpu_detect_local.h"
#include "kernel/sys_messages.h"
#include "platform/plat_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kelvo {
namespace {

class cpu_detect_fixture : public testing::Test {
  protected:
    // Detection turns flush-to-zero on, which would change float results in later tests; TearDown
    // writes this saved value back.
    void SetUp() override { saved_mxcsr = cpu_get_mxcsr(); }
    void TearDown() override {
        cpu_set_mxcsr(saved_mxcsr);
        cpu_identity_reset();
        plat_reg_set_table(nullptr, 0);
    }
    uint32_t saved_mxcsr = 0;
    captured_messages_t messages;
};

// "-nocpu" skips detection: the report shows the undetected identity.
TEST_F(cpu_detect_fixture, report_without_detection) {
    cpu_identity_reset();
    cpu_report();
    // No vendor is known yet, so the two spaces around it in the report line stand side by side.
    EXPECT_EQ(messages.texts(MSG_INFO),
              (std::vector<std::string>{"[cpu]  [unknown] at ~1100MHz.",
                                        "[cpu] Features utilized: fpu."}));
    EXPECT_EQ(cpu_get_features(), CPU_FEATURE_FPU);
}

const uint32_t registry_mhz = 2345;
const plat_reg_value_t clock_registry[] = {
    {PLAT_REG_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "~MHz",
     PLAT_REG_U32, &registry_mhz, 4},
};

TEST_F(cpu_detect_fixture, detection_on_this_processor) {
    plat_reg_set_table(clock_registry, 1);
    // Cleared first, so that the flush-to-zero check below can only pass if detection set the bit.
    cpu_set_mxcsr(saved_mxcsr & ~CPU_MXCSR_FLUSH_TO_ZERO);
    uint32_t features = cpu_detect();

    // Every x86-64 processor has these.
    const uint32_t baseline = CPU_FEATURE_CPUID | CPU_FEATURE_FPU | CPU_FEATURE_MMX |
                              CPU_FEATURE_CMOV | CPU_FEATURE_SSE | CPU_FEATURE_SSE2;
    EXPECT_EQ(features & baseline, baseline);
    EXPECT_EQ(features & CPU_FEATURE_CYRIX_MMX, 0u);
    // No processor made since 2011 has 3DNow!; it is detected as absent.
    EXPECT_EQ(features & (CPU_FEATURE_3DNOW | CPU_FEATURE_3DNOW_EXT), 0u);
    EXPECT_EQ(cpu_get_features(), features);
    EXPECT_EQ(strlen(cpu_get_vendor()), 12u);
    EXPECT_EQ(cpu_get_mhz(), registry_mhz);
    EXPECT_NE(cpu_get_mxcsr() & CPU_MXCSR_FLUSH_TO_ZERO, 0u);

    cpu_report();
    std::vector<std::string> lines = messages.texts(MSG_INFO);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              std::string("[cpu] ") + cpu_get_vendor() + " [" + cpu_get_name() + "] at ~2345MHz.");
    EXPECT_EQ(lines[1].rfind("[cpu] Features utilized: fpu cmov mmx", 0), 0u);
    EXPECT_NE(lines[1].find(" sse sse2."), std::string::npos);
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

TEST_F(cpu_detect_fixture, clock_is_measured_without_a_registry_value) {
    // Same array but a count of 0, so the key is not found and the clock has to be measured.
    plat_reg_set_table(clock_registry, 0);
    cpu_detect();
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (std::vector<std::string>{
                  "[reg] Failed to open registry sub key "
                  "'HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0'.",
                  "[reg] Failed to open key 'HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0' "
                  "under tree 'HKEY_LOCAL_MACHINE'."}));
    // The time-stamp counter runs at hundreds of MHz at least on any x86-64 processor.
    EXPECT_GT(cpu_get_mhz(), 100u);
    // MHz times 1000 is the ticks in one millisecond (2345 MHz gives 2,345,000), so a start that
    // far back is at least 1 ms ago; 0.9 leaves room for rounding.
    EXPECT_GT(cpu_ticks_elapsed_ms(cpu_ticks_now() - uint64_t(cpu_get_mhz()) * 1000), 0.9f);
}

} // namespace
} // namespace kelvo

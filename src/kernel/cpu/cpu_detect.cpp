/*
 * Identifies the processor and keeps the result in file-level state that the getters and the
 * report read. Detection resets that state, reads the vendor, then the feature bits and name, and
 * last the clock. The order matters: the name lookup needs the vendor, and the clock needs to know
 * whether a time-stamp counter exists. The state has no lock, so detection should finish before
 * other threads read it.
 */
#include "kernel/cpu/cpu_detect.h"
#include "kernel/cpu/cpu_detect_local.h"
#include "kernel/msg.h"
#include "kernel/sys/sys.h"

#include <cstring>

namespace kelvo {

namespace {

constexpr uint32_t default_mhz = 1100;
// The first three are bits of edx from leaf 1, the ext_ ones bits of edx from extended leaf
// 0x80000001.
constexpr uint32_t edx_fpu = 1u << 0;
constexpr uint32_t edx_tsc = 1u << 4;
constexpr uint32_t edx_cmov = 1u << 15;
constexpr uint32_t ext_edx_mmx_ext = 1u << 22;
constexpr uint32_t ext_edx_3dnow_ext = 1u << 30;
constexpr uint32_t ext_edx_3dnow = 1u << 31;

char cpu_vendor[13] = "";
// Holds the 48 bytes of a brand string and the closing zero.
char cpu_name[49] = "unknown";
uint32_t cpu_mhz = default_mhz;
uint32_t cpu_features = CPU_FEATURE_FPU;
bool cpu_tsc = false;

struct cpu_model_t {
    const char* vendor;
    uint32_t family;
    int32_t model; // -1: any model of the family
    const char* name;
};

// The first match wins, so a row for one model must stand before a row for any model of the same
// vendor and family.
const cpu_model_t cpu_models[] = {
    {"GenuineIntel", 3, -1, "386"},
    {"GenuineIntel", 4, -1, "486"},
    {"GenuineIntel", 5, -1, "Pentium"},
    {"GenuineIntel", 6, 1, "Pentium Pro"},
    {"GenuineIntel", 6, 3, "Pentium II (Klamath)"},
    {"GenuineIntel", 6, 5, "Pentium II (Deschutes)"},
    {"GenuineIntel", 6, 6, "Celeron A (Mendocino)"},
    {"GenuineIntel", 6, 7, "Pentium III (Katmai)"},
    {"GenuineIntel", 6, 8, "Pentium III (Coppermine)"},
    {"GenuineIntel", 6, 10, "Pentium III Xeon (Cascades)"},
    {"GenuineIntel", 15, -1, "Pentium IV (Willamette)"},
    {"AuthenticAMD", 3, -1, "386"},
    {"AuthenticAMD", 4, -1, "486"},
    {"AuthenticAMD", 5, 6, "K6"},
    {"AuthenticAMD", 5, 7, "K6"},
    {"AuthenticAMD", 5, 8, "K6-2"},
    {"AuthenticAMD", 5, 9, "K6-3"},
    {"AuthenticAMD", 5, 13, "K6-2+/K6-3+"},
    {"AuthenticAMD", 6, -1, "Athlon/Duron"},
    {"CyrixInstead", 5, 2, "Cx6x86"},
    {"CyrixInstead", 5, 4, "CxGXm"},
    {"CyrixInstead", 6, 0, "Cx6x86MX, MII"},
    {"CyrixInstead", 6, 5, "VIA Cyrix III (Joshua)"},
    {"CentaurHauls", 5, 4, "IDT C6 (WinChip)"},
    {"CentaurHauls", 5, 8, "IDT C6-2 (WinChip2)"},
    {"CentaurHauls", 5, 9, "IDT C6-3 (WinChip3)"},
    {"CentaurHauls", 6, 6, "VIA Cyrix III (Samuel)"},
    {"GenuineTMx86", 5, -1, "Transmeta Crusoe x86"},
};

struct cpu_feature_name_t {
    uint32_t bit;
    const char* name;
};

// Names carry their own leading space, since cpu_report joins them without a separator.
const cpu_feature_name_t cpu_feature_names[] = {
    {CPU_FEATURE_FPU, " fpu"},
    {CPU_FEATURE_CMOV, " cmov"},
    {CPU_FEATURE_MMX, " mmx"},
    {CPU_FEATURE_MMX_EXT, " mmxext"},
    {CPU_FEATURE_CYRIX_MMX, " cxmmx"},
    {CPU_FEATURE_3DNOW, " 3dnow"},
    {CPU_FEATURE_3DNOW_EXT, " 3dnowext"},
    {CPU_FEATURE_SSE, " sse"},
    {CPU_FEATURE_SSE2, " sse2"},
};

void copy_name(const char* text) {
    // strncpy writes no zero when the text fills all 48 bytes, hence the explicit one after it.
    strncpy(cpu_name, text, sizeof cpu_name - 1);
    cpu_name[sizeof cpu_name - 1] = 0;
}

struct clock_sample_t {
    uint64_t us;
    uint64_t ticks;
};

clock_sample_t clock_sample() {
    return {sys_time_us(), cpu_ticks_now()};
}

// Rates of seven intervals of at least 20 ms each, in kHz; the clock is the mean of the rates
// above 80 % of the largest, which drops intervals cut short by the scheduler.
uint32_t clock_measure_mhz() {
    constexpr uint32_t samples = 7;
    constexpr uint64_t interval_us = 20000;
    timer_init();
    clock_sample_t previous = clock_sample();
    uint64_t first_us = previous.us;
    // Waits for the microsecond clock to step, so that the first interval starts on a step and not
    // somewhere between two.
    while (previous.us == first_us)
        previous = clock_sample();
    uint32_t rates[samples];
    uint32_t largest = 0;
    for (uint32_t i = 0; i < samples; ++i) {
        clock_sample_t now = clock_sample();
        while (now.us - previous.us < interval_us)
            now = clock_sample();
        // Ticks * 1000 / microseconds is a rate in kHz: 60,000,000 ticks in 20,000 us give
        // 3,000,000.
        uint64_t rate = (now.ticks - previous.ticks) * 1000 / (now.us - previous.us);
        // A rate beyond 32 bits becomes 1337 kHz, which the threshold drops beside any ordinary
        // rate.
        rates[i] = rate > 0xFFFFFFFFu ? 1337 : uint32_t(rate);
        if (rates[i] > largest)
            largest = rates[i];
        previous = now;
    }
    // With a largest rate of 3,000,000 the threshold is 2,400,000: an interval at 2,000,000 is
    // left out of the mean.
    uint32_t threshold = uint32_t(0.8 * largest);
    uint64_t sum = 0;
    uint32_t count = 0;
    for (uint32_t rate : rates) {
        if (rate > threshold) {
            sum += rate;
            ++count;
        }
    }
    // The count is 0 only when all rates are 0. The mean is in kHz, so the last division makes it
    // MHz.
    return count ? uint32_t(sum / count / 1000) : 0;
}

void cpu_detect_clock() {
    uint32_t mhz = 0;
    // The registry value spares the measurement, which takes at least 140 ms. 0xFFFFFFFF is not
    // accepted as a clock and falls through to the next source.
    if (reg_read_u32("HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0\\~MHz",
                     &mhz) &&
        mhz != 0xFFFFFFFFu) {
        cpu_mhz = mhz;
    } else if (cpu_tsc) {
        cpu_mhz = clock_measure_mhz();
    } else {
        msg_error("[cpu] The CPU has no RDTSC support.");
        cpu_mhz = 1;
    }
}

// Leaf 1 and the extended leaves; the feature set already holds CPU_FEATURE_CPUID.
void cpu_detect_features() {
    cpu_cpuid_t basic = cpu_cpuid(1);
    if (basic.edx & edx_fpu)
        cpu_features |= CPU_FEATURE_FPU;
    // The processor's bit alone is not enough for the vector units: the operating system must
    // support them too.
    if ((basic.edx & CPUID_EDX_MMX) && cpu_feature_os_supported(CPUID_EDX_MMX))
        cpu_features |= CPU_FEATURE_MMX;
    if ((basic.edx & CPUID_EDX_SSE) && cpu_feature_os_supported(CPUID_EDX_SSE)) {
        cpu_features |= CPU_FEATURE_SSE;
        // Flush-to-zero turns denormal results into 0. The register belongs to the thread, so this
        // sets it for the detecting thread.
        cpu_set_mxcsr(cpu_get_mxcsr() | CPU_MXCSR_FLUSH_TO_ZERO);
    }
    if ((basic.edx & CPUID_EDX_SSE2) && cpu_feature_os_supported(CPUID_EDX_SSE2))
        cpu_features |= CPU_FEATURE_SSE2;
    if (basic.edx & edx_cmov)
        cpu_features |= CPU_FEATURE_CMOV;
    cpu_tsc = (basic.edx & edx_tsc) != 0;

    // Only the base family and model fields are used: eax 0x681 gives family 6 and model 8, for
    // GenuineIntel "Pentium III (Coppermine)". A brand string read below replaces this name.
    copy_name(cpu_model_name(cpu_vendor, (basic.eax >> 8) & 0xF, (basic.eax >> 4) & 0xF));

    // The leaf returns the highest extended leaf. A value not above 0x80000000 means there is none
    // to read, and the table's name stays.
    uint32_t highest_extended = cpu_cpuid_eax(0x80000000u);
    if (highest_extended <= 0x80000000u)
        return;
    // These extensions work on the MMX registers, so they count only when MMX itself was accepted.
    if (highest_extended >= 0x80000001u && (cpu_features & CPU_FEATURE_MMX)) {
        uint32_t edx = cpu_cpuid_edx(0x80000001u);
        if (edx & ext_edx_3dnow)
            cpu_features |= CPU_FEATURE_3DNOW;
        if (edx & ext_edx_3dnow_ext)
            cpu_features |= CPU_FEATURE_3DNOW_EXT;
        if (edx & ext_edx_mmx_ext)
            cpu_features |= CPU_FEATURE_MMX_EXT;
    }
    if (highest_extended >= 0x80000002u) {
        char brand[49];
        for (uint32_t i = 0; i < 3; ++i) {
            cpu_cpuid_t r = cpu_cpuid(0x80000002u + i);
            // Each leaf yields 16 characters in the order eax, ebx, ecx, edx, so the copy relies
            // on the field order of cpu_cpuid_t.
            memcpy(brand + 16 * i, &r, 16);
        }
        brand[48] = 0;
        copy_name(brand);
    }
}

} // namespace

const char* cpu_model_name(const char* vendor, uint32_t family, uint32_t model) {
    for (const cpu_model_t& m : cpu_models)
        if (m.family == family && (m.model < 0 || uint32_t(m.model) == model) &&
            strcmp(m.vendor, vendor) == 0)
            return m.name;
    return "unknown";
}

void cpu_identity_reset() {
    cpu_vendor[0] = 0;
    copy_name("unknown");
    cpu_mhz = default_mhz;
    cpu_features = CPU_FEATURE_FPU;
    cpu_tsc = false;
}

uint32_t cpu_detect() {
    cpu_identity_reset();
    // Drops the FPU bit the reset assumes, so that the result holds detected features only.
    cpu_features = 0;
    if (!cpu_has_cpuid()) {
        msg_warning("[cpu] Unable to identify CPU.");
    } else {
        cpu_cpuid_t leaf0 = cpu_cpuid(0);
        // The vendor text is spread over ebx, edx, ecx in that order ("Genu", "ineI", "ntel"),
        // which is not the field order, so one 12-byte copy would scramble it.
        memcpy(cpu_vendor, &leaf0.ebx, 4);
        memcpy(cpu_vendor + 4, &leaf0.edx, 4);
        memcpy(cpu_vendor + 8, &leaf0.ecx, 4);
        cpu_vendor[12] = 0;
        cpu_features = CPU_FEATURE_CPUID;
        // eax is the highest basic leaf; at 0 there is no leaf 1 to take features from.
        if (leaf0.eax == 0)
            msg_warning("[cpu] CPU features not detected.");
        else
            cpu_detect_features();
    }
    // Runs last because it reads cpu_tsc, which stays false when the features were not read.
    cpu_detect_clock();
    return cpu_features;
}

uint32_t cpu_get_features() {
    return cpu_features;
}
const char* cpu_get_name() {
    return cpu_name;
}
const char* cpu_get_vendor() {
    return cpu_vendor;
}
uint32_t cpu_get_mhz() {
    return cpu_mhz;
}

void cpu_report() {
    msg_info("[cpu] %s [%s] at ~%uMHz.", cpu_vendor, cpu_name, cpu_mhz);
    // All names of the table together take 50 characters; strcat checks no bounds, so added names
    // must still fit.
    char list[128] = "";
    for (const cpu_feature_name_t& f : cpu_feature_names)
        if (cpu_features & f.bit)
            strcat(list, f.name);
    msg_info("[cpu] Features utilized:%s.", list[0] ? list : " none");
}

float cpu_ticks_elapsed_ms(uint64_t start) {
    // The clock may be 0, from the registry or from a failed measurement; 1 avoids the division by
    // zero.
    uint32_t mhz = cpu_mhz ? cpu_mhz : 1;
    // Ticks / MHz is microseconds: 3,000,000 ticks at 3000 MHz are 1000 us, so 1 ms. The
    // difference is unsigned, so start must be an earlier reading.
    return float(double(cpu_ticks_now() - start) / mhz * 0.001);
}

} // namespace kelvo

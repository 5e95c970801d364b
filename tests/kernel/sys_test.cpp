/*
 * Checks the engine's timers, its startup, the naming of the operating system and the registry
 * reads. The timer tests replace the platform clock with one stepped by hand, and timer_init has
 * to run again whenever a test changes that clock's frequency. The registry test likewise puts in
 * its own table and takes it out at the end. Most tests judge the result by the exact messages
 * logged while a captured_messages_t exists.
 */
#include "kernel/cvar/cvar.h"
#include "kernel/process/process.h"
#include "kernel/sys/sys.h"
#include "kernel/sys/sys_local.h"
#include "kernel/sys_messages.h"
#include "platform/plat_registry.h"
#include "platform/plat_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kelvo {
namespace {

// A clock the test steps by hand; frequency 1 MHz unless a test changes it.
uint64_t hand_counter = 0;
// While this is set, reads of the clock fail and the counter passed in is left untouched.
bool hand_fails = false;

bool hand_read(uint64_t* counter) {
    if (hand_fails)
        return false;
    *counter = hand_counter;
    return true;
}

plat_clock_t hand_clock{1000000, hand_read};

class fake_clock_fixture : public testing::Test {
  protected:
    // The clock has to be in place before timer_init, so that the timer starts from the hand-set
    // counter and frequency.
    void SetUp() override {
        hand_counter = 1000;
        hand_fails = false;
        hand_clock.frequency = 1000000;
        plat_time_set_clock(&hand_clock);
        timer_init();
    }
    // The timers go before the clock they were reading is taken away.
    void TearDown() override {
        sys_timers_destroy();
        plat_time_set_clock(nullptr);
    }
    // The added half rounds to the nearest count, so a product such as 0.0002 * 1e6 that falls
    // just short of 200 does not lose one. The factor holds only at the fixture's 1 MHz.
    void advance_s(double seconds) { hand_counter += uint64_t(seconds * 1e6 + 0.5); }
};

TEST_F(fake_clock_fixture, game_step_is_the_real_step_clamped) {
    captured_messages_t messages;
    // No timers exist yet, so the tick only logs an error.
    sys_timers_tick();
    EXPECT_TRUE(messages.has("[sys] sys not initialised!", MSG_ERROR));

    sys_timers_create();
    struct step_case_t {
        double real_s;
        double game_s;
    };
    // The game step is held between 0.001 and 0.1 s: a stall of 0.5 s counts as 0.1, and even a
    // step of 0 moves the game on by 0.001. The real step is reported as measured.
    const step_case_t cases[] = {{0.5, 0.1}, {0.0002, 0.001}, {0.05, 0.05}, {0.0, 0.001}};
    double game_total_s = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.real_s);
        advance_s(c.real_s);
        sys_timers_tick();
        EXPECT_NEAR(sys_real_dt(), c.real_s, 1e-9);
        EXPECT_NEAR(sys_game_dt(), c.game_s, 1e-12);
        game_total_s += c.game_s;
    }
    // Game time is the sum of the clamped steps, 0.1 + 0.001 + 0.05 + 0.001 = 0.152 s, and not the
    // real time that passed.
    EXPECT_NEAR(sys_game_time(), game_total_s, 1e-9);
}

TEST_F(fake_clock_fixture, microsecond_total_loses_no_time) {
    uint64_t start = sys_time_us();
    hand_counter += 2000;
    // A failed read reports 0 but must not move the last sample. The 2000 counts it missed then
    // appear in the next good read, together with the 500 that follow: 2500.
    hand_fails = true;
    EXPECT_EQ(sys_timer_delta_us(), 0u);
    hand_fails = false;
    hand_counter += 500;
    EXPECT_EQ(sys_time_us() - start, 2500u);

    // Hours of nanosecond counts still convert without overflow.
    hand_clock.frequency = 1000000000;
    timer_init();
    // This is 30000 s, or 3e13 counts. Multiplying that by 1000000 before dividing would give
    // 3e19, more than the 1.8e19 a 64-bit number can hold.
    hand_counter += 30000ull * 1000000000ull;
    EXPECT_EQ(sys_timer_delta_us(), 30000ull * 1000000ull);

    // Steps shorter than a microsecond add up instead of each rounding down to 0.
    hand_clock.frequency = 10000000;
    timer_init();
    start = sys_time_us();
    for (int i = 0; i < 10; ++i) {
        // At 10 MHz, 3 counts are 0.3 microseconds. Ten such steps make 30 counts, so 3 whole
        // microseconds must have been gathered from the remainders.
        hand_counter += 3;
        sys_time_us();
    }
    EXPECT_EQ(sys_time_us() - start, 3u);
}

TEST_F(fake_clock_fixture, timer_kind_follows_the_frequency) {
    struct kind_case_t {
        uint64_t frequency;
        const char* name;
    };
    // The processor clock is the undetected 1100 MHz here.
    const kind_case_t cases[] = {
        {1193182, "PIT 8254"}, {3579545, "ACPI (PM Clock)"}, {1100000000, "TSC"},
        {5000000000, "HPET"},  {1000000, "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        captured_messages_t messages;
        hand_clock.frequency = c.frequency;
        timer_init();
        timer_report();
        // The frequency is printed as a 32-bit number, so the HPET case shows 5000000000 -
        // 4294967296 = 705032704.
        EXPECT_EQ(messages.texts(MSG_INFO),
                  std::vector<std::string>{std::string("[sys] using QPC / ") + c.name +
                                           " timer (thread affinity: 0), frequency " +
                                           std::to_string(uint32_t(c.frequency)) + "Hz"});
    }
}

TEST(sys_startup, registers_sys_info_and_the_sleeping_idle_process) {
    vprocess_pool_init();
    sys_init();
    cvar_t* info = cvar_find("sys_info");
    // The lookup must give the very object sys_info, not a copy of it.
    ASSERT_EQ(info, &sys_info);
    EXPECT_TRUE(info->is_read_only());
    vprocess_t* idle = vprocess_find("init");
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->asleep, 1u);
    EXPECT_EQ(idle->priority, 0);
    sys_timers_tick();
    // This test runs without the hand clock, so the real step is unknown. Only the lower limit of
    // the game step can be relied on.
    EXPECT_GE(sys_game_dt(), 0.001);
    sys_shutdown();
    // The shutdown must take the variable out of the list again.
    EXPECT_EQ(cvar_find("sys_info"), nullptr);
}

TEST(sys_os, version_names_and_the_sys_info_text) {
    struct os_case_t {
        plat_os_version_t version;
        uint32_t code;
        const char* info;
    };
    // Version 6.1 is Windows 7 or Windows Server 2008 R2 depending on the flag after it, and on
    // Linux the same numbers name no Windows at all. In the last case "Linux (version 6.1) / "
    // takes 22 of the 63 characters, so 41 digits of the description remain.
    const os_case_t cases[] = {
        {{PLAT_OS_WINDOWS_NT, 6, 1, true, "Service Pack 1"},
         SYS_OS_WINDOWS_7,
         "Windows 7 (version 6.1) / Service Pack 1"},
        {{PLAT_OS_WINDOWS_NT, 6, 1, false, ""},
         SYS_OS_WINDOWS_SERVER_2008_R2,
         "Windows Server 2008 R2 (version 6.1) / "},
        {{PLAT_OS_WINDOWS_NT, 4, 0, true, "Service Pack 6"},
         SYS_OS_WINDOWS_NT,
         "Windows NT (version 4.0) / Service Pack 6"},
        {{PLAT_OS_WINDOWS_9X, 4, 90, true, ""}, SYS_OS_WINDOWS_ME, "Windows Me (version 4.90) / "},
        {{PLAT_OS_WINDOWS_NT, 6, 2, true, ""}, SYS_OS_UNKNOWN, "Unknown (version 6.2) / "},
        {{PLAT_OS_LINUX, 6, 1, true, "6.1.0-18-amd64"},
         SYS_OS_LINUX,
         "Linux (version 6.1) / 6.1.0-18-amd64"},
        // The description is cut to the 63 characters of a cvar text.
        {{PLAT_OS_LINUX, 6, 1, true,
          "0123456789012345678901234567890123456789012345678901234567890123456789"},
         SYS_OS_LINUX,
         "Linux (version 6.1) / 01234567890123456789012345678901234567890"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        captured_messages_t messages;
        sys_os_apply(c.version);
        // The code starts at 99 so that a call which does not write it cannot pass for a result.
        uint32_t code = 99, major = 0, minor = 0;
        sys_get_os_version(&code, &major, &minor);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(major, c.version.major);
        EXPECT_EQ(minor, c.version.minor);
        EXPECT_STREQ(sys_info.get_string(), c.info);
        EXPECT_TRUE(messages.has(std::string("[sys] running on x86 / ") + c.info, MSG_INFO));
    }
}

// The host probe and the host registry (a table on Linux, the system's on Windows): a normal
// start logs no error.
TEST(sys_os, host_probe_reads_the_system_and_the_directx_version) {
    captured_messages_t messages;
    sys_os_init();
    uint32_t code = 0;
    // Outputs that are not wanted may be null.
    sys_get_os_version(&code, nullptr, nullptr);
#ifdef _WIN32
    EXPECT_NE(code, SYS_OS_LINUX);
    EXPECT_EQ(std::string(sys_info.get_string()).find("Linux"), std::string::npos);
#else
    EXPECT_EQ(code, SYS_OS_LINUX);
    EXPECT_EQ(std::string(sys_info.get_string()).rfind("Linux (version ", 0), 0u);
#endif
    EXPECT_TRUE(messages.has("[sys] DirectX version : 4.09.00.0904", MSG_INFO));
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());

    sys_memory_status_t memory{};
    sys_get_memory_status(&memory);
    EXPECT_GT(memory.total_physical, 0u);
    EXPECT_LE(memory.available_physical, memory.total_physical);
    EXPECT_GE(memory.total_virtual, memory.total_physical);
}

const uint32_t u32_value = 1234;
const uint16_t u16_value = 7;
const char text_value[] = "text";

// "Empty" is a string of 0 bytes and "Short" is marked as a 32-bit number but holds only 2 bytes.
// They are there to reach the length and size checks.
const plat_reg_value_t test_registry[] = {
    {PLAT_REG_LOCAL_MACHINE, "SOFTWARE\\Test", "Text", PLAT_REG_STRING, text_value,
     sizeof text_value},
    {PLAT_REG_LOCAL_MACHINE, "SOFTWARE\\Test", "Empty", PLAT_REG_STRING, text_value, 0},
    {PLAT_REG_LOCAL_MACHINE, "SOFTWARE\\Test", "Number", PLAT_REG_U32, &u32_value, 4},
    {PLAT_REG_LOCAL_MACHINE, "SOFTWARE\\Test", "Short", PLAT_REG_U32, &u16_value, 2},
    {PLAT_REG_CURRENT_USER, "Software\\Other", "Text", PLAT_REG_STRING, text_value,
     sizeof text_value},
};

TEST(registry, reads_and_their_error_messages) {
    plat_reg_set_table(test_registry, sizeof test_registry / sizeof test_registry[0]);
    enum read_t { READ_STRING, READ_U32, EXISTS };
    struct reg_case_t {
        const char* path;
        read_t read;
        bool ok;
        std::vector<std::string> errors;
    };
    // Comes to 19 + 300 + 2 = 321 characters. It is a named variable because the table below keeps
    // only a pointer to its text, which has to live until the loop is done.
    const std::string too_long = "HKEY_LOCAL_MACHINE\\" + std::string(300, 'k') + "\\v";
    // Keys and value names are matched without regard to case. For a read, a missing key logs two
    // errors and a missing value one, while the existence check logs nothing for either. A path
    // needs a root, a key and a value name, so a leading or trailing backslash makes it invalid.
    const reg_case_t cases[] = {
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Text", READ_STRING, true, {}},
        {"HKEY_LOCAL_MACHINE\\software\\test\\number", READ_U32, true, {}},
        {"HKEY_CURRENT_USER\\Software\\Other\\Text", EXISTS, true, {}},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Missing",
         READ_U32,
         false,
         {"[reg] Failed to get registry value 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Missing'."}},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\None\\Text",
         READ_STRING,
         false,
         {"[reg] Failed to open registry sub key 'SOFTWARE\\None'.",
          "[reg] Failed to open key 'SOFTWARE\\None' under tree 'HKEY_LOCAL_MACHINE'."}},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\None\\Text", EXISTS, false, {}},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Missing", EXISTS, false, {}},
        {"novalue", READ_STRING, false, {"[reg] Invalid value path 'novalue'."}},
        {"\\SOFTWARE", READ_STRING, false, {"[reg] Invalid value path '\\SOFTWARE'."}},
        {"HKEY_USERS\\x\\", READ_U32, false, {"[reg] Invalid value path 'HKEY_USERS\\x\\'."}},
        {too_long.c_str(),
         READ_STRING,
         false,
         {"[reg] Invalid absolute value name '" + too_long + "'."}},
        {"HKEY_NOWHERE\\X\\v",
         READ_U32,
         false,
         {"[reg] Registry root key name 'HKEY_NOWHERE' from key path 'HKEY_NOWHERE\\X' did not "
          "match any known registry root."}},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Number",
         READ_STRING,
         false,
         {"[reg] Registry value 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Number' had incorrect type "
          "- expected REG_SZ."}},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Empty",
         READ_STRING,
         false,
         {"[reg] Registry value 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Empty' had bad string "
          "length."}},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Text",
         READ_U32,
         false,
         {"[reg] Registry value 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Text' had incorrect type - "
          "expected integer with size 4 bytes."}},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Short",
         READ_U32,
         false,
         {"[reg] Registry value 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Short' had incorrect size - "
          "expected integer with size 4 bytes."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        captured_messages_t messages;
        // Room for two characters and the terminator, so that reading "text" has to cut it. A
        // string that is too long for the output is shortened and still counts as read.
        char text[3] = "?";
        uint32_t number = 0;
        bool ok = c.read == READ_STRING ? reg_read_string(c.path, text, sizeof text)
                  : c.read == READ_U32  ? reg_read_u32(c.path, &number)
                                        : reg_value_exists(c.path);
        EXPECT_EQ(ok, c.ok);
        // The whole list is compared, so a read that succeeds must not log any error either.
        EXPECT_EQ(messages.texts(MSG_ERROR), c.errors);
        if (ok && c.read == READ_STRING) {
            EXPECT_STREQ(text, "te"); // cut to the output's size
        }
        if (ok && c.read == READ_U32) {
            EXPECT_EQ(number, 1234u);
        }
    }
    // Takes the test table out again, since it would otherwise stay in place for the tests that
    // run later.
    plat_reg_set_table(nullptr, 0);
}

} // namespace
} // namespace kelvo

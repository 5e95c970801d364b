// The system's registry read through plat_registry.h, and installed test tables answering
// instead of it.
// The system's registry on Windows: a value that a key lacks is not found.
#include "platform/plat_os.h"
#include "platform/plat_registry.h"
#include "platform/plat_registry_local.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kelvo {
namespace {

// The tests of the real registry and the installed table use this same key, so the table's row
// stands in front of a key that the system also has.
constexpr char CPU_KEY[] = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

// The value's type and bytes; type NONE with no bytes when the key or the value is missing.
std::pair<plat_reg_type_t, std::string> read_value(plat_reg_root_t root, const char* sub_key,
                                                   const char* name) {
    // A null key ends the read at once, and its "<no key>" text lets a test tell this case from
    // "<no value>", where the key opened but the query failed.
    plat_reg_key_t* key = plat_reg_open(root, sub_key);
    if (!key)
        return {PLAT_REG_NONE, "<no key>"};
    plat_reg_type_t type = PLAT_REG_NONE;
    const void* data = nullptr;
    uint32_t size = 0;
    std::pair<plat_reg_type_t, std::string> out{PLAT_REG_NONE, "<no value>"};
    // The bytes are copied into the string while the key is still open, so the result does not
    // depend on how long the queried data stays valid.
    if (plat_reg_query(key, name, &type, &data, &size))
        out = {type, std::string(static_cast<const char*>(data), size)};
    EXPECT_TRUE(plat_reg_close(key));
    return out;
}

class plat_registry_win32 : public testing::Test {
  protected:
    // The installed table outlasts a single test, so it is removed here even when a test stops
    // early on a failed assertion.
    void TearDown() override { plat_reg_set_table(nullptr, 0); }
};

TEST_F(plat_registry_win32, the_processor_clock_comes_from_the_system_registry) {
    // The name is given in lower case, while the table test below uses "~MHz": the lookup has to
    // ignore case.
    const auto [type, bytes] = read_value(PLAT_REG_LOCAL_MACHINE, CPU_KEY, "~mhz");
    ASSERT_EQ(type, PLAT_REG_U32);
    // The size is asserted first because the copy below reads exactly four bytes.
    ASSERT_EQ(bytes.size(), 4u);
    uint32_t registry_mhz = 0;
    memcpy(&registry_mhz, bytes.data(), 4);
    uint32_t mhz = 0;
    ASSERT_TRUE(plat_cpu_mhz(&mhz));
    EXPECT_EQ(mhz, registry_mhz);
    EXPECT_GT(mhz, 0u);
}

TEST_F(plat_registry_win32, text_values_come_in_windows_1252_with_their_zero) {
    const auto [type, bytes] = read_value(
        PLAT_REG_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentBuildNumber");
    EXPECT_EQ(type, PLAT_REG_STRING);
    // Two bytes are the least for a text that is not empty: one character and its zero.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.back(), '\0');
    // strlen stops at the first zero, so equality means the only zero is the last byte. A text of
    // five digits has six bytes and a length of 5.
    EXPECT_EQ(strlen(bytes.c_str()), bytes.size() - 1);
}

TEST_F(plat_registry_win32, missing_keys_and_values_answer_false) {
    EXPECT_EQ(plat_reg_open(PLAT_REG_LOCAL_MACHINE, "SOFTWARE\\Kelvo\\No such key"), nullptr);
    EXPECT_EQ(read_value(PLAT_REG_LOCAL_MACHINE, CPU_KEY, "No such value").second, "<no value>");
    EXPECT_FALSE(plat_reg_close(nullptr));
}

TEST_F(plat_registry_win32, an_installed_table_answers_instead_of_the_system) {
    // The row keeps a pointer to this number, so number and table are static and stay valid for as
    // long as the table is installed.
    static const uint32_t mhz = 1234;
    static const plat_reg_value_t table[] = {
        {PLAT_REG_LOCAL_MACHINE, CPU_KEY, "~MHz", PLAT_REG_U32, &mhz, 4},
    };
    plat_reg_set_table(table, 1);
    EXPECT_EQ(read_value(PLAT_REG_LOCAL_MACHINE, CPU_KEY, "~MHz").second,
              std::string(reinterpret_cast<const char*>(&mhz), 4));
    // What the table lacks is missing, though the system has it.
    EXPECT_EQ(read_value(PLAT_REG_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                         "CurrentBuildNumber")
                  .second,
              "<no key>");
    // The host's clock is still the system's.
    uint32_t host_mhz = 0;
    ASSERT_TRUE(plat_cpu_mhz(&host_mhz));
    EXPECT_NE(host_mhz, 0u);
    // With the table gone, the same query reaches the system again.
    plat_reg_set_table(nullptr, 0);
    EXPECT_EQ(read_value(PLAT_REG_LOCAL_MACHINE, CPU_KEY, "~MHz").first, PLAT_REG_U32);
}

TEST(win32_registry_test, a_missing_value_is_not_found) {
    // This test calls the host functions directly and installs no table, so it needs no fixture.
    plat_reg_host_key_t* key =
        plat_reg_host_open(PLAT_REG_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion");
    ASSERT_NE(key, nullptr);
    plat_reg_type_t type = PLAT_REG_NONE;
    const void* data = nullptr;
    uint32_t size = 0;
    // The query right after this one succeeds on the same key, which shows that the value's name
    // caused the failure and not the key.
    EXPECT_FALSE(plat_reg_host_query(key, "kelvo no such value", &type, &data, &size));
    EXPECT_TRUE(plat_reg_host_query(key, "CurrentVersion", &type, &data, &size));
    EXPECT_EQ(type, PLAT_REG_STRING);
    plat_reg_host_close(key);
}

} // namespace
} // namespace kelvo

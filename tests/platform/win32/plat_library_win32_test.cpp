// System libraries through the Win32 backend, and the test switches that take libraries and
// entry points away or replace them.
#include "platform/plat_library.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace kelvo {
namespace {

int replacement;

// The real entry points of "d3d9.dll", set back as the override after each test.
class plat_library_win32 : public testing::Test {
  protected:
    void SetUp() override {
        system_d3d9 = LoadLibraryW(L"d3d9.dll");
        ASSERT_NE(system_d3d9, nullptr);
    }
    void TearDown() override {
        plat_library_set_missing(nullptr, 0);
        for (const char* entry : {"Direct3DCreate9", "Direct3DCreate9Ex"})
            plat_library_set_export("d3d9.dll", entry, real(entry));
        FreeLibrary(system_d3d9);
    }
    void* real(const char* entry) const {
        return reinterpret_cast<void*>(GetProcAddress(system_d3d9, entry));
    }
    HMODULE system_d3d9 = nullptr;
};

TEST_F(plat_library_win32, d3d9_loads_with_its_entry_points) {
    plat_library_t* d3d9 = plat_library_open("d3d9.dll");
    ASSERT_NE(d3d9, nullptr);
    EXPECT_EQ(plat_library_symbol(d3d9, "Direct3DCreate9Ex"), real("Direct3DCreate9Ex"));
    EXPECT_NE(plat_library_symbol(d3d9, "Direct3DCreate9"), nullptr);
    EXPECT_EQ(plat_library_symbol(d3d9, "NoSuchEntry"), nullptr);
    plat_library_pin_loaded();
    plat_library_close(d3d9);
    EXPECT_EQ(plat_library_open("no_such_library.dll"), nullptr);
}

TEST_F(plat_library_win32, a_missing_library_does_not_open_whatever_its_case) {
    const char* const missing[] = {"D3D9.DLL"};
    plat_library_set_missing(missing, 1);
    EXPECT_EQ(plat_library_open("d3d9.dll"), nullptr);
    plat_library_set_missing(nullptr, 0);
    plat_library_t* d3d9 = plat_library_open("d3d9.dll");
    EXPECT_NE(d3d9, nullptr);
    plat_library_close(d3d9);
}

TEST_F(plat_library_win32, overrides_come_before_the_library_and_null_makes_an_entry_missing) {
    plat_library_t* d3d9 = plat_library_open("D3D9.dll");
    ASSERT_NE(d3d9, nullptr);
    ASSERT_TRUE(plat_library_set_export("d3d9.dll", "Direct3DCreate9Ex", nullptr));
    EXPECT_EQ(plat_library_symbol(d3d9, "Direct3DCreate9Ex"), nullptr);
    EXPECT_EQ(plat_library_symbol(d3d9, "Direct3DCreate9"), real("Direct3DCreate9"));
    ASSERT_TRUE(plat_library_set_export("d3d9.dll", "Direct3DCreate9", &replacement));
    EXPECT_EQ(plat_library_symbol(d3d9, "Direct3DCreate9"), &replacement);
    // Only the entry points the engine imports by name can be replaced.
    EXPECT_FALSE(plat_library_set_export("d3d9.dll", "NoSuchEntry", &replacement));
    EXPECT_FALSE(plat_library_set_export("kernel32.dll", "Sleep", &replacement));
    plat_library_close(d3d9);
}

} // namespace
} // namespace kelvo

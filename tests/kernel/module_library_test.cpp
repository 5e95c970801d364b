#include "kernel/module/dl_library.h"
#include "platform/plat_library.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

int d3d9_create, d3d9_create_ex, dinput8_create, dsound_create, dsound_enumerate;

// The stand-ins serve distinct addresses for every entry point, so a null means "missing".
class ModuleLibraryTest : public testing::Test {
  protected:
    void SetUp() override {
        fill("d3d9.dll", "Direct3DCreate9", &d3d9_create);
        fill("d3d9.dll", "Direct3DCreate9Ex", &d3d9_create_ex);
        fill("dinput8.dll", "DirectInput8Create", &dinput8_create);
        fill("dsound.dll", "DirectSoundCreate8", &dsound_create);
        fill("dsound.dll", "DirectSoundEnumerateA", &dsound_enumerate);
    }
    void TearDown() override {
        dl_library_cache_clear();
        plat_library_set_missing(nullptr, 0);
        for (const auto& [library, entry] : filled)
            plat_library_set_export(library, entry, nullptr);
    }
    void fill(const char* library, const char* entry, void* address) {
        ASSERT_TRUE(plat_library_set_export(library, entry, address));
        filled.push_back({library, entry});
    }
    std::vector<std::pair<const char*, const char*>> filled;
};

TEST_F(ModuleLibraryTest, AMissingLibraryLeavesOnlyItsEntryPointNull) {
    const char* const missing[] = {"dinput8.dll"};
    plat_library_set_missing(missing, 1);
    dl_resolve_imports();
    const dl_imports_t& imports = dl_imports();
    EXPECT_EQ(imports.direct3d_create9, &d3d9_create);
    EXPECT_EQ(imports.direct3d_create9_ex, &d3d9_create_ex);
    EXPECT_EQ(imports.direct_input8_create, nullptr);
    EXPECT_EQ(imports.direct_sound_create8, &dsound_create);
    EXPECT_EQ(imports.direct_sound_enumerate_a, &dsound_enumerate);
    // "d3d9.dll" was loaded once for both entries; the missing library is cached too.
    EXPECT_EQ(dl_library_cache_count(), 3u);
    EXPECT_EQ(dl_load_library("dinput8.dll"), nullptr);
    EXPECT_EQ(dl_library_cache_count(), 3u);

    // After the cache is emptied the library is asked for again.
    dl_library_cache_clear();
    plat_library_set_missing(nullptr, 0);
    dl_resolve_imports();
    EXPECT_EQ(dl_imports().direct_input8_create, &dinput8_create);
}

TEST_F(ModuleLibraryTest, TheCacheComparesNamesCaseSensitivelyAndClearingKeepsLibrariesLoaded) {
    const dl_module_t lower = dl_load_library("d3d9.dll");
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(dl_load_library("d3d9.dll"), lower);
    // The host library behind the name is the same stand-in, yet the cache has two names.
    const dl_module_t upper = dl_load_library("D3D9.DLL");
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(upper, lower);
    EXPECT_EQ(dl_library_cache_count(), 2u);
    EXPECT_EQ(dl_load_library(nullptr), nullptr); // the empty name, cached as missing
    EXPECT_EQ(dl_library_cache_count(), 3u);

    dl_library_cache_clear();
    EXPECT_EQ(dl_library_cache_count(), 0u);
    // Forgotten, not unloaded: the handle still serves its entry points.
    EXPECT_EQ(dl_get_proc(lower, "Direct3DCreate9"), &d3d9_create);
    EXPECT_EQ(dl_get_proc(lower, "NoSuchEntry"), nullptr);
}

TEST_F(ModuleLibraryTest, OpenGlOpensTheHostGlLibrary) {
    const dl_module_t gl = dl_load_library("opengl32.dll");
    ASSERT_NE(gl, nullptr);
    EXPECT_NE(dl_get_proc(gl, "glGetString"), nullptr);
    EXPECT_EQ(dl_get_proc(gl, "NoSuchEntry"), nullptr);

    dl_library_cache_clear();
    const char* const missing[] = {"OpenGL32.dll"};
    plat_library_set_missing(missing, 1);
    EXPECT_EQ(dl_load_library("opengl32.dll"), nullptr);
}

TEST(DlLibraryTest, DestroyingALibraryUnloadsItAndMovingHandsItOver) {
    dl_library_t first(plat_library_open("dsound.dll"));
    const dl_module_t module = first.module();
    ASSERT_NE(module, nullptr);
    dl_library_t second(static_cast<dl_library_t&&>(first));
    EXPECT_EQ(first.module(), nullptr);
    EXPECT_EQ(second.module(), module);
    dl_library_t third;
    third = static_cast<dl_library_t&&>(second);
    EXPECT_EQ(third.module(), module);
    // The sanitizer reports a leak when the moves lost the library or closed it twice.
}

} // namespace
} // namespace kelvo

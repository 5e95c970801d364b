// The game's own effects on Direct3D 9: every compiled shader their techniques name, as the
// Linux build staged it, loads through the resource manager, passes the bytecode check and
// makes its shader on Wine's device.
#include "dx9/dx9_context_fixture.h"
#include "dx9/module/dx9_module.h"
#include "dx9/shader/dx9_shader.h"
#include "dx9/shader_code/dx9_shader_code.h"
#include "kernel/module/app_modules.h"
#include "kernel/msg.h"
#include "kernel/resource_test_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace kelvo {
namespace {

// Takes the shaders named by the staged effect files through the whole load path. The test
// collects the paths from the effect text into one set; for each path it checks the raw bytecode,
// writes the file into the fixture, fetches it as a resource item, then makes and frees its
// hardware shader. The environment is registered during static initialisation, before the tests
// run, and googletest owns and deletes it.
testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new dx9_device_environment_t);

const std::filesystem::path stage = KELVO_DATA_BASE;

// The stream is not checked: a file that cannot be opened gives an empty string, which the
// callers' own assertions catch.
std::string read_staged(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The ".vso" and ".pso" paths the effect's techniques name.
std::set<std::string> shader_paths(const std::string& effect) {
    // A set, so a shader named by several techniques or effects is tested once.
    std::set<std::string> paths;
    for (const char* key : {"vertex_setup : \"", "fragment_setup : \""}) {
        for (size_t at = effect.find(key); at != std::string::npos; at = effect.find(key, at)) {
            at += strlen(key);
            // For vertex_setup : "/a.vso" at offset 0 the key is 16 characters long, the closing
            // quote is at 22, and the 6 characters between are the path. Without a closing quote
            // the path runs to the end of the text.
            const std::string path = effect.substr(at, effect.find('"', at) - at);
            if (path.size() > 4 && (path.ends_with(".vso") || path.ends_with(".pso")))
                paths.insert(path);
        }
    }
    return paths;
}

using Dx9OmbShaderTest = dx9_context_fixture_t<resource_fixture>;

TEST_F(Dx9OmbShaderTest, EveryStagedUnitLoadsAndMakesItsShader) {
    ASSERT_TRUE(dx9_get_dl_ops()->load(0, nullptr));
    std::set<std::string> paths;
    int effects = 0;
    for (const auto& entry : std::filesystem::directory_iterator(stage / "effect" / "omb")) {
        if (entry.path().extension() != ".rfx")
            continue;
        ++effects;
        const std::string effect = read_staged(entry.path());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_NE(effect.find("path : sm2x"), std::string::npos);
        EXPECT_NE(effect.find("path : sm3x"), std::string::npos);
        const std::set<std::string> named = shader_paths(effect);
        EXPECT_FALSE(named.empty());
        paths.insert(named.begin(), named.end());
    }
    // Without this, a directory holding no effects would let the test pass with nothing checked.
    EXPECT_GT(effects, 0);

    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // Joined as strings, because the path operator would drop the stage directory for a path
        // that begins with a slash.
        const std::string bytes = read_staged(stage.string() + path);
        ASSERT_GT(bytes.size(), 24u);
        // The code's offset is read from byte 8 of the file. It is checked against the size before
        // the subtraction below, which would otherwise wrap around.
        uint32_t code_at = 0;
        memcpy(&code_at, bytes.data() + 8, 4);
        ASSERT_LT(code_at, bytes.size());
        const dx9::shader_check_t check = dx9::shader_code_check(
            bytes.data() + code_at, bytes.size() - code_at, path.ends_with(".pso"));
        EXPECT_TRUE(check.ok) << check.reason << " at token " << check.token;

        // Emptied for each path, so the error check further down covers this shader alone.
        messages.lines.clear();
        write_file(path, bytes);
        c_item_ptr_t item(
            mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string(path.c_str()), nullptr, 0));
        ASSERT_NE(item.get(), nullptr);
        item->drop_reference();
        ASSERT_TRUE(item->make_valid());
        EXPECT_EQ(item->hw_kind,
                  path.ends_with(".pso") ? DX9_ITEM_PIXEL_SHADER : DX9_ITEM_VERTEX_SHADER);
        item->unit->hw_load();
        EXPECT_TRUE(item->flags & C_ITEM_HW_VALID);
        EXPECT_NE(item->hw_object, 0u);
        EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
        item->unit->hw_free();
    }
}

} // namespace
} // namespace kelvo

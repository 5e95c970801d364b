// The demo effects' compiled shaders (every ".vso" and ".pso" the build stages from its
// description) on Wine's device: each loads through the resource manager, passes the load
// check, finds its parameters and makes its Direct3D shader; each description assembled by the
// runtime's own assembler gives the staged bytecode; and seeded mutations of each file end in a
// refusal, a failed hardware load or a working shader.
#include "dx9/dx9_context_fixture.h"
#include "dx9/module/dx9_module.h"
#include "dx9/shader/dx9_shader.h"
#include "kernel/module/app_modules.h"
#include "kernel/msg.h"
#include "kernel/resource_test_fixture.h"

#include <d3dcommon.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kelvo {
namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new dx9_device_environment_t);

std::string read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t word_at(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    memcpy(&value, bytes.data() + at, 4);
    return value;
}

void set_word(std::string& bytes, size_t at, uint32_t value) {
    memcpy(&bytes[at], &value, 4);
}

// A demo shader: its virtual path, its description's text and its staged file.
struct demo_shader_t {
    std::string path;
    std::string source;
    std::string bytes;
    bool pixel() const { return path.size() > 4 && path.compare(path.size() - 4, 4, ".pso") == 0; }
    // The parameter names of the staged table, in order ("" for an entry without a name).
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        const uint32_t table = word_at(bytes, 12), count = word_at(bytes, 20);
        for (uint32_t i = 0; i < count; ++i) {
            const size_t entry = table + 12 * size_t(i);
            const uint32_t name = word_at(bytes, entry + 8);
            out.push_back(name ? std::string(bytes.c_str() + entry + name) : std::string());
        }
        return out;
    }
    std::string bytecode() const { return bytes.substr(word_at(bytes, 8)); }
};

// Every "X.vso.desc" and "X.pso.desc" of the data sources with its staged X.
std::vector<demo_shader_t> demo_shaders() {
    std::vector<demo_shader_t> out;
    const std::filesystem::path sources = KELVO_DATA_SOURCE;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sources)) {
        const std::string file = entry.path().filename().string();
        const size_t n = file.size();
        if (n < 9 || file.compare(n - 5, 5, ".desc") != 0 ||
            (file.compare(n - 9, 4, ".vso") != 0 && file.compare(n - 9, 4, ".pso") != 0))
            continue;
        std::string path = "/" + entry.path().lexically_relative(sources).generic_string();
        path.resize(path.size() - 5);
        out.push_back(
            {path, read_whole(entry.path()), read_whole(std::string(KELVO_DATA_BASE) + path)});
    }
    std::sort(out.begin(), out.end(),
              [](const demo_shader_t& a, const demo_shader_t& b) { return a.path < b.path; });
    return out;
}

class Dx9DemoShaderTest : public dx9_context_fixture_t<resource_fixture> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(dx9_context_fixture_t<resource_fixture>::SetUp());
        ASSERT_TRUE(dx9_get_dl_ops()->load(0, nullptr));
        shaders = demo_shaders();
        ASSERT_FALSE(shaders.empty());
    }

    // The item of a new file at path, with a reference the caller drops; not loaded.
    c_item_t* file_item(const std::string& path, const std::string& bytes) {
        write_file(path, bytes);
        return mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string(path.c_str()), nullptr, 0);
    }

    std::vector<demo_shader_t> shaders;
};

TEST_F(Dx9DemoShaderTest, EveryStagedShaderLoadsFindsItsNamesAndMakesItsShader) {
    for (const demo_shader_t& shader : shaders) {
        SCOPED_TRACE(shader.path);
        ASSERT_GE(shader.bytes.size(), 24u) << "not staged";
        messages.lines.clear();
        c_item_ptr_t item(file_item(shader.path, shader.bytes));
        ASSERT_NE(item.get(), nullptr);
        item->drop_reference(); // the pointer holds its own
        ASSERT_TRUE(item->make_valid());
        EXPECT_EQ(item->hw_kind, shader.pixel() ? DX9_ITEM_PIXEL_SHADER : DX9_ITEM_VERTEX_SHADER);
        const std::vector<std::string> names = shader.names();
        for (size_t i = 0; i < names.size(); ++i) {
            const auto first = std::find(names.begin(), names.end(), names[i]) - names.begin();
            EXPECT_EQ(context->gfx_uniform_address(item.get(), names[i].c_str()), int32_t(first))
                << names[i];
        }
        item->unit->hw_load();
        EXPECT_TRUE(item->flags & C_ITEM_HW_VALID);
        EXPECT_NE(item->hw_object, 0u);
        item->unit->hw_free();
        EXPECT_EQ(messages.texts(MSG_ERROR), strings{});
    }
}

// The runtime's assembler, which mingw's d3dcompiler.h does not declare.
using d3d_assemble_t = HRESULT(WINAPI*)(const void* data, SIZE_T size, const char* file,
                                        const D3D_SHADER_MACRO* defines, ID3DInclude* include,
                                        UINT flags, ID3DBlob** shader, ID3DBlob** errors);

// The description as the runtime's assembler takes it: its "#var" lines made comments.
std::string runtime_source(const std::string& source) {
    std::istringstream in(source);
    std::string out;
    for (std::string line; std::getline(in, line);)
        out += (line.compare(0, 4, "#var") == 0 ? "//" + line.substr(1) : line) + "\n";
    return out;
}

std::string hex_tokens(const std::string& bytes, size_t from, size_t count) {
    std::string out;
    char text[16];
    for (size_t at = from * 4; at + 4 <= bytes.size() && at < (from + count) * 4; at += 4) {
        snprintf(text, sizeof text, " %08x", unsigned(word_at(bytes, at)));
        out += text;
    }
    return out;
}

TEST_F(Dx9DemoShaderTest, TheRuntimesAssemblerGivesTheStagedBytecode) {
    HMODULE compiler = LoadLibraryA("d3dcompiler_47.dll");
    ASSERT_NE(compiler, nullptr) << "d3dcompiler_47.dll is missing";
    const auto assemble = reinterpret_cast<d3d_assemble_t>(
        reinterpret_cast<void*>(GetProcAddress(compiler, "D3DAssemble")));
    ASSERT_NE(assemble, nullptr) << "d3dcompiler_47.dll has no D3DAssemble";
    for (const demo_shader_t& shader : shaders) {
        SCOPED_TRACE(shader.path);
        const std::string source = runtime_source(shader.source);
        ID3DBlob* code = nullptr;
        ID3DBlob* errors = nullptr;
        const HRESULT result = assemble(source.data(), source.size(), shader.path.c_str(), nullptr,
                                        nullptr, 0, &code, &errors);
        const std::string error_text =
            errors ? std::string(static_cast<const char*>(errors->GetBufferPointer()),
                                 errors->GetBufferSize())
                   : std::string();
        if (errors)
            errors->Release();
        if (FAILED(result) || !code) {
            ADD_FAILURE() << "D3DAssemble failed: " << std::hex << result << " " << error_text;
            continue;
        }
        const std::string runtime(static_cast<const char*>(code->GetBufferPointer()),
                                  code->GetBufferSize());
        code->Release();
        const std::string ours = shader.bytecode();
        if (runtime != ours) {
            size_t token = 0;
            while ((token + 1) * 4 <= std::min(runtime.size(), ours.size()) &&
                   word_at(runtime, token * 4) == word_at(ours, token * 4))
                ++token;
            const size_t from = token > 2 ? token - 2 : 0;
            ADD_FAILURE() << "the bytecode differs from token " << token << " (runtime "
                          << runtime.size() / 4 << " tokens, staged " << ours.size() / 4
                          << ")\n runtime:" << hex_tokens(runtime, from, 6)
                          << "\n staged: " << hex_tokens(ours, from, 6);
        }
    }
    FreeLibrary(compiler);
}

// One mutation of a demo file: bytes flipped (mostly in the bytecode, so that many pass the
// header and reach the token check), a swizzle or mask bit of an operand flipped (so that many
// reach the device), cut, another demo file inserted, or a header or table word set past the end.
std::string mutated(const std::string& valid, const std::vector<demo_shader_t>& all,
                    std::mt19937& random) {
    std::string out = valid;
    auto below = [&](size_t n) { return size_t(random() % (n ? n : 1)); };
    const size_t code = word_at(valid, 8);
    switch (random() % 5) {
    case 0: { // byte flips
        const size_t flips = 1 + below(3);
        for (size_t i = 0; i < flips; ++i) {
            const size_t at = random() % 4 ? code + below(out.size() - code) : below(out.size());
            out[at] = char(out[at] ^ (1 + below(255)));
        }
        break;
    }
    case 4: { // a swizzle or write mask bit of an operand: the stream stays well formed
        std::vector<size_t> operands;
        for (size_t at = code + 4; at + 4 <= out.size(); at += 4)
            if (word_at(out, at) & 0x80000000u)
                operands.push_back(at);
        const size_t at = operands[below(operands.size())];
        set_word(out, at, word_at(out, at) ^ (1u << (16 + below(8))));
        break;
    }
    case 1: // a cut
        out.resize(below(out.size()));
        break;
    case 2: { // a valid file inserted
        const std::string& other = all[below(all.size())].bytes;
        out.insert(below(out.size() + 1), other);
        break;
    }
    default: { // an offset or a count past the end
        const uint32_t count = word_at(valid, 20), table = word_at(valid, 12);
        std::vector<size_t> words = {8, 12, 20};
        for (uint32_t i = 0; i < count; ++i) {
            words.push_back(table + 12 * size_t(i) + 4);
            words.push_back(table + 12 * size_t(i) + 8);
        }
        const uint32_t past[] = {uint32_t(valid.size()),
                                 uint32_t(valid.size() + 4),
                                 uint32_t(valid.size() + below(4096)),
                                 0x7FFFFFFFu,
                                 0xFFFFFFFCu,
                                 0xFFFFFFFFu};
        set_word(out, words[below(words.size())], past[below(std::size(past))]);
        break;
    }
    }
    return out;
}

TEST_F(Dx9DemoShaderTest, MutatedShadersAreRefusedOrFailOrWork) {
    constexpr int CASES_PER_FILE = 250;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::mt19937 random(0x5EED);
    int refused = 0, failed = 0, working = 0;
    for (const demo_shader_t& shader : shaders) {
        const std::string extension = shader.pixel() ? ".pso" : ".vso";
        const std::vector<std::string> names = shader.names();
        const std::string refusal_tail = ") does not have a valid signature or is outdated.";
        const std::string hw_failure = "[dx9] Failed to hw_load() ";
        for (int n = 0; n < CASES_PER_FILE && std::chrono::steady_clock::now() < deadline; ++n) {
            const std::string bytes = mutated(shader.bytes, shaders, random);
            const std::string path = "/m/" + std::to_string(refused + failed + working) + extension;
            SCOPED_TRACE(testing::Message() << shader.path << " case " << n << " as " << path);
            messages.lines.clear();
            c_item_t* item = file_item(path, bytes);
            ASSERT_NE(item, nullptr);
            if (!item->make_valid()) {
                ++refused;
                EXPECT_FALSE(item->holds_data());
                EXPECT_EQ(messages.texts(MSG_ERROR),
                          strings{"[dx9] Shader object (" + path + refusal_tail});
            } else {
                const int32_t count = int32_t(word_at(bytes, 20));
                for (const std::string& name : names) {
                    const int32_t found = context->gfx_uniform_address(item, name.c_str());
                    EXPECT_TRUE(found >= -1 && found < count) << name << " " << found;
                }
                for (int32_t i = 0; i <= count && i < 64; ++i) {
                    const int32_t code = dx9_shader_param_code(item, uint32_t(i));
                    EXPECT_TRUE(i < count ? code >= 0 && code <= 255 : code == -1) << i;
                }
                item->unit->hw_load();
                if (item->flags & C_ITEM_HW_VALID) {
                    ++working;
                    EXPECT_EQ(messages.texts(MSG_ERROR), strings{});
                    item->unit->hw_free();
                } else {
                    ++failed;
                    const strings errors = messages.texts(MSG_ERROR);
                    ASSERT_EQ(errors.size(), 1u);
                    EXPECT_EQ(errors[0].compare(0, hw_failure.size(), hw_failure), 0) << errors[0];
                }
            }
            item->drop_reference();
        }
        mm_flush_unused(nullptr);
    }
    printf("%d refused, %d failed to load on the device, %d working\n", refused, failed, working);
    // The run reaches the device, not only the load check.
    EXPECT_GT(working + failed, 0);
}

} // namespace
} // namespace kelvo

// The demo effects on the Direct3D 9 paths (sm2x, sm3x): every technique for them in the staged
// generic and game effect folders is initialised against the fake context, which answers
// gfx_uniform_address from the staged compiled shader files (".vso", ".pso"). Every name a pass
// binds must be in its shader's table, every vertex input must be declared by the vertex shader
// with the usage the driver's vertex declaration gives its code, every sampler by the pixel
// shader, and every pixel shader input must be written by the vertex shader it is paired with.
#include "dx9/shader_code/dx9_shader_code.h"
#include "effects/family/omb_effect.h"
#include "kernel/resource/resource.h"
#include "kernel/sys_messages.h"
#include "render/formats/rfx/r_rfx.h"
#include "render/r_draw_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

using namespace kelvo::dx9;

// A compiled shader file as tools/shaderwrite writes it: "SHDO", version 2, the bytecode's
// offset, the table's offset, an unused word, the parameter count; 12-byte entries {unused,
// offset of the code byte, offset of the zero-terminated name (0: no name)}, both from the
// entry's start.
struct shdo_file_t {
    std::vector<std::pair<std::string, uint8_t>> params; // name, code
    std::vector<uint32_t> tokens;
};

uint32_t shdo_word(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The file's table and tokens; false for a file that does not hold them where it says.
bool shdo_read(const std::string& bytes, shdo_file_t& out) {
    if (bytes.size() < 24 || bytes.compare(0, 4, "SHDO") != 0 || shdo_word(bytes, 4) != 2)
        return false;
    const uint64_t code = shdo_word(bytes, 8), table = shdo_word(bytes, 12);
    const uint64_t count = shdo_word(bytes, 20);
    if (code % 4 || code >= bytes.size() || table + 12 * count > bytes.size())
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t entry = table + 12 * i;
        const uint64_t code_at = entry + shdo_word(bytes, entry + 4);
        const uint32_t name_offset = shdo_word(bytes, entry + 8);
        const uint64_t name_at = entry + name_offset;
        if (code_at >= bytes.size() || (name_offset && name_at >= bytes.size()))
            return false;
        std::string name;
        if (name_offset) {
            const size_t end = bytes.find('\0', name_at);
            if (end == std::string::npos)
                return false;
            name = bytes.substr(name_at, end - name_at);
        }
        out.params.emplace_back(name, uint8_t(bytes[code_at]));
    }
    for (size_t at = code; at + 4 <= bytes.size(); at += 4)
        out.tokens.push_back(shdo_word(bytes, at));
    return true;
}

// What a token stream declares and writes.
struct shader_uses_t {
    std::set<std::pair<uint32_t, uint32_t>> inputs;  // {usage, usage index} of dcl v
    std::set<std::pair<uint32_t, uint32_t>> outputs; // vs_3_0: {usage, index} of dcl o
    std::set<uint32_t> samplers;                     // dcl_* s<n>
    std::set<std::pair<uint32_t, uint32_t>> plain;   // ps_2_0: {type, number} of dcl t / v
    std::set<std::pair<uint32_t, uint32_t>> written; // {type, number} of every destination
};

// Declaration usages of Direct3D 9 (D3DDECLUSAGE_*).
constexpr uint32_t USAGE_POSITION = 0, USAGE_NORMAL = 3, USAGE_TEXCOORD = 5, USAGE_COLOR = 10;

shader_uses_t shader_uses(const std::vector<uint32_t>& tokens) {
    shader_uses_t uses;
    const bool vertex = (tokens[0] & 0xFFFF0000u) == SHADER_VERSION_VS;
    const bool three = (tokens[0] & 0xFFFF) == 0x0300;
    size_t at = 1;
    while (at < tokens.size() && tokens[at] != SHADER_END) {
        const uint32_t token = tokens[at];
        if ((token & 0xFFFF) == SHADER_OPCODE_COMMENT) {
            at += 1 + ((token >> 16) & 0x7FFF);
            continue;
        }
        const uint32_t length = (token >> 24) & 0xF;
        const uint32_t opcode = token & 0xFFFF;
        const bool declaration = opcode == 31;
        if (length >= (declaration ? 2u : 1u) && at + length < tokens.size()) {
            const uint32_t dest = tokens[at + (declaration ? 2 : 1)];
            const uint32_t type = shader_register_type(dest), number = dest & 0x7FF;
            if (declaration) {
                const uint32_t usage = tokens[at + 1] & 0x1F, index = (tokens[at + 1] >> 16) & 0xF;
                if (type == SHADER_REG_SAMPLER)
                    uses.samplers.insert(number);
                else if (type == SHADER_REG_INPUT && (vertex || three))
                    uses.inputs.insert({usage, index});
                else if (type == SHADER_REG_OUTPUT && vertex)
                    uses.outputs.insert({usage, index});
                else
                    uses.plain.insert({type, number});
            } else if (opcode != 81) { // def writes a constant
                uses.written.insert({type, number});
            }
        }
        at += 1 + length;
    }
    return uses;
}

// The usage {usage, index} the driver declares a vertex input of semantic code with: 1 normal,
// 2 and 3 colours 0 and 1, 4-11 texture coordinates 0-7, any other the position.
std::pair<uint32_t, uint32_t> driver_usage(uint8_t code) {
    if (code == 1)
        return {USAGE_NORMAL, 0};
    if (code == 2 || code == 3)
        return {USAGE_COLOR, uint32_t(code - 2)};
    if (code >= 4 && code <= 11)
        return {USAGE_TEXCOORD, uint32_t(code - 4)};
    return {USAGE_POSITION, 0};
}

// The staged compiled shaders, read whole so that the effects get items for them.
class staged_shader_u : public resource_unit_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit staged_shader_u(unit_system_t* system) : resource_unit_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    bool load() override { return ld_load_file(item) != nullptr; }
};
const unit_attribute_t staged_shader_u::attributes[] = {
    {&staged_shader_u::descriptor, 0, UAT_END, nullptr, ""}};
const unit_descriptor_t staged_shader_u::descriptor =
    unit_describe("staged_shader", "staged_shader_u", &unit_create<staged_shader_u>,
                  &resource_unit_u::descriptor, staged_shader_u::attributes);

const char* const EFFECT_FOLDERS[] = {"/effect/generic", "/effect/omb"};

class SmPassBindingsTest : public draw_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(draw_fixture::SetUp());
        ASSERT_TRUE(omb_effects_register());
        std::filesystem::copy(KELVO_DATA_BASE, folder,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(mm_register_loader(&vso_loader));
        ASSERT_TRUE(mm_register_loader(&pso_loader));
        r_effect_man_add_folder("/effect/generic"); // the game's folder is added by its classes
        context.uniform_answer = [this](c_item_t* program, const char* name) {
            const shdo_file_t* file = program ? shader(program->name()) : nullptr;
            if (file)
                for (size_t i = 0; i < file->params.size(); ++i)
                    if (file->params[i].first == name)
                        return int32_t(i);
            missing.push_back(std::string(program ? program->name() : "null") + " " + name);
            return -1;
        };
    }
    void TearDown() override {
        r_effect_man_free();
        mm_flush_unused(nullptr);
        mm_unregister_loader(&pso_loader);
        mm_unregister_loader(&vso_loader);
        omb_effects_unregister();
        draw_fixture::TearDown();
    }

    // The staged shader file of a virtual path, read once; null when it is not a valid file.
    const shdo_file_t* shader(const std::string& path) {
        auto found = shaders.find(path);
        if (found == shaders.end()) {
            std::ifstream in(std::string(KELVO_DATA_BASE) + path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
            shdo_file_t file;
            const bool valid = shdo_read(bytes, file);
            EXPECT_TRUE(valid) << path;
            found = shaders.emplace(path, valid ? file : shdo_file_t{}).first;
        }
        return found->second.tokens.empty() ? nullptr : &found->second;
    }

    // Checks one initialised pass: its shaders, its vertex inputs and samplers, and the link of
    // the pixel shader's inputs to the vertex shader's outputs.
    void check_pass(const effect_pass_u& pass, uint32_t path) {
        c_item_t* vertex = pass.vertex_program.get();
        c_item_t* pixel = pass.fragment_program.get();
        ASSERT_TRUE(vertex && pixel);
        const shdo_file_t* vs = shader(vertex->name());
        const shdo_file_t* ps = shader(pixel->name());
        ASSERT_TRUE(vs && ps);
        const uint32_t version = path == GFX_PATH_SM3X ? 0x0300 : 0x0200;
        // A 3.0 technique may name 2.0 units (valid on a 3.0 device), but never mixes them.
        const uint32_t vs_version = vs->tokens[0] & 0xFFFF, ps_version = ps->tokens[0] & 0xFFFF;
        EXPECT_EQ(vs->tokens[0] & 0xFFFF0000u, SHADER_VERSION_VS) << vertex->name();
        EXPECT_EQ(ps->tokens[0] & 0xFFFF0000u, SHADER_VERSION_PS) << pixel->name();
        EXPECT_EQ(vs_version, ps_version) << vertex->name() << " " << pixel->name();
        EXPECT_LE(vs_version, version) << vertex->name();

        const shader_uses_t vertex_uses = shader_uses(vs->tokens);
        const shader_uses_t pixel_uses = shader_uses(ps->tokens);
        for (const effect_attribute_t& input : pass.vertex_inputs) {
            ASSERT_LT(size_t(input.location), vs->params.size());
            const auto& [name, code] = vs->params[size_t(input.location)];
            EXPECT_TRUE(vertex_uses.inputs.count(driver_usage(code)))
                << vertex->name() << " does not declare the input " << name << " (code "
                << int(code) << ")";
        }
        for (const effect_sampler_t& sampler : pass.samplers) {
            ASSERT_LT(size_t(sampler.location), ps->params.size());
            const auto& [name, code] = ps->params[size_t(sampler.location)];
            EXPECT_TRUE(pixel_uses.samplers.count(code))
                << pixel->name() << " does not declare the sampler " << name << " (s" << int(code)
                << ")";
        }
        if (ps_version == 0x0300) {
            for (const auto& input : pixel_uses.inputs)
                EXPECT_TRUE(vertex_uses.outputs.count(input))
                    << vertex->name() << " has no output of usage " << input.first << " index "
                    << input.second << " for " << pixel->name();
        } else {
            // t<n> comes from oT<n>, v<n> from oD<n>.
            for (const auto& [type, number] : pixel_uses.plain) {
                const uint32_t from =
                    type == SHADER_REG_TEXTURE ? SHADER_REG_TEXCRDOUT : SHADER_REG_ATTROUT;
                EXPECT_TRUE(vertex_uses.written.count({from, number}))
                    << vertex->name() << " does not write what " << pixel->name()
                    << " reads from register type " << type << " number " << number;
            }
        }
    }

    resource_loader_t vso_loader{".vso", &staged_shader_u::descriptor};
    resource_loader_t pso_loader{".pso", &staged_shader_u::descriptor};
    std::map<std::string, shdo_file_t> shaders;
    std::vector<std::string> missing; // "<shader> <name>" of every name a shader lacks
    captured_messages_t messages;
};

TEST_F(SmPassBindingsTest, EveryPassFindsWhatItBindsInItsShaders) {
    int generic_effects = 0;
    for (const char* effects : EFFECT_FOLDERS) {
        const std::filesystem::path staged = std::string(KELVO_DATA_BASE) + effects;
        if (!std::filesystem::exists(staged))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(staged)) {
            if (entry.path().extension() != ".rfx")
                continue;
            const std::string name = entry.path().stem().string();
            effect_u* effect = r_effect_man_get_effect(name.c_str());
            ASSERT_NE(effect, nullptr) << name;
            const rfx_info_t* info = rfx_info_of(effect->description.get());
            ASSERT_NE(info, nullptr) << name;
            std::set<uint32_t> paths;
            for (const rfx_technique_t& technique : info->techniques)
                if (technique.path == GFX_PATH_SM2X || technique.path == GFX_PATH_SM3X)
                    paths.insert(technique.path);
            // Every generic effect has both; the game's get theirs with their shader units.
            if (std::string(effects) == "/effect/generic") {
                EXPECT_EQ(paths, (std::set<uint32_t>{GFX_PATH_SM2X, GFX_PATH_SM3X})) << name;
                ++generic_effects;
            }
            for (uint32_t path : paths) {
                SCOPED_TRACE(testing::Message() << name << " path " << path);
                ASSERT_TRUE(effect->init_passes(&context, path));
                ASSERT_FALSE(effect->passes.empty());
                for (const auto& pass : effect->passes)
                    check_pass(*pass.get(), path);
                effect->release_passes();
            }
        }
    }
    EXPECT_GT(generic_effects, 0);
    EXPECT_EQ(missing, std::vector<std::string>{});
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
}

} // namespace
} // namespace kelvo

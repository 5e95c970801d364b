// The demo data of data/base, as staged for packing with the generated images and texture
// objects: its effects, materials, texture states and texture objects load through the render
// loaders without an error.
#include "kernel/image/image.h"
#include "kernel/sys_messages.h"
#include "render/formats/font/r_font.h"
#include "render/formats/material/r_material.h"
#include "render/formats/material/r_substance.h"
#include "render/formats/rfx/r_rfx.h"
#include "render/formats/state/r_state.h"
#include "render/formats/texobj/r_texobj.h"
#include "render/formats/tstate/r_tstate.h"
#include "render/r_draw_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kelvo {
namespace {

// The parameters of a program file of the staged data, by name; -1 when it has none of that
// name or cannot be read.
int32_t program_parameter(c_item_t* program, const char* name) {
    if (!program)
        return -1;
    std::ifstream file(std::string(KELVO_DATA_BASE) + program->name(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    array_dyn_t<r_param_t> params;
    if (text.empty() ||
        !r_param_parse_text(text.data(), uint32_t(text.size()), program->name(), params))
        return -1;
    return r_param_find(params, name);
}

class RenderDemoDataTest : public draw_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(draw_fixture::SetUp());
        std::filesystem::copy(KELVO_DATA_BASE, folder,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        r_effect_man_add_folder("/effect/generic");
        context.uniform_answer = [this](c_item_t* program, const char* name) {
            const int32_t found = program_parameter(program, name);
            if (found < 0)
                missing.push_back(std::string(program ? program->name() : "null") + " " + name);
            return found;
        };
    }

    // The material item of the data at path, loaded; null when it cannot be had.
    static c_item_ptr_t loaded_material(const char* path) {
        c_item_ptr_t item = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string(path),
                                            &material_u::descriptor, 0);
        if (item.get())
            item->drop_reference();
        return item;
    }

    std::vector<std::string> missing; // "program name" of every name a program lacks
    captured_messages_t messages;
};

TEST_F(RenderDemoDataTest, EverythingLoads) {
    r_effect_man_activate(&context, GFX_PATH_ARB2);
    for (const char* name : {"dry.void", "dry.vcol.over.fx", "dry.default", "dry.overlay"}) {
        effect_u* effect = r_effect_man_get_effect(name);
        ASSERT_NE(effect, nullptr) << name;
        ASSERT_EQ(effect->passes.size(), 1u) << name;
        const effect_pass_u& pass = *effect->passes[0].get();
        EXPECT_NE(t_state_of(pass.texture_state.get()), nullptr) << name;
        EXPECT_NE(pass.render_state.get(), nullptr) << name;
    }
    for (const char* path :
         {"/material/demo/checker.mat", "/material/demo/sign.mat", MATERIAL_NOT_FOUND}) {
        c_item_ptr_t item = loaded_material(path);
        ASSERT_NE(item.get(), nullptr) << path;
        c_item_guard_t locked(item.get());
        const auto* m = static_cast<const material_t*>(locked.data);
        ASSERT_NE(m->effect.get(), nullptr) << path;
        uint32_t w, h;
        EXPECT_TRUE(m->get_size(w, h)) << path;
        EXPECT_GT(w, 0u) << path;
    }
    for (const char* path : {TSTATE_NORMCUBE, TSTATE_EXPONENT_MAP}) {
        c_item_ptr_t item = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string(path),
                                            &r_texobj_u::descriptor, 0);
        ASSERT_NE(item.get(), nullptr) << path;
        item->drop_reference();
    }
    substance_load();
    EXPECT_EQ(substance_find("concrete"), 2);
    substance_release();
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
    EXPECT_EQ(missing, std::vector<std::string>{});
    r_effect_man_deactivate();
    r_effect_man_free();
    mm_flush_unused(nullptr);
}

// Paint on the roads (the markings and the cracks) is drawn with a polygon offset: it never
// fights the surface it lies on for the depth.
TEST_F(RenderDemoDataTest, RoadPaintIsPulledTowardsTheEye) {
    r_effect_man_activate(&context, GFX_PATH_ARB2);
    for (const char* path : {"/material/road/paint.mat", "/material/road/cracks.mat"}) {
        c_item_ptr_t item = loaded_material(path);
        ASSERT_NE(item.get(), nullptr) << path;
        c_item_guard_t locked(item.get());
        const auto* m = static_cast<const material_t*>(locked.data);
        ASSERT_NE(m->effect.get(), nullptr) << path;
        ASSERT_FALSE(m->effect->passes.empty()) << path;
        for (const auto& pass : m->effect->passes) {
            const r_state_t* state = r_state_of(pass->render_state.get());
            ASSERT_NE(state, nullptr) << path;
            EXPECT_TRUE(state->depth_test) << path;
            EXPECT_TRUE(state->polygon_offset) << path;
        }
    }
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
    r_effect_man_deactivate();
    r_effect_man_free();
    mm_flush_unused(nullptr);
}

// The effects drawn with the engine's own data on each of their paths: their programs have
// every input the dry pass binds.
TEST_F(RenderDemoDataTest, TheDryEffectsProgramsHaveEveryBoundInputOnEachPath) {
    struct case_t {
        const char* effect;
        uint32_t vertex_inputs;
        uint32_t samplers;
        uint32_t queue;
    };
    for (const case_t e :
         {case_t{"dry.vcol.over.fx", 2, 0, 0}, case_t{"dry.vcol.tex.over.fx", 3, 1, 1}}) {
        effect_u* effect = r_effect_man_get_effect(e.effect);
        ASSERT_NE(effect, nullptr) << e.effect;
        // Fixed-function paths feed the projection and the model-view, the others the product.
        for (auto [path, vertex_params] : {std::pair{GFX_PATH_GL1X, 2u},
                                           {GFX_PATH_ARB1, 2u},
                                           {GFX_PATH_ARB2, 1u},
                                           {GFX_PATH_NV4X, 1u}}) {
            SCOPED_TRACE(testing::Message() << e.effect << " path " << path);
            ASSERT_TRUE(effect->init_passes(&context, path));
            ASSERT_EQ(effect->passes.size(), 1u);
            const effect_pass_u& pass = *effect->passes[0].get();
            EXPECT_EQ(pass.vertex_inputs.count(), e.vertex_inputs);
            EXPECT_EQ(pass.vertex_params.count(), vertex_params);
            EXPECT_EQ(pass.samplers.count(), e.samplers);
            EXPECT_EQ(effect->queue, gfx_get_queue(e.queue));
            effect->release_passes();
        }
    }
    EXPECT_EQ(missing, std::vector<std::string>{});
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
}

// The demo font made by the build: its page material has the page image as its texture, so
// the glyph rectangles are texture coordinates.
TEST_F(RenderDemoDataTest, TheDemoFontsGlyphsLieOnItsPage) {
    c_item_ptr_t item = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF,
                                        string("/font/default.font"), &font_u::descriptor, 0);
    ASSERT_NE(item.get(), nullptr);
    item->drop_reference();
    const font_t* font = static_cast<font_u*>(item->unit.get())->data();
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->page_count, 1u);
    EXPECT_STREQ(font->pages[0]->name(), "/font/default_0.mat");
    const font_glyph_t& a = font->glyphs[uint8_t('A')];
    ASSERT_EQ(a.defined, 1);
    EXPECT_GT(a.u1, a.u0);
    EXPECT_LE(a.u1, 1.0f);
    EXPECT_GT(a.v1, a.v0);
    EXPECT_LE(a.v1, 1.0f);
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
}

// The images are written at build time from their text descriptions: the checker's top-left
// block is light, the blocks right of it and below it dark.
TEST_F(RenderDemoDataTest, GeneratedImagesHoldTheirDescribedPixels) {
    c_item_ptr_t item = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF,
                                        string("/material/demo/checker.tga"), nullptr, 0);
    ASSERT_NE(item.get(), nullptr);
    item->drop_reference();
    c_item_guard_t locked(item.get());
    const auto* image = static_cast<const hbmp_t*>(locked.data);
    ASSERT_EQ(image->width, 16);
    ASSERT_EQ(image->height, 16);
    ASSERT_EQ(image->format, uint32_t(HBMP_BGR));
    const uint32_t stride = 16 * 3;
    EXPECT_EQ(image->mip0[0], 0xe6);
    EXPECT_EQ(image->mip0[4 * 3], 0x3c);
    EXPECT_EQ(image->mip0[4 * stride], 0x3c);
    EXPECT_EQ(image->mip0[4 * stride + 4 * 3], 0xe6);
}

// A number field "name: value" of a staged SII file; NaN when it has none.
float sii_number(const char* path, const char* name) {
    std::ifstream file(std::string(KELVO_DATA_BASE) + path);
    const std::string key = std::string(" ") + name + ":";
    for (std::string line; std::getline(file, line);)
        if (line.compare(0, key.size(), key) == 0)
            return std::stof(line.substr(key.size()));
    return std::nanf("");
}

// The demo mission's marker on the mission selection's map: both images are power-of-two
// textures of their materials, and the marker's rectangle (its top left from the mission, its
// size the marker's pixel size, in 1/1024 of the map, y down) lies on the map over the line's
// first stop, framed by its roads.
TEST_F(RenderDemoDataTest, TheDemoMissionsMarkerLiesOnTheMapOverItsRoute) {
    r_effect_man_activate(&context, GFX_PATH_ARB2);
    uint32_t size[2][2] = {};
    const char* const paths[2] = {"/material/ui/mission/map.mat", "/material/ui/mission/demo.mat"};
    for (int i = 0; i < 2; ++i) {
        c_item_ptr_t item = loaded_material(paths[i]);
        ASSERT_NE(item.get(), nullptr) << paths[i];
        c_item_guard_t locked(item.get());
        ASSERT_TRUE(static_cast<const material_t*>(locked.data)->get_size(size[i][0], size[i][1]))
            << paths[i];
        for (uint32_t side : size[i])
            EXPECT_TRUE(side >= 32 && (side & (side - 1)) == 0) << paths[i] << " " << side;
    }
    EXPECT_EQ(size[0][0], size[0][1]);
    const float x = sii_number("/def/route/demo.sii", "overlay_offset_x");
    const float y = sii_number("/def/route/demo.sii", "overlay_offset_y");
    const float w = float(size[1][0]), h = float(size[1][1]);
    ASSERT_TRUE(x >= 0 && y >= 0) << x << " " << y;
    EXPECT_LE(x + w, 1024.0f);
    EXPECT_LE(y + h, 1024.0f);

    // The map's pixels (BGRA rows bottom first) in the marker's rectangle, by colour; the stop
    // colour is the only one with more blue than red.
    std::ifstream file(std::string(KELVO_DATA_BASE) + "/material/ui/mission/map.tga",
                       std::ios::binary);
    const std::string tga((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const uint32_t side = size[0][0];
    ASSERT_EQ(tga.size(), 18u + side * side * 4u);
    auto pixel = [&](float u, float v) { // map units
        const uint32_t column = uint32_t(u * side / 1024), row = uint32_t(v * side / 1024);
        const size_t at = 18 + (size_t(side - 1 - row) * side + column) * 4;
        return std::array<int, 3>{uint8_t(tga[at + 2]), uint8_t(tga[at + 1]), uint8_t(tga[at])};
    };
    const std::array<int, 3> ground = pixel(0, 0);
    const std::array<int, 3> middle = pixel(x + w / 2, y + h / 2);
    EXPECT_GT(middle[2], middle[0]) << "no stop under the marker's middle";
    uint32_t road = 0, all = 0;
    for (float v = y; v < y + h; v += 1024.0f / side)
        for (float u = x; u < x + w; u += 1024.0f / side, ++all)
            road += pixel(u, v) != ground;
    EXPECT_GT(road, all / 20);
    EXPECT_LT(road, all / 2);
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
    r_effect_man_deactivate();
    r_effect_man_free();
    mm_flush_unused(nullptr);
}

} // namespace
} // namespace kelvo

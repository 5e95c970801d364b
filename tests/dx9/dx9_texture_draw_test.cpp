// The dx9 driver's textures drawn on Wine's Direct3D 9 at SM2X through the render front: textured
// quads whose pixels show the texture object's filters and address modes and each image format
// Wine takes; a texture drawn again after its context was made again; a texture whose image
// changed, flagged for upload, drawn with its new pixels in the next frame.
#include "dx9/dx9_scene_fixture.h"
#include "gl/gl_texture_fixture.h"
#include "render/draw/r_dyntex.h"
#include "render/formats/material/r_material.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kelvo {
namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new dx9_device_environment_t);

using bytes_t = std::vector<uint8_t>;
constexpr uint32_t WHITE = 0xFFFFFFFF;

// An image item of width x height and levels levels in format whose level 0 holds texels
// repeated over it (row 0, the bottom row, first).
c_item_ptr_t image_of(uint32_t format, uint32_t width, uint32_t height, uint32_t levels,
                      const bytes_t& texels) {
    c_item_ptr_t image = gl_test::make_image(width, height, levels, format);
    c_item_guard_t access(image.get());
    auto* header = static_cast<hbmp_t*>(access.data);
    for (uint32_t i = 0; i < header->mip_size(0); ++i)
        header->mip0[i] = texels[i % texels.size()];
    return image;
}

// A 2D texture object over image with one level and the given magnification filter and
// u address mode. It refuses anisotropic filtering: Wine's device filters an anisotropic
// texture under magnification too, whatever its magnification filter.
c_item_ptr_t flat_texture(c_item_ptr_t image, uint8_t mag_filter = TOBJ_FILTER_NEAREST,
                          uint8_t address_u = TOBJ_ADDRESS_REPEAT) {
    return gl_test::make_texture(TOBJ_MAP_2D, {image}, [&](tobj_header_t& h) {
        h.mag_filter = mag_filter;
        h.mip_filter = TOBJ_MIP_NONE;
        h.address[0] = address_u;
        h.no_anisotropy = 1;
    });
}

// 4 x 4 texels of one colour: a single block in the DXT formats. The block colour is RGB565
// 0x8408 (red 16, green 32, blue 8 of 31, 63, 31: 132, 130, 66), both block colours' indices 0.
c_item_ptr_t one_colour(uint32_t format, const bytes_t& texel) {
    return flat_texture(image_of(format, 4, 4, 1, texel));
}
const bytes_t dxt_colour = {0x08, 0x84, 0, 0, 0, 0, 0, 0};
bytes_t with_alpha_block(bytes_t alpha) {
    alpha.insert(alpha.end(), dxt_colour.begin(), dxt_colour.end());
    return alpha;
}

// Blue, green, red, alpha bytes of the 2 x 2 texture whose red grows with x and green with y.
const bytes_t red_right_green_up = {0, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 0, 255, 255, 255};
// A 2 x 1 texture: red on the left, blue on the right.
const bytes_t red_blue = {0, 0, 255, 255, 255, 0, 0, 255};

// A quad from (0, 0) of the camera's square (0, 0) - (2, 2).
struct extent_t {
    float right, top;
    float u_right; // u at the right edge; v runs 0 - 1 upwards
};
constexpr extent_t WINDOW = {2, 2, 1};
constexpr extent_t WINDOW_U2 = {2, 2, 2};

struct textured_quad_t {
    const char* name;
    std::function<c_item_ptr_t()> texture;
    extent_t extent;
    std::vector<scene_pixel_t> pixels;
};

// Each quad is drawn with "dry.vcol.tex.over", white, over a window cleared to white: opaque
// texels show as they are, alpha blends them with white. Pixel centres are at u = (x + 0.5) / 64
// across a quad of the whole window.
const textured_quad_t quads[] = {
    // Texel centres lie at x = 16 and 48: x = 24 and 40 are a quarter of a texel inside them,
    // 68 and 195 of 255 when filtered linearly.
    {"PointMagnification",
     [] { return flat_texture(image_of(HBMP_BGRA, 2, 2, 1, red_right_green_up)); },
     WINDOW,
     {{24, 40, 0, 255, 0}, {40, 24, 255, 0, 0}, {8, 8, 0, 0, 0}, {56, 56, 255, 255, 0}}},
    {"LinearMagnification",
     [] {
         return flat_texture(image_of(HBMP_BGRA, 2, 2, 1, red_right_green_up), TOBJ_FILTER_LINEAR);
     },
     WINDOW,
     {{24, 40, 68, 195, 0, 3}, {40, 24, 195, 68, 0, 3}, {32, 32, 131, 131, 0, 3}}},
    // u runs to 2: x = 40 is at u = 1.27, the red texel when wrapped, the blue edge when clamped.
    {"WrapAtUOneAndAHalf",
     [] { return flat_texture(image_of(HBMP_BGRA, 2, 1, 1, red_blue)); },
     WINDOW_U2,
     {{8, 32, 255, 0, 0}, {24, 32, 0, 0, 255}, {40, 32, 255, 0, 0}, {56, 32, 0, 0, 255}}},
    {"ClampAtUOneAndAHalf",
     [] {
         return flat_texture(image_of(HBMP_BGRA, 2, 1, 1, red_blue), TOBJ_FILTER_NEAREST,
                             TOBJ_ADDRESS_CLAMP);
     },
     WINDOW_U2,
     {{8, 32, 255, 0, 0}, {24, 32, 0, 0, 255}, {40, 32, 0, 0, 255}, {56, 32, 0, 0, 255}}},
    // Formats: red 128, green 64, blue 32 where the format has them; alpha 64 gives
    // c x 64 / 255 + 191 over white.
    {"BGR",
     [] {
         return one_colour(HBMP_BGR, {32, 64, 128});
     },
     WINDOW,
     {{32, 32, 128, 64, 32, 1}}},
    {"RGB",
     [] {
         return one_colour(HBMP_RGB, {128, 64, 32});
     },
     WINDOW,
     {{32, 32, 128, 64, 32, 1}}},
    {"BGRA",
     [] {
         return one_colour(HBMP_BGRA, {32, 64, 128, 64});
     },
     WINDOW,
     {{32, 32, 223, 207, 199, 2}}},
    {"RGBA",
     [] {
         return one_colour(HBMP_RGBA, {128, 64, 32, 64});
     },
     WINDOW,
     {{32, 32, 223, 207, 199, 2}}},
    {"A8", [] { return one_colour(HBMP_A8, {64}); }, WINDOW, {{32, 32, 191, 191, 191, 2}}},
    {"L8", [] { return one_colour(HBMP_L8, {96}); }, WINDOW, {{32, 32, 96, 96, 96, 1}}},
    {"DXT1", [] { return one_colour(HBMP_DXT1, dxt_colour); }, WINDOW, {{32, 32, 132, 130, 66, 3}}},
    // Alpha 0x4 of 15 in every texel: 68.
    {"DXT3",
     [] { return one_colour(HBMP_DXT3, with_alpha_block(bytes_t(8, 0x44))); },
     WINDOW,
     {{32, 32, 222, 222, 205, 3}}},
    // Alpha 64 as the first of the block's two, every index 0.
    {"DXT5",
     [] {
         return one_colour(HBMP_DXT5, with_alpha_block({64, 0, 0, 0, 0, 0, 0, 0}));
     },
     WINDOW,
     {{32, 32, 224, 224, 208, 3}}},
    // A 64 x 64 image of one level with the default linear mip filter, drawn at 8 x 8 pixels:
    // the texture has that level only, so the small quad shows the image's own colour.
    {"OneLevelMinified",
     [] {
         return gl_test::make_texture(TOBJ_MAP_2D,
                                      {image_of(HBMP_BGRA, 64, 64, 1, {32, 64, 128, 255})});
     },
     {0.25f, 0.25f, 1},
     {{1, 1, 128, 64, 32, 1},
      {4, 4, 128, 64, 32, 1},
      {6, 6, 128, 64, 32, 1},
      {20, 20, 255, 255, 255}}},
};

class Dx9TextureDrawTest : public dx9_scene_fixture {
  public: // for the draw functions of scenes
    using dx9_scene_fixture::write_file;

    // Draws texture (kept until the end of the test, its hardware copy freed) on the quad of
    // extent, over a window cleared to white.
    void draw_textured(c_item_t* texture, const extent_t& extent) {
        const auto [right, top, u_right] = extent;
        textures.push_back(texture);
        context->clear_color(vec4_t{1.0f, 1.0f, 1.0f, 1.0f});
        context->clear(true, true, true);
        write_material("/m/made.mat", "dry.vcol.tex.over");
        c_item_t* made = material("/m/made.mat");
        ASSERT_NE(made, nullptr);
        material_lock_t(made).data()->texture[0] = texture;
        vertices = {{{{0, 0, 0}, WHITE, {0, 0}},
                     {{right, 0, 0}, WHITE, {u_right, 0}},
                     {{right, top, 0}, WHITE, {u_right, 1}},
                     {{0, top, 0}, WHITE, {0, 1}}}};
        draw_queued(proto_with(made, vertices.data(), 4, PRIM_TRIANGLE_FAN));
    }

    // Runs draw in a 64 x 64 window at SM2X and compares pixels.
    void run_sm2x(void (*draw)(render_scene_fixture&), std::vector<scene_pixel_t> pixels) {
        run(render_scene_t{"texture", {}, 64, 64, draw, std::move(pixels)}, GFX_PATH_SM2X);
    }

    // Compares the frame with the pixels, as run does.
    void expect_frame(const std::vector<scene_pixel_t>& pixels) {
        const std::vector<uint8_t> frame = read_frame();
        for (const scene_pixel_t& want : pixels) {
            const uint8_t* p = &frame[((size_t(height) - 1 - want.y) * width + want.x) * 3];
            EXPECT_NEAR(p[0], want.red, want.tolerance) << want.x << ", " << want.y;
            EXPECT_NEAR(p[1], want.green, want.tolerance) << want.x << ", " << want.y;
            EXPECT_NEAR(p[2], want.blue, want.tolerance) << want.x << ", " << want.y;
        }
    }

    std::array<draw_vertex_t, 4> vertices;
    c_item_ptr_t changing; // an image whose pixels a test changes

  protected:
    void TearDown() override {
        changing.reset();
        dx9_scene_fixture::TearDown();
    }
};

class Dx9TexturedQuadTest : public Dx9TextureDrawTest,
                            public testing::WithParamInterface<const textured_quad_t*> {};

TEST_P(Dx9TexturedQuadTest, DrawsItsPixels) {
    run_sm2x(
        [](render_scene_fixture& f) {
            auto& self = static_cast<Dx9TexturedQuadTest&>(f);
            const textured_quad_t& c = *self.GetParam();
            c_item_ptr_t texture = c.texture();
            ASSERT_NE(texture.get(), nullptr);
            self.draw_textured(texture.get(), c.extent);
        },
        GetParam()->pixels);
}

INSTANTIATE_TEST_SUITE_P(Quads, Dx9TexturedQuadTest, testing::ValuesIn([] {
                             std::vector<const textured_quad_t*> out;
                             for (const textured_quad_t& q : quads)
                                 out.push_back(&q);
                             return out;
                         }()),
                         [](const testing::TestParamInfo<const textured_quad_t*>& info) {
                             return std::string(info.param->name);
                         });

// Red on the left half, blue on the right, from a texture object file (nearest texels, no
// anisotropic filtering) and its Targa image.
void draw_loaded_texture(render_scene_fixture& scene) {
    auto& f = static_cast<Dx9TextureDrawTest&>(scene);
    image_test::tga_header_t h;
    h.width = 2;
    f.write_file("/t/loaded.tga",
                 image_test::tga_header(h) + std::string("\x00\x00\xFF\xFF\x00\x00", 6));
    tobj_desc::description_t d;
    d.filters[0] = d.filters[1] = TOBJ_FILTER_NEAREST;
    d.no_anisotropy = 1;
    d.maps = {"/t/loaded.tga"};
    f.write_file("/t/loaded.tobj", tobj_desc::write(d));
    f.write_material("/m/loaded.mat", "dry.vcol.tex", "/t/loaded.tobj");
    static const draw_vertex_t quad[4] = {{{0, 0, 0}, WHITE, {0, 0}},
                                          {{2, 0, 0}, WHITE, {1, 0}},
                                          {{2, 2, 0}, WHITE, {1, 1}},
                                          {{0, 2, 0}, WHITE, {0, 1}}};
    f.draw_queued(f.proto_of("/m/loaded.mat", quad, 4, PRIM_TRIANGLE_FAN));
}

TEST_F(Dx9TextureDrawTest, ALoadedTextureDrawsAgainOnAContextMadeAgain) {
    const std::vector<scene_pixel_t> halves = {{16, 32, 255, 0, 0}, {48, 32, 0, 0, 255}};
    run_sm2x(draw_loaded_texture, halves);
    c_item_t* texture = material_lock_t(material("/m/loaded.mat")).data()->texture[0].get();
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(texture->flags & C_ITEM_HW_VALID);

    // The device stays; its Direct3D device, and every texture made on it, goes with the
    // context.
    dx9::device_t* dx9_device = dx9_device_environment_t::device;
    r_effect_man_deactivate();
    dx9_device->context_destroy(context);
    context = nullptr;
    EXPECT_FALSE(texture->flags & C_ITEM_HW_VALID);
    context = dx9_single_sample_context(dx9_device, window);
    ASSERT_NE(context, nullptr);
    context->set_path(path);
    r_effect_man_activate(context, path);
    context->clear_color(vec4_t{0.0f, 0.0f, 0.0f, 1.0f});
    context->clear(true, true, true);
    draw_loaded_texture(*this);
    EXPECT_TRUE(texture->flags & C_ITEM_HW_VALID);
    expect_frame(halves);
}

TEST_F(Dx9TextureDrawTest, AnImageChangedAndFlaggedShowsItsNewPixelsInTheNextFrame) {
    changing = image_of(HBMP_BGRA, 2, 2, 1, {0, 0, 255, 255});
    run_sm2x(
        [](render_scene_fixture& f) {
            auto& self = static_cast<Dx9TextureDrawTest&>(f);
            self.draw_textured(flat_texture(self.changing).get(), WINDOW);
        },
        {{32, 32, 255, 0, 0}});
    c_item_t* texture = textures.back().get();

    // The writer's change, as a dynamic texture makes it; the frame ends as the game's do.
    {
        c_item_guard_t access(changing.get());
        auto* header = static_cast<hbmp_t*>(access.data);
        for (uint32_t i = 0; i < header->mip_size(0); i += 4)
            memcpy(header->mip0 + i, "\xFF\x00\x00\xFF", 4);
    }
    texture->flags |= R_ITEM_REUPLOAD;
    changing->flags |= R_ITEM_REUPLOAD;
    context->reset_state();

    context->set_path(path);
    draw_queued(protos.back());
    EXPECT_FALSE(texture->flags & R_ITEM_REUPLOAD);
    expect_frame({{32, 32, 0, 0, 255}});
}

} // namespace
} // namespace kelvo

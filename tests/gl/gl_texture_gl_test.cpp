// GL textures and drawables on the real system library (needs a display; the reference is Mesa
// under Xvfb): Targa, PNG and DXT1 / DXT5 DDS images from files upload with the sizes GL reports
// back, and a framebuffer-object drawable renders into its texture.
#include "../../tools/tobj_desc.h"
#include "gl/context/gl_context.h"
#include "gl/module/gl_device.h"
#include "gl/resources/gl_texture.h"
#include "kernel/image_test_fixtures.h"
#include "kernel/resource_test_fixture.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys_messages.h"
#include "kernel/window/oswindow.h"
#include "render/formats/texobj/r_texobj.h"
#include "render/front/gfx_front.h"
#include "render/render_target_texture.h"
#include "support/gl_device_environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// GoogleTest takes ownership of the environment and sets it up before the first test, so the probe
// result and the device are there when the fixture's SetUp reads them.
testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

// Returns the bytes of a texture object file, not its path; the caller writes them out. The same
// image is repeated for each map, so maps = 6 gives a cube whose faces all name one file.
std::string tobj_file(const std::string& map, uint8_t mip_filter, uint8_t type = TOBJ_MAP_2D,
                      uint32_t maps = 1) {
    tobj_desc::description_t d;
    d.type = type;
    d.filters[0] = d.filters[1] = 1;
    d.filters[2] = mip_filter;
    d.maps.assign(maps, map);
    return tobj_desc::write(d);
}

// A Targa file of width x height pixels all of the byte value.
std::string tga_file(uint32_t width, uint32_t height, char value) {
    image_test::tga_header_t tga;
    tga.width = uint16_t(width);
    tga.height = uint16_t(height);
    // Three bytes per pixel. With all bytes equal, neither the channel order nor the row order can
    // influence what a test reads back.
    return image_test::tga_header(tga) + std::string(size_t(width) * height * 3, value);
}

// A DDS file of width x height with levels levels of solid 4 x 4 blocks (DXT1: 8 bytes, DXT5:
// 16 bytes per block).
std::string dds_file(const char* fourcc, uint32_t width, uint32_t height, uint32_t levels) {
    image_test::dds_header_t h;
    h.flags = 0x1000 | 0x7 | 0x20000;
    h.width = width;
    h.height = height;
    h.mip_count = levels;
    h.fourcc = fourcc;
    std::string out = image_test::dds_header(h);
    const bool dxt1 = strcmp(fourcc, "DXT1") == 0;
    for (uint32_t l = 0; l < levels; ++l) {
        // A level smaller than a block still takes one whole block. For 16 x 16 with 5 levels that
        // is 16 + 4 + 1 + 1 + 1 = 23 blocks.
        const uint32_t blocks = std::max((width >> l) / 4, 1u) * std::max((height >> l) / 4, 1u);
        for (uint32_t b = 0; b < blocks; ++b) {
            // DXT5 places 8 bytes of alpha before the 8 bytes of colour. The explicit lengths are
            // needed because the literals contain zero bytes, at which a plain string would end.
            if (!dxt1)
                out += std::string("\xff\xff\0\0\0\0\0\0", 8); // alpha block: opaque
            out += std::string("\x00\xf8\x00\xf8\0\0\0\0", 8); // red, index 0
        }
    }
    return out;
}

// Uses the device shared by the environment but opens a window and context for each test. Textures
// loaded through load() are kept here until TearDown, which frees their GL side while the context
// still exists.
class GlTextureGlTest : public resource_fixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_device_environment_t::probe_result);
        // A failed ASSERT in the base SetUp only leaves that function; the wrapper makes it end
        // this one too, before a window is opened on a half-made fixture.
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        render_module_start();
        device = gl_device_environment_t::device;
        ASSERT_NO_FATAL_FAILURE(gl_open_window_context(device, WIDTH, HEIGHT, window, context));
        context->set_path(GFX_PATH_GL1X);
    }
    // The order matters: GL textures are freed through the context, then the references are
    // dropped, then the window and context close, and the resource manager goes last.
    void TearDown() override {
        for (const c_item_ptr_t& texture : textures)
            context->texture_free(texture.get());
        textures.clear();
        gl_close_window_context(device, window, context);
        resource_fixture::TearDown();
    }

    c_item_ptr_t load(const std::string& path) {
        c_item_t* item =
            mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string(path.c_str()), nullptr, 0);
        // held takes its own reference before the one that came with the lookup is dropped, so the
        // item is never without an owner. A failed load returns an empty pointer and records
        // nothing, and the callers assert on it.
        c_item_ptr_t held = item;
        if (item)
            item->drop_reference();
        if (item)
            textures.push_back(held);
        return held;
    }
    GLint level_parameter(GLint level, GLenum name) {
        // Reads the texture bound to the active unit's 2D target, so the texture must be bound
        // first. The -1 remains if GL refuses the query, and no expected value equals it.
        GLint value = -1;
        device->api.glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
        return value;
    }
    std::vector<uint8_t> read_window() {
        // A row is 64 x 3 = 192 bytes, a multiple of 4, so rows lie back to back under GL's
        // default pack alignment.
        std::vector<uint8_t> pixels(WIDTH * HEIGHT * 3, 0);
        device->read_pixels(pixels.data(), rectangle_t<int>{0, int(WIDTH), int(HEIGHT), 0});
        return pixels;
    }

    static constexpr uint32_t WIDTH = 64;
    static constexpr uint32_t HEIGHT = 48;
    captured_messages_t messages;
    gl_device_t* device = nullptr;
    oswindow_t* window = nullptr;
    gl_context_t* context = nullptr;
    std::vector<c_item_ptr_t> textures;
};

TEST_F(GlTextureGlTest, ImageFilesUploadWithTheirSizes) {
    // Without S3TC the two DDS cases could not report the compressed internal formats expected
    // below.
    ASSERT_TRUE(device->has(GLCAP_S3TC));
    image_test::tga_header_t tga;
    tga.width = 16;
    tga.height = 8;
    write_file("/t/a.tga", image_test::tga_header(tga) + std::string(16 * 8 * 3, '\x60'));
#ifndef _WIN32 // no PNG images there
    image_test::png_image_t png;
    png.width = 8;
    png.height = 4;
    png.rows.assign(4, std::vector<uint8_t>(8 * 3, 0x30));
    write_file("/t/b.png", image_test::png_encode(png));
#endif
    write_file("/t/c.dds", dds_file("DXT1", 16, 16, 5));
    // Two of its five levels are in the file.
    write_file("/t/d.dds", dds_file("DXT5", 16, 16, 5).substr(0, 128 + 256 + 64));

    struct case_t {
        const char* map;
        GLint width, height;
        GLint internal;
        std::vector<GLint> level_widths; // levels GL holds
    };
    // The truncated DXT5 file keeps its 128-byte header, 16 blocks of 16 bytes (256) and 4 blocks
    // (64), which is levels 0 and 1 and explains the widths 16 and 8.
    const case_t cases[] = {
        // Targa and PNG hold one level: GL makes the others.
        {"/t/a.tga", 16, 8, GL_RGB8, {16, 8, 4, 2, 1}},
#ifndef _WIN32
        {"/t/b.png", 8, 4, GL_RGB8, {8, 4, 2, 1}},
#endif
        {"/t/c.dds", 16, 16, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, {16, 8, 4, 2, 1}},
        {"/t/d.dds", 16, 16, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, {16, 8}},
    };
    for (const case_t& c : cases) {
        const std::string tobj = std::string(c.map) + ".tobj";
        write_file(tobj, tobj_file(c.map, 1));
        c_item_ptr_t texture = load(tobj);
        ASSERT_NE(texture.get(), nullptr) << c.map;
        // Binding the texture object is what leaves it marked as valid on the hardware, and it
        // also selects the texture for the level queries that follow.
        context->gfx_texture_object(0, texture.get());
        EXPECT_EQ(texture->flags & (C_ITEM_HW_VALID | C_ITEM_HW_MARK),
                  C_ITEM_HW_VALID | C_ITEM_HW_MARK)
            << c.map;
        EXPECT_EQ(level_parameter(0, GL_TEXTURE_WIDTH), c.width) << c.map;
        EXPECT_EQ(level_parameter(0, GL_TEXTURE_HEIGHT), c.height) << c.map;
        EXPECT_EQ(level_parameter(0, GL_TEXTURE_INTERNAL_FORMAT), c.internal) << c.map;
        for (size_t l = 0; l < c.level_widths.size(); ++l)
            EXPECT_EQ(level_parameter(GLint(l), GL_TEXTURE_WIDTH), c.level_widths[l])
                << c.map << " level " << l;
        GLint max_level = -1;
        device->api.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &max_level);
        // Two widths occur only for the truncated file. Its highest level must be limited to 1,
        // because with a mipmap filter GL treats a texture with missing levels as incomplete.
        if (c.level_widths.size() == 2) {
            EXPECT_EQ(max_level, 1) << c.map;
        }
        EXPECT_EQ(device->api.glGetError(), GLenum(GL_NO_ERROR)) << c.map;
    }
}

TEST_F(GlTextureGlTest, ImagesAboveTheMaximumSizeAreHalvedAndRefusalsLogged) {
    const uint32_t width = uint32_t(device->max_texture_size) * 2;
    // The Targa header stores the width in 16 bits. A maximum of 16384 gives 32768 and fits; 32768
    // gives 65536 and skips the test.
    if (width > 0xFFFF)
        GTEST_SKIP() << "a Targa twice the maximum size does not fit its header";
    write_file("/t/wide.tga", tga_file(width, 1, '\x60'));
    write_file("/t/wide.tobj", tobj_file("/t/wide.tga", TOBJ_MIP_NONE));
    c_item_ptr_t texture = load("/t/wide.tobj");
    ASSERT_NE(texture.get(), nullptr);
    context->gfx_texture_object(0, texture.get());
    // One halving brings the width down to the maximum, while the height of 1 cannot get smaller
    // and stays.
    EXPECT_EQ(level_parameter(0, GL_TEXTURE_WIDTH), device->max_texture_size);
    EXPECT_EQ(level_parameter(0, GL_TEXTURE_HEIGHT), 1);
    std::vector<uint8_t> texels(size_t(device->max_texture_size) * 3, 0);
    device->api.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    device->api.glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    // Averaging equal bytes gives the same byte, so every texel must still be 0x60 after the
    // halving, whichever filter was used.
    EXPECT_EQ(std::count(texels.begin(), texels.end(), uint8_t(0x60)), ptrdiff_t(texels.size()));
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});

    // Cube faces must be square: GL refuses each face, and each refusal is logged.
    write_file("/t/flat.tga", tga_file(8, 4, '\x60'));
    write_file("/t/cube.tobj", tobj_file("/t/flat.tga", TOBJ_MIP_NONE, TOBJ_MAP_CUBE, 6));
    c_item_ptr_t cube = load("/t/cube.tobj");
    ASSERT_NE(cube.get(), nullptr);
    // Bound on unit 1. The error list was empty just before, so the six messages all belong to the
    // cube's faces; 0x501 is GL_INVALID_VALUE.
    context->gfx_texture_object(1, cube.get());
    const std::vector<std::string> errors = messages.texts(MSG_ERROR);
    ASSERT_EQ(errors.size(), 6u);
    EXPECT_EQ(errors[0], "[gl] GL refused level 0 (8 x 4) of '/t/cube.tobj' map 0 - error 0x501");
    EXPECT_EQ(errors[5], "[gl] GL refused level 0 (8 x 4) of '/t/cube.tobj' map 5 - error 0x501");
    // The upload has already fetched the error of each refusal, so none is left over to be blamed
    // on a later call.
    EXPECT_EQ(device->api.glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GlTextureGlTest, OneDimensionalTextureSamplesOnAnAnisotropicDevice) {
    ASSERT_TRUE(device->has(GLCAP_ANISOTROPIC));
    ASSERT_GE(device->anisotropy_max, 2.0f);
    // One colour over the whole line makes the expected pixel independent of filtering and of the
    // exact coordinate sampled.
    write_file("/t/line.tga", tga_file(8, 1, '\x60'));
    write_file("/t/line.tobj", tobj_file("/t/line.tga", 1, TOBJ_MAP_1D));
    c_item_ptr_t texture = load("/t/line.tobj");
    ASSERT_NE(texture.get(), nullptr);
    context->gfx_texture_object(0, texture.get());
    // With both matrices at identity the vertices are clip coordinates, so the quad from -1 to 1
    // covers the whole window.
    context->gfx_matrix_identity(MATRIX_PROJECTION);
    context->gfx_matrix_identity(MATRIX_MODELVIEW);
    // Black differs from the texture's 0x60, so a quad that was not drawn shows up in the centre
    // pixel.
    context->clear_color(vec4_t{0.0f, 0.0f, 0.0f, 1.0f});
    context->clear(true, true, false);
    const gl_api_t& gl = device->api;
    gl.glBegin(GL_QUADS);
    gl.glTexCoord1f(0.0f);
    gl.glVertex2f(-1.0f, -1.0f);
    gl.glTexCoord1f(1.0f);
    gl.glVertex2f(1.0f, -1.0f);
    gl.glTexCoord1f(1.0f);
    gl.glVertex2f(1.0f, 1.0f);
    gl.glTexCoord1f(0.0f);
    gl.glVertex2f(-1.0f, 1.0f);
    gl.glEnd();
    const std::vector<uint8_t> pixels = read_window();
    // Row 24, column 32: (24 x 64 + 32) x 3 = 4704, the first byte of the centre pixel.
    const size_t centre = (size_t(HEIGHT / 2) * WIDTH + WIDTH / 2) * 3;
    EXPECT_EQ((std::vector<int>{pixels[centre], pixels[centre + 1], pixels[centre + 2]}),
              (std::vector<int>{0x60, 0x60, 0x60}));
    EXPECT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));
}

// What the drawable's update leaves in GL: a complete framebuffer while it lasts, and the clear
// colour in every texel of the texture. (The scenes check the drawn result on every driver.)
TEST_F(GlTextureGlTest, FramebufferDrawableRendersIntoItsTexture) {
    ASSERT_TRUE(device->has(GLCAP_FRAMEBUFFER_OBJECT));
    c_item_t* created = render_target_texture(32, 16);
    ASSERT_NE(created, nullptr);
    c_item_ptr_t texture = created;
    created->drop_reference();
    // Added by hand because this texture did not come through load(); TearDown then frees its GL
    // side like the others.
    textures.push_back(texture);

    r_drawable_t* drawable = device->drawable_create(texture.get());
    ASSERT_NE(drawable, nullptr);
    drawable->activate(GFX_PATH_GL1X);
    drawable->surface_begin_update(R_SURFACE_2D);
    // Has to be asked between begin and end of the update, while the drawable's framebuffer is the
    // bound one.
    EXPECT_EQ(device->api.glCheckFramebufferStatus(GL_FRAMEBUFFER),
              GLenum(GL_FRAMEBUFFER_COMPLETE));
    context->clear_color(vec4_t{0.0f, 1.0f, 0.0f, 1.0f});
    context->clear(true, true, false);
    drawable->surface_end_update();
    drawable->deactivate();

    // glGetTexImage reads the bound texture, so the target is bound as an ordinary texture once
    // the update is over.
    context->gfx_texture_object(0, texture.get());
    std::vector<uint8_t> texels(32 * 16 * 3, 0);
    device->api.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    device->api.glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    // Counts the wrong texels, so a bad clear gives one failure with a number instead of up to 512
    // separate ones.
    uint32_t wrong = 0;
    for (size_t i = 0; i < texels.size(); i += 3)
        wrong += texels[i] != 0 || texels[i + 1] != 255 || texels[i + 2] != 0;
    EXPECT_EQ(wrong, 0u);
    // The drawable goes before the texture it renders into, which TearDown frees.
    device->drawable_destroy(drawable);
}

} // namespace
} // namespace kelvo

// ".fgl" programs and ".atifs" shaders on the real system library (needs a display; the
// reference is Mesa under Xvfb): each colours a quad, and the pixels are read back.
#include "gl/context/gl_context.h"
#include "gl/gl_lang_fixture.h"
#include "gl/lang/atifs/gl_atifs.h"
#include "gl/lang/ffix/gl_ffix.h"
#include "gl/module/gl_device.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys_messages.h"
#include "kernel/window/oswindow.h"
#include "render/front/gfx_front.h"
#include "support/gl_device_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace kelvo {
namespace {

constexpr uint32_t WIDTH = 32;
constexpr uint32_t HEIGHT = 32;

// The main window, the probed device and one window context, made once for the program.
struct lang_environment_t : gl_device_environment_t {
    void SetUp() override {
        messages = new captured_messages_t;
        gl_device_environment_t::SetUp();
        ASSERT_TRUE(probe_result);
        ASSERT_NO_FATAL_FAILURE(gl_open_window_context(device, WIDTH, HEIGHT, window, context));
    }
    void TearDown() override {
        gl_close_window_context(device, window, context);
        gl_device_environment_t::TearDown();
        delete messages;
    }

    static inline captured_messages_t* messages = nullptr;
    static inline oswindow_t* window = nullptr;
    static inline gl_context_t* context = nullptr;
};

testing::Environment* const environment = testing::AddGlobalTestEnvironment(new lang_environment_t);

class LangGlTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(lang_environment_t::context, nullptr);
        context = lang_environment_t::context;
        const gl_api_t& gl = context->gl;
        gl.glViewport(0, 0, WIDTH, HEIGHT);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
        gl.glDisable(GL_DEPTH_TEST);
        gl.glDisable(GL_CULL_FACE);
        gl.glDisable(GL_LIGHTING);
        gl.glDisable(GL_BLEND);
        gl.glDisable(GL_ALPHA_TEST);
        gl.glClearColor(0, 0, 0, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
    }

    // Draws the full-window quad in the colour and answers the centre pixel.
    std::vector<int> draw_quad(float r, float g, float b) {
        const gl_api_t& gl = context->gl;
        gl.glColor4f(r, g, b, 1.0f);
        gl.glBegin(GL_QUADS);
        gl.glTexCoord2f(0, 0);
        gl.glVertex2f(-1, -1);
        gl.glTexCoord2f(1, 0);
        gl.glVertex2f(1, -1);
        gl.glTexCoord2f(1, 1);
        gl.glVertex2f(1, 1);
        gl.glTexCoord2f(0, 1);
        gl.glVertex2f(-1, 1);
        gl.glEnd();
        std::vector<uint8_t> pixels(WIDTH * HEIGHT * 3, 0);
        lang_environment_t::device->read_pixels(pixels.data(),
                                                rectangle_t<int>{0, int(WIDTH), int(HEIGHT), 0});
        const size_t at = (HEIGHT / 2 * WIDTH + WIDTH / 2) * 3;
        return {pixels[at], pixels[at + 1], pixels[at + 2]};
    }

    static void expect_near(const std::vector<int>& pixel, std::vector<int> expected) {
        for (size_t c = 0; c < 3; ++c)
            EXPECT_LE(std::abs(pixel[c] - expected[c]), 2)
                << "component " << c << ": " << pixel[0] << "," << pixel[1] << "," << pixel[2];
    }

    gl_context_t* context = nullptr;
};

TEST_F(LangGlTest, FglProgramsCombineTheTextureWithTheirArguments) {
    const gl_api_t& gl = context->gl;
    // A one-texel texture (255, 128, 0) on unit 0.
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    const uint8_t texel[4] = {255, 128, 0, 255};
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glEnable(GL_TEXTURE_2D);

    struct case_t {
        const char* source;
        std::vector<int> pixel; // of the primary colour (64, 128, 255)
    } cases[] = {
        // Texture minus the previous (primary) colour, clamped.
        {"!!FFIX1.0\nCOMBINE { RGB { RESULT = TEX - PREV; } }", {191, 0, 0}},
        // The constant picks the texture in red, the primary colour in green, half of each in
        // blue.
        {"FFIX { COMBINE { CONST = {1, 0, 0.5, 1}; RGB { RESULT = LERP(CONST, TEX, PRIMARY); } } }",
         {255, 128, 128}},
        // Four arguments: half the texture plus half the primary colour.
        {"COMBINE4 { CONST = {0.5, 0.5, 0.5, 1}; RGB { RESULT = LERP(CONST, TEX, PRIMARY); } }",
         {160, 128, 128}},
        {"MODULATE { }", {64, 64, 0}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.source);
        gl_lang_item_t item("/q.fgl", c.source, GL_ITEM_FFIX);
        ASSERT_TRUE(ffix_hw_load(*context, &item));
        gl.glCallList(GLuint(item.hw_object));
        expect_near(draw_quad(64 / 255.0f, 128 / 255.0f, 1.0f), c.pixel);
        gl.glDeleteLists(GLuint(item.hw_object), 1);
        gl_item_mark_freed(&item);
        // Back to the default environment for the next program.
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    gl.glDisable(GL_TEXTURE_2D);
    gl.glDeleteTextures(1, &texture);
    EXPECT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(LangGlTest, AtifsShaderColoursFromConstantsAndThePrimaryColour) {
    ASSERT_TRUE(lang_environment_t::device->has(GLCAP_ATI_FRAGMENT_SHADER));
    const gl_api_t& gl = context->gl;
    gl_lang_item_t item("/q.atifs",
                        "!!ATIfs1.0\nStartConstants;\n"
                        "  Constant c0 = {0.5, 1, 0.25, 1};\n  Constant c1 = {0.25, 0, 0.5};\n"
                        "EndConstants;\nStartOutputPass;\n"
                        "  MAD r0, color0, c0.b, c1;\n"
                        "  ADD r0.g, r0, c1.r;\n"
                        "EndPass;\n",
                        GL_ITEM_ATIFS);
    ASSERT_TRUE(atifs_bind(*context, &item));
    gl.glEnable(GL_FRAGMENT_SHADER_ATI);
    // (1, 0.5, 1) x 0.25 + (0.25, 0, 0.5), then green + 0.25.
    expect_near(draw_quad(1.0f, 0.5f, 1.0f), {128, 96, 191});
    gl.glDisable(GL_FRAGMENT_SHADER_ATI);
    atifs_hw_free(*context, &item);
    EXPECT_EQ(context->current_atifs, nullptr);
    EXPECT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace kelvo

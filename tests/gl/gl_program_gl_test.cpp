// GL program units on the real implementation (needs a display; the reference is Mesa under
// Xvfb): a refused ARB program and where it failed, an ARB vertex and fragment program pair and
// a GLSL pair each colouring a quad, and GLSL shader objects shared by two programs.
#include "gl/context/gl_context.h"
#include "gl/module/gl_device.h"
#include "gl/program/gl_program.h"
#include "kernel/resource_test_fixture.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys_messages.h"
#include "kernel/window/oswindow.h"
#include "render/front/gfx_front.h"
#include "support/gl_device_environment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Each test runs against the device that a global environment prepares before any test starts, but
// in a window context of its own that is switched to the ARB path. Program text is written to a
// file and fetched as an item, which is then loaded, bound and given uniforms through the context.
// Results are judged by the item's valid flag, the captured error messages and, for programs that
// draw, the centre pixel of the window. A leftover GL error also fails the tests that query it.
testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

class GlProgramGlTest : public resource_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        ASSERT_TRUE(gl_device_environment_t::probe_result);
        device = gl_device_environment_t::device;
        ASSERT_NO_FATAL_FAILURE(gl_open_window_context(device, WIDTH, HEIGHT, window, context));
        context->path = GFX_PATH_ARB1;
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when an assertion stopped SetUp, so the context may never
        // have been opened.
        if (context)
            context->reset_state();
        // The items are let go while the window context is still open, so this has to stay ahead
        // of the close.
        held.clear();
        gl_close_window_context(device, window, context);
        resource_fixture::TearDown();
    }

    // The item of a new file of the given class (the GL module's loaders are not registered
    // here); held until the test ends.
    c_item_t* item(const std::string& path, const std::string& text, const unit_descriptor_t* cls) {
        write_file(path, text);
        c_item_t* got =
            mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string(path.c_str()), cls, 0);
        // ASSERT macros need a void function, so a failed lookup is recorded here and the null
        // goes on to the caller.
        EXPECT_NE(got, nullptr) << path;
        held.emplace_back(got);
        // The lookup hands over a reference of its own. Once held has taken one, that extra is
        // given back, and the raw pointer returned stays good only as long as held keeps the item.
        if (got)
            got->drop_reference();
        return got;
    }

    // Clears to black, draws a quad over the whole window and reads its centre pixel.
    std::vector<int> draw_quad() {
        const gl_api_t& gl = device->api;
        context->clear_color(vec4_t{0.0f, 0.0f, 0.0f, 1.0f});
        context->clear(true, true, false);
        // No matrix or colour is set: the programs under test pass positions through unchanged, so
        // corners at -1 and 1 are already the window's edges, and the colour has to come from the
        // program.
        gl.glBegin(GL_QUADS);
        gl.glVertex2f(-1.0f, -1.0f);
        gl.glVertex2f(1.0f, -1.0f);
        gl.glVertex2f(1.0f, 1.0f);
        gl.glVertex2f(-1.0f, 1.0f);
        gl.glEnd();
        // GL allows no error query between glBegin and glEnd, so the check waits until the quad is
        // complete.
        EXPECT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));
        uint8_t pixel[3] = {};
        // The rectangle covers one pixel, x from 16 to 17 and y from 12 to 13, with the larger y
        // given before the smaller. That fills exactly the three bytes of the buffer.
        device->read_pixels(pixel,
                            rectangle_t<int>{WIDTH / 2, WIDTH / 2 + 1, HEIGHT / 2 + 1, HEIGHT / 2});
        return {pixel[0], pixel[1], pixel[2]};
    }

    // One step of slack per channel allows for rounding when a float colour becomes 8 bits.
    static void expect_near(const std::vector<int>& pixel, const std::vector<int>& wanted) {
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(pixel[i], wanted[i], 1) << "channel " << i;
    }

    static constexpr int WIDTH = 32;
    static constexpr int HEIGHT = 24;
    captured_messages_t messages;
    gl_device_t* device = nullptr;
    oswindow_t* window = nullptr;
    gl_context_t* context = nullptr;
    std::vector<c_item_ptr_t> held;
};

TEST_F(GlProgramGlTest, RefusedVertexProgramReportsWhereAndWhyAndLeavesNoProgram) {
    const std::string source = "!!ARBvp1.0\nMOV result.position, vertex.nowhere;\nEND\n";
    c_item_t* vp = item("/p/bad.vp", source, &vp_u::descriptor);
    context->hw_load(vp);
    EXPECT_FALSE(vp->flags & C_ITEM_HW_VALID);
    const std::vector<std::string> errors = messages.texts(MSG_ERROR);
    // Both entries are indexed below, so a wrong count must end the test here.
    ASSERT_EQ(errors.size(), 2u);
    int position = -1;
    unsigned hex = 0;
    ASSERT_EQ(sscanf(errors[0].c_str(), "[gl] failed to hwload /p/bad.vp, failed at offset %d (%x)",
                     &position, &hex),
              2)
        << errors[0];
    // The message prints one offset twice, so 31 would have to appear as "31 (1f)".
    EXPECT_EQ(unsigned(position), hex);
    // Mesa points into the second line.
    EXPECT_GT(position, 10);
    // The first line and its newline take offsets 0 to 10, so the second starts at 11. The upper
    // bound is the whole 52-character source.
    EXPECT_LT(position, int(source.size()));
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(errors[1].rfind("[gl] - reason : ", 0), 0u);
    EXPECT_GT(errors[1].size(), strlen("[gl] - reason : "));
    // The name made for it is gone again, and no error is left behind.
    for (GLuint name = 1; name <= 4; ++name)
        EXPECT_FALSE(device->api.glIsProgram(name)) << name;
    EXPECT_EQ(device->api.glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GlProgramGlTest, KindsWhoseExtensionTheDeviceLacksAreRefused) {
    struct case_t {
        const char* path;
        const char* source;
        const unit_descriptor_t* cls;
        gl_cap_t cap;
    };
    const case_t cases[] = {
        {"/p/a.nvrc", "#var float4 k : COMBINER_GLOBAL_CONST0\nRC out.rgb = tex0;",
         &nvrc_u::descriptor, GLCAP_NV_REGISTER_COMBINERS},
        {"/p/b.nvfp", "#var float4 k : k\n!!FP1.0\nMOV o[COLR], f[COL0];\nEND\n",
         &nvfp_u::descriptor, GLCAP_NV_FRAGMENT_PROGRAM},
    };
    const float colour[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    int refused = 0;
    for (const case_t& c : cases) {
        if (device->has(c.cap))
            continue; // an implementation that has the extension
        c_item_t* program = item(c.path, c.source, c.cls);
        ++refused;
        // Messages from creating the item or from the previous case must not count towards the
        // total checked below.
        messages.lines.clear();
        context->hw_load(program);
        context->gfx_fragment_shader(program);
        // The name still resolves to 0 although the program was refused, which gives the upload
        // below an address to use.
        const int32_t k = context->gfx_uniform_address(program, "k");
        ASSERT_EQ(k, 0) << c.path;
        context->gfx_uniform(program, shader::PARAM_FLOAT4, uint32_t(k), colour);
        EXPECT_FALSE(program->flags & C_ITEM_HW_VALID) << c.path;
        EXPECT_EQ(context->bound_fragment_shader.get(), nullptr) << c.path;
        // Four context calls are made on the refused program and the total must be exactly three
        // errors, so a change in which calls report shows up here.
        EXPECT_EQ(messages.texts(MSG_ERROR).size(), 3u) << c.path;
    }
    // Without this, a device that has both extensions would pass having checked nothing.
    if (refused == 0)
        GTEST_SKIP() << "the implementation has every extension asked";
    EXPECT_EQ(device->api.glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GlProgramGlTest, ArbVertexAndFragmentProgramsColourAQuad) {
    c_item_t* vp = item("/p/tint.vp",
                        "!!ARBvp1.0\n"
                        "#var float3 tint : c[0]\n"
                        "PARAM tint = program.local[0];\n"
                        "MOV result.position, vertex.position;\n"
                        "MOV result.color, tint;\n"
                        "END\n",
                        &vp_u::descriptor);
    c_item_t* fp = item("/p/pass.fp", "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n",
                        &fp_u::descriptor);
    context->gfx_vertex_shader(vp);
    context->gfx_fragment_shader(fp);
    // The test makes no hw_load call of its own, so the programs must be valid by the time they
    // have been bound.
    ASSERT_TRUE(vp->flags & C_ITEM_HW_VALID);
    ASSERT_TRUE(fp->flags & C_ITEM_HW_VALID);
    const int32_t tint = context->gfx_uniform_address(vp, "tint");
    ASSERT_EQ(tint, 0);
    const float colour[3] = {0.2f, 0.8f, 0.4f};
    context->gfx_uniform(vp, shader::PARAM_FLOAT3, uint32_t(tint), colour);
    // Channels scale by 255: 0.2 gives 51, 0.8 gives 204 and 0.4 gives 102.
    expect_near(draw_quad(), {51, 204, 102});
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
}

TEST_F(GlProgramGlTest, GlslPairColoursAQuadAndSharesItsShaderObjects) {
    c_item_t* vertex =
        item("/p/pos.glsl", "void main() { gl_Position = gl_Vertex; }", &glsl_u::descriptor);
    c_item_t* fragment =
        item("/p/tint.glsl", "uniform vec4 tint;\nvoid main() { gl_FragColor = tint; }",
             &glsl_u::descriptor);
    // Both items have the same class, so the argument position tells which is the vertex and which
    // the fragment source.
    c_item_ptr_t program = context->gfx_program_create(vertex, fragment);
    ASSERT_NE(program.get(), nullptr);
    program->drop_reference(); // the pointer keeps one
    ASSERT_TRUE(program->flags & C_ITEM_HW_VALID);
    // In GL a uniform write goes to the program in use, so this comes before the upload.
    context->gfx_program_use(program.get());
    const int32_t tint = context->gfx_uniform_address(program.get(), "tint");
    // The linker places this uniform, unlike the ARB test where the source names slot 0, so any
    // non-negative address will do.
    ASSERT_GE(tint, 0);
    const float colour[4] = {0.8f, 0.4f, 0.2f, 1.0f};
    context->gfx_uniform(program.get(), shader::PARAM_FLOAT4, uint32_t(tint), colour);
    expect_near(draw_quad(), {204, 102, 51});

    // A second program from the same sources links the same two shader objects.
    const uintptr_t shaders[2] = {vertex->hw_object, fragment->hw_object};
    c_item_ptr_t again = context->gfx_program_create(vertex, fragment);
    again->drop_reference();
    ASSERT_TRUE(again->flags & C_ITEM_HW_VALID);
    // An unchanged handle shows that the second link reused the existing shader object instead of
    // replacing it.
    EXPECT_EQ(vertex->hw_object, shaders[0]);
    EXPECT_EQ(fragment->hw_object, shaders[1]);
    for (const c_item_ptr_t& linked : {program, again}) {
        // There is room for four handles although two are expected, so an extra attachment would
        // show in the count.
        GLhandleARB attached[4] = {};
        GLsizei count = 0;
        device->api.glGetAttachedObjects(GLhandleARB(linked->hw_object), 4, &count, attached);
        ASSERT_EQ(count, 2);
        EXPECT_EQ(attached[0], shaders[0]);
        EXPECT_EQ(attached[1], shaders[1]);
    }
    context->gfx_program_use(again.get());
    // No program is left in use when the two local pointers release theirs at the end of the test.
    context->gfx_program_use(nullptr);
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
}

} // namespace
} // namespace kelvo

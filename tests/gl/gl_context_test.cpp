// The GL context's state cells on a recording GL table: what each setter sends, and what the
// flush before each draw restores.
#include "gl/context/gl_context.h"
#include "gl/gl_fake.h"
#include "gl/module/gl_device.h"
#include "kernel/sys_messages.h"
#include "render/draw/r_proto.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using namespace gl_fake;
using strings = std::vector<std::string>;

// The context is built on a device whose function table only records. A test runs one setter or
// flush at a time and compares the calls it made.
class GlContextTest : public testing::Test {
  protected:
    // The table and the unit counts are filled in before the context is made on the device. The
    // GL1X path is chosen because the flush leaves the fixed-function cells alone on shader paths.
    void SetUp() override {
        fake.fill(device.api);
        fill_extensions(device.api);
        device.sampler_count = 4;
        device.texcoord_count = 4;
        context = new gl_framebuffer_context_t(&device);
        context->path = GFX_PATH_GL1X;
    }
    // Deletes the context while the device and the recording table it refers to are still alive.
    void TearDown() override { delete context; }

    // The GL calls made by what runs, alone.
    template <typename F>
    strings calls_of(F&& run) {
        // Drops what earlier setters sent. The record is kept afterwards, so a test can still look
        // through the same calls with fake.named().
        fake.calls.clear();
        run();
        return fake.starting("gl");
    }
    // Stands for one draw. A setter marks its cell as touched; the next flush keeps the value and
    // takes the mark away, and the flush after that puts the default back unless the cell was
    // touched again. That is why many tests flush twice.
    strings flush() {
        return calls_of([&] { context->flush_state(); });
    }

    captured_messages_t messages;
    gl_fake_t fake;
    gl_device_t device;
    gl_framebuffer_context_t* context = nullptr;
};

TEST_F(GlContextTest, BlendSetForOneDrawIsOffAgainForTheNext) {
    EXPECT_EQ(
        calls_of([&] { context->gfx_blend_func(BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA); }),
        (strings{line("glEnable", GL_BLEND),
                 line("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)}));
    // The first flush keeps blending on, since it belongs to the draw the setter was called for.
    EXPECT_EQ(flush(), strings{});
    // The same factors again: cached.
    EXPECT_EQ(
        calls_of([&] { context->gfx_blend_func(BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA); }),
        strings{});
    // The cached call sent nothing but still touched the cell, so blending lasts for this draw
    // too. Without the touch this flush would have switched it off.
    EXPECT_EQ(flush(), strings{});
    // Going back to the default only disables blending; the factors stay as they were sent.
    EXPECT_EQ(flush(), strings{line("glDisable", GL_BLEND)});
    EXPECT_EQ(flush(), strings{});
    // Factors outside the tables do nothing at all.
    EXPECT_EQ(calls_of([&] { context->gfx_blend_func(BLEND_CONST_COLOR, BLEND_ONE); }), strings{});
}

TEST_F(GlContextTest, DisablingCountsAsTouching) {
    // The enable and the flush after it make up one draw with blending, so the disable below meets
    // a cell that is due to be restored.
    context->gfx_enable(ENABLE_BLEND);
    context->flush_state();
    // The disable is sent at once and not left to the next flush.
    EXPECT_EQ(calls_of([&] { context->gfx_disable(ENABLE_BLEND); }),
              strings{line("glDisable", GL_BLEND)});
    EXPECT_EQ(flush(), strings{});
    // Back at its default: nothing to restore later either.
    EXPECT_EQ(flush(), strings{});

    // A switch whose default is on comes back on.
    EXPECT_EQ(calls_of([&] { context->gfx_disable(ENABLE_COLOR_SUM); }),
              strings{line("glDisable", GL_COLOR_SUM)});
    // The switch stays off for the draw it was disabled for, and its default comes back one flush
    // later.
    EXPECT_EQ(flush(), strings{});
    EXPECT_EQ(flush(), strings{line("glEnable", GL_COLOR_SUM)});
}

TEST_F(GlContextTest, DepthFunctionTurnsTheDepthTestOn) {
    // Turned off and flushed first, so that the depth function has a disabled test to turn on.
    context->gfx_disable(ENABLE_DEPTH_TEST);
    context->flush_state();
    EXPECT_EQ(calls_of([&] { context->gfx_depth_func(CMP_LEQUAL); }),
              (strings{line("glDepthFunc", GL_LEQUAL), line("glEnable", GL_DEPTH_TEST)}));
    EXPECT_EQ(flush(), strings{});
    // Only the function goes back to its default. The depth test is on by default, so what
    // gfx_depth_func turned on needs no undoing.
    EXPECT_EQ(flush(), strings{line("glDepthFunc", GL_LESS)});
    // Depth writes likewise last one draw.
    EXPECT_EQ(calls_of([&] { context->gfx_depth_mask(false); }),
              strings{line("glDepthMask", GLboolean(0))});
    EXPECT_EQ(flush(), strings{});
    EXPECT_EQ(flush(), strings{line("glDepthMask", GLboolean(1))});
    // A value outside the comparison modes logs an error and sends nothing, not even the enable of
    // the depth test.
    EXPECT_EQ(calls_of([&] { context->gfx_depth_func(cmp_mode_t(8)); }), strings{});
    EXPECT_TRUE(messages.has("[gl] depth_func: incorrect value", MSG_ERROR));
}

// Normalizing is set before the depth offset here but restored after it, so the order comes from
// the flush and not from the setters.
TEST_F(GlContextTest, FlushRestoresInItsFixedOrder) {
    context->gfx_alpha_func(CMP_GREATER, 0.5f);
    context->gfx_cull_mode(CULL_FRONT);
    context->gfx_color_mask(true, false, true, true);
    context->gfx_disable(ENABLE_DEPTH_TEST);
    context->gfx_enable(ENABLE_NORMALIZE);
    context->gfx_depth_offset(-5.0f, -1.0f);
    // This flush is the draw that uses the settings; the one below finds all six untouched and
    // restores them.
    context->flush_state();
    EXPECT_EQ(flush(),
              (strings{
                  line("glDisable", GL_ALPHA_TEST),
                  line("glDisable", GL_CULL_FACE),
                  line("glColorMask", GLboolean(1), GLboolean(1), GLboolean(1), GLboolean(1)),
                  line("glEnable", GL_DEPTH_TEST),
                  line("glDisable", GL_POLYGON_OFFSET_FILL),
                  line("glDisable", GL_NORMALIZE),
              }));
}

// The setter takes units and then factor, while glPolygonOffset takes factor and then units: (-5,
// -1) goes out as (-1, -5).
TEST_F(GlContextTest, DepthOffsetSendsTheFactorBeforeTheUnits) {
    EXPECT_EQ(
        calls_of([&] { context->gfx_depth_offset(-5.0f, -1.0f); }),
        (strings{line("glPolygonOffset", -1.0f, -5.0f), line("glEnable", GL_POLYGON_OFFSET_FILL)}));
    // A change of either value is sent again, still factor first.
    EXPECT_EQ(calls_of([&] { context->gfx_depth_offset(-5.0f, 2.0f); }),
              strings{line("glPolygonOffset", 2.0f, -5.0f)});
    // Both values match what was sent last, so no call is made.
    EXPECT_EQ(calls_of([&] { context->gfx_depth_offset(-5.0f, 2.0f); }), strings{});
}

TEST_F(GlContextTest, InitStateSendsTheGlDefaultsInOrder) {
    // The order counts: the projection is the last matrix mode selected, and other tests rely on
    // it being the current one.
    strings expected = {
        line("glPixelStorei", GL_UNPACK_ALIGNMENT, 1),
        line("glHint", GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST),
        line("glDepthFunc", GL_LESS),
        line("glDepthMask", GLboolean(1)),
        line("glShadeModel", GL_SMOOTH),
        line("glEnable", GL_DEPTH_TEST),
        line("glAlphaFunc", GL_GEQUAL, 0.0f),
        line("glEnable", GL_DITHER),
        line("glDisable", GL_LINE_SMOOTH),
        line("glFrontFace", GL_CW),
        line("glMatrixMode", GL_MODELVIEW),
        line("glLoadIdentity"),
        line("glMatrixMode", GL_PROJECTION),
        line("glLoadIdentity"),
        line("glDisable", GL_CULL_FACE),
        line("glDisable", GL_LIGHTING),
        line("glLightModelfv", GL_LIGHT_MODEL_AMBIENT, "0,0,0,1"),
        line("glLightModeli", GL_LIGHT_MODEL_LOCAL_VIEWER, 0),
    };
    device.current_context = context; // already current: no make-current call
    EXPECT_EQ(calls_of([&] { context->init_state(); }), expected);
    // A multisampled window also turns multisampling on, alpha-to-coverage off.
    context->sample_mask = 1u << 4;
    // The multisample calls come after the whole list. The second init_state() sends that list
    // again in full, so it does not skip values that were sent before.
    expected.push_back(line("glDisable", GL_SAMPLE_ALPHA_TO_COVERAGE));
    expected.push_back(line("glEnable", GL_MULTISAMPLE));
    EXPECT_EQ(calls_of([&] { context->init_state(); }), expected);
    // TearDown deletes the context next, so the device must not go on pointing at it.
    device.current_context = nullptr;
}

// With the quirk set, a draw with alpha test flips blending to the opposite state and back, so the
// state in force at the draw is unchanged: on and off when it was off, off and on when it was on.
TEST_F(GlContextTest, AlphaTestQuirkTogglesBlendingBeforeTheDraw) {
    device.alpha_test_quirk = 1;
    context->gfx_alpha_func(CMP_GEQUAL, 0.5f);
    EXPECT_EQ(flush(), (strings{line("glEnable", GL_BLEND), line("glDisable", GL_BLEND)}));
    // Sets the alpha test again, since the flush would otherwise restore it to off for this draw.
    context->gfx_alpha_func(CMP_GEQUAL, 0.5f);
    context->gfx_enable(ENABLE_BLEND);
    EXPECT_EQ(flush(), (strings{line("glDisable", GL_BLEND), line("glEnable", GL_BLEND)}));
}

TEST_F(GlContextTest, MaterialLightsOneDrawOnFixedFunctionPaths) {
    r_material_t material{};
    material.ambient = {0.1f, 0.2f, 0.3f, 1.0f};
    material.diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    material.specular = {1.0f, 1.0f, 1.0f, 1.0f};
    material.emission = {0.0f, 0.0f, 0.0f, 1.0f};
    material.shininess = 16.0f;
    context->gfx_material(&material);
    // The material goes out at the flush and not in the setter: four colours, then the shininess,
    // then the switch for lighting.
    EXPECT_EQ(flush(), (strings{
                           line("glMaterialfv", GL_FRONT, GL_AMBIENT, &material.ambient.x),
                           line("glMaterialfv", GL_FRONT, GL_DIFFUSE, &material.diffuse.x),
                           line("glMaterialfv", GL_FRONT, GL_SPECULAR, &material.specular.x),
                           line("glMaterialfv", GL_FRONT, GL_EMISSION, &material.emission.x),
                           line("glMaterialf", GL_FRONT, GL_SHININESS, 16.0f),
                           line("glEnable", GL_LIGHTING),
                       }));
    // The same material again: only lighting, the colours are cached.
    context->gfx_material(&material);
    // Lighting is on from the draw before and the setter has touched it again, so nothing at all
    // is sent.
    EXPECT_EQ(flush(), strings{});
    // The next draw without a material is unlit.
    EXPECT_EQ(flush(), strings{line("glDisable", GL_LIGHTING)});

    // Colours tracked by colour material are not sent.
    context->gfx_color_material(MATERIAL_DIFFUSE);
    // Both colours change, but only the ambient one goes out below: the diffuse one is tracked, so
    // GL takes it from the vertex colour.
    material.diffuse = {0.9f, 0.9f, 0.9f, 1.0f};
    material.ambient = {0.4f, 0.4f, 0.4f, 1.0f};
    context->gfx_material(&material);
    // Lighting is enabled again because the draw without a material switched it off.
    EXPECT_EQ(flush(), (strings{line("glMaterialfv", GL_FRONT, GL_AMBIENT, &material.ambient.x),
                                line("glEnable", GL_LIGHTING)}));

    // Shader paths leave material, lighting and the other fixed-function cells alone.
    context->path = GFX_PATH_GL2X;
    // On the GL1X path this flush would have switched lighting off, as no material was set for it.
    EXPECT_EQ(flush(), strings{});
}

TEST_F(GlContextTest, ColourMaterialModesThatTrackNoColourDoNothing) {
    for (uint32_t mode : {3u, 5u, 6u}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(calls_of([&] { context->gfx_color_material(material_prop_t(mode)); }), strings{});
        // The cell keeps its old value, so a later flush has nothing to restore for such a mode.
        EXPECT_FALSE(context->color_material.applied);
    }
    EXPECT_EQ(calls_of([&] { context->gfx_color_material(MATERIAL_EMISSION); }),
              (strings{line("glColorMaterial", GL_FRONT, GL_EMISSION),
                       line("glEnable", GL_COLOR_MATERIAL)}));
    // Restored off at the second flush, which forgets the material colours sent.
    context->material_sent[2] = gl_vec4_t{{1, 1, 1, 1}};
    // The first flush keeps colour material on for its draw. The planted colour above is there to
    // show what the second flush does to it.
    context->flush_state();
    EXPECT_EQ(flush(), strings{line("glDisable", GL_COLOR_MATERIAL)});
    // While a colour is tracked, GL overwrites its material value, so what was sent before no
    // longer holds. No real colour has components of -1, so the next material is sent again.
    EXPECT_EQ(context->material_sent[2], (gl_vec4_t{{-1, -1, -1, -1}}));
}

// Each unit has its own cells for each coordinate, and the flush selects a unit only when it has
// something to restore there and the unit is not active already.
TEST_F(GlContextTest, TextureGenerationIsRestoredPerUnit) {
    EXPECT_EQ(calls_of([&] { context->gfx_texgen(2, TEXGEN_R, TEXGEN_REFLECTION_MAP); }),
              (strings{line("glActiveTexture", GL_TEXTURE2),
                       line("glTexGeni", GL_R, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP),
                       line("glEnable", GL_TEXTURE_GEN_R)}));
    context->gfx_texgen(0, TEXGEN_S, TEXGEN_EYE_LINEAR); // the default mode: only the enable
    // The record still holds the calls for unit 2, so only the last one is looked at.
    EXPECT_EQ(fake.starting("gl").back(), line("glEnable", GL_TEXTURE_GEN_S));
    EXPECT_EQ(flush(), strings{});
    // Touches unit 2 again but not unit 0, so the two are restored by different flushes. The
    // values are cached, so no call is made and unit 0 stays the active one.
    context->gfx_texgen(2, TEXGEN_R, TEXGEN_REFLECTION_MAP);
    // No glActiveTexture is needed, because unit 0 was the last one selected.
    EXPECT_EQ(flush(), strings{line("glDisable", GL_TEXTURE_GEN_S)});
    // Unit 2 has to be selected first. Its generation is disabled, and its mode stays as it was
    // sent.
    EXPECT_EQ(flush(),
              (strings{line("glActiveTexture", GL_TEXTURE2), line("glDisable", GL_TEXTURE_GEN_R)}));

    EXPECT_EQ(calls_of([&] { context->gfx_texgen(1, TEXGEN_S, texgen_mode_t(5)); }), strings{});
    EXPECT_TRUE(messages.has("[gl] Unknown texgen mode 5", MSG_ERROR));
    // An unknown mode is turned away before a cell changes: neither the enable nor the mode of
    // unit 1 has moved.
    EXPECT_FALSE(context->units[1].texgen_enable[0].applied);
    EXPECT_EQ(context->units[1].texgen_mode[0].applied, GLenum(GL_EYE_LINEAR));
}

TEST_F(GlContextTest, TextureMatrixIsIdentityAgainAfterADrawWithoutIt) {
    mat4_t matrix{};
    matrix.set_diagonal(2.0f);
    context->gfx_texture_matrix(1, matrix);
    // The matrix stays loaded for the draw it was set for.
    EXPECT_EQ(flush(), strings{});
    // The texture matrix mode is still selected.
    EXPECT_EQ(flush(), strings{line("glLoadIdentity")});
    // The identity has been restored once, and the cell holds its default now.
    EXPECT_EQ(flush(), strings{});
}

TEST_F(GlContextTest, MatricesGoTransposedWithoutTheTransposeCapability) {
    mat4_t matrix{};
    for (uint32_t i = 0; i < 16; ++i)
        matrix.m[i] = float(i);
    // The projection is selected after the context's initial state.
    const float transposed_start[4] = {0, 4, 8, 12};
    // The matrix has 0 to 15 in order, so its transpose starts with 0, 4, 8, 12, which is the
    // start of the matrix GL is given. No glMatrixMode is sent, as the projection is selected
    // already.
    EXPECT_EQ(calls_of([&] { context->gfx_matrix_load(MATRIX_PROJECTION, matrix); }),
              strings{line("glLoadMatrixf", transposed_start)});
    // With the capability GL does the transposing, and the matrix is passed as it is stored.
    device.grant(GLCAP_TRANSPOSE_MATRIX);
    EXPECT_EQ(calls_of([&] { context->gfx_matrix_load(MATRIX_MODELVIEW, matrix); }),
              (strings{line("glMatrixMode", GL_MODELVIEW),
                       line("glLoadTransposeMatrixf", &matrix.m[0])}));
    EXPECT_EQ(calls_of([&] { context->gfx_matrix_load(matrix_mode_t(10), matrix); }), strings{});
    EXPECT_TRUE(messages.has("[gl] incorrect matrix mode", MSG_ERROR));
}

// Edges are rounded outwards: left 10.5 becomes 10 and right 50.2 becomes 51, a width of 41;
// bottom 4.9 becomes 4, a height of 86 up to 90. The scissor is also held to the clip size, so its
// height is 80 - 4 = 76. The depth minimum of -1 is sent as 0.
TEST_F(GlContextTest, MirroredViewportFlipsWindingWithoutTouchingTheCell) {
    context->set_clip_size(100, 80);
    viewport_t view;
    view.left = 10.5f;
    view.right = 50.2f;
    view.bottom = 4.9f;
    view.top = 90.0f;
    view.depth_min = -1.0f;
    view.depth_max = 0.5f;
    view.mirror = 1;
    EXPECT_EQ(calls_of([&] { context->set_viewport(view); }),
              (strings{line("glViewport", 10, 4, 41, 86), line("glDepthRange", 0.0, 0.5),
                       line("glScissor", 10, 4, 41, 76), line("glEnable", GL_SCISSOR_TEST),
                       line("glFrontFace", GL_CCW)}));
    // The cell still holds clockwise: setting it makes no call.
    EXPECT_EQ(calls_of([&] { context->gfx_front_face(FRONT_FACE_CW); }), strings{});
    viewport_t stored;
    ASSERT_TRUE(context->query(R_QUERY_VIEWPORT, &stored));
    // The query returns the viewport as it was given, not the rounded edges sent to GL.
    EXPECT_EQ(stored.right, 50.2f);

    // A scissor rectangle outside the clip rectangle becomes empty.
    view.mirror = 0;
    // The rectangle starts at 200, beyond the clip width of 100, so nothing is left of it.
    view.scissor = 1;
    view.scissor_rect = {200, 300, 300, 200};
    // The scissor test is on already: not enabled again.
    EXPECT_EQ(calls_of([&] { context->set_viewport(view); }),
              (strings{line("glViewport", 10, 4, 41, 86), line("glDepthRange", 0.0, 0.5),
                       line("glScissor", 0, 0, 0, 0), line("glFrontFace", GL_CW)}));
}

// Unset, huge and NaN edges give sizes of 0 or more in range, never an overflowing conversion.
TEST_F(GlContextTest, ViewportEdgesOutsideThePixelRangeAreHeld) {
    context->set_clip_size(100, 80);
    const viewport_t empty;
    viewport_t nan_edges;
    nan_edges.left = nan_edges.bottom = std::nanf("");
    // 3e9 is more than a 32-bit signed integer can hold, so converting it without a limit would
    // overflow.
    nan_edges.right = nan_edges.top = 3e9f;
    // Edges are held at 16777216, which is 2 to the power of 24; up to there a float holds each
    // whole number exactly. NaN becomes 0, so the second case runs from 0 to the limit, while the
    // unset one has both edges at the limit and a size of 0.
    const struct {
        const viewport_t& view;
        std::string viewport;
    } cases[] = {
        {empty, line("glViewport", 16777216, 16777216, 0, 0)},
        {nan_edges, line("glViewport", 0, 0, 16777216, 16777216)},
    };
    for (const auto& c : cases) {
        const strings calls = calls_of([&] { context->set_viewport(c.view); });
        // front() on an empty list is undefined, so the test stops here if no call was made.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), c.viewport);
    }
}

TEST_F(GlContextTest, ExponentialFogModesAreTheSame) {
    r_fog_t fog{};
    fog.color = {0.5f, 0.5f, 0.5f, 1.0f};
    fog.density = 0.25f;
    fog.mode = 1;
    const strings mode1 = calls_of([&] { context->set_fog(&fog); });
    // A second context with cells of its own. The first one has the colour, density and mode
    // cached and would leave out calls that are the same.
    gl_framebuffer_context_t other(&device);
    fog.mode = 2;
    const strings mode2 = calls_of([&] { other.set_fog(&fog); });
    EXPECT_EQ(mode1, mode2);
    EXPECT_EQ(mode1, (strings{line("glFogfv", GL_FOG_COLOR, &fog.color.x),
                              line("glFogf", GL_FOG_DENSITY, 0.25f),
                              line("glFogi", GL_FOG_MODE, GL_EXP2), line("glEnable", GL_FOG)}));
    // Fog is not restored by the flush; null turns it off; unknown modes do nothing.
    EXPECT_EQ(flush(), strings{});
    fog.mode = 7;
    EXPECT_EQ(calls_of([&] { context->set_fog(&fog); }), strings{});
    // Fog was still on from mode 1, as the unknown mode did not touch it.
    EXPECT_EQ(calls_of([&] { context->set_fog(nullptr); }), strings{line("glDisable", GL_FOG)});
}

TEST_F(GlContextTest, QueriesAnswerCapabilitiesViewportAndCounters) {
    device.grant(GLCAP_BLEND_COLOR);
    // Starts as true, so the false below must have been written by the query.
    bool flag = true;
    ASSERT_TRUE(context->query(R_QUERY_BASIC_CAPS, &flag));
    EXPECT_FALSE(flag);
    ASSERT_TRUE(context->query(R_QUERY_CONSTANT_BLEND, &flag));
    EXPECT_TRUE(flag);
    // The counters are queried by number: 7 is the number of draw calls and 13 the last counter.
    // 14 lies past the end, gives false and logs an error.
    context->stats[R_STAT_DRAW_CALLS] = 9;
    context->stats[R_STAT_COUNT - 1] = 4;
    uint32_t value = 0;
    ASSERT_TRUE(context->query(7, &value));
    EXPECT_EQ(value, 9u);
    ASSERT_TRUE(context->query(13, &value));
    EXPECT_EQ(value, 4u);
    EXPECT_FALSE(context->query(14, &value));
    EXPECT_TRUE(messages.has("[gl] unknown attribute queried", MSG_ERROR));
}

// GL applies the colour and depth masks to glClear as well, so with closed masks a clear would
// change nothing. The context opens both before it clears.
TEST_F(GlContextTest, ClearOpensTheMasksItNeeds) {
    context->gfx_color_mask(false, false, false, false);
    context->gfx_depth_mask(false);
    EXPECT_EQ(calls_of([&] { context->clear(true, true, true); }),
              (strings{line("glColorMask", GLboolean(1), GLboolean(1), GLboolean(1), GLboolean(1)),
                       line("glDepthMask", GLboolean(1)),
                       line("glClear", GLbitfield(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT |
                                                  GL_STENCIL_BUFFER_BIT))}));
}

// GL transforms a light position by the modelview matrix in force when it is sent. The identity is
// loaded for the calls, so the position is taken as eye space, and push and pop keep the caller's
// matrix.
TEST_F(GlContextTest, LightPositionIsSentInEyeSpace) {
    r_light_t light{};
    light.position = {0, 10, 0, 1};
    EXPECT_EQ(
        calls_of([&] { context->gfx_light(3, &light); }),
        (strings{line("glMatrixMode", GL_MODELVIEW), line("glPushMatrix"), line("glLoadIdentity"),
                 line("glLightfv", GL_LIGHT3, GL_POSITION, &light.position.x),
                 line("glLightfv", GL_LIGHT3, GL_SPOT_DIRECTION, &light.spot_direction.x),
                 line("glLightf", GL_LIGHT3, GL_SPOT_CUTOFF, 0.0f),
                 line("glLightf", GL_LIGHT3, GL_SPOT_EXPONENT, 0.0f),
                 line("glLightf", GL_LIGHT3, GL_CONSTANT_ATTENUATION, 0.0f),
                 line("glLightf", GL_LIGHT3, GL_LINEAR_ATTENUATION, 0.0f),
                 line("glLightf", GL_LIGHT3, GL_QUADRATIC_ATTENUATION, 0.0f),
                 line("glLightfv", GL_LIGHT3, GL_DIFFUSE, &light.diffuse.x),
                 line("glLightfv", GL_LIGHT3, GL_AMBIENT, &light.ambient.x),
                 line("glLightfv", GL_LIGHT3, GL_SPECULAR, &light.specular.x), line("glPopMatrix"),
                 line("glEnable", GL_LIGHT3)}));
    // A null light switches the light off and sends no parameters.
    EXPECT_EQ(calls_of([&] { context->gfx_light(3, nullptr); }),
              strings{line("glDisable", GL_LIGHT3)});
}

// Each event after which GL may hold another matrix or switch than the context last sent.
struct forgetting_event_t {
    const char* name;
    // A plain function pointer is enough: the lambdas below capture nothing and are given the
    // context.
    void (*run)(gl_framebuffer_context_t&);
};
// Shared by the matrix and the scissor tests, which expect a value sent before to be sent again
// after each of these.
const forgetting_event_t forgetting_events[] = {
    {"state forgotten", [](gl_framebuffer_context_t& c) { c.forget_applied_state(); }},
    {"context state reset", [](gl_framebuffer_context_t& c) { c.reset_state(); }},
    {"context initialised", [](gl_framebuffer_context_t& c) { c.init_state(); }},
};

TEST_F(GlContextTest, MatricesAreLoadedOnceUntilGlMayHoldOthers) {
    // Matrices then go out as stored, so the expected call can be written with the matrix itself.
    device.grant(GLCAP_TRANSPOSE_MATRIX);
    // init_state() among the events then finds its context current already.
    device.current_context = context;
    mat4_t matrix{};
    matrix.set_diagonal(2.0f);
    for (const matrix_mode_t mode : {MATRIX_PROJECTION, MATRIX_MODELVIEW}) {
        context->gfx_matrix_load(mode, matrix);
        // The same matrix in the same mode is known to be loaded, so neither the mode nor the
        // matrix is sent.
        EXPECT_EQ(calls_of([&] { context->gfx_matrix_load(mode, matrix); }), strings{});
        for (const forgetting_event_t& event : forgetting_events) {
            event.run(*context);
            fake.calls.clear();
            context->gfx_matrix_load(mode, matrix);
            // Looks at the load alone, since an event may also make a glMatrixMode call necessary.
            EXPECT_EQ(fake.named("glLoadTransposeMatrixf"),
                      strings{line("glLoadTransposeMatrixf", &matrix.m[0])})
                << event.name;
        }
        // Identity loaded in between: the matrix goes again; identity itself is known.
        context->gfx_matrix_identity(mode);
        // The identity has replaced the matrix in GL, so the cached copy must not count as loaded
        // any more.
        EXPECT_EQ(calls_of([&] { context->gfx_matrix_load(mode, matrix); }),
                  strings{line("glLoadTransposeMatrixf", &matrix.m[0])});
        mat4_t identity{};
        identity.set_diagonal(1.0f);
        context->gfx_matrix_identity(mode);
        // Matrices are compared by value: one filled with the identity matches what
        // gfx_matrix_identity() loaded.
        EXPECT_EQ(calls_of([&] { context->gfx_matrix_load(mode, identity); }), strings{});
        // Another matrix of the other mode does not stand for this one.
        matrix.m[3] = 5.0f;
    }
    // Cleared before TearDown deletes the context.
    device.current_context = nullptr;
}

viewport_t view_of(float left, float bottom, float right, float top) {
    viewport_t view;
    view.left = left;
    view.bottom = bottom;
    view.right = right;
    view.top = top;
    view.depth_min = 0.0f;
    view.depth_max = 1.0f;
    return view;
}

// A clear inside the area the clears since the last draw covered, of no other buffer and with
// the same values, would change no pixel: it is not sent until something may have drawn.
TEST_F(GlContextTest, ClearsThatChangeNoPixelAreNotSent) {
    device.current_context = context;
    context->set_clip_size(100, 80);
    const viewport_t full = view_of(0, 0, 100, 80);
    const viewport_t inner = view_of(10, 10, 90, 70);
    // Setting the viewport may send calls of its own, so the record is emptied after it. Depth and
    // stencil are cleared in each call and colour by choice; the result is the number of glClear
    // calls, 0 or 1 here.
    const auto clears = [&](const viewport_t& view, bool color) {
        context->set_viewport(view);
        fake.calls.clear();
        context->clear(color, true, true);
        return fake.named("glClear").size();
    };
    context->clear_color({0, 0, 0, 1});
    // The first clear covers the full area. The inner area, fewer buffers and the same area again
    // are all contained in it, so the next three are not sent.
    EXPECT_EQ(clears(full, true), 1u);
    EXPECT_EQ(clears(inner, true), 0u);
    EXPECT_EQ(clears(inner, false), 0u);
    EXPECT_EQ(clears(full, true), 0u);

    struct event_t {
        const char* name;
        // std::function, because these lambdas capture the fixture's context, which a plain
        // function pointer could not hold.
        std::function<void()> run;
    };
    const event_t events[] = {
        {"draw",
         [&] {
             r_proto_t proto;
             // Gives the draw three vertices and takes them away again, so the events after it
             // start from an empty context.
             context->vertex_count = 3;
             context->gfx_draw(&proto);
             context->vertex_count = 0;
         }},
        {"present",
         [&] {
             // Presenting needs a device context on the window. It is borrowed from the fake
             // system table and given back right after.
             context->dc = device.api.sys.dc_get(nullptr);
             device.present(context);
             device.api.sys.dc_release(context->dc);
             context->dc = nullptr;
         }},
        {"another colour",
         [&] {
             context->clear_color({0, 0, 1, 1});
         }},
        {"another depth", [&] { context->clear_depth(0.5f); }},
        {"state forgotten", [&] { context->forget_applied_state(); }},
        {"context state reset", [&] { context->reset_state(); }},
        {"context initialised", [&] { context->init_state(); }},
    };
    for (const event_t& event : events) {
        // Holds at the start of each pass, because the pass before ends with a full clear of all
        // three buffers.
        EXPECT_EQ(clears(full, true), 0u) << event.name;
        event.run();
        // After the event the old area counts for nothing, so even the smaller clear goes out; the
        // repeat below is covered by it.
        EXPECT_EQ(clears(inner, true), 1u) << event.name;
        EXPECT_EQ(clears(inner, true), 0u) << event.name;
        // Outside the cleared area, or a buffer not cleared there: sent.
        EXPECT_EQ(clears(full, true), 1u) << event.name;
        context->forget_applied_state();
        // Only depth and stencil are known to be cleared after this, so the next call is sent for
        // the colour buffer although the area is the same.
        EXPECT_EQ(clears(full, false), 1u) << event.name;
        EXPECT_EQ(clears(full, true), 1u) << event.name;
    }
    device.current_context = nullptr;
}

TEST_F(GlContextTest, TheClearColourIsSentOnlyWhenItChanges) {
    // GL starts with transparent black.
    EXPECT_EQ(calls_of([&] { context->clear_color({0, 0, 0, 0}); }), strings{});
    EXPECT_EQ(calls_of([&] {
                  context->clear_color({0.25f, 0.5f, 1, 1});
              }),
              strings{line("glClearColor", 0.25f, 0.5f, 1.0f, 1.0f)});
    EXPECT_EQ(calls_of([&] { context->clear_color({0.25f, 0.5f, 1, 1}); }), strings{});
    EXPECT_EQ(calls_of([&] {
                  // Only alpha differs from the colour before, and that is enough for a new call.
                  context->clear_color({0.25f, 0.5f, 1, 0});
              }),
              strings{line("glClearColor", 0.25f, 0.5f, 1.0f, 0.0f)});
}

TEST_F(GlContextTest, ResetStateSelectsOnlyUnitsWithATextureToUndo) {
    // A fresh context has no texture target enabled in a unit, so there is nothing to undo.
    EXPECT_EQ(calls_of([&] { context->reset_state(); }).size(), 0u);
    context->path = GFX_PATH_GL1X;
    // Marks unit 2 by hand as having a texture target on, without binding a texture.
    context->units[2].enabled_target.set(GL_TEXTURE_2D);
    calls_of([&] { context->reset_state(); });
    // Of the four units only the marked one is selected, and its target is disabled there.
    EXPECT_EQ(fake.named("glActiveTexture"), strings{line("glActiveTexture", GL_TEXTURE2)});
    EXPECT_EQ(fake.named("glDisable"), strings{line("glDisable", GL_TEXTURE_2D)});
}

TEST_F(GlContextTest, ScissorTestIsEnabledOnceUntilGlMayHaveItOff) {
    device.current_context = context;
    context->set_clip_size(100, 80);
    viewport_t view;
    view.left = 0.0f;
    view.bottom = 0.0f;
    view.right = 100.0f;
    view.top = 80.0f;
    view.depth_min = 0.0f;
    view.depth_max = 1.0f;
    // Counts only what set_viewport() enables, as the record is emptied first.
    const auto enables = [&] {
        fake.calls.clear();
        context->set_viewport(view);
        return fake.named("glEnable");
    };
    const strings enable = {line("glEnable", GL_SCISSOR_TEST)};
    EXPECT_EQ(enables(), enable);
    // The viewport and scissor rectangle may be sent again, but the test is known to be on.
    EXPECT_EQ(enables(), strings{});
    for (const forgetting_event_t& event : forgetting_events) {
        event.run(*context);
        // After the event GL may have the scissor test off, so it is enabled once more and then
        // remembered again.
        EXPECT_EQ(enables(), enable) << event.name;
        EXPECT_EQ(enables(), strings{}) << event.name;
    }
    device.current_context = nullptr;
}

} // namespace
} // namespace kelvo

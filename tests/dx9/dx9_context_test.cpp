// The Direct3D 9 context on Wine's Direct3D through the recording proxy: opening and closing,
// clears and viewports read back as pixels, the recorded viewport and scissor calls and their
// failures, the correction matrices, queries, and the operations it does not carry.
#include "dx9/dx9_context_fixture.h"

#include <algorithm>
#include <functional>

namespace kelvo {
namespace {

// The fixture reads the environment's static device and probe result, so the registration has to
// happen before the first test; a namespace-scope initializer does that.
testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new dx9_device_environment_t);

using Dx9ContextTest = dx9_context_fixture;

// In the 0xRRGGBB form of read_back, without the alpha byte a D3DCOLOR carries on top.
constexpr uint32_t RED = 0xFF0000;

// Compares whole recorded lines, arguments included, so a call with other arguments does not
// count.
bool contains(const strings& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Closes and reopens the context the fixture made, comparing the live buffers before, between and
// after. It ends open again, as TearDown expects to destroy a working context.
TEST_F(Dx9ContextTest, OpeningReadiesTheWindowAndClosingUndoesIt) {
    uint32_t width = 0;
    uint32_t height = 0;
    context->get_output_size(width, height);
    EXPECT_EQ(width, WIDTH);
    EXPECT_EQ(height, HEIGHT);
    EXPECT_EQ(context->clip.right, int(WIDTH));
    // The clip rectangle has y upwards, so its top is the window's height.
    EXPECT_EQ(context->clip.top, int(HEIGHT));
    const struct {
        gfx_buffer_t* record;
        uint32_t flags;
    } uploads[] = {
        {context->upload_vertex[0].record, GFX_BUFFER_DYNAMIC | GFX_BUFFER_VERTEX},
        {context->upload_vertex[1].record, GFX_BUFFER_DYNAMIC | GFX_BUFFER_VERTEX},
        {context->upload_index.record, GFX_BUFFER_DYNAMIC | GFX_BUFFER_INDEX},
    };
    for (const auto& upload : uploads) {
        ASSERT_NE(upload.record, nullptr);
        // 4 << 20 is 4194304 bytes, 4 MiB for each of the three upload buffers.
        EXPECT_EQ(upload.record->size, 4u << 20);
        EXPECT_EQ(upload.record->flags, upload.flags);
        EXPECT_NE(upload.record->storage, nullptr);
    }

    const uint32_t buffers = dx9_proxy::live_buffers();
    const strings closing = calls_of([&] { context->close_context(); });
    // The three buffers are the two vertex uploads and the index upload checked above.
    EXPECT_EQ(dx9_proxy::live_buffers(), buffers - 3);
    EXPECT_EQ(context->upload_vertex[0].record, nullptr);
    EXPECT_EQ(context->upload_index.record, nullptr);
    // Closing must unbind both shaders and the four texture stages, so the device holds no
    // reference to them through its bindings. The order of these calls is not checked.
    for (const char* call : {"SetVertexShader null", "SetPixelShader null", "SetTexture 0 null",
                             "SetTexture 1 null", "SetTexture 2 null", "SetTexture 3 null"})
        EXPECT_TRUE(contains(closing, call)) << call;

    const strings opening = calls_of([&] { context->open_context(); });
    ASSERT_FALSE(opening.empty());
    // Only the first call is pinned: opening starts with the cull mode.
    EXPECT_EQ(opening[0], render_state_line(D3DRS_CULLMODE, D3DCULL_CCW));
    EXPECT_EQ(dx9_proxy::live_buffers(), buffers);
}

// 0.5 x 255 = 127.5 is cut to 127, or 0x7F, where rounding would give 0x80. 1.5 is clamped to 1
// and gives 0xFF, -0.2 is clamped to 0.
TEST_F(Dx9ContextTest, ClearColoursAreClampedThenTruncated) {
    const struct {
        vec4_t color;
        uint32_t pixel;
    } cases[] = {
        {{1.0f, 0.5f, 1.5f, 1.0f}, 0xFF7FFF},
        {{-0.2f, 1.0f, 0.5f, 1.0f}, 0x00FF7F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixel);
        context->clear_color(c.color);
        context->clear(true, false, false);
        EXPECT_EQ(read_back()[0], c.pixel);
    }
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{});
}

TEST_F(Dx9ContextTest, ClearsSendTheStoredDepthAndTheAskedBuffers) {
    context->clear_color(vec4_t{1.0f, 0.0f, 0.0f, 1.0f});
    context->clear_depth(0.25f);
    EXPECT_EQ(calls_of([&] {
                  context->clear(true, true, true);
                  context->clear(false, true, false);
                  context->clear(false, false, true);
              }),
              (strings{"Clear 0 null 3 4294901760 0.25 0", "Clear 0 null 2 4294901760 0.25 0"}));

    // Scripted after the recorded clears, so it hits this one. A refused clear is reported and the
    // context carries on.
    dx9_proxy::fail_call("Clear", 1, D3DERR_INVALIDCALL);
    context->clear(true, false, false);
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{"[dx9] Clear failed! [0x8876086c]"});
}

// Each case paints red through a viewport over black and compares every pixel with a predicate. In
// the second case 0.5 goes down to 0, 63.5 up to 64 and top 23.5 up to 24, so the lowest 24 rows,
// 24 to 47, turn red. A viewport with no pixel on the target shrinks to the single pixel at the
// bottom left.
TEST_F(Dx9ContextTest, ViewportsLimitTheClearToTheirPixels) {
    const struct {
        const char* what;
        viewport_t view;
        bool (*red)(uint32_t x, uint32_t row); // row 0 is the top
    } cases[] = {
        {"the left half", viewport_over(0, 32, 48, 0), [](uint32_t x, uint32_t) { return x < 32; }},
        {"the bottom half, edges widened to whole pixels", viewport_over(0.5f, 63.5f, 23.5f, 0),
         [](uint32_t, uint32_t row) { return row >= 24; }},
        {"wholly outside: the bottom-left pixel", viewport_over(100, 200, 100, 90),
         [](uint32_t x, uint32_t row) { return x == 0 && row == HEIGHT - 1; }},
        {"touching the right edge: the bottom-left pixel", viewport_over(WIDTH, WIDTH + 8, 40, 8),
         [](uint32_t x, uint32_t row) { return x == 0 && row == HEIGHT - 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets a full viewport before clearing; through the previous case's viewport only part of
        // its red would go.
        clear_black();
        context->set_viewport(c.view);
        context->clear_color(vec4_t{1.0f, 0.0f, 0.0f, 1.0f});
        context->clear(true, false, false);
        const std::vector<uint32_t> pixels = read_back();
        // Counts the pixels that are red but should not be, and those that should be but are not.
        // One number then replaces up to 64 x 48 = 3072 failure messages.
        uint32_t wrong = 0;
        for (uint32_t row = 0; row < HEIGHT; ++row)
            for (uint32_t x = 0; x < WIDTH; ++x)
                wrong += (pixels[row * WIDTH + x] == RED) != c.red(x, row);
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(Dx9ContextTest, TheScissorRectangleLimitsTheClear) {
    clear_black();
    viewport_t view = viewport_over(0, WIDTH, HEIGHT, 0);
    view.scissor = 1;
    // The order is left, right, top, bottom with y upwards. Direct3D counts rows from the top, so
    // top 40 becomes 48 - 40 = 8 and bottom 20 becomes 48 - 20 = 28, which gives 10,8,30,28.
    view.scissor_rect = {10, 30, 40, 20};
    const strings calls = calls_of([&] { context->set_viewport(view); });
    EXPECT_TRUE(contains(calls, "SetScissorRect 10,8,30,28"));
    EXPECT_TRUE(contains(calls, render_state_line(D3DRS_SCISSORTESTENABLE, TRUE)));
    context->clear_color(vec4_t{1.0f, 0.0f, 0.0f, 1.0f});
    context->clear(true, false, false);
    const std::vector<uint32_t> pixels = read_back();
    uint32_t wrong = 0;
    for (uint32_t row = 0; row < HEIGHT; ++row)
        for (uint32_t x = 0; x < WIDTH; ++x) {
            // The same rectangle in pixels, its right and bottom edges exclusive.
            const bool inside = x >= 10 && x < 30 && row >= 8 && row < 28;
            wrong += (pixels[row * WIDTH + x] == RED) != inside;
        }
    EXPECT_EQ(wrong, 0u);

    // A scissor rectangle wholly outside the clip rectangle lets nothing through.
    view.scissor_rect = {100, 120, 100, 90};
    // Left equals right and top equals bottom in the call sent, an empty rectangle at the
    // bottom-left corner.
    EXPECT_TRUE(
        contains(calls_of([&] { context->set_viewport(view); }), "SetScissorRect 0,48,0,48"));
    // Without the flag the test goes off.
    EXPECT_EQ(render_states_of([&] { context->set_viewport(viewport_over(0, 8, 8, 0)); }),
              strings{render_state_line(D3DRS_SCISSORTESTENABLE, FALSE)});
}

TEST_F(Dx9ContextTest, ViewportRectangleAndDepthRangeAsSent) {
    // Edges move outwards to whole pixels: left 8.5 to 8, right 39.2 to 40, top 29.1 to 30, bottom
    // 10.9 to 10. That makes x 8, y 48 - 30 = 18, width 32 and height 20. The depth range -0.5 to
    // 2 is clamped to 0 to 1.
    viewport_t view = viewport_over(8.5f, 39.2f, 29.1f, 10.9f);
    view.depth_min = -0.5f;
    view.depth_max = 2.0f;
    calls_of([&] { context->set_viewport(view); });
    EXPECT_EQ(dx9_proxy::log().named("SetViewport"), strings{"SetViewport 8,18,32,20,0,1"});
    viewport_t current;
    ASSERT_TRUE(context->query(R_QUERY_VIEWPORT, &current));
    // The query gives back the viewport as it was set; rounding and clamping apply only to the
    // call sent.
    EXPECT_EQ(current.left, 8.5f);
    EXPECT_EQ(current.depth_min, -0.5f);
}

TEST_F(Dx9ContextTest, FailedViewportCallsAreReported) {
    const viewport_t first = viewport_over(0, 16, 16, 0);
    // Accepted normally, so there is a known viewport with right edge 16 to fall back on.
    context->set_viewport(first);

    // SetViewport refused: nothing else is sent and the viewport stays the old one.
    viewport_t second = viewport_over(0, 32, 32, 0);
    // The scissor is switched on so that a context that went on after the refusal would show
    // further calls.
    second.scissor = 1;
    second.scissor_rect = {0, 4, 4, 0};
    dx9_proxy::fail_call("SetViewport", 1, D3DERR_INVALIDCALL);
    calls_of([&] { context->set_viewport(second); });
    EXPECT_EQ(dx9_proxy::log().named("SetScissorRect"), strings{});
    EXPECT_EQ(dx9_proxy::log().named("SetRenderState"), strings{});
    viewport_t current;
    context->query(R_QUERY_VIEWPORT, &current);
    EXPECT_EQ(current.right, 16.0f);

    // SetScissorRect refused: the scissor test is left as it was, the viewport is taken.
    dx9_proxy::fail_call("SetScissorRect", 1, D3DERR_INVALIDCALL);
    // The second viewport is sent again in full, as the first attempt was not kept. Enabling the
    // scissor test without its rectangle would clip by an old one, so no render state may follow
    // the refusal.
    EXPECT_EQ(render_states_of([&] { context->set_viewport(second); }), strings{});
    context->query(R_QUERY_VIEWPORT, &current);
    EXPECT_EQ(current.right, 32.0f);

    // The fixture's capture spans the whole test, so this also shows that the two refusals are the
    // only errors, in this order.
    EXPECT_EQ(messages.texts(MSG_ERROR), (strings{"[dx9] SetViewport failed! [0x8876086c]",
                                                  "[dx9] SetScissorRect failed! [0x8876086c]"}));
}

TEST_F(Dx9ContextTest, CorrectionMatricesOfTheWindow) {
    // Clip space is 2 units wide over 64 pixels, so 1/64 is half a pixel to the left, and 1/48
    // half a pixel up. Direct3D 9 needs this shift to line pixels up with texels. Only the ortho
    // matrix carries it.
    const float x = -1.0f / 64.0f;
    const float y = 1.0f / 48.0f;
    const struct {
        bool flipped;
        // Sixteen values row by row, with the offsets last in their rows. The third row maps depth
        // from -1..1 to 0..1: 0.5 x -1 + 0.5 = 0 and 0.5 x 1 + 0.5 = 1.
        std::vector<float> ortho;
        std::vector<float> projection;
    } cases[] = {
        {false,
         {1, 0, 0, x, 0, 1, 0, y, 0, 0, 0.5f, 0.5f, 0, 0, 0, 1},
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0, 1}},
        // The flip acts first: the offsets keep their signs.
        {true,
         {1, 0, 0, x, 0, -1, 0, y, 0, 0, 0.5f, 0.5f, 0, 0, 0, 1},
         {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0, 1}},
    };
    // The matrices are fetched anew on each call, so a change made by set_flipped is seen. The
    // comparison is exact, without tolerance.
    const auto check = [&](const auto& c) {
        SCOPED_TRACE(c.flipped);
        const mat4_t* ortho = context->get_ortho_correction();
        const mat4_t* projection = context->get_projection_correction();
        ASSERT_NE(ortho, nullptr);
        ASSERT_NE(projection, nullptr);
        EXPECT_EQ(std::vector<float>(ortho->m, ortho->m + 16), c.ortho);
        EXPECT_EQ(std::vector<float>(projection->m, projection->m + 16), c.projection);
    };
    check(cases[0]); // as opened
    context->set_flipped(true);
    check(cases[1]);
    context->set_flipped(false);
    // Switching the flip off must restore the first matrices exactly, not flip once more on top.
    check(cases[0]);
}

TEST_F(Dx9ContextTest, Queries) {
    uint8_t basic = 0;
    EXPECT_TRUE(context->query(R_QUERY_BASIC_CAPS, &basic));
    EXPECT_EQ(basic, 1);
    // Only the refusal is checked; the value left in the variable is not.
    bool constant_blend = true;
    EXPECT_FALSE(context->query(R_QUERY_CONSTANT_BLEND, &constant_blend));

    const viewport_t view = viewport_over(1, 9, 7, 2);
    context->set_viewport(view);
    viewport_t current;
    EXPECT_TRUE(context->query(R_QUERY_VIEWPORT, &current));
    EXPECT_EQ(current.right, 9.0f);
    EXPECT_EQ(current.bottom, 2.0f);

    // Written straight into the counters. A counter's query number is R_QUERY_STAT_FIRST plus its
    // index, and the number just past the last is refused.
    context->stats[R_STAT_DRAW_CALLS] = 7;
    uint32_t counter = 0;
    EXPECT_TRUE(context->query(uint32_t(R_QUERY_STAT_FIRST) + R_STAT_DRAW_CALLS, &counter));
    EXPECT_EQ(counter, 7u);
    EXPECT_FALSE(context->query(R_QUERY_STAT_LAST + 1, &counter));
}

using Dx9ContextDeathTest = Dx9ContextTest;

// Each call must stop the process with the message of its group, obsolete API or fixed function
// pipeline. Null and arbitrary arguments will do, because a crash on one of them would not print
// the expected text.
TEST_F(Dx9ContextDeathTest, OperationsOfOtherPipelinesStop) {
    const char* const obsolete =
        "This function is not implemented as it is a part of obsolete API!";
    const char* const fixed = "This function requires fixed function pipeline!";
    const mat4_t matrix{};
    const vec4_t vector{};
    const struct {
        const char* name;
        const char* message;
        // Takes the context as a parameter, so the table can be built once and each call made
        // later, inside its own death test.
        std::function<void(dx9::context_t*)> call;
    } cases[] = {
        {"gfx_blend_func", obsolete, [](auto* c) { c->gfx_blend_func(BLEND_ONE, BLEND_ZERO); }},
        {"gfx_blend_color", obsolete, [&](auto* c) { c->gfx_blend_color(vector); }},
        {"gfx_alpha_func", obsolete, [](auto* c) { c->gfx_alpha_func(CMP_LESS, 0.5f); }},
        {"gfx_polygon_mode", obsolete, [](auto* c) { c->gfx_polygon_mode(POLYGON_FILL); }},
        {"gfx_cull_mode", obsolete, [](auto* c) { c->gfx_cull_mode(CULL_BACK); }},
        {"gfx_front_face", obsolete, [](auto* c) { c->gfx_front_face(FRONT_FACE_CW); }},
        {"gfx_color_mask", obsolete, [](auto* c) { c->gfx_color_mask(true, true, true, true); }},
        {"gfx_depth_func", obsolete, [](auto* c) { c->gfx_depth_func(CMP_LESS); }},
        {"gfx_depth_mask", obsolete, [](auto* c) { c->gfx_depth_mask(true); }},
        {"gfx_depth_range", obsolete, [](auto* c) { c->gfx_depth_range(0.0f, 1.0f); }},
        {"gfx_depth_offset", obsolete, [](auto* c) { c->gfx_depth_offset(-5.0f, -1.0f); }},
        {"gfx_enable", obsolete, [](auto* c) { c->gfx_enable(ENABLE_BLEND); }},
        {"gfx_disable", obsolete, [](auto* c) { c->gfx_disable(ENABLE_BLEND); }},
        {"gfx_texture_object", obsolete, [](auto* c) { c->gfx_texture_object(0, nullptr); }},
        {"gfx_sampler_object", obsolete,
         [](auto* c) { c->gfx_sampler_object(nullptr, nullptr, 0); }},
        {"gfx_vertex_shader", obsolete, [](auto* c) { c->gfx_vertex_shader(nullptr); }},
        {"gfx_fragment_shader", obsolete, [](auto* c) { c->gfx_fragment_shader(nullptr); }},
        {"gfx_program_create", obsolete, [](auto* c) { c->gfx_program_create(nullptr, nullptr); }},
        {"gfx_program_use", obsolete, [](auto* c) { c->gfx_program_use(nullptr); }},
        {"gfx_uniform", obsolete,
         [](auto* c) { c->gfx_uniform(nullptr, shader::param_type_t(1), 0, nullptr); }},
        {"gfx_draw", obsolete, [](auto* c) { c->gfx_draw(nullptr); }},
        {"gfx_light", fixed, [](auto* c) { c->gfx_light(0, nullptr); }},
        {"gfx_material", fixed, [](auto* c) { c->gfx_material(nullptr); }},
        {"gfx_color_material", fixed,
         [](auto* c) { c->gfx_color_material(MATERIAL_AMBIENT_AND_DIFFUSE); }},
        {"gfx_light_model_color", fixed,
         [](auto* c) { c->gfx_light_model_color(LIGHT_MODEL_SEPARATE_SPECULAR); }},
        {"gfx_light_model_local_viewer", fixed,
         [](auto* c) { c->gfx_light_model_local_viewer(true); }},
        {"gfx_texgen", fixed, [](auto* c) { c->gfx_texgen(0, TEXGEN_S, TEXGEN_REFLECTION_MAP); }},
        {"gfx_texgen_plane", fixed,
         [&](auto* c) { c->gfx_texgen_plane(0, TEXGEN_S, TEXGEN_OBJECT_PLANE, vector); }},
        {"gfx_texture_matrix", fixed, [&](auto* c) { c->gfx_texture_matrix(0, matrix); }},
        {"gfx_matrix_load", fixed, [&](auto* c) { c->gfx_matrix_load(MATRIX_MODELVIEW, matrix); }},
        {"gfx_matrix_identity", fixed, [](auto* c) { c->gfx_matrix_identity(MATRIX_MODELVIEW); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Names the source file, the function and the message. The escaped bracket ends the
        // function name, so gfx_light cannot be satisfied by gfx_light_model_color.
        const std::string pattern =
            std::string("dx9_context_fixed.cpp.*context_t::") + c.name + "\\(.*: " + c.message;
        // Each call dies in a child process, so the context stays usable for the next one.
        EXPECT_DEATH(c.call(context), pattern);
    }
}

TEST_F(Dx9ContextDeathTest, UnreadableCapabilitiesStopTheConstruction) {
    // The failure is scripted inside the lambda, so each child process sets up its own. Should the
    // constructor return, the object is deleted and the death test fails because nothing died.
    auto construct = [&] {
        dx9_proxy::fail_call("GetDeviceCaps", 1, D3DERR_INVALIDCALL);
        delete new dx9::context_t(device);
    };
    // Construction is run twice, since each pattern checks one of the two messages: first the
    // report with the error code, then the fatal stop in dx9_context.cpp.
    EXPECT_DEATH(construct(), "\\[dx9\\] Failed to obtain device capabilities during "
                              "initialization! \\[0x8876086c\\]");
    EXPECT_DEATH(construct(), "dx9_context.cpp.*: Unable to continue!");
}

} // namespace
} // namespace kelvo

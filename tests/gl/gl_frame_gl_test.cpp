// A whole frame through the render core and the GL driver on the real system library (needs a
// display; the reference is Mesa under Xvfb): protos with the demo data's generic "dry" effects
// go through the render queues, lines through the line renderer, and the pixels read back show
// a vertex-coloured triangle, a textured quad and lines where they were placed, on the
// fixed-function path (GL1X), on ARB1 and with an ARB vertex and fragment program pair (ARB2).
#include "../../tools/tobj_desc.h"
#include "gl/gl_pixels.h"
#include "gl/gl_program_loaders.h"
#include "gl/program/gl_program.h"
#include "kernel/sys_messages.h"
#include "render/lines/lines.h"
#include "render/r_draw_fixture.h"
#include "support/gl_device_environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {
namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

constexpr uint32_t SIZE = 64; // the window is SIZE x SIZE pixels
constexpr uint32_t WHITE = 0xFFFFFFFF;

// The camera maps the square (0, 0) - (2, 2) onto the window.
class GlFrameGlTest : public effect_fixture, public testing::WithParamInterface<gfx_path_t> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_device_environment_t::probe_result);
        device = gl_device_environment_t::device;
        ASSERT_NO_FATAL_FAILURE(effect_fixture::SetUp());
        loaders.register_all();
        std::filesystem::create_directories(host_path("/effect"));
        std::filesystem::copy(std::filesystem::path(KELVO_DATA_SOURCE) / "effect" / "generic",
                              host_path("/effect/generic"));
        reg_phase_t reg(0);
        r_packet_classes_apply(reg);
        r_generic_effects_register();
        ASSERT_TRUE(gfx_create_queues());
        lines_init();

        make_square_packets(camera, model, packets);
        lines_set_camera(camera.get());

        ASSERT_NO_FATAL_FAILURE(gl_open_window_context(device, SIZE, SIZE, window, context));
        ASSERT_TRUE(device->has_path(GetParam()));
        context->set_path(GetParam());
        r_effect_man_activate(context, GetParam());
        context->clear_color(vec4_t{0.0f, 0.0f, 0.0f, 1.0f});
        context->clear(true, true, true);
    }

    void TearDown() override {
        EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
        for (r_proto_t* proto : protos)
            gfx_proto_release(proto);
        protos.clear();
        material = nullptr;
        if (context) {
            r_effect_man_deactivate();
            context->reset_state();
        }
        lines_done();
        release_square_packets(camera, model, packets);
        gl_close_window_context(device, window, context);
        loaders.unregister_all();
        effect_fixture::TearDown();
    }

    // A proto of the vertices (client memory, drawn as primitive) with the material of path.
    r_proto_t* proto_of(const std::string& material_path, const draw_vertex_t* data, uint32_t count,
                        uint32_t primitive) {
        material = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string(material_path.c_str()),
                                   &material_u::descriptor, 0);
        EXPECT_NE(material.get(), nullptr);
        if (material.get())
            material->drop_reference(); // the pointer holds its own
        r_proto_t* proto = gfx_proto_create();
        proto->add_buffer_ref(buffer_ref_t(&draw_vertex_format, nullptr, data, count));
        proto->set_material(material.get());
        proto->packets = &packets;
        proto->primitive = primitive;
        protos.push_back(proto);
        return proto;
    }

    // Pixel (x, y) from the bottom-left corner of the window.
    rgb_t pixel(uint32_t x, uint32_t y) { return read_window_pixel(device, SIZE, x, y); }

    static bool is_near(const rgb_t& got, const rgb_t& want) { return rgb_near(got, want); }

    gl_program_loaders_t loaders;
    gl_device_t* device = nullptr;
    oswindow_t* window = nullptr;
    gl_context_t* context = nullptr;
    owner_ptr_t<parameter_packet_u> camera;
    owner_ptr_t<parameter_packet_u> model;
    r_packet_list_t packets;
    c_item_ptr_t material;
    std::vector<r_proto_t*> protos;
    captured_messages_t messages;
};

TEST_P(GlFrameGlTest, VertexColouredTriangleThroughTheQueues) {
    write_file("/m/vcol.mat", "material : \"dry.vcol.over\" { }\n");
    // The lower-left half of the window, yellow.
    const draw_vertex_t vertices[3] = {
        {{0, 0, 0}, 0xFF00FFFF, {0, 0}},
        {{2, 0, 0}, 0xFF00FFFF, {0, 0}},
        {{0, 2, 0}, 0xFF00FFFF, {0, 0}},
    };
    r_proto_t* proto = proto_of("/m/vcol.mat", vertices, 3, PRIM_TRIANGLES);
    gfx_queue_proto(proto);
    ASSERT_EQ(proto->flags & R_PROTO_FAILED, 0u);
    gfx_flush_queues(context);

    EXPECT_EQ(context->stats[R_STAT_TRIANGLES], 1u);
    EXPECT_EQ(pixel(4, 4), (rgb_t{255, 255, 0}));
    EXPECT_EQ(pixel(SIZE / 4, SIZE / 2), (rgb_t{255, 255, 0}));
    EXPECT_EQ(pixel(SIZE - 4, SIZE - 4), (rgb_t{0, 0, 0}));
}

TEST_P(GlFrameGlTest, TexturedQuadSamplesItsTexels) {
    // An 8 x 1 texture: four red texels on the left, four blue ones on the right (blue, green,
    // red bytes).
    image_test::tga_header_t h;
    h.width = 8;
    h.height = 1;
    std::string texels;
    for (int i = 0; i < 4; ++i)
        texels += std::string("\x00\x00\xFF", 3);
    for (int i = 0; i < 4; ++i)
        texels += std::string("\xFF\x00\x00", 3);
    write_file("/t/q.tga", image_test::tga_header(h) + texels);
    tobj_desc::description_t d;
    d.maps = {"/t/q.tga"};
    write_file("/t/q.tobj", tobj_desc::write(d));
    write_file("/m/tex.mat", "material : \"dry.vcol.tex.over\" { texture : \"/t/q.tobj\" }\n");
    // The whole window, white vertices, the texture once across.
    const draw_vertex_t vertices[4] = {
        {{0, 0, 0}, WHITE, {0, 0}},
        {{2, 0, 0}, WHITE, {1, 0}},
        {{2, 2, 0}, WHITE, {1, 1}},
        {{0, 2, 0}, WHITE, {0, 1}},
    };
    r_proto_t* proto = proto_of("/m/tex.mat", vertices, 4, PRIM_QUADS);
    gfx_queue_proto(proto);
    ASSERT_EQ(proto->flags & R_PROTO_FAILED, 0u);
    gfx_flush_queues(context);

    EXPECT_PRED2(is_near, pixel(SIZE / 4, SIZE / 2), (rgb_t{255, 0, 0}));
    EXPECT_PRED2(is_near, pixel(SIZE * 3 / 4, SIZE / 2), (rgb_t{0, 0, 255}));
}

TEST_P(GlFrameGlTest, LinesLandOnTheirRowsAndColumns) {
    // A green row across the window at a quarter of its height and a red column down the
    // middle, each through the centres of one line of pixels.
    const float row = (SIZE / 4 + 0.5f) * 2.0f / SIZE;
    const float column = (SIZE / 2 + 0.5f) * 2.0f / SIZE;
    lines_add({0, row, 0}, {2, row, 0}, 0xFF00FF00);
    lines_add({column, 0, 0}, {column, 2, 0}, 0xFF0000FF);
    lines_draw(context);

    EXPECT_EQ(context->stats[R_STAT_LINES], 2u);
    EXPECT_EQ(pixel(SIZE / 8, SIZE / 4), (rgb_t{0, 255, 0}));
    EXPECT_EQ(pixel(SIZE / 2, SIZE * 3 / 4), (rgb_t{255, 0, 0}));
    EXPECT_EQ(pixel(SIZE / 8, SIZE / 4 + 2), (rgb_t{0, 0, 0}));
    EXPECT_EQ(pixel(SIZE / 2 + 2, SIZE * 3 / 4), (rgb_t{0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Paths, GlFrameGlTest,
                         testing::Values(GFX_PATH_GL1X, GFX_PATH_ARB1, GFX_PATH_ARB2),
                         [](const testing::TestParamInfo<gfx_path_t>& info) {
                             return std::string(info.param == GFX_PATH_GL1X   ? "GL1X"
                                                : info.param == GFX_PATH_ARB1 ? "ARB1"
                                                                              : "ARB2");
                         });

} // namespace
} // namespace kelvo

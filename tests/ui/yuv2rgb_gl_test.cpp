// The video effect "yuv2rgb" of the game data on the real system library (needs a display; the
// reference is Mesa under Xvfb): a frame of four known video pixels, its planes as the
// material's textures 0 to 2, drawn over the window lands on the RGB colours those pixels stand
// for, at the material's opacity, on each path with a technique; the fixed-function paths draw
// nothing and log nothing.
#include "kernel/image/image.h"
#include "kernel/image/image_units.h"
#include "kernel/resource/resource.h"
#include "render/draw/r_effect.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/formats/texobj/r_texobj.h"
#include "render/r_draw_fixture.h"
#include "support/gl_window_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {
namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

constexpr uint32_t SIZE = 64;

struct video_vertex_t {
    float position[3];
    float tex_coord[2];
};

constexpr r_vertex_element_t video_vertex_elements[] = {
    {r_element_word(0, R_ELEM_FLOAT3), R_ATTR_POSITION},
    {r_element_word(12, R_ELEM_FLOAT2), R_ATTR_TEXCOORD0},
};
const r_vertex_format_t video_vertex_format = {sizeof(video_vertex_t), 2, video_vertex_elements,
                                               &r_default_accessor};

// Video-range BT.601 samples and the colours they stand for, one per quarter of the frame.
struct sample_t {
    uint8_t y, u, v;
    rgb_t rgb;
};
const sample_t samples[4] = {
    {81, 90, 240, {255, 0, 0}},
    {145, 54, 34, {0, 255, 0}},
    {41, 240, 110, {0, 0, 255}},
    {126, 128, 128, {128, 128, 128}},
};

class Yuv2rgbGlTest : public gl_window_fixture, public testing::WithParamInterface<gfx_path_t> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_render());
        std::filesystem::create_directories(host_path("/effect/generic"));
        std::filesystem::copy(std::filesystem::path(KELVO_DATA_SOURCE) / "effect" / "generic",
                              host_path("/effect/generic"));
        register_generic_effects();
        ASSERT_TRUE(gfx_create_queues());

        auto* ortho =
            static_cast<pp_ortho_camera_u*>(create_unit_default(&pp_ortho_camera_u::descriptor));
        ortho->width = 4;
        ortho->height = 1;
        ortho->z_near = -1;
        ortho->z_far = 1;
        own.emplace_back(ortho);
        own.emplace_back(static_cast<parameter_packet_u*>(
            create_unit_default(&pp_model_identity_u::descriptor)));
        for (auto& packet : own)
            packets.prepend_copy(packets.count(), packet.get());

        ASSERT_NO_FATAL_FAILURE(open_window(SIZE, GetParam()));
        clear_black();
    }

    void TearDown() override {
        EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
        for (r_proto_t* proto : protos)
            gfx_proto_release(proto);
        protos.clear();
        materials.clear();
        deactivate_window();
        gfx_free_queues();
        packets.clear();
        own.clear();
        r_effect_man_free();
        mm_flush_unused(&r_state_u::descriptor);
        close_window();
        close_render();
    }

    // An 8 x 1 plane texture as the video stream makes them: an anonymous texture object over
    // an 8-bit luminance image, each sample in two columns (filtering keeps it in the middle).
    static c_item_ptr_t make_plane(uint8_t sample_t::*value) {
        c_item_ptr_t image = mm_get_resource(MM_GET_ANONYMOUS | MM_GET_KEEP_REF, string(""),
                                             &targa_u::descriptor, C_ITEM_NO_LRU);
        if (!image.get())
            return {};
        image->drop_reference(); // the pointer holds its own
        auto* header = static_cast<hbmp_t*>(image->alloc_data(IMG_HEADER_SIZE + 8));
        header->width = 8;
        header->height = 1;
        header->depth = 1;
        header->levels = 1;
        header->format = HBMP_L8;
        header->mip0 = reinterpret_cast<uint8_t*>(header) + IMG_HEADER_SIZE;
        for (int i = 0; i < 8; ++i)
            header->mip0[i] = samples[i / 2].*value;
        image->unfix_data();
        tobj_t from;
        from.header.magic = TOBJ_MAGIC;
        from.header.map_type = TOBJ_MAP_2D;
        from.maps[0] = image.get();
        c_item_ptr_t texture = tobj_create("", from);
        if (texture.get())
            texture->drop_reference();
        return texture;
    }

    // Draws the frame over the whole window with an anonymous "yuv2rgb" material (as the video
    // widget makes it) of the opacity.
    void draw_frame(float opacity) {
        c_item_ptr_t planes[3] = {make_plane(&sample_t::y), make_plane(&sample_t::u),
                                  make_plane(&sample_t::v)};
        c_item_ptr_t material = create_material();
        ASSERT_NE(material.get(), nullptr);
        material->drop_reference(); // the pointer holds its own
        {
            material_lock_t locked(material.get());
            material_t* m = locked.data();
            ASSERT_NE(m, nullptr);
            m->effect = r_effect_man_get_effect("yuv2rgb");
            for (int i = 0; i < 3; ++i) {
                ASSERT_NE(planes[i].get(), nullptr);
                m->texture[i] = planes[i].get();
            }
            float* aux = m->color[MATERIAL_AUX_FIRST];
            aux[0] = opacity;
            aux[1] = aux[2] = aux[3] = 0.0f;
        }
        materials.push_back(material);
        r_proto_t* proto = gfx_proto_create();
        proto->add_buffer_ref(buffer_ref_t(&video_vertex_format, nullptr, quad, 4));
        proto->set_material(material.get());
        proto->packets = &packets;
        proto->primitive = PRIM_QUADS;
        protos.push_back(proto);
        gfx_queue_proto(proto);
        gfx_flush_queues(context);
    }

    // The frame's column c, sampled in the middle of its quarter of the window.
    rgb_t column(uint32_t c) { return pixel(c * SIZE / 4 + SIZE / 8, SIZE / 2); }

    // The frame's top row first: v = 0 at the top of the window.
    const video_vertex_t quad[4] = {
        {{0, 0, 0}, {0, 1}}, {{0, 1, 0}, {0, 0}}, {{4, 1, 0}, {1, 0}}, {{4, 0, 0}, {1, 1}}};
    std::vector<owner_ptr_t<parameter_packet_u>> own;
    r_packet_list_t packets;
    std::vector<c_item_ptr_t> materials;
    std::vector<r_proto_t*> protos;
};

std::string path_test_name(const testing::TestParamInfo<gfx_path_t>& info) {
    return gfx_path_name(info.param);
}

bool has_technique(gfx_path_t path) {
    return path == GFX_PATH_R2XX || path == GFX_PATH_ARB2;
}

TEST_P(Yuv2rgbGlTest, KnownVideoPixelsLandOnTheirColours) {
    effect_u* effect = r_effect_man_get_effect("yuv2rgb");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->passes.size(), has_technique(GetParam()) ? 1u : 0u);
    ASSERT_NO_FATAL_FAILURE(draw_frame(1.0f));
    for (uint32_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        const rgb_t want = has_technique(GetParam()) ? samples[c].rgb : rgb_t{0, 0, 0};
        EXPECT_PRED2(near, column(c), want);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Yuv2rgbGlTest,
                         testing::Values(GFX_PATH_GL1X, GFX_PATH_ARB1, GFX_PATH_R2XX,
                                         GFX_PATH_ARB2),
                         path_test_name);

// The paths on which the effect has a technique.
class Yuv2rgbTechniqueGlTest : public Yuv2rgbGlTest {};

// Opacity blends the frame over what is there: half of each colour over black.
TEST_P(Yuv2rgbTechniqueGlTest, OpacityBlendsTheFrameOverTheBackground) {
    ASSERT_NO_FATAL_FAILURE(draw_frame(0.5f));
    for (uint32_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        rgb_t half = samples[c].rgb;
        for (int& v : half)
            v /= 2;
        EXPECT_PRED2(near, column(c), half);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Yuv2rgbTechniqueGlTest,
                         testing::Values(GFX_PATH_R2XX, GFX_PATH_ARB2), path_test_name);

} // namespace
} // namespace kelvo

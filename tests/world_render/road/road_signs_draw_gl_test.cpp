// A road's signs drawn in the frame of its segment on the real GL system library (needs a
// display; the reference is Mesa under Xvfb), on the ARB2 path: a straight road built by the road
// builder places its two signs, one on each side, and the segment draws its parts and then the
// road's signs through the global render packets, seen by a perspective camera standing on the
// road. Every material draws with the vertex-colour effect over black: the road white, the sign
// boards green, the arrow overlay magenta, so each pixel tells which of them it shows.
#include "../../../tools/modelwrite.h"
#include "effects/packets/rpp_packets.h"
#include "models/model_inst.h"
#include "models/model_object.h"
#include "models/model_resource.h"
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"
#include "road_gl_fixture.h"
#include "units/tie/unit_resource_tie.h"
#include "units/unit_names.h"
#include "world/items/sign_item.h"
#include "world/world_ctrl_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

namespace kelvo {
namespace {

testing::Environment* const road_signs_environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

constexpr uint32_t SIGNS_SIZE = 192;
constexpr float FOV = 60.0f;
// The eye stands on the centre line behind the road's start, at the height of the boards'
// middle, looking down the road (-z).
constexpr vec3_t EYE = {0.0f, 3.0f, 12.0f};
constexpr uint32_t BOARD = 0xFF00FF00;   // green in either channel order
constexpr uint32_t OVERLAY = 0xFFFF00FF; // magenta in either channel order

enum class shown_t { black, road, board, overlay };

class RoadSignsDrawGlTest : public road_gl_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_road_render());
        for (const char* folder : {"/material/test", "/model/sign/overlay"})
            std::filesystem::create_directories(host_path(folder));
        resource_unit_tie_t::install();
        model_classes_apply(0);
        model_object_classes_apply(0);
        world_set_services(&services);
        world = static_cast<test_ctrl_u*>(create_unit_default(&test_ctrl_u::descriptor));
        ASSERT_NE(world.get(), nullptr);
        world->eye = EYE;
        world->resource_server =
            static_cast<resource_server_u*>(create_unit_default(&resource_server_u::descriptor));
        ASSERT_NE(world->resource_server.get(), nullptr);
        messages.lines.clear(); // the server finds no definition files here
        ASSERT_NO_FATAL_FAILURE(open_window(SIGNS_SIZE, GFX_PATH_ARB2));
        ASSERT_TRUE(rpp_create());
        for (int32_t kind = 0; kind < SEGMENT_PACKET_KINDS; ++kind)
            segment_set_packet_list(kind, &rpp_list_default);
        viewport.left = 0.0f;
        viewport.bottom = 0.0f;
        viewport.right = viewport.top = float(SIGNS_SIZE);
        viewport.z_near = 0.5f;
        viewport.z_far = 200.0f;
        viewport.fov_deg = FOV;
        rpp_set_viewport(viewport, context);
    }

    void TearDown() override {
        if (!device)
            return;
        EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
        while (gfx_view_depth() != 0)
            gfx_view_pop();
        for (auto& segment : segments)
            segment->item.reset();
        release_roads();
        overlay_unit.reset();
        world.reset();
        unit_flush_deferred_destroy();
        world_set_services(nullptr);
        rpp_destroy();
        deactivate_window();
        close_window();
        model_object_classes_apply(1);
        model_classes_apply(1);
        mm_flush_unused(nullptr);
        unit_flush_deferred_destroy();
        close_render();
        unit_resource_tie_delete();
    }

    // The sign model: a green board 1.6 m wide and 1 m high whose middle stands 2.5 m above
    // the sign's place, 0.1 m thick, with an arrow overlay of board 0 just before its +z face.
    // The arrow overlay model has only the look "right": a magenta plate 0.6 x 0.4 m.
    void write_models() {
        std::ofstream(host_path("/material/test/vcol.mat"))
            << "material : \"dry.vcol.over\" {\n  diffuse : { 1, 1, 1, 1 }\n}\n";
        auto box = [](float sx, float sy, float sz, const vec3_t& at, uint32_t colour) {
            model_write::piece_t p = model_write::make_box(sx, sy, sz);
            for (vec3_t& v : p.positions)
                v = {v.x + at.x, v.y + at.y, v.z + at.z};
            p.colors.assign(p.positions.size(), colour);
            return p;
        };
        auto write = [this](const char* name, const model_write::geometry_t& g,
                            const std::vector<std::string>& looks) {
            model_write::descriptor_t d;
            d.material_count = 1;
            d.looks = looks;
            for (size_t i = 0; i < looks.size(); ++i)
                d.materials.push_back({"/material/test/vcol.mat"});
            d.variants = {"default"};
            d.parts = {{{"visible", MODEL_ATTRIBUTE_INT, {1}, ""}}};
            std::ofstream(host_path(std::string(name) + ".kmg"), std::ios::binary)
                << model_write::write_geometry(g);
            std::ofstream(host_path(std::string(name) + ".kmd"), std::ios::binary)
                << model_write::write_descriptor(d);
        };
        model_write::geometry_t sign;
        sign.pieces = {box(1.6f, 1.0f, 0.1f, {0, 2.5f, 0}, BOARD)};
        sign.locators = {{"arrow", true, "test_sign.arrow0", {{0, 2.5f, 0.06f}, 1, {1, 0, 0, 0}}}};
        sign.parts = {{"board", 1, 0, 1, 0}};
        write("/model/test_sign", sign, {"default"});
        model_write::geometry_t arrow;
        arrow.pieces = {box(0.6f, 0.4f, 0.02f, {0, 0, 0}, OVERLAY)};
        arrow.parts = {{"plate", 1, 0, 0, 0}};
        write("/model/sign/overlay/arrow", arrow, {"right"});

        overlay_unit =
            static_cast<sign_overlay_u*>(create_unit_default(&sign_overlay_u::descriptor));
        ASSERT_NE(overlay_unit.get(), nullptr);
        overlay_unit->model_type = SIGN_OVERLAY_ARROW;
        overlay_unit->board_index = 0;
        ASSERT_TRUE(unit_set_name(false, string("test_sign.arrow0"), overlay_unit.get()));
        ASSERT_TRUE(world->resource_server->sign_models.grow_by(1));
        sign_model_t& entry = world->resource_server->sign_models[0];
        entry.model = get_model_desc_resource("/model/test_sign.kmd");
        ASSERT_NE(entry.model.get(), nullptr);
        entry.dynamic = false;
    }

    sign_item_u* add_sign(road_item_u* road, float side_offset, float t, float height,
                          uint32_t flags) {
        auto* sign = static_cast<sign_item_u*>(create_unit_default(&sign_item_u::descriptor));
        EXPECT_NE(sign, nullptr);
        if (!sign)
            return nullptr;
        sign->side_offset = side_offset;
        sign->position_coef = t;
        sign->height = height;
        sign->flags = flags;
        road->signs.prepend_move(road->signs.count(), owner_ptr_t<sign_item_u>(sign));
        return sign;
    }

    // One frame as the game draws it: the camera placed, the view pushed, the segment's parts
    // and then its road's signs queued, the queues drawn.
    void draw_frame(segment_t* segment) {
        clear_black();
        rpp_set_camera(placement_t{EYE, {1, 0, 0, 0}}, false);
        gfx_view_push(viewport);
        segment->render(true);
        gfx_flush_queues(context);
        gfx_view_pop();
    }

    // What the pixel over world point p shows (the camera looks down -z without turning).
    shown_t shown(const vec3_t& p) {
        const float depth = EYE.z - p.z;
        const float half = 0.75f * std::tan(FOV * 0.5f * float(M_PI) / 180.0f) * depth;
        const float x = ((p.x - EYE.x) / half + 1.0f) * 0.5f * SIGNS_SIZE;
        const float y = ((p.y - EYE.y) / half + 1.0f) * 0.5f * SIGNS_SIZE;
        EXPECT_TRUE(x >= 0 && x < SIGNS_SIZE && y >= 0 && y < SIGNS_SIZE);
        const rgb_t c = pixel(uint32_t(x), uint32_t(y));
        if (c[0] < 40 && c[1] < 40 && c[2] < 40)
            return shown_t::black;
        if (c[1] > 200 && c[0] < 60 && c[2] < 60)
            return shown_t::board;
        if (c[0] > 200 && c[2] > 200 && c[1] < 60)
            return shown_t::overlay;
        return shown_t::road;
    }

    test_world_services_t services;
    owner_ptr_t<test_ctrl_u> world;
    owner_ptr_t<sign_overlay_u> overlay_unit;
    viewport_t viewport;
};

const char* name_of(shown_t s) {
    switch (s) {
    case shown_t::black:
        return "black";
    case shown_t::road:
        return "road";
    case shown_t::board:
        return "board";
    case shown_t::overlay:
        return "overlay";
    }
    return "?";
}

// The road runs 44 m from the origin down -z, so its right is +x. On the right at a quarter of
// the way, lifted 1 m, a sign whose board 0 shows the arrow "right"; on the left at half way a
// sign without arrow. Each board shows green where its side offset, curve parameter and height
// put it, the right one the magenta arrow at its middle; beside them the carriageway is drawn.
TEST_F(RoadSignsDrawGlTest, SignsAndOverlayStandAtTheirPlaces) {
    ASSERT_NO_FATAL_FAILURE(write_models());
    segment_t* segment = build({0, 0, 0}, {0, 0, -1}, {0, 0, -44}, {0, 0, -1});
    road_item_u* road = roads.back().get();
    sign_item_u* right = add_sign(road, 7.0f, 0.25f, 1.0f, 2u); // arrow "right" on board 0
    sign_item_u* left = add_sign(road, -7.0f, 0.5f, 0.0f, 0u);
    ASSERT_TRUE(right && left);
    segment->item = road;
    road->place_decorations();
    ASSERT_NE(right->model_object.get(), nullptr);
    ASSERT_NE(left->model_object.get(), nullptr);
    draw_frame(segment);

    // Right board: middle at (7, 3.5, -11); left board: middle at (-7, 2.5, -22).
    const struct {
        vec3_t point;
        shown_t want;
    } cases[] = {
        {{7.0f, 3.5f, -11.0f}, shown_t::overlay},
        {{6.8f, 3.6f, -11.0f}, shown_t::overlay},
        {{6.4f, 3.5f, -11.0f}, shown_t::board},
        {{7.6f, 3.8f, -11.0f}, shown_t::board},
        {{7.0f, 3.2f, -11.0f}, shown_t::board},
        {{7.0f, 2.7f, -11.0f}, shown_t::black}, // where the board were it not lifted
        {{8.1f, 3.5f, -11.0f}, shown_t::black},
        {{5.7f, 3.5f, -11.0f}, shown_t::black},
        {{-7.0f, 2.5f, -22.0f}, shown_t::board}, // no arrow: the board alone
        {{-6.5f, 2.8f, -22.0f}, shown_t::board},
        {{-7.0f, 3.3f, -22.0f}, shown_t::black},
        {{-7.0f, 1.7f, -22.0f}, shown_t::black},
        {{-5.9f, 2.5f, -22.0f}, shown_t::black},
        {{7.0f, 2.5f, -22.0f}, shown_t::black}, // not mirrored across the road
        {{3.0f, 0.0f, -11.0f}, shown_t::road},  // the carriageways beside the signs
        {{-3.0f, 0.0f, -22.0f}, shown_t::road},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(name_of(shown(c.point)), name_of(c.want))
            << "at " << c.point.x << ", " << c.point.y << ", " << c.point.z;
}

} // namespace
} // namespace kelvo

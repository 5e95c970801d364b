// A road's railings on the real GL system library (needs a display; the reference is Mesa under
// Xvfb), seen from straight above through an orthographic camera on the GL1X and ARB2 paths. The
// railing model's visual pieces are boxes 0.5 m wide that stand outwards from their x = 0 face,
// so from above a railing shows on the outer side of its lateral offset when it is drawn the
// right way round (the right railing mirrored, the left one not) and on the inner side when
// inverted. Each railing part is drawn alone over black with the vertex-colour effect.
#include "../../../tools/modelwrite.h"
#include "kernel/math/vector.h"
#include "models/model_inst.h"
#include "models/model_resource.h"
#include "units/tie/unit_resource_tie.h"
#include "world/defs/resource_server.h"
#include "world_render/road/road_gl_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

namespace kelvo {
namespace {

testing::Environment* const railing_environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

class RailingDrawGlTest : public road_top_view_fixture,
                          public testing::WithParamInterface<gfx_path_t> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_road_render());
        resource_unit_tie_t::install();
        model_classes_apply(0);
        ASSERT_NO_FATAL_FAILURE(write_railing());
        railing.model = get_model_desc_resource(string("/model/rail.kmd"));
        ASSERT_NE(railing.model.get(), nullptr);
        defs.railings = &railing;
        defs.railing_count = 1;
        ASSERT_NO_FATAL_FAILURE(open_top_view(GetParam()));
    }

    void TearDown() override {
        if (!device)
            return;
        railing.release();
        railing.model = {};
        model_classes_apply(1);
        close_top_view();
        unit_resource_tie_delete();
    }

    // Every piece a box along z over the step: the visual ones 0.5 m wide from x = 0 outwards
    // and 1 m high, the collision ones 1 m walls, drawn with the vertex-colour material.
    void write_railing() {
        for (const char* folder : {"/material/test", "/model"})
            std::filesystem::create_directories(host_path(folder));
        std::ofstream(host_path("/material/test/vcol.mat"))
            << "material : \"dry.vcol.over\" {\n  diffuse : { 1, 1, 1, 1 }\n}\n";
        const char* const names[] = {"start15m",     "center15m",  "end15m",      "startcol15m",
                                     "centercol15m", "endcol15m",  "start5m",     "center5m",
                                     "end5m",        "startcol5m", "centercol5m", "endcol5m"};
        model_write::geometry_t g;
        model_write::descriptor_t d;
        d.material_count = 1;
        d.looks = {"default"};
        d.materials = {{"/material/test/vcol.mat"}};
        d.variants = {"default"};
        for (uint32_t k = 0; k < 12; ++k) {
            const float length = k < 6 ? 15.0f : 5.0f;
            const bool collision = (k / 3) % 2 == 1;
            model_write::piece_t p = model_write::make_box(collision ? 0.1f : 0.5f, 1.0f, length);
            for (vec3_t& v : p.positions)
                v = {v.x + (collision ? 0.0f : 0.25f), v.y + 0.5f, v.z + length / 2};
            g.pieces.push_back(p);
            g.parts.push_back({names[k], 1, k, 0, 0});
            d.parts.push_back({});
        }
        std::ofstream(host_path("/model/rail.kmg"), std::ios::binary)
            << model_write::write_geometry(g);
        std::ofstream(host_path("/model/rail.kmd"), std::ios::binary)
            << model_write::write_descriptor(d);
    }

    railing_model_t railing;
};

// The fixture's look has a 1 m centre half width: with 2.5 m railing offsets the railings
// stand 3.5 m out, the boxes covering 3.5 .. 4 m, or 3 .. 3.5 m inverted.
TEST_P(RailingDrawGlTest, RailingsStandOutsideTheirOffsetAlongTheRoad) {
    struct case_t {
        const char* name;
        uint32_t flags;
        bool right_outside, left_outside;
    } cases[] = {
        {"default", 0, true, true},
        {"inverted", ROAD_INVERT_RIGHT_RAILING | ROAD_INVERT_LEFT_RAILING, false, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        segment_t* s = build({0, 0, 0}, {0, 0, -1}, {0, 0, -44}, {0, 0, -1}, [&](road_item_u* r) {
            r->map_flags = c.flags;
            r->right.railing = r->left.railing = 0;
            r->right.railing_offset = r->left.railing_offset = 250;
        });
        for (float z : {-3.0f, -22.0f, -41.0f}) {
            SCOPED_TRACE(z);
            look_at({0, 0, z});
            draw_part(s, RAILING_PART_VISUAL);
            EXPECT_EQ(lit({3.75f, 0, z}), c.right_outside);
            EXPECT_EQ(lit({3.25f, 0, z}), !c.right_outside);
            EXPECT_FALSE(lit({-3.5f, 0, z}));
            draw_part(s, RAILING_PART_VISUAL + 1);
            EXPECT_EQ(lit({-3.75f, 0, z}), c.left_outside);
            EXPECT_EQ(lit({-3.25f, 0, z}), !c.left_outside);
            EXPECT_FALSE(lit({3.5f, 0, z}));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, RailingDrawGlTest, testing::Values(GFX_PATH_GL1X, GFX_PATH_ARB2));

} // namespace
} // namespace kelvo

// The demo models of data/base, as staged for packing: each loads through the resource
// manager without an error line, with the contents its description promises.
#include "models/model_fixture.h"

#include <filesystem>

namespace kelvo {
namespace {

// Works on a copy of the staged models in the fixture's own folder, so the tests open them by
// resource paths such as "/model/demo/cube.kmd".
class ModelDemoDataTest : public model_fixture {
  protected:
    void SetUp() override {
        // A fatal failure inside the base set-up ends only that function. The wrapper ends this
        // one too, so the copy never runs on a fixture that is half set up.
        ASSERT_NO_FATAL_FAILURE(model_fixture::SetUp());
        std::filesystem::copy(std::string(KELVO_DATA_BASE) + "/model", folder / "model",
                              std::filesystem::copy_options::recursive);
    }
};

TEST_F(ModelDemoDataTest, EveryDemoModelLoads) {
    // The junction's ground has its drawn "vis" part and its "coll" part.
    const struct {
        const char* name;
        uint32_t parts;
    } models[] = {{"cube", 1}, {"ground", 2}, {"wheel", 1}, {"strip", 1}};
    for (const auto& [name, parts] : models) {
        SCOPED_TRACE(name);
        const std::string path = std::string("/model/demo/") + name + ".kmd";
        model_desc_u* desc = get_model_desc_resource(path.c_str());
        ASSERT_NE(desc, nullptr);
        ASSERT_TRUE(desc->ensure_geometry());
        EXPECT_EQ(desc->get_part_count(), parts);
        // Starts at 0, so a lookup that returned true without writing a value would still fail the
        // check for 1.
        uint32_t visible = 0;
        EXPECT_TRUE(desc->get_part_attribute_value("visible", visible, 0, 0));
        EXPECT_EQ(visible, 1u);
    }
    model_geom_u* ground = get_model_geom_resource("/model/demo/ground.kmg");
    ASSERT_NE(ground, nullptr);
    // Part indices follow the order inside the geometry: the drawn part is 0 and the collision
    // part 1, which together make up the 2 parts expected of the ground above.
    EXPECT_EQ(ground->find_part("vis"), 0);
    EXPECT_EQ(ground->find_part("coll"), 1);
    model_desc_u* cube = get_model_desc_resource("/model/demo/cube.kmd");
    EXPECT_EQ(cube->get_look_count(), 2u);
    EXPECT_EQ(cube->find_look("sign"), 1);
    model_geom_u* wheel = get_model_geom_resource("/model/demo/wheel.kmg");
    ASSERT_NE(wheel, nullptr);
    // The locator is looked up by "bb" but carries the longer name "wheel.hub", so the lookup key
    // and the stored name are separate things.
    const int32_t bb = wheel->find_locator("bb");
    ASSERT_EQ(bb, 0);
    EXPECT_STREQ(wheel->get_locator_name(uint32_t(bb)).c_str(), "wheel.hub");
    // sqrt(0.4² + 0.125²) is about 0.419, the distance from the centre to the rim of a wheel of
    // radius 0.4 and half width 0.125.
    EXPECT_NEAR(wheel->get_bounding_sphere(0).radius, std::sqrt(0.16f + 0.125f * 0.125f), 1e-5);

    model_geom_u* strip = get_model_geom_resource("/model/demo/strip.kmg");
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->header()->bone_count, 2u);
    EXPECT_NE(strip->get_piece_weights(0), nullptr);
    model_anim_u* swing = get_model_anim_resource("/model/demo/strip.kma");
    ASSERT_NE(swing, nullptr);
    EXPECT_EQ(swing->get_key_count(), 5u);
    // The clip is checked against the strip's own bone count, 2, since an animation and a geometry
    // are separate resources that have to agree.
    EXPECT_TRUE(swing->fits_bones(strip->header()->bone_count));

    // Accepts boxes and answers false for the other kinds, as the cube's collision is expected to
    // hold a single box.
    struct counter_t : collision_visitor_t {
        bool box(const uint32_t*, uint32_t, float, const vec3_t*, const quat_t*,
                 const vec3_t* sides) override {
            // The comparison adds 1 for a side of exactly 1 and 0 otherwise. A box of another size
            // would pass the visit but leave the count at 0.
            boxes += sides->x == 1.0f;
            return true;
        }
        bool capsule(const uint32_t*, uint32_t, float, const vec3_t*, const quat_t*, float,
                     float) override {
            return false;
        }
        bool sphere(const uint32_t*, uint32_t, float, const vec3_t*, float) override {
            return false;
        }
        bool plane(const uint32_t*, uint32_t, float, const vec4_t*) override { return false; }
        bool mesh(uint32_t, float, uint32_t, uint32_t, const vec3_t*, const uint16_t*) override {
            return false;
        }
        int boxes = 0;
    } counter;
    model_coll_u* coll = get_model_coll_resource("/model/demo/cube.kmc");
    ASSERT_NE(coll, nullptr);
    EXPECT_TRUE(coll->visit_primitives(counter));
    EXPECT_EQ(counter.boxes, 1);
    // Stands last so that it covers the loads of all the resources above; comparing with an empty
    // list prints any stray lines on failure.
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

} // namespace
} // namespace kelvo

// The demo models of data/base drawn on the real GL system library (needs a display; the
// reference is Mesa under Xvfb): instances of the cube and of the skinned strip queue their
// protos, with the materials of their looks, through the render queues to the GL driver, and
// the pixels read back show them where they stand, on every render path the device offers. A
// model object with a hookup draws itself and the hookup's clone at its locator.
#include "../../tools/modelwrite.h"
#include "gl/program/gl_program.h"
#include "kernel/math/quaternion.h"
#include "models/model_inst.h"
#include "models/model_object.h"
#include "render/r_draw_fixture.h"
#include "support/gl_window_fixture.h"
#include "units/tie/unit_resource_tie.h"
#include "units/unit_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace kelvo {
namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

// A model packet that takes its placement: translation x rotation.
class placed_model_u : public pp_model_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit placed_model_u(unit_system_t* system) : pp_model_u(system) { matrix.set_diagonal(1); }
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void set_placement(const placement_t& placement) override {
        matrix = quat_to_mat4(placement.orientation);
        matrix[3] = placement.position.x;
        matrix[7] = placement.position.y;
        matrix[11] = placement.position.z;
    }
    const mat4_t& get_matrix() const override { return matrix; }
    mat4_t matrix;
};
const unit_attribute_t placed_model_u::attributes[] = {
    {&placed_model_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t placed_model_u::descriptor =
    unit_describe("placed_model", "placed_model_u", &unit_create<placed_model_u>,
                  &pp_model_u::descriptor, placed_model_u::attributes);

constexpr uint32_t SIZE = 60; // the window is SIZE x SIZE pixels
constexpr float VIEW = 3.0f;  // metres across the window

// The camera looks down on the ground plane: window x is world x from -0.5 to 2.5, window y is
// world -z from 1.5 down to -1.5, so the window's centre row is z = 0.
class ModelDrawGlTest : public gl_window_fixture, public testing::WithParamInterface<gfx_path_t> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_render());
        copy_data_folders(KELVO_DATA_BASE, {"effect", "material", "model", "system"});
        register_generic_effects();
        ASSERT_TRUE(gfx_create_queues());
        resource_unit_tie_t::install();
        model_classes_apply(0);
        model_object_classes_apply(0);

        make_square_packets(camera, model, packets);
        auto* ortho = static_cast<pp_ortho_camera_u*>(camera.get());
        ortho->width = VIEW;
        ortho->height = VIEW;
        const float half = std::sqrt(0.5f);
        ortho->set_placement(placement_t{{-0.5f, 0.0f, VIEW / 2}, {half, -half, 0.0f, 0.0f}});
        map.lists.insert(nullptr, &packets);

        ASSERT_NO_FATAL_FAILURE(open_window(SIZE, GetParam()));
        clear_black();
    }

    void TearDown() override {
        if (!device)
            return;
        EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
        for (model_inst_u* inst : instances) {
            inst->release_protos(protos);
            inst->destroy();
            inst->release_ref();
        }
        instances.clear();
        for (unit_base_t* unit : objects) {
            unit->destroy();
            unit->release_ref();
        }
        objects.clear();
        unit_flush_deferred_destroy();
        deactivate_window();
        release_square_packets(camera, model, packets);
        close_window();
        model_object_classes_apply(1);
        model_classes_apply(1);
        mm_flush_unused(nullptr);
        unit_flush_deferred_destroy();
        close_render();
        unit_resource_tie_delete();
    }

    // An instance of the demo model name (look 0, variant 0), rigid or skinned.
    model_inst_u* instance(const char* name, bool rigid) {
        const std::string path = std::string("/model/demo/") + name + ".kmd";
        model_desc_u* desc = get_model_desc_resource(string(path.c_str()));
        EXPECT_NE(desc, nullptr);
        if (!desc)
            return nullptr;
        auto* inst = static_cast<model_inst_u*>(desc->create_instance(0, 0, rigid));
        EXPECT_NE(inst, nullptr);
        if (inst) {
            inst->add_ref();
            instances.push_back(inst);
        }
        return inst;
    }

    // Queues the instance's protos with the camera's packets and draws the queues.
    void draw(model_inst_u* inst) {
        inst->release_protos(protos);
        ASSERT_TRUE(inst->create_protos(protos));
        inst->bind_packets(protos, &map);
        for (r_proto_t* proto : protos) {
            ASSERT_NE(proto->material.get(), nullptr);
            gfx_queue_proto(proto);
            EXPECT_EQ(proto->flags & R_PROTO_FAILED, 0u);
        }
        gfx_flush_queues(context);
    }

    // A rigid model object of desc (look 0, variant 0) with the camera and a main packet of
    // its own, held until the end.
    model_object_u* object(model_desc_u* desc) {
        auto* o = static_cast<model_object_u*>(desc->create_object(0, 0, nullptr, true));
        EXPECT_NE(o, nullptr);
        if (!o)
            return nullptr;
        o->add_ref();
        objects.push_back(o);
        auto* list = new r_packet_list_t;
        list->prepend_copy(0, camera.get());
        list->prepend_copy(1, nullptr);
        o->set_parameter_packets(
            list, static_cast<pp_model_u*>(create_unit_default(&placed_model_u::descriptor)));
        return o;
    }

    // Whether the window pixel that shows world point (x, z) of the ground plane has the
    // checker material's colour: the white vertices times a grey texel (the background is
    // black).
    bool covered(float x, float z) {
        std::vector<uint8_t> pixels(SIZE * SIZE * 3, 0);
        device->read_pixels(pixels.data(), rectangle_t<int>{0, int(SIZE), int(SIZE), 0});
        const int px = int((x + 0.5f) / VIEW * SIZE);
        const int py = int((VIEW / 2 - z) / VIEW * SIZE); // from the bottom
        // read_pixels gives the rows from the top.
        const uint8_t* p = &pixels[((SIZE - 1 - py) * SIZE + px) * 3];
        const bool grey = std::abs(p[0] - p[1]) < 8 && std::abs(p[1] - p[2]) < 8;
        return grey && p[0] > 32 && p[0] < 240;
    }

    owner_ptr_t<parameter_packet_u> camera;
    owner_ptr_t<parameter_packet_u> model;
    r_packet_list_t packets;
    model_packet_map_t map;
    array_dyn_t<r_proto_t*> protos;
    std::vector<model_inst_u*> instances;
    std::vector<unit_base_t*> objects;
};

// The unit cube stands on the origin: its top face covers x and z from -0.5 to 0.5.
TEST_P(ModelDrawGlTest, CubeCoversItsSquare) {
    model_inst_u* cube = instance("cube", true);
    ASSERT_NE(cube, nullptr);
    draw(cube);
    EXPECT_TRUE(covered(0.0f, 0.0f));
    EXPECT_TRUE(covered(0.4f, -0.4f));
    EXPECT_FALSE(covered(0.6f, 0.0f));
    EXPECT_FALSE(covered(0.0f, 0.6f));
}

// The strip lies along x from 0 to 2, 0.5 wide. Skinned at rest it covers its whole length;
// half a second into the swing (its key of 60 degrees) the outer half stands up about the
// middle and the tip comes in to x = 1.5.
TEST_P(ModelDrawGlTest, SkinnedStripFollowsItsPose) {
    model_inst_u* strip = instance("strip", false);
    ASSERT_NE(strip, nullptr);
    ASSERT_FALSE(strip->is_rigid());
    strip->update_deformation();
    draw(strip);
    EXPECT_TRUE(covered(0.5f, 0.0f));
    EXPECT_TRUE(covered(1.9f, 0.0f));
    EXPECT_FALSE(covered(1.0f, 0.4f));
    EXPECT_FALSE(covered(2.1f, 0.0f));

    const int32_t swing = strip->add_anim(get_model_anim_resource("/model/demo/strip.kma"), 1.0f);
    ASSERT_EQ(swing, 0);
    strip->advance_anims(0.5f);
    strip->update_deformation();
    context->clear(true, true, true);
    draw(strip);
    EXPECT_TRUE(covered(0.5f, 0.0f));
    EXPECT_TRUE(covered(1.4f, 0.0f));
    EXPECT_FALSE(covered(1.9f, 0.0f));
}

// A cube with locator "test.hook" at (1.5, 0, 0), turned 45 degrees about y and scaled 2; a
// model object of the demo cube named "test.hook" is cloned there. The object stands at
// z = -0.5: its cube covers x from -0.5 to 0.5, the clone a diamond (the turned square without
// the locator's scale) about (1.5, -0.5) reaching 0.71 along x and z.
TEST_P(ModelDrawGlTest, ObjectDrawsItsHookupAtTheLocator) {
    model_write::geometry_t g;
    model_write::piece_t box = model_write::make_box(1, 1, 1);
    g.pieces = {box};
    g.parts = {{"body", 1, 0, 1, 0}};
    const float c = std::cos(float(M_PI) / 8), s = std::sin(float(M_PI) / 8);
    g.locators = {{"hk", true, "test.hook", {{1.5f, 0, 0}, 2, {c, 0, s, 0}}}};
    model_write::descriptor_t d;
    d.material_count = 1;
    d.looks = {"default"};
    d.materials = {{"/material/demo/checker.mat"}};
    d.variants = {"default"};
    d.parts = {{{"visible", MODEL_ATTRIBUTE_INT, {1}, ""}}};
    std::ofstream(host_path("/model/hooked.kmg"), std::ios::binary)
        << model_write::write_geometry(g);
    std::ofstream(host_path("/model/hooked.kmd"), std::ios::binary)
        << model_write::write_descriptor(d);

    model_object_u* hook = object(get_model_desc_resource("/model/demo/cube.kmd"));
    ASSERT_NE(hook, nullptr);
    ASSERT_TRUE(unit_set_name(false, string("test.hook"), hook));
    model_object_u* owner = object(get_model_desc_resource("/model/hooked.kmd"));
    ASSERT_NE(owner, nullptr);
    owner->node.set_local(placement_t{{0, 0, -0.5f}, {1, 0, 0, 0}});
    owner->create_hookups({});
    ASSERT_EQ(owner->hookups.count(), 1u);

    owner->draw();
    gfx_flush_queues(context);
    EXPECT_TRUE(covered(0.0f, -0.5f)); // the owner
    EXPECT_TRUE(covered(0.4f, -0.1f));
    EXPECT_FALSE(covered(0.0f, 0.3f));
    EXPECT_TRUE(covered(1.5f, -0.5f)); // the clone
    EXPECT_TRUE(covered(2.1f, -0.5f));
    EXPECT_TRUE(covered(1.5f, 0.1f));
    EXPECT_FALSE(covered(1.95f, -0.05f)); // a corner of the square were it not turned
    EXPECT_FALSE(covered(2.4f, -0.5f));   // inside the square were it scaled
    EXPECT_FALSE(covered(1.5f, 0.5f));

    // A hidden part draws neither its pieces nor its hookups.
    token_t body;
    ASSERT_TRUE(token_from_string(string("body"), body));
    owner->set_part_visible(false, body);
    context->clear(true, true, true);
    owner->draw();
    gfx_flush_queues(context);
    EXPECT_FALSE(covered(0.0f, -0.5f));
    EXPECT_FALSE(covered(1.5f, -0.5f));
}

// The paths Mesa offers for which the generic effects have a technique.
INSTANTIATE_TEST_SUITE_P(Paths, ModelDrawGlTest,
                         testing::Values(GFX_PATH_GL1X, GFX_PATH_ARB1, GFX_PATH_ARB2),
                         [](const testing::TestParamInfo<gfx_path_t>& info) {
                             std::string name;
                             for (const char* c = gfx_path_name(info.param); *c; ++c)
                                 if (std::isalnum(uint8_t(*c)))
                                     name += *c;
                             return name;
                         });

} // namespace
} // namespace kelvo

// Particles and a lamp flare on the real GL system library (needs a display; the reference is
// Mesa under Xvfb): an emitter's particles, written in eye space by their generator, and a lamp
// flare queued by its hookup while the night flag is on land on their pixels. The world's flare
// queue is stood in for by one that draws the flare's look at the node's world placement.
#include "effects/family/omb_effect.h"
#include "effects/particles/flare_hookups.h"
#include "effects/particles/game_support.h"
#include "gl/program/gl_program.h"
#include "models/model_inst_fixture.h"
#include "render/front/r_matrix.h"
#include "support/gl_window_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {
namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

constexpr uint32_t SIZE = 64; // the window shows x and y from 0 to 2

// The stand-in flare queue: the look's protos with a model packet at the node.
struct flare_sink_t {
    r_packet_list_t* packets = nullptr;
    pp_model_u* placement = nullptr;
    array_dyn_t<r_proto_t*> protos;
    int queued = 0;
};
flare_sink_t sink;

void draw_flare(unit_base_t* look, placement_node_t* node, int32_t) {
    auto* inst = static_cast<model_inst_u*>(look);
    ++sink.queued;
    inst->release_protos(sink.protos);
    if (!inst->create_protos(sink.protos))
        return;
    inst->bind_materials(sink.protos);
    sink.placement->set_placement(node->world());
    for (r_proto_t* proto : sink.protos) {
        proto->packets = sink.packets;
        gfx_queue_proto(proto);
    }
}
const fx_world_queues_t sink_queues = {&draw_flare, nullptr};

class ParticlesGlTest : public gl_window_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_render());
        std::filesystem::create_directories(host_path("/effect"));
        std::filesystem::copy(std::filesystem::path(KELVO_DATA_SOURCE) / "effect" / "generic",
                              host_path("/effect/generic"));
        register_generic_effects();
        ASSERT_TRUE(gfx_create_queues());
        resource_unit_tie_t::install();
        model_classes_apply(0);
        gamesup_register(0);
        fx_hookup_classes_apply(0);
        make_square_packets(camera, model, packets);
        flare_model =
            static_cast<parameter_packet_u*>(create_unit_default(&ombpp_model_u::descriptor));
        flare_packets.prepend_copy(0, camera.get());
        flare_packets.prepend_copy(1, flare_model.get());
        sink.packets = &flare_packets;
        sink.placement = static_cast<pp_model_u*>(flare_model.get());
        fx_set_world_queues(&sink_queues);
        gfx_stacks_reset(); // eye space is world space

        ASSERT_NO_FATAL_FAILURE(open_window(SIZE, GFX_PATH_ARB2));
        clear_black();
    }

    void TearDown() override {
        if (!device)
            return;
        EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
        fx_set_world_queues(nullptr);
        for (r_proto_t* proto : sink.protos)
            gfx_proto_release(proto);
        sink.protos.clear();
        hookups.clear();
        unit_flush_deferred_destroy();
        deactivate_window();
        flare_packets.clear();
        flare_model = nullptr;
        release_square_packets(camera, model, packets);
        close_window();
        fx_hookup_classes_apply(1);
        gamesup_shutdown();
        model_classes_apply(1);
        mm_flush_unused(nullptr);
        unit_flush_deferred_destroy();
        close_render();
        unit_resource_tie_delete();
    }

    // An instance of a unit quad in x-y (white vertices) drawn with the vertex-colour effect.
    model_inst_u* quad_model(const char* name) {
        using namespace model_write;
        geometry_t g;
        piece_t quad;
        quad.positions = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
        quad.indices = {0, 1, 2, 0, 2, 3};
        g.pieces = {quad};
        g.parts = {{"vis", 1, 0, 0, 0}};
        descriptor_t d;
        d.material_count = 1;
        d.looks = {"default"};
        d.materials = {{"/m/vcol.mat"}};
        d.variants = {"default"};
        d.parts = {{}};
        write_file("/m/vcol.mat", "material : \"dry.vcol.over\" {\n}\n");
        const std::string base = std::string("/m/") + name;
        write_file(base + ".kmg", write_geometry(g));
        write_file(base + ".kmd", write_descriptor(d));
        model_desc_u* desc = get_model_desc_resource(string((base + ".kmd").c_str()));
        EXPECT_NE(desc, nullptr);
        return desc ? static_cast<model_inst_u*>(desc->create_instance(0, 0, true)) : nullptr;
    }

    rgb_t pixel(float x, float y) {
        return read_window_pixel(device, SIZE, uint32_t(x / 2 * SIZE), uint32_t(y / 2 * SIZE));
    }

    owner_ptr_t<parameter_packet_u> camera, model, flare_model;
    r_packet_list_t packets, flare_packets;
    std::vector<owner_ptr_t<model_hookup_u>> hookups;
};

TEST_F(ParticlesGlTest, EmitterParticlesAndALampFlareAreDrawn) {
    // A red particle that stays where it was spawned, at (0.5, 1).
    auto* set = static_cast<particle_set_u*>(create_unit_default(&particle_set_u::descriptor));
    hookups.emplace_back(set);
    auto* gen = static_cast<particle_gen_u*>(create_unit_default(&particle_gen_u::descriptor));
    set->gen_array.grow_by(1);
    set->gen_array[0] = gen;
    gen->model = quad_model("particle");
    gen->particle_displacement = gen->flow_speed = gen->flow_speed_acc = {0, 0, 0};
    gen->scale_acc = 0;
    for (uint32_t i = 0; i < PARTICLE_KEYS; ++i)
        gen->key_color[i] = 0x0000FF;
    gen->build_color_ramp();
    placement_t at;
    at.position = {0.5f, 1, 0};
    set->setup_hookup(nullptr, at, model_class_map_t());
    ASSERT_NE(gen->proto, nullptr);
    gen->proto->packets = &packets;
    set->step(0.01f); // spawned with alpha 0
    set->step(0.01f); // faded in: base_alpha without an attack time
    ASSERT_EQ(gen->alive(), 1u);

    // A lamp flare at (1.5, 1) under an owner node.
    uint8_t night = 0;
    auto* lamp = static_cast<flare_lamp_u*>(create_unit_default(&flare_lamp_u::descriptor));
    hookups.emplace_back(lamp);
    lamp->model = quad_model("flare");
    model_class_map_t classes;
    classes.insert(&flare_lamp_u::descriptor, &night);
    placement_node_t owner_node;
    placement_t owner_at;
    owner_at.position = {1, 1, 0};
    owner_node.set_local(owner_at);
    struct owner_t : model_hookup_u {
        explicit owner_t(placement_node_t* n) : model_hookup_u(get_default_unit_system()), n(n) {}
        void setup_hookup(model_hookup_u*, const placement_t&, const model_class_map_t&) override {}
        void update_hookup(const model_class_map_t&) override {}
        void handler() override {}
        void draw() override {}
        placement_node_t* get_placement_node() override { return n; }
        placement_node_t* n;
    } owner(&owner_node);
    placement_t lamp_at;
    lamp_at.position = {0.5f, 0, 0};
    lamp->setup_hookup(&owner, lamp_at, classes);

    set->draw();
    lamp->draw(); // daytime: not queued
    EXPECT_EQ(sink.queued, 0);
    gfx_flush_queues(context);
    EXPECT_TRUE(rgb_near(pixel(0.5f, 1), rgb_t{255, 0, 0}));
    EXPECT_TRUE(rgb_near(pixel(1.5f, 1), rgb_t{0, 0, 0}));
    EXPECT_TRUE(rgb_near(pixel(0.5f, 0.2f), rgb_t{0, 0, 0}));

    night = 1;
    context->clear(true, true, true);
    set->draw();
    lamp->draw();
    EXPECT_EQ(sink.queued, 1);
    gfx_flush_queues(context);
    EXPECT_TRUE(rgb_near(pixel(0.5f, 1), rgb_t{255, 0, 0}));
    EXPECT_TRUE(rgb_near(pixel(1.5f, 1), rgb_t{255, 255, 255}));
    EXPECT_TRUE(rgb_near(pixel(1.5f, 1.8f), rgb_t{0, 0, 0}));
    owner_node.unlink_all();
}

} // namespace
} // namespace kelvo

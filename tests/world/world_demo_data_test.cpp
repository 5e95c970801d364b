// The world definitions of data/base, as staged for packing: every file loads without an error
// line, and every path it names reaches a model, collision, animation or material of the demo
// data (a misspelt path would only leave a null tie, without a message).
#include "effects/particles/flare_hookups.h"
#include "effects/particles/particles.h"
#include "models/model_inst.h"
#include "physics/physics.h"
#include "units/tie/unit_resource_tie.h"
#include "world/items/sign_item.h"
#include "world/unit_directory.h"
#include "world/world_ctrl_fixture.h"

#include <filesystem>

namespace kelvo {
namespace {

class world_demo_data_test : public world_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_fixture::SetUp());
        // The animated-model units name resources: their ties are read as the game reads them.
        resource_unit_tie_t::install();
        // The street sign's overlays are hookups of the game's units.
        sign_register_types(&bank);
        // The hookups hold a particle set with its generator ("chopper.particles").
        bank.register_type(&particle_gen_u::descriptor);
        for (const char* dir : {"def", "model", "material", "system", "unit"})
            std::filesystem::copy(std::string(KELVO_DATA_BASE) + "/" + dir, folder / dir,
                                  std::filesystem::copy_options::recursive);
    }
    void TearDown() override {
        world_fixture::TearDown();
        unit_resource_tie_delete();
    }
};

TEST_F(world_demo_data_test, every_definition_loads_and_names_existing_data) {
    const resource_server_u* s = load_server();
    ASSERT_NE(s, nullptr);
    // The four building effects belong to the game's effect family, not to these files.
    for (const std::string& e : errors())
        EXPECT_NE(e.find("omb.building."), std::string::npos) << e;

    // What later maps name: a road look with a centre strip, a terrain profile, the
    // T-junction prefab, a bus stop.
    ASSERT_EQ(s->road_looks.count(), 2u);
    EXPECT_EQ(s->road_looks[1].lanes, 2);
    EXPECT_GT(s->road_looks[1].centre_half_width, 0.0f);
    ASSERT_EQ(s->terrain_profiles.count(), 4u);
    EXPECT_FLOAT_EQ(s->terrain_profiles[1].heights[63], 2.0f);
    EXPECT_FLOAT_EQ(s->terrain_profiles[2].steps[4], 5.5f);
    EXPECT_FLOAT_EQ(s->terrain_profiles[3].steps[4], 20.0f);
    ASSERT_EQ(s->prefabs.count(), 1u);
    EXPECT_STREQ(s->prefabs[0].descriptor_path.c_str(), "/model/demo/ground.kdd");
    ASSERT_EQ(s->bus_stops.count(), 3u);
    EXPECT_FLOAT_EQ(s->bus_stops[0].plate_radius, 4.0f);
    // The checkpoint gate: no collision, passed within 8 m.
    EXPECT_STREQ(s->bus_stops[2].name.c_str(), "Checkpoint");
    EXPECT_FLOAT_EQ(s->bus_stops[2].plate_radius, 8.0f);
    EXPECT_EQ(s->bus_stops[2].collision.get(), nullptr);
    ASSERT_EQ(s->building_schemes.count(), 3u);
    EXPECT_EQ(s->building_schemes[0].models.count(), 3u);
    EXPECT_TRUE(s->building_models[0].five_parts) << "the house has one part group";
    EXPECT_TRUE(s->building_models[2].six_parts) << "the shops are sectioned";
    EXPECT_EQ(s->building_schemes[2].models.count(), 5u);

    ASSERT_EQ(s->stamps.count(), 1u);
    const stamp_template_t& arrow = s->stamps[0];
    EXPECT_EQ(arrow.width, 10u);
    EXPECT_EQ(arrow.height, 10u);
    ASSERT_EQ(arrow.cells.count(), 100u);
    EXPECT_EQ(arrow.cells[4], uint32_t('9'));
    EXPECT_EQ(arrow.cells[0], uint32_t('0'));

    // Every tie the files fill.
    const struct {
        const char* what;
        const void* tie;
    } ties[] = {
        {"road material", s->road_materials[1].get()},
        {"second road material", s->road_materials2[1].get()},
        {"sidewalk material", s->sidewalk_materials[1].get()},
        {"acc material", s->acc_materials.count() ? s->acc_materials[0].get() : nullptr},
        {"road cracks", s->road_cracks.get()},
        {"decal material", s->decal_looks[0].material.get()},
        {"road transition", s->road_transitions[2].get()},
        {"terrain material", s->terrain_materials[1].get()},
        {"railing", s->railing_models[0].model.get()},
        {"building", s->building_models[1].model.get()},
        {"model", s->model_looks[1].model.get()},
        {"prefab", s->prefabs[0].model.get()},
        {"sign", s->sign_models[0].model.get()},
        {"sign collision", s->sign_models[0].collision.get()},
        {"traffic light", s->tr_light_models[0].models[2].get()},
        {"traffic light collision", s->tr_light_models[0].collisions[2].get()},
        {"vegetation", s->vegetation_models[0].model.get()},
        {"mover", s->mover_models[0].model.get()},
        {"mover animation", s->mover_models[0].animation.get()},
        {"bus stop", s->bus_stops[0].model.get()},
        {"bus stop collision", s->bus_stops[0].collision.get()},
        {"current-stop marker", s->bus_stops[0].current_marker.get()},
        {"other-stop marker", s->bus_stops[0].other_marker.get()},
        {"town shelter", s->bus_stops[1].model.get()},
        {"town shelter collision", s->bus_stops[1].collision.get()},
        {"checkpoint gate", s->bus_stops[2].model.get()},
        {"current checkpoint mark", s->bus_stops[2].current_marker.get()},
        {"passed checkpoint mark", s->bus_stops[2].other_marker.get()},
    };
    for (const auto& t : ties)
        EXPECT_NE(t.tie, nullptr) << t.what;
    EXPECT_EQ(s->sign_models[1].collision.get(), nullptr); // "nocollide"

    // The definition units, roads in the order of their ids.
    ASSERT_EQ(s->cities.count(), 1u);
    EXPECT_STREQ(static_cast<const city_data_u*>(s->cities[0].get())->city_name.c_str(),
                 "Demo town");
    ASSERT_EQ(s->roads.count(), 2u);
    EXPECT_EQ(static_cast<const road_data_u*>(s->roads[0].get())->id, 1u);
    EXPECT_EQ(static_cast<const road_data_u*>(s->roads[1].get())->id, 2u);
    ASSERT_EQ(s->animated_models.count(), 1u);
    const auto* strip = static_cast<const animated_model_data_u*>(s->animated_models[0].get());
    EXPECT_NE(strip->model.get(), nullptr);
    EXPECT_NE(strip->animation.get(), nullptr);

    // The server's end lets go of its ties at once, not when its memory goes.
    link_ptr_t<resource_server_u> kept(server.get());
    server.reset();
    const resource_server_u* gone = kept.stored();
    for (const c_item_ptr_t& transition : gone->road_transitions)
        EXPECT_EQ(transition.get(), nullptr);
    EXPECT_EQ(gone->road_cracks.get(), nullptr);
    const uint32_t counts[] = {gone->cities.count(),
                               gone->roads.count(),
                               gone->animated_models.count(),
                               gone->random_signs.count(),
                               gone->road_materials.count(),
                               gone->road_materials2.count(),
                               gone->sidewalk_materials.count(),
                               gone->acc_materials.count(),
                               gone->road_looks.count(),
                               gone->decal_looks.count(),
                               gone->terrain_materials.count(),
                               gone->terrain_profiles.count(),
                               gone->stamps.count(),
                               gone->railing_models.count(),
                               gone->building_models.count(),
                               gone->building_schemes.count(),
                               gone->model_looks.count(),
                               gone->prefabs.count(),
                               gone->sign_models.count(),
                               gone->tr_light_models.count(),
                               gone->mover_models.count(),
                               gone->vegetation_models.count(),
                               gone->vegetation_schemes.count(),
                               gone->bus_stops.count()};
    for (size_t k = 0; k < std::size(counts); ++k)
        EXPECT_EQ(counts[k], 0u) << k;
}

// The game's hookups hold the lamp flare "flare.lamp"; the world's flare queue draws with the
// material of its look.
TEST_F(world_demo_data_test, the_lamp_flare_hookup_gives_the_flare_material) {
    ASSERT_TRUE(model_classes_apply(0));
    ASSERT_TRUE(fx_hookup_classes_apply(0));
    owner_units_t hookups;
    messages.lines.clear();
    EXPECT_TRUE(load_unit_directory(hookups, nullptr, "/unit/hookup"));
    // Only the material's effect is wanting here: the render core is not running.
    for (const std::string& e : errors())
        EXPECT_TRUE(e.find("[material]") == 0 && e.find("effect") != std::string::npos) << e;
    const material_u* material = flare_lamp_material();
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->item->name(), "/material/demo/flare.mat");

    // A world container binds it when it loads its definitions.
    owner_ptr_t<test_ctrl_u> world(
        static_cast<test_ctrl_u*>(units.create_unit(&test_ctrl_u::descriptor)));
    world->load_resource_server();
    EXPECT_EQ(world->flare_material, material);
    world.reset();
    hookups.clear();
    unit_flush_deferred_destroy();
    fx_hookup_classes_apply(1);
    model_classes_apply(1);
}

TEST_F(world_demo_data_test, a_world_starts_over_the_demo_data) {
    // The table sizes of every definition file and unit directory, as a server reads them
    // alone. It goes before the world loads its own: the named units must not meet twice.
    auto sizes = [](const resource_server_u* s) {
        return std::vector<uint32_t>{s->road_looks.count(),
                                     s->terrain_profiles.count(),
                                     s->railing_models.count(),
                                     s->building_models.count(),
                                     s->model_looks.count(),
                                     s->prefabs.count(),
                                     s->sign_models.count(),
                                     s->tr_light_models.count(),
                                     s->vegetation_models.count(),
                                     s->stamps.count(),
                                     s->mover_models.count(),
                                     s->bus_stops.count(),
                                     s->cities.count(),
                                     s->roads.count(),
                                     s->animated_models.count()};
    };
    ASSERT_NE(load_server(), nullptr);
    const std::vector<uint32_t> alone = sizes(server.get());
    server.reset();
    unit_flush_deferred_destroy();

    owner_ptr_t<test_ctrl_u> world(
        static_cast<test_ctrl_u*>(units.create_unit(&test_ctrl_u::descriptor)));
    ASSERT_TRUE(world->init());
    world->load_definition_units();
    world->load_driveable_vehicles();
    world->load_missions();
    world->load_ai_vehicles();
    world->load_resource_server();

    const physics_scene_t* scene = world->physics_scene.get();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->step_rate, 30u);
    EXPECT_EQ(scene->materials[1].friction, 80.0f);
    EXPECT_EQ(scene->collide[7][1], 1);
    EXPECT_EQ(scene->collide[7][7], 0);
    EXPECT_EQ(scene->collide[17][4], 1);

    const resource_server_u* s = world->resource_server.get();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sizes(s), alone);
    for (uint32_t n : alone)
        EXPECT_GT(n, 0u);
    // No vehicles or missions without the subsystems that load them.
    EXPECT_EQ(world->driveable_vehicles.get(), nullptr);
    EXPECT_EQ(world->missions.count(), 0u);
    world.reset();
    unit_flush_deferred_destroy();
}

} // namespace
} // namespace kelvo

// Particle generators and sets on a real particle model (a unit quad in x-y): emission
// statistics of the seeded generator, the colour ramp and its data limits, the fade-in,
// spawns spread along a fast emitter's path, the 16-bit vertex cap, eye-space drawing, and the
// tree-leaf base's random factor.
#include "effects/packets/rpp_packets.h"
#include "effects/particles/flare_hookups.h"
#include "effects/particles/game_support.h"
#include "effects/particles/leaves.h"
#include "effects/particles/particles.h"
#include "models/model_inst_fixture.h"
#include "render/front/r_matrix.h"
#include "units/unit_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kelvo {
namespace {

class ParticleTest : public model_inst_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(model_inst_fixture::SetUp());
        ASSERT_TRUE(gamesup_register(0));
        using namespace model_write;
        geometry_t g;
        piece_t quad;
        quad.material = 0;
        quad.positions = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
        quad.texcoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        quad.indices = {0, 1, 2, 0, 2, 3};
        g.pieces = {quad};
        g.parts = {{"vis", 1, 0, 0, 0}};
        descriptor_t d;
        d.material_count = 1;
        d.looks = {"default"};
        d.materials = {{"/material/a.mat"}};
        d.variants = {"default"};
        d.parts = {{}};
        desc = model(g, d);
        ASSERT_NE(desc, nullptr);
    }
    void TearDown() override {
        sets.clear();
        unit_flush_deferred_destroy();
        gamesup_shutdown();
        model_inst_fixture::TearDown();
    }
    // A generator with a live particle model in a set of its own, set up without an owner.
    particle_gen_u* generator(void (*configure)(particle_gen_u&) = nullptr) {
        auto* set = static_cast<particle_set_u*>(
            particle_set_u::descriptor.create(get_default_unit_system()));
        sets.emplace_back(set);
        auto* gen = static_cast<particle_gen_u*>(
            particle_gen_u::descriptor.create(get_default_unit_system()));
        gen->model = desc->create_instance(0, 0, true);
        if (configure)
            configure(*gen);
        gen->build_color_ramp();
        set->gen_array.grow_by(1);
        set->gen_array[0] = gen;
        set->setup_hookup(nullptr, placement_t(), model_class_map_t());
        if (gen->proto)
            gen->proto->packets = &packets;
        return gen;
    }
    static std::vector<particle_t> particles_of(particle_gen_u* gen) {
        std::vector<particle_t> out;
        for (auto* l = gen->particles.first(); l != gen->particles.end(); l = l->next)
            out.push_back(particle_list_t::value(l));
        return out;
    }

    model_desc_u* desc = nullptr;
    std::vector<owner_ptr_t<particle_set_u>> sets;
};

TEST_F(ParticleTest,
       DefaultsSpawnEveryEighthSecondUpToTwentyFiveLivingTwoPointFourToThreePointSix) {
    particle_gen_u* gen = generator();
    EXPECT_FLOAT_EQ(gen->emission_interval, 0.125f);
    const float dt = 1.0f / 64; // eight updates per spawn
    uint32_t most = 0, spawns = 0;
    for (int step = 0; step < 64 * 12; ++step) {
        uint32_t surviving = 0;
        for (const particle_t& p : particles_of(gen))
            surviving += p.life - dt > 0 ? 1 : 0;
        gen->update(dt, true);
        most = std::max(most, gen->alive());
        // A spawn every eighth update, unless 25 are alive.
        const bool due = step % 8 == 0 && surviving < 25;
        ASSERT_EQ(gen->alive(), surviving + (due ? 1 : 0)) << step;
        if (due) {
            ++spawns;
            const float life = particles_of(gen)[0].life; // new particles go to the front
            EXPECT_GE(life, 2.4f - 1e-5f);
            EXPECT_LE(life, 3.6f + 1e-5f);
        }
    }
    EXPECT_EQ(most, 25u);
    EXPECT_GT(spawns, 80u);
}

TEST_F(ParticleTest, TimeToLiveAndCountEdges) {
    // A new generator has its rates and its white ramp before any set-up.
    owner_ptr_t<particle_gen_u> fresh(
        static_cast<particle_gen_u*>(particle_gen_u::descriptor.create(get_default_unit_system())));
    EXPECT_FLOAT_EQ(fresh->emission_interval, 0.125f);
    EXPECT_FLOAT_EQ(fresh->inverse_life, 1.0f / 3);
    for (uint32_t i : {0u, 128u, 255u})
        EXPECT_EQ(fresh->color_ramp[i], 0xFFFFFFu) << i;

    particle_gen_u* gen = generator();
    gen->set_time_to_live(0);
    EXPECT_FLOAT_EQ(gen->time_to_live, 0.0001f);
    gen->particles_max_count = 1;
    gen->set_time_to_live(3);
    EXPECT_FLOAT_EQ(gen->emission_interval, 1.0f);
}

TEST_F(ParticleTest, RampRunsFromKeyThreeAtBirthToKeyFourAtDeath) {
    particle_gen_u* gen = generator([](particle_gen_u& g) {
        const uint32_t colors[5] = {0x000011, 0x000022, 0x000033, 0x0000FF, 0xFF0000};
        for (uint32_t i = 0; i < 5; ++i)
            g.key_color[i] = colors[i];
    });
    EXPECT_EQ(gen->color_ramp[255], 0x0000FFu);
    EXPECT_EQ(gen->color_ramp[0], 0xFF0000u);
    EXPECT_EQ(gen->color_ramp[128], 0x7F0080u); // 0xFF + 127 x (0 - 0xFF) / 255 = 128
    gen->update(0.001f, true);
    ASSERT_EQ(gen->alive(), 1u);
    EXPECT_EQ(particles_of(gen)[0].color, 0x0000FFu); // birth colour, alpha 0
}

// Key data from files: positions outside 0..255 are clamped (they indexed past the ramp), and
// missing keys repeat the last one (they were read past the key arrays).
TEST_F(ParticleTest, KeyDataOutsideTheRampIsClampedAndMissingKeysRepeatTheLast) {
    struct case_t {
        std::vector<int32_t> pos;
        std::vector<uint32_t> colors;
        uint32_t birth, middle, death;
    } cases[] = {
        {{-40, 0, 0, 0, 300}, {1, 2, 3, 0x0000FF, 0xFF0000}, 0x0000FF, 0x80007F, 0xFF0000},
        {{0, 255}, {0x00AA00}, 0x00AA00, 0x00AA00, 0x00AA00},
        {{0, 100000, -7}, {0x000010, 0x000020}, 0x000020, 0x000018, 0x000020},
        {{}, {}, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
    };
    for (const case_t& c : cases) {
        particle_gen_u* gen = generator([](particle_gen_u& g) { g.pre_load(); });
        for (int32_t p : c.pos)
            gen->key_pos.prepend_copy(gen->key_pos.count(), p);
        for (uint32_t color : c.colors)
            gen->key_color.prepend_copy(gen->key_color.count(), color);
        std::fill(std::begin(gen->color_ramp), std::end(gen->color_ramp), 0xDEADu);
        EXPECT_TRUE(gen->post_load());
        EXPECT_EQ(gen->color_ramp[255], c.birth) << c.pos.size();
        EXPECT_EQ(gen->color_ramp[127], c.middle) << c.pos.size();
        EXPECT_EQ(gen->color_ramp[0], c.death) << c.pos.size();
    }
}

TEST_F(ParticleTest, FadeInReachesHalfAtHalfTheAttackThenDecays) {
    particle_gen_u* gen = generator([](particle_gen_u& g) {
        g.alpha_attack_time = 0.5f;
        g.particles_max_count = 1;
    });
    gen->update(0.0001f, true);
    ASSERT_EQ(gen->alive(), 1u);
    EXPECT_FLOAT_EQ(particles_of(gen)[0].alpha, 0.0f);
    gen->update(0.25f, true);
    EXPECT_NEAR(particles_of(gen)[0].alpha, 0.5f, 1e-5f);
    EXPECT_EQ(particles_of(gen)[0].color >> 24, 127u);
    gen->update(0.25f, true);
    EXPECT_FLOAT_EQ(particles_of(gen)[0].alpha, 1.0f);
    gen->update(1.0f, true);
    EXPECT_NEAR(particles_of(gen)[0].alpha, 0.3f, 1e-5f);
    // The decay is a power of the time: half a second keeps the square root of 0.3.
    gen->update(0.5f, true);
    EXPECT_NEAR(particles_of(gen)[0].alpha, 0.3f * std::sqrt(0.3f), 1e-5f);
}

// Over its life a particle takes the ramp entry of its remaining life: 255 x life / mean life.
TEST_F(ParticleTest, ColourFollowsTheRampOverTheLife) {
    particle_gen_u* gen = generator([](particle_gen_u& g) {
        g.particles_max_count = 1;
        g.key_pos[3] = 0;
        g.key_pos[4] = 255;
        g.key_color[3] = 0x0000FF; // red at birth
        g.key_color[4] = 0xFF0000; // blue at death
    });
    gen->update(0.001f, true);
    ASSERT_EQ(gen->alive(), 1u);
    for (int step = 0; step < 4; ++step) {
        gen->update(0.5f, false);
        ASSERT_EQ(gen->alive(), 1u);
        const particle_t p = particles_of(gen)[0];
        const uint32_t k = uint32_t(255 * p.life / gen->time_to_live);
        SCOPED_TRACE(k);
        EXPECT_EQ(p.color & 0xFFFFFF, gen->color_ramp[k]);
        // Red fades towards death, blue grows.
        EXPECT_EQ(p.color & 0xFF, k);
        EXPECT_EQ((p.color >> 16) & 0xFF, 255 - k);
    }
}

// A count or life from data can make the emission interval too small to move the timer: each
// update still ends, spawning no more than the generator keeps alive and leaving the timer
// within one interval.
TEST_F(ParticleTest, TinyEmissionIntervalsEndEveryUpdateAtTheLimit) {
    const struct {
        float time_to_live;
        uint32_t count;
    } cases[] = {{0, 1000000}, {0, 4294967295u}, {3, 4294967295u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        particle_gen_u* gen = generator();
        gen->time_to_live = c.time_to_live;
        gen->particles_max_count = c.count;
        sets.back()->setup_hookup(nullptr, placement_t(), model_class_map_t());
        ASSERT_EQ(gen->particle_limit(), 16384u);
        for (int step = 0; step < 3; ++step) {
            gen->update(1.0f / 60, true);
            EXPECT_EQ(gen->alive(), 16384u);
            EXPECT_GE(gen->emission_timer, 0.0f);
            EXPECT_LE(gen->emission_timer, gen->emission_interval);
        }
    }
    // A long step owes more passes than the limit: the timer keeps the phase of every pass.
    particle_gen_u* gen = generator();
    gen->update(10.05f, false);
    EXPECT_EQ(gen->alive(), 0u);
    EXPECT_NEAR(gen->emission_timer, 0.075f, 1e-4f);
    gen->update(10.075f, false); // a whole number of intervals: the next spawn is due at once
    EXPECT_EQ(gen->emission_timer, 0.0f);
}

TEST_F(ParticleTest, FastEmitterSpreadsOneUpdatesSpawnsAlongItsPath) {
    particle_gen_u* gen = generator([](particle_gen_u& g) {
        g.particle_displacement = {0, 0, 0};
        g.particles_max_count = 17;
        g.time_to_live = 4; // one spawn every 0.25 s
    });
    particle_set_u* set = sets.back().get();
    set->setup_hookup(nullptr, placement_t(), model_class_map_t());
    gen->update(0.25f, true);
    ASSERT_EQ(gen->alive(), 1u);
    placement_t moved;
    moved.position = {10, 0, 0};
    set->node.set_local(moved);
    gen->update(1.0f, true);
    std::vector<float> xs;
    for (const particle_t& p : particles_of(gen))
        xs.push_back(p.position.x);
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<float>{0, 2.5f, 5, 7.5f, 10}));
}

// A count of 0 keeps no block and logs nothing; a rebuild removes the living particles; a
// proto without a material draws nothing.
TEST_F(ParticleTest, EmptyGeneratorsAndRebuildsKeepNoParticles) {
    particle_gen_u* none = generator([](particle_gen_u& g) { g.particles_max_count = 0; });
    EXPECT_EQ(none->block, nullptr);
    EXPECT_EQ(none->vertex_capacity, 0u);
    none->update(1.0f, true);
    none->draw();
    EXPECT_EQ(none->alive(), 0u);
    EXPECT_EQ(errors(), std::vector<std::string>{});

    particle_gen_u* gen = generator();
    gen->update(0.5f, true);
    ASSERT_GT(gen->alive(), 0u);
    gen->rebuild_buffers();
    EXPECT_EQ(gen->alive(), 0u);

    gen->update(0.5f, true);
    gen->proto->set_material(nullptr);
    gen->draw();
    EXPECT_EQ(gen->vertex_pair.count, 0u);
}

// A set passes over empty generator slots, and destroying a set or a leaf releases what it owns
// at once.
TEST_F(ParticleTest, SetsSkipEmptySlotsAndReleaseTheirUnitsWhenDestroyed) {
    particle_gen_u* gen = generator();
    particle_set_u* set = sets.back().get();
    set->gen_array.grow_by(1); // slot 1 stays empty
    set->step(0.5f);
    set->draw();
    EXPECT_GT(gen->alive(), 0u);
    link_ptr_t<particle_gen_u> generator_link(gen);
    sets.back().reset();
    EXPECT_EQ(generator_link.get(), nullptr);

    owner_ptr_t<tree_leaf_base_u> leaf(static_cast<tree_leaf_base_u*>(
        tree_leaf_base_u::descriptor.create(get_default_unit_system())));
    leaf->model = particle_gen_u::descriptor.create(get_default_unit_system());
    link_ptr_t<unit_base_t> model_link(leaf->model.get());
    leaf.reset();
    EXPECT_EQ(model_link.get(), nullptr);
}

TEST_F(ParticleTest, SwitchedOffSetSpawnsNothingWhileItsTimerRuns) {
    particle_gen_u* gen = generator();
    particle_set_u* set = sets.back().get();
    set->emitting = false;
    set->step(1.05f);
    EXPECT_EQ(gen->alive(), 0u);
    EXPECT_NEAR(gen->emission_timer, 0.075f, 1e-5f);
    set->emitting = true;
    set->step(0.1f);
    EXPECT_EQ(gen->alive(), 1u);
}

// Vertices of one frame beyond 65,536 would wrap the 16-bit indices: the count is capped.
TEST_F(ParticleTest, ParticleCountIsCappedSoVerticesFitSixteenBitIndices) {
    particle_gen_u* gen = generator([](particle_gen_u& g) {
        g.particles_max_count = 20000;
        g.particle_displacement = {0, 0, 0};
    });
    EXPECT_EQ(gen->particle_limit(), 16384u);
    EXPECT_EQ(gen->vertex_capacity, 65536u);
    EXPECT_EQ(gen->index_capacity, 16384u * 6);
    EXPECT_EQ(messages.texts(MSG_WARNING).size(), 1u);
    gen->update(3.0f, true);
    EXPECT_EQ(gen->alive(), 16384u);
    gen->draw();
    ASSERT_EQ(gen->vertex_pair.count, 65536u);
    ASSERT_EQ(gen->index_pair.count, 16384u * 6);
    const uint16_t* last = gen->indices + 16383 * 6;
    EXPECT_EQ(std::vector<uint16_t>(last, last + 6),
              (std::vector<uint16_t>{65532, 65533, 65534, 65532, 65534, 65535}));
}

TEST_F(ParticleTest, DrawWritesCameraFacingQuadsInEyeSpaceAndQueuesTheProto) {
    particle_gen_u* gen = generator([](particle_gen_u& g) {
        g.particle_displacement = {0, 0, 0};
        g.flow_speed = {0, 0, 0};
        g.flow_speed_acc = {0, 0, 0};
        g.scale_acc = 0;
        g.particle_size = {2, 4};
    });
    gen->update(0.001f, true);
    ASSERT_EQ(gen->alive(), 1u);
    mat4_t& camera = gfx_camera_stack().top_entry().matrix;
    const mat4_t saved = camera;
    camera.set_diagonal(1);
    camera[3] = 1;
    camera[11] = -5;
    gen->draw();
    camera = saved;
    ASSERT_EQ(gen->vertex_pair.count, 4u);
    EXPECT_EQ(gen->vertex_pair.data, gen->vertices);
    const particle_vertex_t& v = gen->vertices[2];
    EXPECT_FLOAT_EQ(v.position.x, 2.0f); // 0.5 x 2 + 1
    EXPECT_FLOAT_EQ(v.position.y, 2.0f); // 0.5 x 4
    EXPECT_FLOAT_EQ(v.position.z, -5.0f);
    EXPECT_EQ(v.uv.x, 1.0f);
    EXPECT_EQ(v.color, gen->color_ramp[255]);

    // Turned a quarter about the view axis: the corner (1, 2) of the sized quad goes to (-2, 1).
    particle_list_t::value(gen->particles.first()).angle = std::numbers::pi_v<float> / 2;
    camera.set_diagonal(1);
    camera[3] = 1;
    camera[11] = -5;
    gen->draw();
    camera = saved;
    EXPECT_NEAR(v.position.x, -1.0f, 1e-5f);
    EXPECT_NEAR(v.position.y, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(v.position.z, -5.0f);
}

// The particle hookups give their generators the eye packets during set-up, after the protos
// exist: the first frame's particles are drawn without an error.
TEST_F(ParticleTest, ParticleHookupsSetUpDrawTheirGeneratorsWithEyePackets) {
    for (const unit_descriptor_t* d :
         {&vehicle_particle_u::descriptor, &model_particle_u::descriptor}) {
        SCOPED_TRACE(d->type_name);
        owner_ptr_t<particle_set_u> set(
            static_cast<particle_set_u*>(d->create(get_default_unit_system())));
        auto* gen = static_cast<particle_gen_u*>(
            particle_gen_u::descriptor.create(get_default_unit_system()));
        gen->model = desc->create_instance(0, 0, true);
        // A generator without a model has no proto to give the packets.
        set->gen_array.grow_by(2);
        set->gen_array[0] = gen;
        set->gen_array[1] = particle_gen_u::descriptor.create(get_default_unit_system());
        messages.lines.clear();
        set->setup_hookup(nullptr, placement_t(), model_class_map_t());
        ASSERT_NE(gen->proto, nullptr);
        EXPECT_EQ(gen->proto->packets, &rpp_list_eye);
        set->step(0.2f);
        set->draw();
        EXPECT_GT(gen->vertex_pair.count, 0u);
        EXPECT_EQ(errors(), std::vector<std::string>{});
    }
}

TEST_F(ParticleTest, ClonedGeneratorKeepsRampAndRates) {
    particle_gen_u* gen = generator([](particle_gen_u& g) {
        g.key_color[3] = 0x123456;
        g.time_to_live = 5;
        g.particles_max_count = 11;
    });
    owner_ptr_t<particle_gen_u> copy(static_cast<particle_gen_u*>(gen->clone()));
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_EQ(copy->color_ramp[255], 0x123456u);
    EXPECT_FLOAT_EQ(copy->emission_interval, 0.5f);
    ASSERT_NE(copy->particle_model(), nullptr);
    EXPECT_NE(copy->particle_model(), gen->particle_model());
}

TEST_F(ParticleTest, TreeLeafCopiesDrawOwnRandomFactorsAndStayRootsWithoutOwner) {
    owner_ptr_t<tree_leaf_base_u> a(static_cast<tree_leaf_base_u*>(
        tree_leaf_base_u::descriptor.create(get_default_unit_system())));
    owner_ptr_t<tree_leaf_base_u> b(static_cast<tree_leaf_base_u*>(a->clone()));
    EXPECT_EQ(a->random_factor, 0.0f);
    EXPECT_EQ(a->second_factor, 0.3f);
    crt_srand(1);
    a->setup_hookup(nullptr, placement_t(), model_class_map_t());
    b->setup_hookup(nullptr, placement_t(), model_class_map_t());
    // The engine's generator from seed 1 gives 41 and then 18467.
    EXPECT_FLOAT_EQ(a->random_factor, 41.0f / 32767 + 0.3f);
    EXPECT_FLOAT_EQ(b->random_factor, 18467.0f / 32767 + 0.3f);
    EXPECT_EQ(a->node.parent(), nullptr);
}

} // namespace
} // namespace kelvo

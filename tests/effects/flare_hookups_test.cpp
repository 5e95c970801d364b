// The flare, leaf and particle hookups: owner values taken through the class map, the draw
// conditions per class, the blink timer, set-up with and without an owner (a building gives
// none), and the vehicle particle switch.
#include "effects/packets/rpp_packets.h"
#include "effects/particles/flare_hookups.h"
#include "effects/particles/game_support.h"
#include "render/r_draw_fixture.h"
#include "units/unit_system.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvo {
namespace {

struct queued_t {
    unit_base_t* look;
    placement_node_t* node;
    int32_t kind_or_value;
    bool leaves;
};
std::vector<queued_t> queued;

void record_flare(unit_base_t* look, placement_node_t* node, int32_t kind) {
    queued.push_back({look, node, kind, false});
}
void record_leaves(unit_base_t* model, placement_node_t* node, int32_t value) {
    queued.push_back({model, node, value, true});
}
const fx_world_queues_t recording_queues = {&record_flare, &record_leaves};

// An owner: a hookup with a node and nothing else.
class owner_hookup_u : public model_hookup_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit owner_hookup_u(unit_system_t* system) : model_hookup_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void setup_hookup(model_hookup_u*, const placement_t&, const model_class_map_t&) override {}
    void update_hookup(const model_class_map_t&) override {}
    void handler() override {}
    void draw() override {}
    placement_node_t* get_placement_node() override { return &node; }
    placement_node_t node;
};
const unit_attribute_t owner_hookup_u::attributes[] = {
    {&owner_hookup_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t owner_hookup_u::descriptor =
    unit_describe("owner_hookup", "owner_hookup_u", &unit_create<owner_hookup_u>,
                  &model_hookup_u::descriptor, owner_hookup_u::attributes);

class FlareHookupTest : public draw_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(draw_fixture::SetUp());
        gamesup_register(0);
        fx_hookup_classes_apply(0);
        fx_set_world_queues(&recording_queues);
        queued.clear();
        owner = create<owner_hookup_u>();
        placement_t at;
        at.position = {1, 2, 3};
        owner->node.set_local(at);
    }
    void TearDown() override {
        fx_set_world_queues(nullptr);
        owner.reset();
        made.clear();
        unit_flush_deferred_destroy();
        fx_hookup_classes_apply(1);
        gamesup_shutdown();
        draw_fixture::TearDown();
    }
    template <typename T>
    T* create() {
        return static_cast<T*>(T::descriptor.create(get_default_unit_system()));
    }
    // A hookup of class T owned by the test, set up under owner (or none) with the map.
    template <typename T>
    T* hookup(const model_class_map_t& classes, bool with_owner = true) {
        T* unit = create<T>();
        made.emplace_back(unit);
        placement_t at;
        at.position = {0, 0, -1};
        unit->setup_hookup(with_owner ? owner.get() : nullptr, at, classes);
        return unit;
    }
    template <typename T>
    static model_class_map_t map_of(void* value) {
        model_class_map_t map;
        map.insert(&T::descriptor, value);
        return map;
    }
    // Whether draw queued something, emptying the record.
    static bool drew(model_hookup_u* h) {
        queued.clear();
        h->draw();
        const bool any = !queued.empty();
        return any;
    }

    owner_ptr_t<owner_hookup_u> owner;
    std::vector<owner_ptr_t<model_hookup_u>> made;
};

TEST_F(FlareHookupTest, LampFollowsTheNightFlagAndQueuesItsKindAtItsWorldPlacement) {
    uint8_t night = 0;
    auto* lamp = hookup<flare_lamp_u>(map_of<flare_lamp_u>(&night));
    EXPECT_FALSE(drew(lamp));
    night = 1; // read at draw time
    ASSERT_TRUE(drew(lamp));
    EXPECT_EQ(queued[0].kind_or_value, 0);
    EXPECT_EQ(queued[0].node, &lamp->node);
    EXPECT_GE(lamp->node.state(), placement_node_t::WORLD_VALID);
    EXPECT_FLOAT_EQ(lamp->node.world().position.z, 2.0f);
    lamp->directional_flare = true;
    ASSERT_TRUE(drew(lamp));
    EXPECT_EQ(queued[0].kind_or_value, 1);
    // A map without the class keeps the pointer; a lamp that never got one is not drawn.
    lamp->update_hookup(model_class_map_t());
    EXPECT_TRUE(drew(lamp));
    EXPECT_FALSE(drew(hookup<flare_lamp_u>(model_class_map_t())));
}

TEST_F(FlareHookupTest, DrawConditionsPerClassWithOwnerValues) {
    uint32_t light_state = 0, vehicle_bits = 0x4;
    auto* traffic = hookup<flare_traffic_u>(map_of<flare_traffic_u>(&light_state));
    auto* vehicle = hookup<flare_vehicle_u>(map_of<flare_vehicle_u>(&vehicle_bits));
    vehicle->active_flag = 0x3;
    struct case_t {
        uint32_t state, active_state, bits;
        bool traffic_drawn, vehicle_drawn;
    } cases[] = {
        {0, 1, 0x4, false, false},
        {1, 1, 0x1, true, true},
        {0, 0, 0x2, true, true},
        {2, 0, 0x8, false, false},
    };
    for (const case_t& c : cases) {
        light_state = c.state;
        traffic->active_state = c.active_state;
        vehicle_bits = c.bits;
        EXPECT_EQ(drew(traffic), c.traffic_drawn) << c.state << " " << c.active_state;
        if (c.traffic_drawn) {
            EXPECT_EQ(queued[0].kind_or_value, 2);
        }
        EXPECT_EQ(drew(vehicle), c.vehicle_drawn) << c.bits;
    }
    // A map without the class clears the pointers of these two.
    traffic->update_hookup(model_class_map_t());
    vehicle->update_hookup(model_class_map_t());
    light_state = traffic->active_state;
    vehicle_bits = 0x3;
    EXPECT_FALSE(drew(traffic));
    EXPECT_FALSE(drew(vehicle));
}

// Buildings set their hookups up without an owner: a traffic flare there stays a root and is
// never drawn (it dereferenced the missing owner).
TEST_F(FlareHookupTest, TrafficFlareWithoutOwnerStaysARootAndNeverDraws) {
    uint32_t light_state = 1;
    auto* traffic = hookup<flare_traffic_u>(map_of<flare_traffic_u>(&light_state), false);
    EXPECT_EQ(traffic->node.parent(), nullptr);
    EXPECT_FALSE(drew(traffic));
    traffic->update_hookup(map_of<flare_traffic_u>(&light_state));
    EXPECT_FALSE(drew(traffic));
    auto* lamp = hookup<flare_lamp_u>(model_class_map_t(), false);
    EXPECT_EQ(lamp->node.parent(), nullptr);
}

TEST_F(FlareHookupTest, BlinkIsLitHalfASecondOfEveryOneAndAHalfStartingDark) {
    auto* blink = hookup<flare_blink_u>(model_class_map_t());
    std::vector<bool> lit;
    for (int i = 0; i < 30; ++i) { // 0.1 s steps over 3 s
        blink->step(0.1f);
        lit.push_back(drew(blink));
    }
    // Dark until 1.0 s, lit 1.0-1.5 s, dark until 2.5 s, lit again.
    const std::vector<bool> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0};
    EXPECT_EQ(lit, expected);
    // An owner value of 0 hides it while the timer runs; update restarts the timer.
    blink->update_hookup(map_of<flare_blink_u>(nullptr));
    EXPECT_TRUE(blink->disabled);
    EXPECT_EQ(blink->timer, 0.0f);
    for (int i = 0; i < 15; ++i) {
        blink->step(0.1f);
        EXPECT_FALSE(drew(blink));
    }
    blink->update_hookup(map_of<flare_blink_u>(blink));
    EXPECT_FALSE(blink->disabled);

    // The delays end on their exact times.
    auto* exact = hookup<flare_blink_u>(model_class_map_t());
    exact->step(1.0f);
    EXPECT_TRUE(exact->lit);
    exact->step(0.5f);
    EXPECT_FALSE(exact->lit);

    // Lighting up adds the desync times rand / 32767 to the timer, so lamps drift apart; the
    // engine's generator from seed 1 gives 41 and then 18467.
    auto* drifting = hookup<flare_blink_u>(model_class_map_t());
    drifting->blink_desync = 0.5f;
    crt_srand(1);
    drifting->step(1.25f);
    EXPECT_TRUE(drifting->lit);
    EXPECT_FLOAT_EQ(drifting->timer, 0.25f + 0.5f * 41.0f / 32767);
    drifting->step(0.5f);
    drifting->step(1.0f);
    EXPECT_TRUE(drifting->lit);
    EXPECT_FLOAT_EQ(drifting->timer, 0.25f + 0.5f * (41.0f + 18467.0f) / 32767);
}

TEST_F(FlareHookupTest, LeavesPassTheOwnerValueAndVehicleParticlesSwitchOnTheirBits) {
    auto* leaf = hookup<tree_leaf_u>(model_class_map_t());
    EXPECT_EQ(leaf->owner_value, -1);
    leaf->update_hookup(map_of<tree_leaf_u>(reinterpret_cast<void*>(intptr_t(7))));
    ASSERT_TRUE(drew(leaf));
    EXPECT_TRUE(queued[0].leaves);
    EXPECT_EQ(queued[0].kind_or_value, 7);
    EXPECT_EQ(queued[0].node, &leaf->node);

    auto* free_particles = hookup<vehicle_particle_u>(model_class_map_t());
    free_particles->emitting = false;
    free_particles->step_switched(0.1f); // no owner value: the state stays
    EXPECT_FALSE(free_particles->emitting);
    uint32_t bits = 0;
    auto* particles = hookup<vehicle_particle_u>(map_of<vehicle_particle_u>(&bits));
    particles->active_flag = 0x10;
    EXPECT_EQ(particles->packets, &rpp_list_eye);
    particles->step_switched(0.1f);
    EXPECT_FALSE(particles->emitting);
    bits = 0x30;
    particles->step_switched(0.1f);
    EXPECT_TRUE(particles->emitting);
    EXPECT_EQ(hookup<model_particle_u>(model_class_map_t())->packets, &rpp_list_eye);
}

TEST_F(FlareHookupTest, GameSupportRegistersItsClassesOnce) {
    unit_bank_t* bank = get_default_unit_system()->bank;
    for (const char* name : {"particle_gen", "particle_set", "tree_leaf_base"})
        EXPECT_NE(bank->find(string(name)), nullptr) << name;
    EXPECT_TRUE(gamesup_register(0)); // already registered: nothing
    EXPECT_TRUE(gamesup_shutdown());
    EXPECT_EQ(bank->find(string("particle_set")), nullptr);
    EXPECT_TRUE(gamesup_shutdown()); // already down: nothing
    EXPECT_TRUE(gamesup_register(0));
}

} // namespace
} // namespace kelvo

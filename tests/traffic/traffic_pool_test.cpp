// The traffic pool: colours, the model storage read from model folders, the model pool's
// shares and colour runs, and what a car record receives when it is handed out or freed.
#include "traffic/traffic_models_fixture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace kelvo {
namespace {

class traffic_pool_test : public traffic_models_fixture {
  protected:
    // Models with these allowed counts (and attachable flags) and c colours, straight into the
    // traffic; then the pool.
    void pool_of(const std::vector<uint32_t>& allowed, uint32_t c,
                 const std::vector<bool>& attachable = {}) {
        traffic->models.clear();
        traffic->colours.clear();
        traffic->pool_model_count = 0;
        for (size_t i = 0; i < allowed.size(); ++i) {
            owner_ptr_t<traffic_model_u> m(
                static_cast<traffic_model_u*>(system.create_unit(&traffic_model_u::descriptor)));
            m->allowed_count = allowed[i];
            m->attachable = i < attachable.size() && attachable[i];
            traffic->pool_model_count += m->attachable ? 0 : 1;
            traffic->models.prepend_move(traffic->models.count(), m);
        }
        for (uint32_t i = 0; i < c; ++i)
            traffic->colours.prepend_copy(i, vec4_t{1, 1, 1, 1});
        traffic->create_model_pool();
    }
    std::map<uint32_t, uint32_t> entries_per_model() {
        std::map<uint32_t, uint32_t> out;
        for (const auto& entry : traffic->pool)
            ++out[entry->model];
        return out;
    }
    std::multiset<std::vector<uint32_t>> colour_runs() {
        std::multiset<std::vector<uint32_t>> out;
        for (const auto& entry : traffic->pool)
            out.insert(std::vector<uint32_t>(entry->colours.begin(), entry->colours.end()));
        return out;
    }
};

// Allowed counts, shares and the top-up; zero and attachable models take no entries; fixed
// counts beyond the pool are cut at 60.
TEST_F(traffic_pool_test, pool_shares) {
    const uint32_t S = UINT32_MAX;
    const struct {
        std::vector<uint32_t> allowed;
        std::vector<bool> attachable;
        std::map<uint32_t, uint32_t> entries;
    } cases[] = {
        {{10, S, S}, {}, {{0, 10}, {1, 25}, {2, 25}}},
        {{S, S, 7}, {}, {{0, 27}, {1, 26}, {2, 7}}},
        {{S, 0, S, S}, {}, {{0, 20}, {2, 20}, {3, 20}}},
        {{S, S, S, S, S, S, S}, {}, {{0, 9}, {1, 9}, {2, 9}, {3, 9}, {4, 8}, {5, 8}, {6, 8}}},
        {{3, 5}, {}, {{0, 3}, {1, 5}}},
        {{S, 4, S}, {false, false, true}, {{0, 56}, {1, 4}}},
        {{50, 20, S}, {}, {{0, 50}, {1, 10}}},
        {{4000000000u}, {}, {{0, 60}}},
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        pool_of(c.allowed, 4, c.attachable);
        EXPECT_EQ(entries_per_model(), c.entries) << c.allowed.size();
    }
}

// The entries of a model split the colour list into consecutive runs; the shuffle keeps them.
TEST_F(traffic_pool_test, colour_runs) {
    pool_of({3}, 6);
    EXPECT_EQ(colour_runs(), (std::multiset<std::vector<uint32_t>>{{0, 1}, {2, 3}, {4, 5}}));
    pool_of({3}, 4);
    EXPECT_EQ(colour_runs(), (std::multiset<std::vector<uint32_t>>{{0, 1}, {1, 2}, {2, 3}}));
    pool_of({2}, 1);
    EXPECT_EQ(colour_runs(), (std::multiset<std::vector<uint32_t>>{{0}, {0}}));
    messages.lines.clear();
    pool_of({2}, 0);
    EXPECT_EQ(colour_runs(), (std::multiset<std::vector<uint32_t>>{{}, {}}));
    EXPECT_EQ(errors(), (std::vector<std::string>{"There must be at least one vehicle color."}));
    // The shuffle moves entries: 60 entries of 60 colours are not all in order.
    pool_of({60}, 60);
    uint32_t in_place = 0;
    for (uint32_t i = 0; i < traffic->pool.count(); ++i)
        in_place += traffic->pool[i]->colours[0] == i;
    EXPECT_LT(in_place, 10u);
}

// Only records with a pool entry are handed out; a short pool gives fewer cars and never the
// records beyond it. A freed record goes back to the free list and leaves special motion.
TEST_F(traffic_pool_test, alloc_only_records_with_a_pool_entry) {
    pool_of({3}, 2);
    for (uint32_t i = 0; i < TRAFFIC_VEHICLES; ++i)
        traffic->free_slots[i] = i;
    traffic->free_count = TRAFFIC_VEHICLES;
    std::set<int32_t> given;
    for (int i = 0; i < 5; ++i) {
        const int32_t n = traffic->alloc_vehicle();
        if (n >= 0)
            given.insert(n);
    }
    EXPECT_EQ(given, (std::set<int32_t>{0, 1, 2}));
    EXPECT_EQ(traffic->active_count, 3u);
    EXPECT_EQ(traffic->free_count, TRAFFIC_VEHICLES - 3);
    traffic->special_motion.prepend_copy(0, 1u);
    traffic_car_t* freed = traffic->car(1);
    driveable_item_t step;
    freed->route.prepend_copy(0, step);
    freed->merging.prepend_copy(0, step);
    freed->ahead = 2;
    owner_ptr_t<traffic_light_timer_u> timer(static_cast<traffic_light_timer_u*>(
        system.create_unit(&traffic_light_timer_u::descriptor)));
    freed->light_timer = timer.get();
    freed->light_group = 2;
    traffic->free_vehicle(1);
    EXPECT_EQ(freed->light_timer.get(), nullptr);
    EXPECT_EQ(freed->light_group, -1);
    EXPECT_EQ(freed->route.count(), 0u);
    EXPECT_EQ(freed->merging.count(), 0u);
    EXPECT_EQ(freed->ahead, -1);
    EXPECT_EQ(traffic->special_motion.count(), 0u);
    EXPECT_EQ(traffic->active_count, 2u);
    EXPECT_EQ(traffic->active_slots[0], 2u); // order kept
    EXPECT_EQ(traffic->active_slots[1], 0u);
    EXPECT_EQ(traffic->free_slots[traffic->free_count - 1], 1u);
    traffic->free_vehicle(1); // not active: nothing
    EXPECT_EQ(traffic->free_count, TRAFFIC_VEHICLES - 2);
    EXPECT_EQ(traffic->alloc_vehicle(), 1);

    pool_of({}, 2);
    EXPECT_EQ(traffic->alloc_vehicle(), -1);
}

// init reads the colours, loads the models of both roots (folders without every file, or
// whose "!desc.sii" is no traffic_model, are dropped), builds the pool; a spawned car gets its
// model's wheel locators, wheel radius, sounds, speeds and body.
TEST_F(traffic_pool_test, init_and_spawn_set_up) {
    write_file("/def/car_colors.def", "def colors {\n color_count: 3\n color0: 4278190335\n"
                                      " color1: 16711935\n color2: 0\n}\n");
    write_wheel("wf", 0.35f);
    write_wheel("wr", 0.0f);
    write_wheel("long", 0.3f);
    write_car("/vehicle/ai/sedan", {"wheel_f_0", "wheel_f_1", "wheel_r_0", "wheel_r_1"},
              " speed: 12\n wheel_f: \"wf\"\n wheel_r: \"wf\"\n allowed_count: 10\n");
    write_car("/vehicle/ai/van", {"wheel_f_0"},
              " speed: 9\n speed_class: 2\n wheel_f: \"wr\"\n wheel_r: \"longer\"\n");
    write_car("/vehicle/ai/nowheel", {}, " speed: 9\n wheel_f: \"none\"\n wheel_r: \"wf\"\n");
    write_car("/vehicle/ai/.hidden", {}, " speed: 9\n wheel_f: \"wf\"\n wheel_r: \"wf\"\n");
    write_file("/vehicle/ai/other/!desc.sii", "SiiNunit\n{\ncity_data : .x {\n}\n}\n");
    write_file("/vehicle/driveable/empty/readme.txt", "none");
    messages.lines.clear();
    traffic->init();
    // Only the file system names the missing wheel of the dropped model.
    for (const std::string& said : errors())
        EXPECT_NE(said.find("/vehicle/wheel/none/wheel.kmd"), std::string::npos) << said;
    messages.lines.clear();

    ASSERT_EQ(traffic->colours.count(), 3u);
    EXPECT_FLOAT_EQ(traffic->colours[0].x, 1.0f);
    EXPECT_FLOAT_EQ(traffic->colours[0].w, 1.0f);
    EXPECT_FLOAT_EQ(traffic->colours[0].y, 0.0f);
    EXPECT_FLOAT_EQ(traffic->colours[1].z, 1.0f);
    EXPECT_FLOAT_EQ(traffic->colours[1].y, 0.0f);
    ASSERT_EQ(traffic->models.count(), 2u);
    const traffic_model_u* sedan = traffic->models[0].get();
    const traffic_model_u* van = traffic->models[1].get();
    EXPECT_FLOAT_EQ(sedan->speed, 12.0f);
    EXPECT_STREQ(van->wheel_r.c_str(), "long"); // cut to 4 characters
    EXPECT_EQ(traffic->pool_model_count, 2u);
    EXPECT_EQ(traffic->pool.count(), 60u);
    EXPECT_EQ(traffic->free_count, TRAFFIC_VEHICLES);
    EXPECT_EQ(traffic_get_queue_hooks(), traffic.get());

    traffic->pool[59]->model = 0;
    ASSERT_EQ(traffic->alloc_vehicle(), 59);
    const traffic_car_t* c = traffic->car(59);
    EXPECT_EQ(c->model, 0u);
    EXPECT_EQ(c->wheel_count, 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(c->wheel_locators[i].x, float(i));
        EXPECT_FLOAT_EQ(c->wheel_locators[i].z, float(i) + 0.25f);
    }
    EXPECT_FLOAT_EQ(c->wheel_locators[4].y, -1.0f);
    EXPECT_FLOAT_EQ(c->wheel_radius, 0.35f);
    EXPECT_FLOAT_EQ(c->base_speed, 12.0f);
    EXPECT_LE(std::fabs(c->speed_offset), 5.0f);
    EXPECT_FLOAT_EQ(c->target_speed, std::fmin(12.0f + c->speed_offset, 15.0f));
    EXPECT_FLOAT_EQ(c->speed, c->target_speed);
    EXPECT_FLOAT_EQ(c->instance_delay, 0.11f);
    ASSERT_NE(c->engine_sound.get(), nullptr);
    ASSERT_NE(c->horn_sound.get(), nullptr);
    EXPECT_EQ(std::string(c->engine_sound->path.c_str()).rfind("/sound/ai/ai_big_", 0), 0u);
    EXPECT_STREQ(c->horn_sound->path.c_str(), "/sound/ai/aihorn0.ogg");
    EXPECT_FLOAT_EQ(c->engine_sound->params.min_distance, 10.0f);
    EXPECT_FLOAT_EQ(c->engine_sound->params.max_distance, 50.0f);
    EXPECT_LE(std::fabs(c->engine_sound->params.volume - 1.0f), 0.05f);
    EXPECT_LE(std::fabs(c->engine_sound->params.frequency - 1.0f), 0.06f);
    EXPECT_FLOAT_EQ(c->horn_sound->params.max_distance, 100.0f);
    ASSERT_NE(c->body.get(), nullptr);
    ASSERT_EQ(c->shapes.count(), 1u);
    EXPECT_EQ(c->shapes[0]->group, 3);
    EXPECT_NEAR(c->box_size.z, 4.0f, 1e-4f);
    EXPECT_NEAR(c->length_sq, 16.0f, 1e-3f);

    // The instances: body, the four wheels found, the paint from the entry's colour run.
    traffic->create_vehicle_instances(traffic->car(59));
    ASSERT_NE(c->body_instance.get(), nullptr);
    EXPECT_NE(c->body_instance->packets, nullptr);
    EXPECT_NE(c->body_instance->main_packet.get(), nullptr);
    EXPECT_EQ(c->low_instance.get(), nullptr);
    for (uint32_t i = 0; i < TRAFFIC_WHEELS; ++i)
        EXPECT_EQ(c->wheel_instances[i].get() != nullptr, i < 4) << i;
    EXPECT_NE(c->wheel_instances[3]->packets, nullptr);
    ASSERT_NE(c->paint_packet.get(), nullptr);
    ASSERT_NE(c->light_packet.get(), nullptr);
    EXPECT_TRUE(c->paint_packet->use_color);
    bool from_run = false;
    for (uint32_t k : traffic->pool[59]->colours)
        from_run = from_run || (c->paint_packet->color.x == traffic->colours[k].x &&
                                c->paint_packet->color.y == traffic->colours[k].y);
    EXPECT_TRUE(from_run);
    model_object_u* body = c->body_instance.get();
    traffic->create_vehicle_instances(traffic->car(59)); // made once
    EXPECT_EQ(c->body_instance.get(), body);

    traffic->pool[58]->model = 1;
    ASSERT_EQ(traffic->alloc_vehicle(), 58);
    const traffic_car_t* v = traffic->car(58);
    EXPECT_EQ(v->wheel_count, 1u);
    EXPECT_FLOAT_EQ(v->wheel_radius, 1.0f);
    EXPECT_EQ(errors(), (std::vector<std::string>{"Unable to find wheel bb locator."}));
    ASSERT_NE(v->horn_sound.get(), nullptr);
    EXPECT_EQ(std::string(v->engine_sound->path.c_str()).rfind("/sound/ai/ai_small_", 0), 0u);
    EXPECT_NE(std::string(v->horn_sound->path.c_str()), "/sound/ai/aihorn0.ogg");
    traffic->create_vehicle_instances(traffic->car(58));
    EXPECT_NE(v->wheel_instances[1].get(), nullptr); // the front pair always
    EXPECT_EQ(v->wheel_instances[2].get(), nullptr);

    traffic->free_vehicle(59);
    EXPECT_EQ(c->body.get(), nullptr);
    EXPECT_EQ(c->engine_sound.get(), nullptr);
    EXPECT_EQ(c->shapes.count(), 0u);
    EXPECT_EQ(c->body_instance.get(), nullptr);
    EXPECT_EQ(c->wheel_instances[0].get(), nullptr);
    EXPECT_EQ(c->paint_packet.get(), nullptr);
}

// A model whose first collision primitive is a sphere gets a box of the sphere's diameter.
TEST_F(traffic_pool_test, sphere_body) {
    write_file("/def/car_colors.def", "def colors {\n color_count: 1\n color0: 1\n}\n");
    write_wheel("wf", 0.35f);
    write_car("/vehicle/ai/ball", {}, " speed: 5\n wheel_f: \"wf\"\n wheel_r: \"wf\"\n");
    model_write::collision_t sphere;
    sphere.materials = {0};
    model_write::primitive_t p;
    p.kind = MODEL_PRIM_SPHERE;
    p.radius = 0.8f;
    sphere.primitives = {p};
    write_file("/vehicle/ai/ball/ball.kmc", model_write::write_collision(sphere));
    traffic->init();
    ASSERT_EQ(traffic->models.count(), 1u);
    const int32_t n = traffic->alloc_vehicle();
    ASSERT_GE(n, 0);
    const traffic_car_t* c = traffic->car(n);
    ASSERT_EQ(c->shapes.count(), 1u);
    EXPECT_NEAR(c->box_size.x, 1.6f, 1e-4f);
    EXPECT_NEAR(c->box_size.z, 1.6f, 1e-4f);
    EXPECT_NEAR(c->length_sq, 2.56f, 1e-3f);
    // An entry without colours leaves the paint unused.
    traffic->pool[uint32_t(n)]->colours.clear();
    traffic->create_vehicle_instances(traffic->car(n));
    ASSERT_NE(c->paint_packet.get(), nullptr);
    EXPECT_FALSE(c->paint_packet->use_color);
}

// A model whose speed, wheel locators or front wheel radius the traffic cannot take is left out
// of the storage with one error naming its folder and the field; the bounds load.
TEST_F(traffic_pool_test, models_with_numbers_out_of_range_are_refused) {
    write_wheel("wf", 0.35f);
    write_wheel("huge", 1e20f);
    write_wheel("tiny", 0.01f);
    write_wheel("big", 2.0f);
    const std::vector<std::string> four = {"wheel_f_0", "wheel_f_1", "wheel_r_0", "wheel_r_1"};
    const std::string wf = " wheel_f: \"wf\"\n wheel_r: \"wf\"\n";
    const vec3_t sides = {2, 1.5f, 4};
    struct case_t {
        const char* folder;
        std::string attributes;
        std::vector<vec3_t> positions;
        const char* error;
    };
    const case_t cases[] = {
        {"nanspeed", " speed: &7fc00000\n" + wf, {},
         "[data] /vehicle/ai/nanspeed: speed nan is not a finite number within [0, 100]."},
        {"backwards", " speed: -1\n" + wf, {},
         "[data] /vehicle/ai/backwards: speed -1 is not a finite number within [0, 100]."},
        {"hugewheel", " speed: 9\n wheel_f: \"huge\"\n wheel_r: \"wf\"\n", {},
         "[data] /vehicle/ai/hugewheel: front wheel radius (the \"bb\" locator) 1e+20 is not a "
         "finite number within [0.05, 2]."},
        {"tinywheel", " speed: 9\n wheel_f: \"tiny\"\n wheel_r: \"wf\"\n", {},
         "[data] /vehicle/ai/tinywheel: front wheel radius (the \"bb\" locator) 0.01 is not a "
         "finite number within [0.05, 2]."},
        {"farwheel", " speed: 9\n" + wf, {{0, 0, 0}, {0, 0, 0}, {1e30f, 0.3f, 1}},
         "[data] /vehicle/ai/farwheel: wheel locator (1e+30, 0.3, 1) is not finite or beyond 50."},
        {"bounds", " speed: 100\n wheel_f: \"big\"\n wheel_r: \"wf\"\n",
         {{-50, 0, 50}, {50, -50, 0}}, nullptr},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = std::string("/vehicle/ai/") + c.folder;
        write_car(folder, four, c.attributes, sides, c.positions);
        messages.lines.clear();
        traffic->models.clear();
        traffic->load_model("/vehicle/ai", c.folder);
        EXPECT_EQ(traffic->models.count(), c.error ? 0u : 1u);
        EXPECT_EQ(errors(), c.error ? std::vector<std::string>{c.error}
                                    : std::vector<std::string>{});
    }
}

// A colour count beyond 1,024 reads the first 1,024 colours with one error, instead of asking
// for room for four billion.
TEST_F(traffic_pool_test, colour_count_is_bounded) {
    write_file("/def/car_colors.def",
               "def colors {\n color_count: 4294967295\n color0: 4278190335\n}\n");
    messages.lines.clear();
    traffic->load_colours();
    EXPECT_EQ(traffic->colours.count(), 1024u);
    EXPECT_FLOAT_EQ(traffic->colours[0].x, 1.0f);
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "[data] /def/car_colors.def: color_count 4294967295 is above 1024; "
                            "the first 1024 colours are read."}));
}

// Unreadable roots stop the model loading with one error; a missing colour file adds none.
TEST_F(traffic_pool_test, missing_storage_and_colours) {
    messages.lines.clear();
    traffic->init();
    EXPECT_EQ(traffic->colours.count(), 0u);
    EXPECT_EQ(traffic->models.count(), 0u);
    EXPECT_EQ(traffic->pool.count(), 0u);
    const std::vector<std::string> said = errors();
    EXPECT_EQ(std::count(said.begin(), said.end(), "can't init model storage"), 1);
    EXPECT_EQ(traffic->alloc_vehicle(), -1);
    write_file("/def/car_colors.def", "def colors {\n color_count: 0\n}\n");
    traffic->load_colours();
    EXPECT_EQ(traffic->colours.count(), 0u);
}

} // namespace
} // namespace kelvo

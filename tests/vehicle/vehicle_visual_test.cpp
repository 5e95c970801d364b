// The vehicle's visual model: the wheel poses, the demo bus's body and wheel instances with their
// shared packets, switched parts and flare hookups, the paint colour, and the placement of extra
// axles.
#include "effects/packets/rpp_packets.h"
#include "effects/particles/flare_hookups.h"
#include "kernel/util/random.h"
#include "render/draw/r_proto.h"
#include "vehicle_fixture.h"

namespace kelvo {
namespace {

constexpr float VISUAL_DEG = 0.017453292f;

class vehicle_visual_test : public demo_bus_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(demo_bus_fixture::SetUp());
        fx_hookup_classes_apply(0);
        ASSERT_TRUE(gfx_create_queues());
    }
    void TearDown() override {
        vehicles.clear();
        hookups.clear();
        unit_flush_deferred_destroy();
        gfx_free_queues();
        fx_hookup_classes_apply(1);
        demo_bus_fixture::TearDown();
    }

    // The flare hookups the demo bus's locators name, without looks.
    void load_flares() {
        write_file("/unit/hookup/bus.sii",
                   "SiiNunit\n{\nflare_vehicle : flare.bus.head {\n active_flag: 1\n}\n"
                   "flare_vehicle : flare.bus.brake {\n active_flag: 2\n}\n}\n");
        file_t* file = fs_open("/unit/hookup/bus.sii");
        ASSERT_NE(file, nullptr);
        {
            unit_load_t reader(file, &units);
            ASSERT_TRUE(reader.load());
            for (owner_ptr_t<unit_base_t>& root : reader.roots)
                hookups.push_back(std::move(root));
        }
        delete file;
    }

    static model_object_u* object(const owner_ptr_t<unit_base_t>& unit) {
        return static_cast<model_object_u*>(unit.get());
    }
    static bool shown(model_object_u* o, const char* part) {
        const int32_t index = o->model_geom->find_part(part);
        return index >= 0 && o->part_visible(uint32_t(index));
    }
    // The flare hookups of the body, in locator order.
    static std::vector<flare_vehicle_u*> flares(model_object_u* body) {
        std::vector<flare_vehicle_u*> out;
        for (owner_ptr_t<model_hookup_u>& h : body->hookups)
            if (h.get() && h->is_kind_of(&flare_vehicle_u::descriptor))
                out.push_back(static_cast<flare_vehicle_u*>(h.get()));
        return out;
    }

    std::vector<owner_ptr_t<unit_base_t>> hookups;
};

TEST(vehicle_wheel_pose, spin_mirror_steer_and_lean) {
    const quat_t level = {1.0f, 0.0f, 0.0f, 0.0f};
    struct case_t {
        uint32_t wheel;
        float spin, steer, damage;
        vec3_t axis_in, axis_out;
    };
    const float c20 = std::cos(20.0f * VISUAL_DEG), s20 = std::sin(20.0f * VISUAL_DEG);
    const float c30 = std::cos(30.0f * VISUAL_DEG), s30 = std::sin(30.0f * VISUAL_DEG);
    const float c15 = std::cos(15.0f * VISUAL_DEG), s15 = std::sin(15.0f * VISUAL_DEG);
    const case_t cases[] = {
        // A stopped vehicle: wheel 0 unspun but turned half round (its axle points -x), wheel 1
        // spun by 20 degrees, wheel 3 by 60.
        {0, 0.0f, 0.0f, 0.0f, {1, 0, 0}, {-1, 0, 0}},
        {0, 0.0f, 0.0f, 0.0f, {0, 1, 0}, {0, 1, 0}},
        {1, 0.0f, 0.0f, 0.0f, {0, 1, 0}, {0, c20, s20}},
        {3, -60.0f, 0.0f, 0.0f, {0, 1, 0}, {0, 1, 0}},
        {2, 0.0f, 1.0f, 1.0f, {1, 0, 0}, {-1, 0, 0}}, // rear wheels neither steer nor lean
        // Steering factor 1 turns a front wheel's axle by 30 degrees about y, at any speed.
        {1, -20.0f, 1.0f, 0.0f, {1, 0, 0}, {c30, 0, -s30}},
        {0, 0.0f, -1.0f, 0.0f, {1, 0, 0}, {-c30, 0, -s30}},
        // Damage 1 leans a front wheel by 15 degrees about -z; 0.5 not at all.
        {1, -20.0f, 0.0f, 1.0f, {0, 1, 0}, {s15, c15, 0}},
        {1, -20.0f, 0.0f, 0.5f, {0, 1, 0}, {0, 1, 0}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << "wheel " << c.wheel << " spin " << c.spin << " steer "
                                        << c.steer << " damage " << c.damage);
        const quat_t q = vehicle_wheel_visual_rotation(level, c.wheel, c.spin, c.steer, c.damage);
        EXPECT_TRUE(vec3_near(quat_rotate_vec3(c.axis_in, q), c.axis_out, 1e-5f));
    }
    // The body's rotation applies last.
    const quat_t turned = quat_from_euler_deg({90.0f, 0.0f, 0.0f});
    EXPECT_TRUE(vec3_near(
        quat_rotate_vec3({1, 0, 0}, vehicle_wheel_visual_rotation(turned, 1, -20.0f, 0, 0)),
        quat_rotate_vec3({1, 0, 0}, turned)));
}

TEST_F(vehicle_visual_test, demo_bus_instances_share_paint_and_light) {
    ASSERT_NO_FATAL_FAILURE(load_flares());
    vehicle_4wheel_u* v = make_vehicle(bus);
    EXPECT_EQ(errors(), std::vector<std::string>{});
    model_object_u* body = v->body();
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(v->fwheel_model_instance.count(), 2u);
    ASSERT_EQ(v->rwheel_model_instance.count(), 2u);
    ASSERT_NE(v->paint.get(), nullptr);
    ASSERT_NE(v->scene_light.get(), nullptr);
    std::vector<model_object_u*> all = {body};
    for (auto* list : {&v->fwheel_model_instance, &v->rwheel_model_instance})
        for (owner_ptr_t<unit_base_t>& wheel : *list)
            all.push_back(object(wheel));
    for (model_object_u* o : all) {
        ASSERT_NE(o, nullptr);
        ASSERT_NE(o->packets, nullptr);
        ASSERT_EQ(o->packets->count(), RPP_LIST_SLOTS);
        EXPECT_EQ((*o->packets)[R_PACKET_PAINT].get(), v->paint.get());
        EXPECT_EQ((*o->packets)[R_PACKET_SCENE_LIGHT].get(), v->scene_light.get());
        // Each instance has its own model packet.
        EXPECT_EQ((*o->packets)[R_PACKET_MODEL].get(), o->main_packet.get());
    }
    EXPECT_NE(body->main_packet.get(), all[1]->main_packet.get());

    EXPECT_FALSE(shown(body, "traffic"));
    EXPECT_TRUE(shown(body, "number"));

    // The flares read the vehicle's light flags word.
    std::vector<flare_vehicle_u*> lights = flares(body);
    ASSERT_EQ(lights.size(), 4u); // two head lights and two brake lights
    for (flare_vehicle_u* f : lights)
        EXPECT_EQ(f->bits, &v->light_flags);

    // A copy's instances take the copy's own packets, and it has flares of its own that read
    // the copy's word.
    owner_ptr_t<unit_base_t> held(v->clone());
    auto* copy = static_cast<vehicle_4wheel_u*>(held.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->paint.get(), nullptr);
    EXPECT_NE(copy->paint.get(), v->paint.get());
    EXPECT_NE(copy->scene_light.get(), v->scene_light.get());
    ASSERT_NE(copy->body(), nullptr);
    EXPECT_EQ((*copy->body()->packets)[R_PACKET_PAINT].get(), copy->paint.get());
    EXPECT_EQ((*object(copy->rwheel_model_instance[1])->packets)[R_PACKET_SCENE_LIGHT].get(),
              copy->scene_light.get());
    std::vector<flare_vehicle_u*> copied = flares(copy->body());
    ASSERT_EQ(copied.size(), 4u);
    for (flare_vehicle_u* f : copied)
        EXPECT_EQ(f->bits, &copy->light_flags);

    // A wheel position whose model could not be had stays an empty entry, drawn and copied as
    // nothing.
    v->rwheel_model_instance[1].reset();
    v->update_visuals(nullptr);
    owner_ptr_t<unit_base_t> second(v->clone());
    ASSERT_NE(second.get(), nullptr);
    EXPECT_EQ(static_cast<vehicle_u*>(second.get())->rwheel_model_instance[1].get(), nullptr);

    // Destroying the vehicle ends its packets and projectors with it.
    link_ptr_t<ombpp_paint_u> paint(v->paint.get());
    link_ptr_t<pp_scene_light_u> light(v->scene_light.get());
    link_ptr_t<projected_texture_u> high(v->high_beam_projector.get());
    link_ptr_t<projected_texture_u> shadow(v->shadow_projector.get());
    vehicles.clear();
    EXPECT_EQ(paint.get(), nullptr);
    EXPECT_EQ(light.get(), nullptr);
    EXPECT_EQ(high.get(), nullptr);
    EXPECT_EQ(shadow.get(), nullptr);
}

TEST_F(vehicle_visual_test, without_the_vehicle_light_every_instance_gets_the_neutral_one) {
    rpp_no_truck_light =
        static_cast<pp_truck_light_u*>(units.create_unit(&pp_truck_light_u::descriptor));
    auto* v = static_cast<vehicle_4wheel_u*>(units.create_unit(&vehicle_4wheel_u::descriptor));
    vehicles.emplace_back(v);
    v->use_truck_light = false;
    ASSERT_TRUE(v->load(world->physics_scene.get(), bus));
    ASSERT_NE(v->body(), nullptr);
    EXPECT_EQ((*v->body()->packets)[R_PACKET_VEHICLE_LIGHT].get(), rpp_no_truck_light.get());
    EXPECT_EQ((*object(v->fwheel_model_instance[0])->packets)[R_PACKET_VEHICLE_LIGHT].get(),
              rpp_no_truck_light.get());
    // With the vehicle light the slot keeps the default list's.
    vehicle_4wheel_u* lit = make_vehicle(bus);
    EXPECT_NE((*lit->body()->packets)[R_PACKET_VEHICLE_LIGHT].get(), rpp_no_truck_light.get());
    vehicles.clear();
    rpp_no_truck_light.reset();
}

TEST_F(vehicle_visual_test, at_most_one_destination_sign) {
    int shown_counts[2] = {0, 0};
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        crt_srand(seed);
        vehicle_4wheel_u* v = make_vehicle(bus);
        model_object_u* body = v->body();
        ASSERT_NE(body, nullptr);
        const int n = shown(body, "sign0") + shown(body, "sign1") + shown(body, "sign2");
        ASSERT_LE(n, 1) << seed;
        ++shown_counts[n];
    }
    // Both outcomes occur: a sign, and none when every draw is at most one half.
    EXPECT_GT(shown_counts[1], 0);
}

TEST_F(vehicle_visual_test, paint_colour_bytes_and_default_look) {
    vehicle_4wheel_u* v = make_vehicle(bus);
    v->set_paint_colour(0x80FF4000u);
    ombpp_paint_u* paint = v->paint.get();
    ASSERT_NE(paint, nullptr);
    EXPECT_FLOAT_EQ(paint->color.x, 0.0f);
    EXPECT_FLOAT_EQ(paint->color.y, 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(paint->color.z, 1.0f);
    EXPECT_FLOAT_EQ(paint->color.w, 128.0f / 255.0f);
    EXPECT_TRUE(paint->use_color);
}

TEST_F(vehicle_visual_test, number_plate_texture_and_its_reset) {
    vehicle_4wheel_u* v = make_vehicle(bus);
    model_object_u* body = v->body();
    ASSERT_NE(body, nullptr);
    uint32_t count = 0, first = 0;
    body->model_geom->get_part_pieces(uint32_t(body->model_geom->find_part("number")), &count,
                                      &first);
    ASSERT_EQ(count, 1u);
    const c_item_ptr_t material = body->protos[first]->material.get();
    auto plate_texture = [&] {
        material_lock_t locked(material.get());
        return locked.data() ? locked.data()->texture[0].get() : nullptr;
    };
    c_item_t* own = plate_texture();
    v->set_number_plate("B123");
    c_item_t* plate = plate_texture();
    ASSERT_NE(plate, nullptr);
    EXPECT_NE(plate, own);
    EXPECT_STREQ(plate->name(), "/vehicle/driveable/share/number/B123.tobj");
    EXPECT_EQ(v->number_plate.get(), plate);
    // The other pieces keep their material's texture.
    EXPECT_NE(material.get(), body->protos[0]->material.get());
    v->set_number_plate("");
    EXPECT_EQ(plate_texture(), own);
    EXPECT_EQ(v->number_plate.get(), nullptr);
    // Destroying the vehicle gives the material its own texture back too.
    v->set_number_plate("X9");
    vehicles.clear();
    EXPECT_EQ(plate_texture(), own);
}

TEST_F(vehicle_visual_test, extra_axles_follow_the_physics_pair) {
    // Two more rear axles listed in the file, in front of the model's pair at z 3.5.
    std::string text = source_text("/vehicle/driveable/bus.sii");
    const std::string axles = " rwheel_positions[]: (-1.1, 0.5, 1)\n"
                              " rwheel_positions[]: (1.1, 0.5, 1)\n"
                              " rwheel_positions[]: (-1.1, 0.5, 2.2)\n"
                              " rwheel_positions[]: (1.1, 0.5, 2.2)\n";
    text.insert(text.find(" wheel_mass"), axles);
    const std::string name = "vehicle.schoolbus1";
    text.replace(text.find(name), name.size(), "vehicle.bus3");
    write_file("/vehicle/driveable/bus3.sii", text);
    auto* three =
        static_cast<driveable_vehicle_data_u*>(read_definition("/vehicle/driveable/bus3.sii"));
    ASSERT_NE(three, nullptr);
    three->validate_models();
    ASSERT_EQ(three->rwheel_positions.count(), 6u);

    vehicle_4wheel_u* v = make_vehicle(three);
    ASSERT_EQ(v->rwheel_model_instance.count(), 6u);
    const quat_t turn = quat_from_euler_deg({90.0f, 0.0f, 0.0f});
    const vec3_t at = {10.0f, 2.0f, -5.0f};
    v->set_pose({at, turn});
    v->update_visuals(nullptr);
    for (uint32_t j = 0; j < 6; ++j) {
        SCOPED_TRACE(j);
        const vec3_t wheel = three->rwheel_positions[4 + (j % 2)];
        const vec3_t offset = {wheel.x, wheel.y, three->rwheel_positions[j].z};
        const placement_t& placed = object(v->rwheel_model_instance[j])->node.local();
        EXPECT_TRUE(vec3_near(placed.position, at + quat_rotate_vec3(offset, turn), 1e-3f));
    }
    // The front pair stands where its physics wheels are.
    EXPECT_TRUE(vec3_near(object(v->fwheel_model_instance[1])->node.local().position,
                          at + quat_rotate_vec3({1.1f, 0.5f, -4.0f}, turn), 1e-3f));
    EXPECT_TRUE(vec3_near(v->body()->node.local().position, at, 1e-4f));
}

TEST_F(vehicle_visual_test, body_that_cannot_be_had_is_reported) {
    write_file("/vehicle/driveable/nolook.sii",
               "SiiNunit\n{\ndriveable_vehicle_data : vehicle.nolook {\n"
               " model: \"/model/vehicle/bus/body.kmd\"\n"
               " collision: \"/model/vehicle/bus/body.kmc\"\n"
               " rwheel_model: \"/model/vehicle/bus/wheel.kmd\"\n"
               " fwheel_model: \"/model/vehicle/bus/wheel.kmd\"\n"
               " look_name: \"chrome\"\n}\n}\n");
    auto* data =
        static_cast<driveable_vehicle_data_u*>(read_definition("/vehicle/driveable/nolook.sii"));
    ASSERT_NE(data, nullptr);
    data->validate_models();
    messages.lines.clear();
    vehicle_4wheel_u* v = make_vehicle(data);
    EXPECT_EQ(v->body(), nullptr);
    const std::vector<std::string> e = errors();
    EXPECT_NE(std::find(e.begin(), e.end(),
                        "Unable to load vehicle visual model with look: chrome, variant: "
                        "default ...!"),
              e.end());
    EXPECT_NE(std::find(e.begin(), e.end(), "load_visual_model(): Wrong vehicle model!"), e.end());
    // The vehicle goes on without a body.
    v->update_visuals(nullptr);
    v->set_paint_colour(0xFFFFFFFFu);
    v->set_number_plate("B 123");
}

} // namespace
} // namespace kelvo

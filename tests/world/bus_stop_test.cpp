// Bus stops: the figure classes, the record, the scene objects and their shapes in the physics
// scene, the looks and markers the missions switch, the placement, and the stops that have no
// node or name an entry outside the table.
#include "kernel/math/matrix.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "effects/packets/rpp_packets.h"
#include "physics/physics.h"
#include "world/fake_item_dialogs.h"
#include "world/item_models_fixture.h"
#include "world/items/bus_stop_item.h"
#include "world/map_file.h"

#include <cmath>
#include <cstring>

namespace kelvo {
namespace {

// Exercises bus stop items inside a small test world whose stop table has three entries, each
// backed by tiny models written before the test. A test adds nodes and links stops to them,
// activates a stop to build its models and physics shape, then switches its state and reads the
// result from the scene objects, the collected messages or the saved bytes. The world owns the
// stops that add_stop returns, so tests hold plain pointers that last until the map is cleared.
// Table index 3 is the first one outside the table, and the last test relies on that.
class bus_stop_test : public item_models_fixture {
  protected:
    void SetUp() override {
        // A fatal failure in the base set-up ends this one too, since everything below writes
        // through the fixture and uses its world.
        ASSERT_NO_FATAL_FAILURE(item_models_fixture::SetUp());
        write_model("/model/stop", {"body"}, {"inactive", "active"});
        // The box is 3 high and centred at 1.5, so it stands on the ground with its top at y = 3,
        // the height the ray test expects to hit.
        write_box_collision("/model/stop", {4, 3, 1}, {0, 1.5f, 0});
        // The look list has no "inactive", so switching a stop with this model off has to fall
        // back to look 0, "default".
        write_model("/model/plain", {"body"}, {"default", "active"});
        write_model("/model/here", {"arrow"});
        write_model("/model/there", {"ring"});
        write_model("/model/people", {"pass0", "pass1", "pass2", "bench"});
        // The three entries differ on purpose: entry 0 has a collision, a 2.5 offset and both
        // markers; entries 1 and 2 name collision and marker files that are not written here;
        // entry 2 alone has a plate radius, 7.5, in its last field.
        write_file("/def/world/bus_stop.def",
                   "def bus_stops {\n model_count: 3\n"
                   " model0: \"Stop|/model/stop.kmd|/model/stop.kmc|2.5|/model/here.kmd|"
                   "/model/there.kmd|0\"\n"
                   " model1: \"Plain|/model/plain.kmd|/model/none.kmc|0|/m/no.kmd|/m/no.kmd|0\"\n"
                   " model2: \"Plate|/model/plain.kmd|/model/none.kmc|0|/m/no.kmd|/m/no.kmd|7.5\"\n"
                   "}\n");
        // Comes last, after the table and the models it names have been written.
        world->load_resource_server();
    }
    void TearDown() override {
        // The items go first, while the world they were built in is still up.
        world->clear_map();
        item_models_fixture::TearDown();
    }
    // Appends the stop to the world's items, which take ownership, and returns a borrowed pointer.
    // With a null node nothing is linked, which gives the stop without a node that the last test
    // needs.
    bus_stop_item_u* add_stop(uint16_t entry, node_item_u* at) {
        auto* stop = static_cast<bus_stop_item_u*>(create_new_item(KDOP_ITEM_BUS_STOP));
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(stop));
        stop->model_index = entry;
        if (at)
            stop->link_nodes(at, nullptr);
        return stop;
    }
    node_item_u* add_node(const vec3_t& at, const vec3_t& direction = {0, 0, -1}) {
        node_item_u* node = base_ctrl_u::find_or_add_node(world->nodes, at);
        node->direction = direction;
        return node;
    }
    static token_t look_of(model_object_u* model) { return model ? model->look : token_t{}; }
    static token_t token(const char* text) {
        return {model_write::pack(text).get().value};
    }
    static std::string desc_name(model_object_u* model) {
        return model && model->model_desc.get() && model->model_desc->item
                   ? model->model_desc->item->name()
                   : "";
    }
    // Deletes the file object before reading the file back, so the bytes are taken after writing
    // has ended.
    std::string saved(bus_stop_item_u* stop) {
        file_t* file = fs_create("/stop.bin");
        EXPECT_TRUE(stop->save(file));
        delete file;
        return read_file("/stop.bin");
    }
    // Expects the record without the 4 leading bytes that saved() returns, so callers pass
    // bytes.substr(4). The base is added to the stored node index.
    bool loaded(bus_stop_item_u* stop, const std::string& bytes, uint32_t base = 0) {
        write_file("/load.bin", bytes);
        file_t* file = fs_open("/load.bin");
        const bool ok = stop->load(file, base);
        delete file;
        return ok;
    }
};

TEST(bus_stop_figures, classes_of_waiting_passengers) {
    // The values sit on both sides of each class border: 1 to 3 give class 1, 4 to 7 class 2, and
    // 8 upwards class 3, with 1000 showing that the class stops growing.
    const uint32_t waiting[] = {0, 1, 3, 4, 7, 8, 1000};
    const int32_t classes[] = {0, 1, 1, 2, 2, 3, 3};
    for (size_t i = 0; i < std::size(waiting); ++i)
        EXPECT_EQ(bus_stop_figure_class(waiting[i]), classes[i]) << waiting[i];
}

TEST_F(bus_stop_test, record_round_trips_and_refuses_a_node_outside_the_map) {
    // Takes node index 0, so the stop's own node gets index 1 and a lost index cannot pass as a
    // zero.
    add_node({0, 0, 0});
    bus_stop_item_u* stop = add_stop(2, add_node({5, 0, 5}));
    stop->uid = 42;
    stop->map_flags = 0x30;
    // Has to run before saving, because the record stores the node as its index in the world's
    // array.
    world->number_items_and_nodes();
    const std::string bytes = saved(stop);
    ASSERT_EQ(bytes.size(), 4u + KDOP_ITEM_RECORD_SIZE + 2 + 4 + 4);
    uint32_t node_index = 0;
    // The node index is the last field: 4 leading bytes, the common record, 2 bytes of table index
    // and 4 more bytes come before it.
    memcpy(&node_index, bytes.data() + 4 + KDOP_ITEM_RECORD_SIZE + 6, 4);
    EXPECT_EQ(node_index, 1u);

    auto* copy = static_cast<bus_stop_item_u*>(create_new_item(KDOP_ITEM_BUS_STOP));
    // The copy is never added to the world's items, so this owner releases it at the end of the
    // test.
    owner_ptr_t<kdop_item_u> held(copy);
    ASSERT_TRUE(loaded(copy, bytes.substr(4)));
    EXPECT_EQ(copy->model_index, 2u);
    EXPECT_EQ(copy->uid, 42u);
    EXPECT_EQ(copy->get_node(0), world->nodes[1].get());
    // Comparing whole records also covers the fields not checked one by one, such as map_flags.
    EXPECT_EQ(saved(copy), bytes);

    // A node base that takes the index past the array fails the load; a negative index loads
    // without a node; a record cut short fails.
    messages.lines.clear();
    // Stored index 1 plus base 5 gives 6, while the map has two nodes. The node linked by the
    // earlier load must be gone afterwards.
    EXPECT_FALSE(loaded(copy, bytes.substr(4), 5));
    EXPECT_EQ(copy->get_node(0), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "[game] Attempt to index node out of bounds (ensure_node_existence())."});
    std::string none = bytes.substr(4);
    // Four 0xFF bytes over the trailing node index read as -1.
    memset(none.data() + none.size() - 4, 0xFF, 4);
    EXPECT_TRUE(loaded(copy, none));
    EXPECT_EQ(copy->get_node(0), nullptr);
    // Dropping 4 bytes in front and taking size - 6 leaves the record two bytes short, in the
    // middle of the node index.
    EXPECT_FALSE(loaded(copy, bytes.substr(4, bytes.size() - 6)));
}

TEST_F(bus_stop_test, activation_builds_shapes_in_group_8_of_the_physics_scene) {
    bus_stop_item_u* stop = add_stop(0, add_node({10, 0, 0}));
    stop->activate(false);
    EXPECT_NE(stop->state & ITEM_STATE_STOP_BUILT, 0u);
    ASSERT_NE(stop->stop_model.get(), nullptr);
    ASSERT_NE(stop->actor, nullptr);
    ASSERT_EQ(stop->shapes.count(), 1u);
    EXPECT_EQ(stop->shapes[0]->group, BUS_STOP_GROUP);
    EXPECT_EQ(stop->shapes[0]->material, BUS_STOP_MATERIAL);
    EXPECT_EQ(stop->model_offset, 2.5f);
    // The missions' rays (they see groups 8 to 14) meet the stop 2.5 m behind the node: the
    // node looks down -z, so the stop stands at z = 2.5.
    physics_ray_collision_t hit = {};
    ASSERT_TRUE(world->physics_scene->ray_closest(WORLD_RAY_GROUP_MISSIONS, {10, 10, 2.5f},
                                                  {0, -1, 0}, 20, hit));
    EXPECT_EQ(hit.shape, stop->shapes[0]);
    EXPECT_NEAR(hit.position.y, 3.0f, 1e-3f);
    // The same ray on the other side of the node must miss, which would catch an offset applied
    // with the wrong sign.
    EXPECT_FALSE(world->physics_scene->ray_closest(WORLD_RAY_GROUP_MISSIONS, {10, 10, -2.5f},
                                                   {0, -1, 0}, 20, hit));

    // A second activation builds nothing new; deactivation keeps only the passenger model.
    model_object_u* first = stop->stop_model.get();
    stop->activate(false);
    EXPECT_EQ(stop->stop_model.get(), first);
    stop->set_passenger_model("/model/people.kmd");
    ASSERT_NE(stop->passenger_model.get(), nullptr);
    stop->deactivate();
    EXPECT_EQ(stop->stop_model.get(), nullptr);
    EXPECT_EQ(stop->actor, nullptr);
    EXPECT_EQ(stop->shapes.count(), 0u);
    EXPECT_NE(stop->passenger_model.get(), nullptr);
    stop->activate(false);
    EXPECT_NE(stop->stop_model.get(), nullptr);
    EXPECT_EQ(stop->shapes.count(), 1u);
}

// The property dialog: another stop type makes the built stop model again from its entry; the
// same type keeps it.
TEST_F(bus_stop_test, another_type_from_the_dialog_makes_the_stop_model_again) {
    bus_stop_item_u* stop = add_stop(0, add_node({10, 0, 0}));
    stop->activate(false);
    model_object_u* first = stop->stop_model.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(desc_name(first), "/model/stop.kmd");
    fake_dialogs_t dialogs;
    item_dialogs_register(&dialogs);
    // No edit is set yet, so the dialog closes with the type unchanged and the model pointer must
    // stay the same.
    EXPECT_EQ(stop->property_dialog(false), 1);
    EXPECT_EQ(stop->stop_model.get(), first);
    dialogs.edit = [](unit_base_t* item) { static_cast<bus_stop_item_u*>(item)->model_index = 1; };
    EXPECT_EQ(stop->property_dialog(false), 1);
    // The dialogs object is local to this test, so its registration is withdrawn before it goes
    // out of scope.
    item_dialogs_register(nullptr);
    // Compared by descriptor name, since a new model might be allocated at the old one's address.
    EXPECT_EQ(desc_name(stop->stop_model.get()), "/model/plain.kmd");
}

TEST_F(bus_stop_test, looks_and_markers_follow_the_mission) {
    bus_stop_item_u* stop = add_stop(0, add_node({0, 0, 0}));
    stop->activate(false);
    // Built inactive with the other marker.
    EXPECT_EQ(look_of(stop->stop_model.get()), token("inactive"));
    EXPECT_EQ(desc_name(stop->marker_model.get()), "/model/there.kmd");
    stop->set_current(true);
    EXPECT_EQ(desc_name(stop->marker_model.get()), "/model/here.kmd");
    // The marker's texture coordinates scroll with the world's animated packet.
    ASSERT_NE(stop->marker_model->packets, nullptr);
    EXPECT_EQ((*stop->marker_model->packets)[6].get(), rpp_animated_texcoordinate.get());
    stop->set_current(false);
    EXPECT_EQ(desc_name(stop->marker_model.get()), "/model/there.kmd");
    stop->set_active(true);
    EXPECT_EQ(look_of(stop->stop_model.get()), token("active"));

    // The present value changes nothing, even after the models were made again; the build
    // re-applies both.
    model_object_u* marker = stop->marker_model.get();
    stop->set_current(false);
    EXPECT_EQ(stop->marker_model.get(), marker);
    stop->deactivate();
    stop->activate(false);
    EXPECT_EQ(look_of(stop->stop_model.get()), token("active"));
    EXPECT_EQ(desc_name(stop->marker_model.get()), "/model/there.kmd");

    // A stop model without an "inactive" look shows look 0.
    bus_stop_item_u* plain = add_stop(1, add_node({50, 0, 0}));
    plain->activate(false);
    // Switched on first, so that the later set_active(false) is a real change and not the present
    // value again.
    plain->set_active(true);
    EXPECT_EQ(look_of(plain->stop_model.get()), token("active"));
    messages.lines.clear();
    plain->set_active(false);
    EXPECT_EQ(look_of(plain->stop_model.get()), token("default"));
}

TEST_F(bus_stop_test, stop_and_marker_follow_the_heading_and_only_the_marker_the_pitch) {
    const vec3_t direction = euler_deg_forward({30, 10, 0});
    bus_stop_item_u* stop = add_stop(0, add_node({1, 2, 3}, direction));
    stop->activate(false);
    stop->set_current(true);
    // The stop drops the pitch of 10 and faces heading 210; the marker keeps the pitch and turns
    // to heading -60.
    const quat_t stop_turn = quat_from_euler_deg({30 + 180, 0, 0});
    const quat_t marker_turn = quat_from_euler_deg({30 - 90, 10, 0});
    const placement_t& at = stop->stop_model->node.local();
    const placement_t& mark = stop->marker_model->node.local();
    // The offset runs along the turned stop's own -z. For a node looking down -z the half turn
    // takes (0, 0, -2.5) to (0, 0, 2.5), behind the node as in the physics test.
    const vec3_t back = quat_rotate_vec3({0, 0, -2.5f}, stop_turn);
    EXPECT_NEAR(at.position.x, 1 + back.x, 1e-4f);
    EXPECT_NEAR(at.position.y, 2 + back.y, 1e-4f);
    EXPECT_NEAR(at.position.z, 3 + back.z, 1e-4f);
    for (const auto& [got, want] : {std::pair{at.orientation, stop_turn}, {mark.orientation, marker_turn}}) {
        // A quaternion and its negative describe the same rotation, so the absolute dot product is
        // compared with 1.
        EXPECT_NEAR(std::fabs(got.w * want.w + got.x * want.x + got.y * want.y + got.z * want.z),
                    1.0f, 1e-4f);
    }
    EXPECT_EQ(mark.position.y, 2.0f);

    // Turning by (20, -10) turns the node's direction to heading 50, pitch 0.
    stop->rotate(20, -10, 0, nullptr);
    const vec3_t angles = vec3_to_euler_deg(stop->get_node(0)->direction);
    EXPECT_NEAR(angles.x, 50.0f, 1e-3f);
    EXPECT_NEAR(angles.y, 0.0f, 1e-3f);
    stop->rebuild();
    // The bounds are measured from the node at (1, 2, 3), not from the stop model standing 2.5
    // away.
    EXPECT_FLOAT_EQ(stop->bounds.min[0], 1 - BUS_STOP_BOUNDS);
    EXPECT_FLOAT_EQ(stop->bounds.max[1], 2 + BUS_STOP_BOUNDS);
}

TEST_F(bus_stop_test, waiting_figures_change_only_with_their_class) {
    bus_stop_item_u* stop = add_stop(0, add_node({0, 0, 0}));
    stop->set_passenger_model("");
    EXPECT_EQ(stop->passenger_model.get(), nullptr);
    stop->set_passenger_model("/model/none.kmd");
    EXPECT_EQ(stop->passenger_model.get(), nullptr);
    stop->set_waiting_passengers(5); // without a model: nothing
    stop->set_passenger_model("/model/people.kmd");
    model_object_u* people = stop->passenger_model.get();
    ASSERT_NE(people, nullptr);
    // One digit per part in the order pass0, pass1, pass2, bench. It reads through people, so the
    // passenger model must not be replaced while it is in use.
    auto shown = [&] {
        std::string out;
        for (uint32_t p = 0; p < 4; ++p)
            out += people->part_visible(p) ? '1' : '0';
        return out;
    };
    // The 5 passengers set before there was a model leave no trace: the three figures start hidden
    // and the bench shows.
    EXPECT_EQ(shown(), "0001");
    stop->set_waiting_passengers(5);
    EXPECT_EQ(shown(), "1101");
    // The same class does not touch the model.
    people->part_flags[2] |= MODEL_PART_VISIBLE;
    // 7 is in class 2 like 5, so the third figure, made visible by hand, stays; a refresh would
    // have hidden it and given "1101".
    stop->set_waiting_passengers(7);
    EXPECT_EQ(shown(), "1111");
    stop->set_waiting_passengers(8);
    EXPECT_EQ(shown(), "1111");
    // Going down from class 3 to class 1 must hide figures again, leaving pass0 and the bench.
    stop->set_waiting_passengers(1);
    EXPECT_EQ(shown(), "1001");
}

TEST_F(bus_stop_test, plate_radius) {
    bus_stop_item_u* plate = add_stop(2, add_node({0, 0, 0}));
    EXPECT_EQ(plate->get_plate_radius(), 7.5f);
    bus_stop_item_u* stop = add_stop(1, add_node({30, 0, 0}));
    messages.lines.clear();
    // A radius of 0 in the table is answered with 1 and an error line.
    EXPECT_EQ(stop->get_plate_radius(), 1.0f);
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "get_plate_radius(): Attempt to query radius of non-checkpoint plate."});
}

TEST_F(bus_stop_test, stops_without_node_or_entry_stay_inert) {
    messages.lines.clear();
    bus_stop_item_u* lost = add_stop(0, nullptr);
    lost->activate(false);
    lost->rebuild();
    lost->active_update();
    lost->rotate(10, 0, 0, nullptr);
    EXPECT_EQ(lost->stop_model.get(), nullptr);
    EXPECT_EQ(lost->actor, nullptr);
    // Four calls on the stop without a node yield a single line, so the later ones pass over it
    // quietly.
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "[game] Bus stop 0 stands on no node; it is not built."});

    messages.lines.clear();
    bus_stop_item_u* far = add_stop(3, add_node({0, 0, 0}));
    far->set_map_index(1);
    far->activate(false);
    far->set_active(true);
    far->set_current(true);
    // The fallback radius is the same as for a stop that is no plate, but without that error: the
    // list below holds just the table message, reported once for all these calls.
    EXPECT_EQ(far->get_plate_radius(), 1.0f);
    EXPECT_EQ(far->stop_model.get(), nullptr);
    EXPECT_EQ(far->marker_model.get(), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "[game] A bus stop refers to the bus-stop table entry 3, but the table "
                            "holds 3 entries; it stays inert."});
    // The index stays for the next save.
    world->number_items_and_nodes();
    const std::string bytes = saved(far);
    uint16_t kept = 0;
    // The table index is the 2 bytes right after the 4 leading bytes and the common record.
    memcpy(&kept, bytes.data() + 4 + KDOP_ITEM_RECORD_SIZE, 2);
    EXPECT_EQ(kept, 3u);
}

} // namespace
} // namespace kelvo

// The map file: the item factory's table, a map of every item class saved, loaded and saved
// again to the same bytes, imports shifted by the counts and moved by an offset, the refused and
// the odd headers, the save through a temporary file and the backup, and damaged maps.
#include "support/byte_mutations.h"
#include "world/items/area_items.h"
#include "world/items/buildings_item.h"
#include "world/items/bus_stop_item.h"
#include "world/items/mission_items.h"
#include "world/items/model_items.h"
#include "world/items/mover_items.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world/items/sign_item.h"
#include "world/map_file.h"
#include "world/prefab_fixture.h"
#include "world/world_ctrl_fixture.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <sys/stat.h>

namespace kelvo {
namespace {

class map_file_test : public world_ctrl_fixture {
  protected:
    void TearDown() override {
        world.reset();
        city.reset();
        mission.reset();
        world_ctrl_fixture::TearDown();
    }
    // Two nodes, a no-weather area on the first and a city area of "city.x" on the second; then
    // one item of each further type (MAP_ITEMS in all, on MAP_NODES nodes). The missions are a
    // stand-in unit "mission.x".
    void build_map() {
        write_file("/prefab/t.kdd", model_write::write_prefab(t_junction()));
        write_file("/def/world/prefab.def",
                   "def prefabs {\n prefab_count: 1\n prefab0: \"/prefab/t.kmd\"\n}\n");
        write_file("/def/world/mover.def", "def movers {\n mover_count: 2\n}\n");
        world->load_resource_server();
        city = static_cast<city_data_u*>(units.create_unit(&city_data_u::descriptor));
        ASSERT_TRUE(unit_set_name(true, "city.x", city.get()));
        mission = static_cast<city_data_u*>(units.create_unit(&city_data_u::descriptor));
        ASSERT_TRUE(unit_set_name(true, "mission.x", mission.get()));
        node_item_u* a = add_node({1, 2, 3});
        node_item_u* b = add_node({-40, 0, 8});
        auto* area = static_cast<area_item_u*>(create_new_item(KDOP_ITEM_NO_WEATHER));
        auto* town = static_cast<city_item_u*>(create_new_item(KDOP_ITEM_CITY));
        ASSERT_NE(area, nullptr);
        ASSERT_NE(town, nullptr);
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(area));
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(town));
        area->width = 30;
        area->map_flags = 0x11;
        area->view_distance = 2;
        area->link_nodes(a, nullptr);
        town->depth = 500;
        town->city = city.get();
        town->link_nodes(b, nullptr);
        area->rebuild();
        town->rebuild();
        b->direction = {0, 0, -1};
        b->node_flags |= NODE_SHOW_ROAD_NAME;
        world->map_vector = {0.5f, -1, 2};

        auto* model = static_cast<model_item_u*>(append(KDOP_ITEM_MODEL));
        model->link_nodes(add_node({100, 0, 0}), nullptr);
        model->model_index = 3;
        model->look = 1;
        model->rotation = {0, 45, 0};
        model->scale = {2, 2, 2};
        set_bounds_around(model, {100, 0, 0}, 4);
        auto* animated = static_cast<animated_model_item_u*>(append(KDOP_ITEM_ANIMATED_MODEL));
        animated->link_nodes(add_node({200, 0, 0}), nullptr);
        animated->rebuild();
        auto* point = static_cast<mission_point_item_u*>(append(KDOP_ITEM_MISSION_POINT));
        point->link_nodes(add_node({300, 0, 0}), nullptr);
        point->rebuild();
        auto* quest = static_cast<quest_point_item_u*>(append(KDOP_ITEM_QUEST_POINT));
        quest->link_nodes(add_node({400, 0, 0}), nullptr);
        quest->mission = mission.get();
        quest->rebuild();
        auto* mission_model = static_cast<mission_model_item_u*>(append(KDOP_ITEM_MISSION_MODEL));
        mission_model->link_nodes(add_node({500, 0, 0}), nullptr);
        mission_model->missions.prepend_copy(0, link_ptr_t<unit_base_t>(mission.get()));
        set_bounds_around(mission_model, {500, 0, 0}, 4);

        auto* row = static_cast<buildings_item_u*>(append(KDOP_ITEM_BUILDINGS));
        node_item_u* row_node = add_node({600, 0, 0});
        row->scheme = 2;
        row->set_node(0, row_node);
        row->set_node(1, row_node);
        row->length = 33.5f;
        row->first_model = 1;
        row->first_look = 4;
        row->seed = 99;
        row->stretch = 1.25f;
        row->models.prepend_copy(0, 0x030201u);
        row->models.prepend_copy(1, 5u);
        row->variations.prepend_copy(0, 0x0102u);
        row->variations.prepend_copy(1, 3u);
        row->map_flags = BUILDINGS_NO_ACC;
        auto* mover = static_cast<mover_item_u*>(append(KDOP_ITEM_MOVER));
        node_item_u* mover_node = add_node({700, 0, 0});
        mover->mover_index = 1;
        mover->speed = 2.5f;
        mover->end_wait = 1;
        mover->map_flags = MOVER_BOUNCE | MOVER_FOLLOW_DIR;
        mover->set_node(0, mover_node);
        mover->set_node(1, mover_node);
        mover->lengths.prepend_copy(0, 12.0f);
        auto* plane = static_cast<cut_plane_item_u*>(append(KDOP_ITEM_CUT_PLANE));
        node_item_u* plane_node = add_node({800, 0, 0});
        plane->set_node(0, plane_node);
        plane->set_node(1, plane_node);
        plane->view_distance = 3;
        // A road with a sign and two stamps.
        auto* road = static_cast<road_item_u*>(append(KDOP_ITEM_ROAD));
        road->set_node(0, add_node({900, 0, 0}));
        road->set_node(1, add_node({1000, 0, 0}));
        road->length = 41.5f;
        road->look = 3;
        road->right.model = 2;
        auto* sign = static_cast<sign_item_u*>(units.create_unit(&sign_item_u::descriptor));
        sign->flags = SIGN_FOLLOW_ROAD;
        road->signs.prepend_move(0, owner_ptr_t<sign_item_u>(sign));
        for (int32_t k = 0; k < 2; ++k) {
            owner_ptr_t<stamp_item_u> stamp(
                static_cast<stamp_item_u*>(units.create_unit(&stamp_item_u::descriptor)));
            stamp->cell_across = 0x55 * k;
            road->stamps.prepend_move(road->stamps.count(), stamp);
        }
        // A T-junction prefab (prefab table entry 0), which adds its other two nodes, and a bus
        // stop.
        auto* prefab = static_cast<prefab_item_u*>(append(KDOP_ITEM_PREFAB));
        prefab->origin = 1;
        prefab->y_rotation = 45;
        prefab->light_models = 0x0102;
        prefab->node_profile_coef[2] = 0.5f;
        prefab->link_nodes(add_node({1100, 0, 0}), nullptr);
        auto* stop = static_cast<bus_stop_item_u*>(append(KDOP_ITEM_BUS_STOP));
        stop->model_index = 3;
        stop->uid = 17;
        stop->link_nodes(add_node({1200, 0, 50}), nullptr);
        stop->rebuild();
        ASSERT_EQ(world->items.count(), MAP_ITEMS);
        ASSERT_EQ(world->nodes.count(), MAP_NODES);
    }
    kdop_item_u* append(int32_t type) {
        kdop_item_u* item = create_new_item(type);
        EXPECT_NE(item, nullptr) << type;
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(item));
        return item;
    }
    static constexpr uint32_t MAP_ITEMS = 13;
    static constexpr uint32_t MAP_NODES = 20;
    // The record bytes of build_map's items: areas, models and mission items, the buildings row,
    // mover, cut plane, road, prefab and bus stop.
    static constexpr size_t ROW_RECORD = 49 + 4 + 16 + 20 + 4 + 8 + 4 + 8;
    static constexpr size_t MOVER_RECORD = 49 + 2 + 4 + 4 + 4 + 4 + 4 + 8;
    static constexpr size_t PLANE_RECORD = 49 + 8;
    static constexpr size_t ROAD_RECORD = 4 + 135 + 96 + 2 * 16;
    static constexpr size_t MAP_RECORDS = (49 + 12) + (49 + 8 + 12) + (49 + 36) + (49 + 12 + 8) +
                                          (49 + 8 + 12) + (49 + 8 + 12) + (49 + 36 + 4 + 8) +
                                          ROW_RECORD + MOVER_RECORD + PLANE_RECORD + ROAD_RECORD +
                                          (4 + 109) + (49 + 10);
    std::string saved_map() {
        return saved([&](file_t* file) { return save_map(world.get(), file); });
    }
    bool load(const std::string& bytes, const vec3_t& offset = {0, 0, 0}) {
        file_t* file = open_bytes(bytes);
        EXPECT_NE(file, nullptr);
        const bool loaded = file && load_map(world.get(), file, offset);
        delete file;
        return loaded;
    }
    static std::string header(uint32_t version, uint32_t nodes, uint32_t items) {
        std::string out(12, '\0');
        memcpy(out.data(), &version, 4);
        memcpy(out.data() + 4, &nodes, 4);
        memcpy(out.data() + 8, &items, 4);
        return out;
    }

    owner_ptr_t<city_data_u> city;
    owner_ptr_t<city_data_u> mission;
};

TEST_F(map_file_test, factory_makes_registered_classes_only) {
    for (int32_t id = -1; id <= KDOP_ITEM_TYPE_MAX + 1; ++id) {
        messages.lines.clear();
        owner_ptr_t<kdop_item_u> item(create_new_item(id));
        const bool known = id == KDOP_ITEM_NO_WEATHER || id == KDOP_ITEM_CITY ||
                           id == KDOP_ITEM_MODEL || id == KDOP_ITEM_ANIMATED_MODEL ||
                           id == KDOP_ITEM_MISSION_POINT || id == KDOP_ITEM_QUEST_POINT ||
                           id == KDOP_ITEM_MISSION_MODEL || id == KDOP_ITEM_BUILDINGS ||
                           id == KDOP_ITEM_MOVER || id == KDOP_ITEM_CUT_PLANE ||
                           id == KDOP_ITEM_ROAD || id == KDOP_ITEM_PREFAB ||
                           id == KDOP_ITEM_BUS_STOP;
        ASSERT_EQ(item.get() != nullptr, known) << id;
        if (known)
            EXPECT_EQ(item->type_id(), id);
        else
            EXPECT_EQ(errors(), std::vector<std::string>{"Unsupported item type !"}) << id;
    }
    for (int32_t id : {0, 6, 9, 12, 17})
        EXPECT_FALSE(register_item_class(id, &no_weather_item_u::descriptor)) << id;
    EXPECT_TRUE(register_item_class(KDOP_ITEM_CITY, &city_item_u::descriptor));
}

// Saved, loaded into an empty world and saved again: the same bytes; the indices written are
// the array positions whatever the items held before.
TEST_F(map_file_test, round_trip_is_byte_identical) {
    ASSERT_NO_FATAL_FAILURE(build_map());
    world->items[1]->set_map_index(7);
    world->nodes[0]->set_map_index(5);
    messages.lines.clear();
    const std::string first = saved_map();
    EXPECT_TRUE(messages.has("Map successfuly saved ....", MSG_INFO));
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(world->items[i]->map_index(), i);
        EXPECT_EQ(world->nodes[i]->map_index(), i);
    }
    ASSERT_EQ(first.size(), 12 + MAP_RECORDS + MAP_NODES * NODE_RECORD_SIZE + 12);
    EXPECT_EQ(first.substr(0, 12), header(212, MAP_NODES, MAP_ITEMS));

    world->clear_map();
    world->map_vector = {0, 0, 0};
    messages.lines.clear();
    ASSERT_TRUE(load(first));
    EXPECT_TRUE(messages.has("Map successfully loaded ....", MSG_INFO));
    EXPECT_EQ(errors(), std::vector<std::string>{});
    ASSERT_EQ(world->items.count(), MAP_ITEMS);
    // The areas, models and mission items were linked to their first node (the later items
    // only name theirs).
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(world->items[i]->get_node(0)->forward_item.get(), world->items[i].get()) << i;
    auto* town = static_cast<city_item_u*>(world->items[1].get());
    EXPECT_EQ(town->type_id(), KDOP_ITEM_CITY);
    EXPECT_EQ(town->city.get(), city.get());
    EXPECT_EQ(town->get_node(0), world->nodes[1].get());
    EXPECT_EQ(world->nodes[1]->forward_item.get(), town);
    EXPECT_EQ(world->map_vector.z, 2.0f);
    EXPECT_EQ(static_cast<quest_point_item_u*>(world->items[5].get())->mission.get(),
              mission.get());
    EXPECT_EQ(static_cast<mission_model_item_u*>(world->items[6].get())->missions[0].get(),
              mission.get());
    auto* road = static_cast<road_item_u*>(world->items[10].get());
    EXPECT_EQ(road->signs.count(), 1u);
    EXPECT_EQ(road->stamps[1]->cell_across, 0x55);
    auto* prefab = static_cast<prefab_item_u*>(world->items[11].get());
    EXPECT_EQ(prefab->get_node(2), world->nodes[18].get());
    EXPECT_EQ(prefab->node_profile_coef[2], 0.5f);
    auto* stop = static_cast<bus_stop_item_u*>(world->items[12].get());
    EXPECT_EQ(stop->uid, 17u);
    EXPECT_EQ(stop->get_node(0), world->nodes[19].get());
    // The items are in the trees of their categories.
    for (const kdop_tree_t& tree : world->item_trees)
        EXPECT_NE(tree.root, nullptr);
    EXPECT_EQ(saved_map(), first);
    // An item of no tree stays out of them: beside the areas alone, the geometry and cut trees
    // are empty.
    world->items.resize(2);
    add_item(KDOP_ITEM_NONE);
    world->build_item_trees();
    EXPECT_EQ(world->item_trees[ITEM_TREE_GEOMETRY].root, nullptr);
    EXPECT_EQ(world->item_trees[ITEM_TREE_CUT].root, nullptr);
    EXPECT_NE(world->item_trees[ITEM_TREE_ACTIVE].root, nullptr);
}

// A second load appends: its indices are shifted by the first copy's counts and its items and
// nodes moved by the import offset.
TEST_F(map_file_test, import_shifts_indices_and_moves_by_offset) {
    ASSERT_NO_FATAL_FAILURE(build_map());
    const std::string bytes = saved_map();
    world->clear_map();
    ASSERT_TRUE(load(bytes));
    ASSERT_TRUE(load(bytes, {10, 0, 20}));
    ASSERT_EQ(world->items.count(), 2 * MAP_ITEMS);
    ASSERT_EQ(world->nodes.count(), 2 * MAP_NODES);
    for (uint32_t k = 0; k < 2; ++k) {
        kdop_item_u* first = world->items[k].get();
        kdop_item_u* second = world->items[MAP_ITEMS + k].get();
        EXPECT_EQ(second->map_index(), MAP_ITEMS + k);
        EXPECT_EQ(second->get_node(0), world->nodes[MAP_NODES + k].get());
        EXPECT_EQ(world->nodes[MAP_NODES + k]->forward_item.get(), second);
        const float shift[5] = {10, 0, 20, 15, -5};
        for (int axis = 0; axis < 5; ++axis) {
            EXPECT_FLOAT_EQ(second->bounds.min[axis], first->bounds.min[axis] + shift[axis]);
            EXPECT_FLOAT_EQ(second->bounds.max[axis], first->bounds.max[axis] + shift[axis]);
        }
        EXPECT_FLOAT_EQ(world->nodes[MAP_NODES + k]->position.x, world->nodes[k]->position.x + 10);
        EXPECT_FLOAT_EQ(world->nodes[MAP_NODES + k]->position.z, world->nodes[k]->position.z + 20);
    }
}

TEST_F(map_file_test, headers_refused_empty_and_unreferenced_nodes) {
    const std::string vector(12, '\0');
    // Another version appends nothing, whatever follows.
    add_item();
    add_node({0, 0, 0});
    messages.lines.clear();
    EXPECT_FALSE(load(header(211, 0, 0) + vector));
    EXPECT_EQ(errors(), std::vector<std::string>{"Incorrect map version."});
    EXPECT_EQ(world->items.count(), 1u);
    EXPECT_EQ(world->nodes.count(), 1u);

    // Counts cut short.
    EXPECT_FALSE(load(header(212, 0, 0).substr(0, 10)));
    EXPECT_EQ(world->items.count(), 1u);

    world->clear_map();
    messages.lines.clear();
    EXPECT_TRUE(load(header(212, 0, 0) + vector));
    EXPECT_EQ(errors(), std::vector<std::string>{});
    for (const kdop_tree_t& tree : world->item_trees)
        EXPECT_EQ(tree.root, nullptr);

    // The second node of the file is referred to by no item: a fresh node takes its slot.
    ASSERT_NO_FATAL_FAILURE(build_map());
    world->items.remove(1);
    world->nodes[1]->forward_item.reset();
    std::string bytes = saved_map();
    world->clear_map();
    messages.lines.clear();
    EXPECT_TRUE(load(bytes));
    EXPECT_EQ(errors(), std::vector<std::string>{"Wrong node 1."});
    ASSERT_EQ(world->nodes.count(), MAP_NODES);
    ASSERT_NE(world->nodes[1].get(), nullptr);
    EXPECT_EQ(world->nodes[1]->position.x, -40.0f);
}

// A start position the world cannot place refuses the map as a node position does: one error
// names the file, the world's start position stays, and the bounds themselves load.
TEST_F(map_file_test, a_start_position_out_of_range_refuses_the_map) {
    const float nan = std::nanf("");
    const struct {
        vec3_t start;
        const char* error; // null: the map loads
    } cases[] = {
        {{nan, 0, 0}, "[data] /load.bin: start position (nan, 0, 0) is not finite or beyond 1e+06."},
        {{0, -INFINITY, 0},
         "[data] /load.bin: start position (0, -inf, 0) is not finite or beyond 1e+06."},
        {{0, 0, 1e20f},
         "[data] /load.bin: start position (0, 0, 1e+20) is not finite or beyond 1e+06."},
        {{-1e6f, 0, 1e6f}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start.x);
        world->clear_map();
        world->map_vector = {1, 2, 3};
        std::string vector(12, '\0');
        memcpy(vector.data(), &c.start, 12);
        messages.lines.clear();
        EXPECT_EQ(load(header(212, 0, 0) + vector), c.error == nullptr);
        if (c.error) {
            EXPECT_EQ(errors(), std::vector<std::string>{c.error});
            EXPECT_EQ(world->map_vector.x, 1.0f);
            EXPECT_FALSE(messages.has("Map successfully loaded ....", MSG_INFO));
        } else {
            EXPECT_EQ(errors(), std::vector<std::string>{});
            EXPECT_EQ(world->map_vector.z, 1e6f);
        }
    }
}

// Counts the file cannot hold are refused before any room is taken; a record cut short names
// its item; an index past a table fails the load or leaves the link alone.
TEST_F(map_file_test, counts_and_records_past_the_file) {
    ASSERT_NO_FATAL_FAILURE(build_map());
    const std::string bytes = saved_map();
    world->clear_map();
    // One node or item more than the body's bytes can hold at their least sizes.
    const uint32_t body = uint32_t(bytes.size()) - 12 - 12;
    const uint32_t node_room = (body - MAP_ITEMS * 49) / NODE_RECORD_SIZE;
    const uint32_t item_room = (body - MAP_NODES * NODE_RECORD_SIZE) / 49;
    const struct {
        uint32_t nodes, items;
    } counts[] = {{0xFFFFFFFF, 0},
                  {0, 0xFFFFFFFF},
                  {node_room + 1, MAP_ITEMS},
                  {MAP_NODES, item_room + 1},
                  {0x01000000, 0}};
    for (const auto& c : counts) {
        messages.lines.clear();
        EXPECT_FALSE(load(header(212, c.nodes, c.items) + bytes.substr(12))) << c.nodes;
        EXPECT_EQ(errors().size(), 1u);
        EXPECT_EQ(world->items.count(), 0u);
        EXPECT_EQ(world->nodes.count(), 0u);
    }

    // A city record without its size and node index, though the counts fit: one error names
    // the item.
    owner_ptr_t<kdop_item_u> town(create_new_item(KDOP_ITEM_CITY));
    const std::string record = saved([&](file_t* file) { return town->save(file); });
    messages.lines.clear();
    EXPECT_FALSE(load(header(212, 0, 1) + record.substr(0, record.size() - 8)));
    EXPECT_EQ(errors(), std::vector<std::string>{"[game] Map item 0 could not be read."});
    world->clear_map();
    // Records longer than the least let the counts fit and leave no room for the last type id.
    messages.lines.clear();
    EXPECT_FALSE(load(header(212, 0, 4) + record + record + record + "xyz"));
    EXPECT_EQ(errors(), std::vector<std::string>{"[game] Map item 3 is cut short."});
    EXPECT_EQ(world->items.count(), 4u);
    world->clear_map();

    // The map vector or the last node record cut short, or bytes after the map vector: what
    // follows the items is not their nodes and the map vector. One error, before any node.
    const std::string tail = std::to_string(MAP_NODES * NODE_RECORD_SIZE + 12);
    for (const std::string& damaged :
         {bytes.substr(0, bytes.size() - 4), bytes.substr(0, bytes.size() - 22), bytes + "x"}) {
        messages.lines.clear();
        EXPECT_FALSE(load(damaged));
        EXPECT_EQ(errors(),
                  std::vector<std::string>{"[game] The map's records do not add up: " +
                                           std::to_string(damaged.size() - 12 - MAP_RECORDS) +
                                           " bytes follow its " + std::to_string(MAP_ITEMS) +
                                           " items, where its " + std::to_string(MAP_NODES) +
                                           " nodes and the map vector take " + tail + "."});
        world->clear_map();
    }

    // A node index past the nodes fails the load; an item index past the items leaves the
    // node's link empty.
    std::string bad_node = bytes;
    const uint32_t far = 99;
    memcpy(bad_node.data() + 12 + 61 - 4, &far, 4);
    messages.lines.clear();
    EXPECT_FALSE(load(bad_node));
    EXPECT_EQ(errors().back(), "[game] Map item 0 could not be read.");
    world->clear_map();
    std::string bad_item = bytes;
    memcpy(bad_item.data() + 12 + MAP_RECORDS + 37 + 28, &far, 4);
    messages.lines.clear();
    EXPECT_TRUE(load(bad_item));
    EXPECT_EQ(errors(), std::vector<std::string>{"wrong item index"});
    EXPECT_EQ(world->nodes[1]->forward_item.get(), nullptr);
}

// Damaged copies of a valid map load or fail, never more.
TEST_F(map_file_test, damaged_maps_fail_cleanly) {
    ASSERT_NO_FATAL_FAILURE(build_map());
    const std::string bytes = saved_map();
    std::mt19937 random(7);
    for (int i = 0; i < 1500; ++i) {
        world->clear_map();
        const std::string damaged = mutate_bytes(random, bytes, 1, [&](std::string& s, size_t at) {
            // A huge count or index at a word boundary.
            const uint32_t huge = 0xFFFFFF00u | uint32_t(random() & 0xFF);
            at &= ~size_t(3);
            if (at + 4 <= s.size())
                memcpy(s.data() + at, &huge, 4);
        });
        if (load(damaged))
            EXPECT_NE(saved_map(), std::string());
    }
}

// The map goes to a temporary file that replaces the old one only when all was written; the
// backup is checked.
TEST_F(map_file_test, save_file_replaces_only_a_whole_map) {
    ASSERT_NO_FATAL_FAILURE(build_map());
    const std::string bytes = saved_map();
    ASSERT_TRUE(fs_make_parent_folders(string("/map/a.mbd")));
    messages.lines.clear();
    EXPECT_TRUE(save_map_file(world.get(), string("/map/a.mbd")));
    EXPECT_TRUE(messages.has("Map successfuly saved ....", MSG_INFO));
    EXPECT_EQ(read_file("/map/a.mbd"), bytes);

    EXPECT_TRUE(backup_map(string("/map/a.mbd")));
    EXPECT_EQ(read_file("/map/a.bak"), bytes);

    // A slot left empty has no record: the old map stays, and no temporary file.
    world->items.grow_by(1);
    messages.lines.clear();
    EXPECT_FALSE(save_map_file(world.get(), string("/map/a.mbd")));
    EXPECT_EQ(errors(), std::vector<std::string>{"IO error during map save - map is NOT saved."});
    EXPECT_EQ(read_file("/map/a.mbd"), bytes);
    EXPECT_FALSE(fs_file_exists(string("/map/a.mbd.tmp")));

    // Nothing to back up is no failure; a backup that cannot be made warns.
    messages.lines.clear();
    EXPECT_TRUE(backup_map(string("/map/none.mbd")));
    std::filesystem::create_directories(host_path("/map/a.bak.d"));
    std::filesystem::remove(host_path("/map/a.bak"));
    std::filesystem::rename(host_path("/map/a.bak.d"), host_path("/map/a.bak"));
    EXPECT_FALSE(backup_map(string("/map/a.mbd")));
    EXPECT_EQ(messages.texts(MSG_WARNING),
              std::vector<std::string>{"[game] Unable to back up the map /map/a.mbd."});

    // A named pipe or a folder standing at the map's name: nothing is read from it or written
    // into it, and nothing waits. A save replaces the pipe's name with the map; a folder stays.
    world->items.resize(world->items.count() - 1); // the whole map again
    ASSERT_EQ(mkfifo(host_path("/map/pipe.mbd").c_str(), 0600), 0);
    std::filesystem::create_directories(host_path("/map/folder.mbd"));
    for (const char* name : {"pipe", "folder"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string("/map/") + name;
        backup_map(string((path + ".mbd").c_str()));
        EXPECT_FALSE(fs_file_exists(string((path + ".bak").c_str())));
    }
    EXPECT_TRUE(save_map_file(world.get(), string("/map/pipe.mbd")));
    EXPECT_EQ(read_file("/map/pipe.mbd"), bytes);
    EXPECT_FALSE(save_map_file(world.get(), string("/map/folder.mbd")));
    EXPECT_TRUE(std::filesystem::is_directory(host_path("/map/folder.mbd")));
}

} // namespace
} // namespace kelvo

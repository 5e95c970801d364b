// Mission items: the old mission point saved in the form it is read (so the records after it stay
// in place), quest points (records, a record without nodes, the path editing rules, bounds in
// the editor and the game), mission models (records, shown only during their missions in a game
// and always in the editor) and is_shown. Missions are stand-in units named "mission.<name>".
#include "render/lines/lines.h"
#include "world/items/area_items.h"
#include "world/items/mission_items.h"
#include "world/map_file.h"
#include "world/world_ctrl_fixture.h"

#include <cstring>

namespace kelvo {
namespace {

// The game shell as the test sets it.
class test_mission_host_t : public mission_item_host_t {
  public:
    bool editor_mode() override { return editor; }
    bool game_controller_current() override { return game; }
    bool mission_running() override { return running != nullptr; }
    unit_base_t* running_mission() override { return running; }
    bool editor = false;
    bool game = false;
    unit_base_t* running = nullptr;
};

// Counts the builds of model items; every build succeeds.
class counting_builder_t : public model_item_builder_t {
  public:
    bool build_model_item(segment_t* segment, model_item_u* item, bool preview) override {
        ++builds;
        if (!preview)
            segment->item = item;
        return true;
    }
    bool create_model_item_shapes(segment_t* segment, model_item_u*) override {
        segment->flags |= SEGMENT_SHAPES;
        return true;
    }
    uint32_t builds = 0;
};

class mission_items_test : public world_ctrl_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_ctrl_fixture::SetUp());
        mission_items_set_host(&host);
        model_item_set_builder(&builder);
        ASSERT_TRUE(world->reserve_segments(4));
        for (const char* name : {"mission.north", "mission.south"}) {
            owner_ptr_t<unit_base_t> mission(units.create_unit(&city_data_u::descriptor));
            ASSERT_TRUE(unit_set_name(true, name, static_cast<unit_t*>(mission.get())));
            missions.push_back(std::move(mission));
        }
    }
    void TearDown() override {
        world.reset();
        missions.clear();
        model_item_set_builder(nullptr);
        mission_items_set_host(nullptr);
        world_ctrl_fixture::TearDown();
    }
    quest_point_item_u* add_quest(const vec3_t& at) {
        auto* quest = add_item_of<quest_point_item_u>();
        quest->link_nodes(add_node(at), nullptr);
        return quest;
    }
    bool load_map_bytes(const std::string& bytes) {
        file_t* file = open_bytes(bytes);
        const bool ok = file && load_map(world.get(), file, {0, 0, 0});
        delete file;
        return ok;
    }
    std::string saved_map() {
        return saved([&](file_t* file) { return save_map(world.get(), file); });
    }
    static std::string word(uint32_t value) {
        return std::string(reinterpret_cast<char*>(&value), 4);
    }
    static std::string token_bytes(const char* text) {
        token_t token{0};
        EXPECT_TRUE(token_from_string(string(text), token));
        return std::string(reinterpret_cast<char*>(&token.value), 8);
    }
    unit_base_t* mission(size_t i) { return missions[i].get(); }

    test_mission_host_t host;
    counting_builder_t builder;
    std::vector<owner_ptr_t<unit_base_t>> missions;
};

TEST_F(mission_items_test, fixed_answers) {
    auto* point = add_item_of<mission_point_item_u>();
    quest_point_item_u* quest = add_quest({0, 0, 0});
    auto* model = add_item_of<mission_model_item_u>();
    EXPECT_EQ(point->type_id(), KDOP_ITEM_MISSION_POINT);
    EXPECT_STREQ(point->display_name(), "Generic Mission Point");
    EXPECT_EQ(point->node_count(), 3u);
    EXPECT_EQ(quest->type_id(), KDOP_ITEM_QUEST_POINT);
    EXPECT_STREQ(quest->display_name(), "Quest Point");
    EXPECT_EQ(quest->node_count(), 2u);
    for (mission_item_u* item :
         {static_cast<mission_item_u*>(point), static_cast<mission_item_u*>(quest)}) {
        EXPECT_EQ(item->tree_category(), ITEM_TREE_ACTIVE);
        EXPECT_TRUE(item->is_mission_item());
        EXPECT_TRUE(item->show_in_game);
    }
    EXPECT_EQ(model->type_id(), KDOP_ITEM_MISSION_MODEL);
    EXPECT_STREQ(model->display_name(), "Mission Model");
    EXPECT_EQ(model->tree_category(), ITEM_TREE_GEOMETRY);
    EXPECT_FALSE(model->is_mission_item());
    EXPECT_TRUE(model->shown);
    EXPECT_FALSE(model->check_done);
    EXPECT_EQ(quest->property_dialog(true), -1);
    EXPECT_FALSE(point->mission_query_b());
    EXPECT_FALSE(quest->mission_query_b());

    // Destroyed items read as gone through the links their nodes hold.
    node_item_u* node = quest->get_node(0);
    for (uint32_t i = world->items.count(); i-- > 0;) {
        link_ptr_t<kdop_item_u> held(world->items[i].get());
        world->items.remove(i);
        EXPECT_EQ(held.get(), nullptr) << i;
    }
    EXPECT_EQ(node->forward_item.get(), nullptr);
}

// A map holding an old mission point saves it as the record it was read from, with its ignored
// reference written as 0: the records after it stay in place and the map reads back.
TEST_F(mission_items_test, legacy_mission_point_saves_as_read) {
    auto* point = add_item_of<mission_point_item_u>();
    point->link_nodes(add_node({10, 0, 20}), nullptr);
    point->map_flags = 0x3;
    point->rebuild();
    auto* area = add_item_of<no_weather_item_u>();
    area->link_nodes(world->nodes[2].get(), nullptr);
    area->rebuild();
    const std::string first = saved_map();

    // Header, then type 5, the base record, 8 zero bytes and the three node indices; the area's
    // record follows at once.
    const size_t point_at = 12, reference_at = point_at + 4 + KDOP_ITEM_RECORD_SIZE;
    const size_t area_at = reference_at + 8 + 12;
    ASSERT_GT(first.size(), area_at + 4);
    EXPECT_EQ(first.substr(point_at, 4), word(KDOP_ITEM_MISSION_POINT));
    EXPECT_EQ(first.substr(reference_at, 8), std::string(8, '\0'));
    EXPECT_EQ(first.substr(reference_at + 8, 12), word(0) + word(1) + word(2));
    EXPECT_EQ(first.substr(area_at, 4), word(KDOP_ITEM_NO_WEATHER));

    // A map written elsewhere with a reference in the point reads, and saves as the first.
    std::string old = first;
    memcpy(old.data() + reference_at, "\x11\x22\x33\x44\x55\x66\x77\x08", 8);
    world->clear_map();
    ASSERT_TRUE(load_map_bytes(old));
    ASSERT_EQ(world->items.count(), 2u);
    auto* loaded = static_cast<mission_point_item_u*>(world->items[0].get());
    EXPECT_EQ(loaded->type_id(), KDOP_ITEM_MISSION_POINT);
    EXPECT_EQ(loaded->map_flags, 0x3u);
    EXPECT_EQ(loaded->get_node(2), world->nodes[2].get());
    EXPECT_EQ(world->items[1]->type_id(), KDOP_ITEM_NO_WEATHER);
    EXPECT_EQ(world->items[1]->get_node(0), world->nodes[2].get());
    EXPECT_EQ(saved_map(), first);

    // A node index past the node array fails the point's record.
    std::string record = first.substr(point_at + 4, reference_at + 20 - point_at - 4);
    memcpy(record.data() + record.size() - 4, word(40).data(), 4);
    owner_ptr_t<mission_point_item_u> broken;
    EXPECT_FALSE(load_record(record, broken));
    EXPECT_EQ(broken->get_node(0), world->nodes[0].get());
    EXPECT_EQ(broken->get_node(2), nullptr);
}

// A host file whose write number `failing` (counted from 0) fails; it counts every write.
class one_failing_write_file_t : public file_t {
  public:
    one_failing_write_file_t(file_t* inner_file, int failing_write)
        : file_t(inner_file->name), inner(inner_file), failing(failing_write) {}
    ~one_failing_write_file_t() override { delete inner; }
    fs_request_t* read_request(void* buffer, size_t size, uint64_t offset) override {
        return inner->read_request(buffer, size, offset);
    }
    fs_request_t* write_request(const void* buffer, size_t size, uint64_t offset) override {
        return writes++ == failing ? nullptr : inner->write_request(buffer, size, offset);
    }
    bool poll(fs_request_t* request) override { return inner->poll(request); }
    bool wait(fs_request_t* request) override { return inner->wait(request); }
    bool cancel(fs_request_t* request) override { return inner->cancel(request); }
    void native_path(mstring_t& out) const override { inner->native_path(out); }
    bool stat(fs_stat_t* out) override { return inner->stat(out); }

    file_t* inner;
    int failing;
    int writes = 0;
};

// A save reports failure whichever one of its writes fails.
TEST_F(mission_items_test, one_failed_write_fails_the_record) {
    for (const int32_t type : {KDOP_ITEM_MODEL, KDOP_ITEM_ANIMATED_MODEL, KDOP_ITEM_MISSION_POINT,
                               KDOP_ITEM_QUEST_POINT, KDOP_ITEM_MISSION_MODEL}) {
        SCOPED_TRACE(type);
        kdop_item_u* item = create_new_item(type);
        ASSERT_NE(item, nullptr);
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(item));
        item->link_nodes(add_node({float(type) * 100, 0, 0}), nullptr);
        if (type == KDOP_ITEM_MISSION_MODEL)
            static_cast<mission_model_item_u*>(item)->missions.prepend_copy(
                0, link_ptr_t<unit_base_t>(mission(0)));
        world->number_items_and_nodes();
        one_failing_write_file_t whole(fs_create("/record.bin"), -1);
        ASSERT_TRUE(item->save(&whole));
        ASSERT_GT(whole.writes, 14);
        for (int k = 0; k < whole.writes; ++k) {
            one_failing_write_file_t file(fs_create("/record.bin"), k);
            EXPECT_FALSE(item->save(&file)) << k;
        }
    }
}

// The point's handles stand at (5, 0, +-5) from it; only they turn, about the vertical.
TEST_F(mission_items_test, mission_point_handles) {
    auto* point = add_item_of<mission_point_item_u>();
    node_item_u* centre = add_node({1, 2, 3});
    point->link_nodes(centre, nullptr);
    ASSERT_EQ(world->nodes.count(), 3u);
    EXPECT_NE(centre->node_flags & NODE_LINKED, 0u);
    const vec3_t want[2] = {{6, 2, 8}, {6, 2, -2}};
    for (uint32_t i = 0; i < 2; ++i) {
        node_item_u* handle = point->get_node(1 + i);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->position.x, want[i].x);
        EXPECT_EQ(handle->position.z, want[i].z);
        EXPECT_EQ(handle->forward_item.get(), point);
        EXPECT_EQ(handle->node_flags & NODE_LINKED, 0u);
    }
    centre->direction = {0, 0, -1};
    point->get_node(2)->direction = {0, 0, -1};
    point->rotate(90, 0, 0, centre);
    EXPECT_EQ(centre->direction.z, -1.0f);
    point->rotate(90, 0, 0, point->get_node(2));
    EXPECT_NEAR(point->get_node(2)->direction.x, -1.0f, 1e-5f);
    point->rebuild();
    EXPECT_FLOAT_EQ(point->bounds.min[0], -4.0f);
    EXPECT_FLOAT_EQ(point->bounds.max[2], 8.0f);
    EXPECT_EQ(lines_page_count(), 0u);
    point->draw_editor_lines();
    EXPECT_EQ(lines_page_count(), 1u);
    lines_done();
    // Settings come only from another mission point.
    auto* other = add_item_of<mission_point_item_u>();
    other->map_flags = 0x30;
    other->view_distance = 2;
    point->copy_settings(add_quest({0, 0, -900}));
    EXPECT_EQ(point->map_flags, 0u);
    point->copy_settings(other);
    EXPECT_EQ(point->map_flags, 0x30u);
    EXPECT_EQ(point->view_distance, 2u);
    EXPECT_DEATH(point->get_node(3), "Index outside array boundaries.");
    EXPECT_DEATH(point->set_node(3, centre), "Index outside array boundaries.");
}

TEST_F(mission_items_test, quest_point_record) {
    add_node({50, 0, 0});
    quest_point_item_u* quest = add_quest({0, 0, 0});
    quest->mission = mission(1);
    world->number_items_and_nodes();
    const std::string bytes = saved([&](file_t* file) { return quest->save(file); });
    ASSERT_EQ(bytes.size(), 4 + KDOP_ITEM_RECORD_SIZE + 8 + 4 + 2 * 4);
    const size_t token_at = 4 + KDOP_ITEM_RECORD_SIZE;
    EXPECT_EQ(bytes.substr(token_at, 8), token_bytes("south"));
    EXPECT_EQ(bytes.substr(token_at + 8), word(2) + word(1) + word(2));
    owner_ptr_t<quest_point_item_u> loaded;
    ASSERT_TRUE(load_record(bytes.substr(4), loaded));
    EXPECT_EQ(loaded->mission.get(), mission(1));
    EXPECT_EQ(saved([&](file_t* file) { return loaded->save(file); }), bytes);

    // Negative indices take no place and the others keep their order.
    const std::string head = bytes.substr(4, KDOP_ITEM_RECORD_SIZE + 8);
    ASSERT_TRUE(load_record(
        head + word(4) + word(2) + word(0xFFFFFFFF) + word(0) + word(0xFFFFFFF0), loaded));
    ASSERT_EQ(loaded->node_count(), 2u);
    EXPECT_EQ(loaded->get_node(0), world->nodes[2].get());
    EXPECT_EQ(loaded->get_node(1), world->nodes[0].get());

    // An index past the node array keeps its empty place and fails the load.
    EXPECT_FALSE(load_record(head + word(2) + word(0) + word(9), loaded));
    EXPECT_EQ(loaded->node_count(), 2u);
    EXPECT_EQ(loaded->get_node(1), nullptr);

    // A mission that is not there fails at once.
    std::string gone = bytes.substr(4);
    memcpy(gone.data() + KDOP_ITEM_RECORD_SIZE, token_bytes("east").data(), 8);
    messages.lines.clear();
    EXPECT_FALSE(load_record(gone, loaded));
    EXPECT_EQ(errors(), std::vector<std::string>{"Cannot find given quest east"});
    EXPECT_EQ(loaded->node_count(), 0u);
}

// Every operation of a quest point stands on node 0: a record without nodes fails its load with
// an error, and a map holding one fails to load instead of stopping the program.
TEST_F(mission_items_test, quest_point_without_nodes_fails_its_load) {
    quest_point_item_u* quest = add_quest({0, 0, 0});
    const std::string head =
        saved([&](file_t* file) { return quest->save(file); }).substr(4, KDOP_ITEM_RECORD_SIZE + 8);
    owner_ptr_t<quest_point_item_u> loaded;
    for (const std::string& nodes : {word(0), word(2) + word(0xFFFFFFFF) + word(0xFFFFFFFE)}) {
        messages.lines.clear();
        EXPECT_FALSE(load_record(head + nodes, loaded));
        EXPECT_EQ(errors(), std::vector<std::string>{"[game] Quest point 0 has no nodes."});
    }

    world->clear_map();
    messages.lines.clear();
    const std::string map = std::string("\xD4\0\0\0\0\0\0\0\1\0\0\0", 12) +
                            word(KDOP_ITEM_QUEST_POINT) + head + word(0) + std::string(12, '\0');
    EXPECT_FALSE(load_map_bytes(map));
    EXPECT_TRUE(messages.has("[game] Quest point 0 has no nodes.", MSG_ERROR));
}

// Append: after the selected node when it is on the path, else at the end, 10 m along x from the
// node it follows. Remove: nothing with two nodes; else the selected node, or the last.
TEST_F(mission_items_test, quest_path_append_and_remove) {
    quest_point_item_u* quest = add_quest({0, 0, 0});
    ASSERT_EQ(quest->node_count(), 2u);
    node_item_u* a = quest->get_node(0);
    node_item_u* b = quest->get_node(1);
    EXPECT_NE(a->node_flags & NODE_LINKED, 0u);
    EXPECT_EQ(a->forward_item.get(), quest);
    EXPECT_EQ(b->position.x, 10.0f);
    EXPECT_EQ(b->forward_item.get(), quest);

    remove_quest_node(quest, a);
    remove_quest_node(quest, nullptr);
    EXPECT_EQ(quest->node_count(), 2u);

    append_quest_node(quest, a); // a, c, b
    node_item_u* c = quest->get_node(1);
    EXPECT_EQ(quest->get_node(2), b);
    EXPECT_EQ(c->position.x, 10.0f);
    EXPECT_EQ(c->forward_item.get(), quest);
    node_item_u* stranger = add_node({0, 0, 500});
    append_quest_node(quest, stranger); // a, c, b, d
    ASSERT_EQ(quest->node_count(), 4u);
    EXPECT_EQ(quest->get_node(3)->position.x, 20.0f);
    EXPECT_EQ(quest->get_node(3)->position.z, 0.0f);

    const uint32_t nodes_before = world->nodes.count();
    remove_quest_node(quest, stranger);
    EXPECT_EQ(quest->node_count(), 4u);
    remove_quest_node(quest, c); // a, b, d
    ASSERT_EQ(quest->node_count(), 3u);
    EXPECT_EQ(quest->get_node(1), b);
    EXPECT_EQ(world->nodes.count(), nodes_before - 1);
    remove_quest_node(quest, nullptr); // a, b
    ASSERT_EQ(quest->node_count(), 2u);
    EXPECT_EQ(quest->get_node(1), b);
    remove_quest_node(quest, nullptr);
    EXPECT_EQ(quest->node_count(), 2u);
    // Node 0 goes like any other while three remain.
    append_quest_node(quest, nullptr); // a, b, e
    remove_quest_node(quest, a);
    ASSERT_EQ(quest->node_count(), 2u);
    EXPECT_EQ(quest->get_node(0), b);

    // A node stored past the end grows the path with empty places.
    quest->set_node(3, stranger);
    ASSERT_EQ(quest->node_count(), 4u);
    EXPECT_EQ(quest->get_node(2), nullptr);
    EXPECT_EQ(quest->get_node(3), stranger);
    EXPECT_DEATH(quest->get_node(4), "Index outside array boundaries.");
}

// The bounds cover every node in the editor and node 0 in a game; a save first sets them
// around node 0.
TEST_F(mission_items_test, quest_bounds_by_mode) {
    quest_point_item_u* quest = add_quest({0, 0, 0});
    append_quest_node(quest, nullptr);
    quest->get_node(2)->position = {20, 30, 0};
    host.editor = true;
    quest->after_map_load();
    EXPECT_FLOAT_EQ(quest->bounds.min[0], -5.0f);
    EXPECT_FLOAT_EQ(quest->bounds.max[0], 25.0f);
    EXPECT_FLOAT_EQ(quest->bounds.max[1], 35.0f);
    quest->bounds = kdop_t{};
    quest->rebuild();
    EXPECT_FLOAT_EQ(quest->bounds.max[0], 25.0f);
    host.editor = false;
    quest->after_map_load();
    EXPECT_FLOAT_EQ(quest->bounds.max[0], 5.0f);
    quest->rebuild();
    saved([&](file_t* file) { return quest->save(file); });
    EXPECT_FLOAT_EQ(quest->bounds.max[1], 5.0f);

    quest->set_selected(true, nullptr);
    EXPECT_NE(quest->state & ITEM_STATE_KEEP_ACTIVE, 0u);
    quest->set_selected(false, nullptr);
    EXPECT_EQ(quest->state & ITEM_STATE_KEEP_ACTIVE, 0u);
}

TEST_F(mission_items_test, quest_copy_settings_takes_a_living_mission) {
    quest_point_item_u* from = add_quest({0, 0, 0});
    quest_point_item_u* to = add_quest({100, 0, 0});
    from->map_flags = 0x7;
    from->mission = mission(0);
    to->copy_settings(from);
    EXPECT_EQ(to->map_flags, 0x7u);
    EXPECT_EQ(to->mission.get(), mission(0));
    missions[0].reset();
    to->copy_settings(from);
    EXPECT_EQ(to->mission.stored(), nullptr);
    // Nothing from an item of another type.
    auto* point = add_item_of<mission_point_item_u>();
    point->map_flags = 0x1;
    to->copy_settings(point);
    EXPECT_EQ(to->map_flags, 0x7u);
}

// Without a game shell: not the editor, no game controller, no mission. Mission models are then
// hidden, mission items shown, and quest bounds stand around node 0.
TEST_F(mission_items_test, without_a_host) {
    mission_items_set_host(nullptr);
    quest_point_item_u* quest = add_quest({0, 0, 0});
    EXPECT_TRUE(quest->is_shown());
    quest->after_map_load();
    EXPECT_FLOAT_EQ(quest->bounds.max[0], 5.0f);
    auto* model = add_item_of<mission_model_item_u>();
    model->missions.prepend_copy(0, link_ptr_t<unit_base_t>(mission(0)));
    model->activate(false);
    EXPECT_FALSE(model->shown);
    EXPECT_DEATH(quest->mission_item_u::clone(),
                 "Can not clone instance of abstract class mission_item_u.");
}

TEST_F(mission_items_test, is_shown_by_game_and_mission) {
    quest_point_item_u* quest = add_quest({0, 0, 0});
    const struct {
        bool game;
        bool show_in_game;
        bool running;
        bool shown;
    } cases[] = {
        {false, false, true, true}, {true, true, false, true},  {true, false, false, false},
        {true, true, true, false},  {true, false, true, false},
    };
    for (const auto& c : cases) {
        host.game = c.game;
        host.running = c.running ? mission(0) : nullptr;
        quest->show_in_game = c.show_in_game;
        EXPECT_EQ(quest->is_shown(), c.shown) << c.game << c.show_in_game << c.running;
    }
}

TEST_F(mission_items_test, mission_model_record) {
    auto* model = add_item_of<mission_model_item_u>();
    model->link_nodes(add_node({3, 0, 0}), nullptr);
    model->model_index = 4;
    model->missions.prepend_copy(0, link_ptr_t<unit_base_t>(mission(0)));
    model->missions.prepend_copy(1, link_ptr_t<unit_base_t>(mission(1)));
    const std::string bytes = saved([&](file_t* file) { return model->save(file); });
    const size_t model_size = 4 + KDOP_ITEM_RECORD_SIZE + 12 + 24;
    ASSERT_EQ(bytes.size(), model_size + 4 + 2 * 8);
    EXPECT_EQ(bytes.substr(0, 4), word(KDOP_ITEM_MISSION_MODEL));
    EXPECT_EQ(bytes.substr(model_size), word(2) + token_bytes("north") + token_bytes("south"));
    owner_ptr_t<mission_model_item_u> loaded;
    ASSERT_TRUE(load_record(bytes.substr(4), loaded));
    EXPECT_EQ(loaded->model_index, 4u);
    ASSERT_EQ(loaded->missions.count(), 2u);
    EXPECT_EQ(loaded->missions[1].get(), mission(1));
    EXPECT_EQ(saved([&](file_t* file) { return loaded->save(file); }), bytes);
    // A second load into the same item (an editor's template) replaces its missions.
    file_t* again = open_bytes(bytes.substr(4));
    ASSERT_TRUE(again && loaded->load(again, 0));
    delete again;
    EXPECT_EQ(saved([&](file_t* file) { return loaded->save(file); }), bytes);

    // No missions: a warning naming the item, and the load goes on; a mission that is not there
    // fails it.
    const std::string head = bytes.substr(4, model_size - 4);
    messages.lines.clear();
    EXPECT_TRUE(load_record(head + word(0), loaded));
    EXPECT_TRUE(
        messages.has("[mission_model] There is no assigned mission to item #0.", MSG_WARNING));
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_FALSE(load_record(head + word(2) + token_bytes("north") + token_bytes("west"), loaded));
    EXPECT_EQ(errors(), std::vector<std::string>{"Cannot find given mission west"});
    EXPECT_FALSE(load_record(head + word(2) + token_bytes("north"), loaded));
}

// Decided once, at the first activation or precache: always shown in the editor; in a game only
// while one of its missions runs. A hidden model builds nothing.
TEST_F(mission_items_test, mission_model_shown_only_during_its_missions) {
    world->resource_server =
        static_cast<resource_server_u*>(units.create_unit(&resource_server_u::descriptor));
    ASSERT_TRUE(world->resource_server->model_looks.resize(1));
    const struct {
        bool editor;
        int running; // index of the running mission, -1 for none
        std::vector<int> missions;
        bool shown;
    } cases[] = {
        {false, 0, {0}, true},    {false, 1, {0}, false}, {false, -1, {0}, false},
        {false, 0, {}, false},    {true, -1, {}, true},   {true, 1, {0}, true},
        {false, 1, {0, 1}, true},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(k);
        host.editor = c.editor;
        host.running = c.running >= 0 ? mission(size_t(c.running)) : nullptr;
        auto* model = add_item_of<mission_model_item_u>();
        model->link_nodes(add_node({float(k) * 50, 0, 0}), nullptr);
        for (int m : c.missions)
            model->missions.prepend_copy(model->missions.count(),
                                         link_ptr_t<unit_base_t>(mission(size_t(m))));
        const uint32_t builds = builder.builds;
        if (k % 2)
            model->precache();
        else
            model->activate(false);
        EXPECT_TRUE(model->check_done);
        EXPECT_EQ(model->shown, c.shown);
        EXPECT_EQ(builder.builds, builds + (c.shown ? 1 : 0));
        EXPECT_EQ(model->get_segment() != nullptr, c.shown);

        // Decided once.
        host.editor = !c.editor;
        model->activate(false);
        EXPECT_EQ(model->shown, c.shown);
    }
}

TEST_F(mission_items_test, mission_model_copies_missions) {
    auto* from = add_item_of<mission_model_item_u>();
    auto* to = add_item_of<mission_model_item_u>();
    from->model_index = 2;
    from->missions.prepend_copy(0, link_ptr_t<unit_base_t>(mission(1)));
    to->missions.prepend_copy(0, link_ptr_t<unit_base_t>(mission(0)));
    to->missions.prepend_copy(0, link_ptr_t<unit_base_t>(mission(0)));
    to->copy_settings(from);
    EXPECT_EQ(to->model_index, 2u);
    ASSERT_EQ(to->missions.count(), 1u);
    EXPECT_EQ(to->missions[0].get(), mission(1));
}

} // namespace
} // namespace kelvo

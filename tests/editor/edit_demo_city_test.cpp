// The demo city "/map/demo.mbd" of the staged data in the editor: opened and saved unchanged it
// writes the packed map's body byte for byte, followed by the editor's trailer, and the save's
// checks find nothing in it; with planted faults each is reported with its own message and the
// save still writes the map.
#include "editor/edit_ctrl.h"
#include "editor_demo_fixture.h"
#include "world/defs/resource_server.h"
#include "world/items/road_item.h"
#include "world/map_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

class edit_demo_city_test : public editor_demo_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(editor_demo_fixture::SetUp());
        body = read_file("map/demo.mbd");
        ASSERT_FALSE(body.empty());
        ASSERT_NO_FATAL_FAILURE(open_demo_city());
    }

    std::string saved_map() const {
        const fs::path path = folder / "base" / "map" / "demo.mbd";
        return fs::exists(path) ? read_file("base/map/demo.mbd") : std::string();
    }

    std::string body;
};

TEST_F(edit_demo_city_test, saved_unchanged_it_writes_the_packed_body_and_the_checks_find_nothing) {
    EXPECT_EQ(errors(), std::vector<std::string>{});
    ASSERT_TRUE(editor->save_map_file(nullptr, false));
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(messages.texts(MSG_WARNING), std::vector<std::string>{});
    EXPECT_EQ(messages.texts(MSG_INFO),
              (std::vector<std::string>{"Map successfully loaded ....", "Map successfuly saved ...."}));
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_FALSE(editor->map_modified);

    const std::string saved = saved_map();
    ASSERT_EQ(saved.size(), body.size() + MAP_EDITOR_TRAILER_SIZE);
    // The first differing byte, for a readable failure.
    size_t differs = 0;
    while (differs < body.size() && saved[differs] == body[differs])
        ++differs;
    EXPECT_EQ(differs, body.size()) << "the bodies differ from byte " << differs;
    EXPECT_EQ(saved.compare(body.size(), MAP_EDITOR_MAGIC_SIZE, MAP_EDITOR_MAGIC), 0);
}

TEST_F(edit_demo_city_test, planted_faults_are_each_reported_and_the_save_goes_on) {
    const uint32_t first_node = editor->nodes.count();
    const uint32_t first_item = editor->items.count();
    // A two-lane road joined to a four-lane one, away from the town.
    node_item_u* a = add_node({0, 0, 600});
    node_item_u* b = add_node({50, 0, 600});
    node_item_u* c = add_node({100, 0, 600});
    road_item_u* two = add_road(a, b);
    road_item_u* four = add_road(b, c);
    ASSERT_TRUE(two && four);
    two->look = 0;
    four->look = 1;
    two->length = four->length = 50.0f;
    const road_look_t* two_look = road_item_u::get_road_look(two);
    const road_look_t* four_look = road_item_u::get_road_look(four);
    ASSERT_TRUE(two_look && four_look);
    ASSERT_NE(two_look->lanes, four_look->lanes);
    // A node without an item, and one whose forward item does not list it.
    add_node({0, 0, 700});
    node_item_u* false_link = add_node({0, 0, 710});
    false_link->forward_item = editor->items[0].get();
    // A road of 2 m.
    road_item_u* short_road = add_road(add_node({0, 0, 800}), add_node({2, 0, 800}));
    ASSERT_NE(short_road, nullptr);
    short_road->length = 2.0f;
    ASSERT_EQ(editor->nodes.count(), first_node + 7);

    messages.lines.clear();
    ASSERT_TRUE(editor->save_map_file(nullptr, false));
    const auto text = [](const char* format, auto... values) {
        char line[160];
        std::snprintf(line, sizeof line, format, values...);
        return std::string(line);
    };
    EXPECT_EQ(errors(),
              (std::vector<std::string>{
                  text("Bad road item (%u)!!! Burn it!! it has %d lanes, but the next item has %d!",
                       first_item, two_look->lanes, four_look->lanes),
                  text("Bad road item (%u)!!! Burn it!! it has %d lanes, but the prev item has %d!",
                       first_item + 1, four_look->lanes, two_look->lanes),
                  text("Road edge # %u is too small and will be deleted ...", first_item + 2)}));
    // The short road went with its two nodes; the stray node and the falsely linked one, which
    // then stands at its index, follow.
    EXPECT_TRUE(messages.has(text("Node %u was orphaned and removed.", first_node + 3), MSG_INFO));
    EXPECT_TRUE(messages.has(text("Node %u was incorrectly connected and removed.", first_node + 3),
                             MSG_INFO));
    ASSERT_EQ(host.boxes.size(), 2u);
    for (const scripted_dialog_host_t::box_t& box : host.boxes)
        EXPECT_EQ(box.text, "Ze ty jsi jeste neopravil ty pruhy?");

    // The map was written with the two joined roads and without the repaired faults.
    EXPECT_EQ(editor->nodes.count(), first_node + 3);
    EXPECT_EQ(editor->items.count(), first_item + 2);
    EXPECT_GT(saved_map().size(), body.size());
}

} // namespace
} // namespace kelvo

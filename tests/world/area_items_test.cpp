// The no-weather and city areas: the fixed answers, the rectangle test on its border and at any
// height, the bounds 100 m above and below, node linking, and the map records with a city that
// no longer exists and a node index outside the map.
#include "effects/environment/environment.h"
#include "render/lines/lines.h"
#include "world/game_data.h"
#include "world/items/area_items.h"
#include "world/world_ctrl_fixture.h"

#include <cstring>

namespace kelvo {
namespace {

using area_items_test = world_ctrl_fixture;

template <typename T>
T* make_area(unit_system_t& units) {
    return static_cast<T*>(units.create_unit(&T::descriptor));
}

TEST_F(area_items_test, fixed_answers_and_rectangle) {
    owner_ptr_t<no_weather_item_u> area(make_area<no_weather_item_u>(units));
    owner_ptr_t<city_item_u> city(make_area<city_item_u>(units));
    EXPECT_EQ(area->type_id(), KDOP_ITEM_NO_WEATHER);
    EXPECT_STREQ(area->display_name(), "No weather");
    EXPECT_EQ(area->view_class(), 1);
    EXPECT_EQ(city->type_id(), KDOP_ITEM_CITY);
    EXPECT_STREQ(city->display_name(), "city");
    EXPECT_EQ(city->view_class(), 2);
    for (kdop_item_u* item :
         {static_cast<kdop_item_u*>(area.get()), static_cast<kdop_item_u*>(city.get())}) {
        EXPECT_EQ(item->tree_category(), ITEM_TREE_ACTIVE);
        EXPECT_EQ(item->node_count(), 1u);
    }

    node_item_u* node = add_node({10, 5, -20});
    area->width = 40;
    area->depth = 20;
    area->link_nodes(node, nullptr);
    EXPECT_EQ(area->get_node(0), node);
    EXPECT_NE(node->node_flags & NODE_LINKED, 0u);
    EXPECT_EQ(node->forward_item.get(), area.get());
    const struct {
        vec3_t point;
        bool inside;
    } cases[] = {
        {{10, 5, -20}, true},      {{-10, 5, -30}, true},    {{30, 5, -10}, true}, // corners
        {{10, 1005, -20}, true},   {{10, -995, -20}, true},                        // any height
        {{30.01f, 5, -20}, false}, {{10, 5, -9.99f}, false}, {{-10.01f, 5, -30}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(area->contains_point(c.point), c.inside)
            << c.point.x << " " << c.point.y << " " << c.point.z;

    // The editor draws the rectangle as one strip; without an environment the area's end has
    // nothing to tell it.
    EXPECT_EQ(lines_page_count(), 0u);
    area->draw_editor_lines();
    EXPECT_EQ(lines_page_count(), 1u);
    lines_done();
    ASSERT_EQ(environment_u::current(), nullptr);
    area->deactivate();

    // The bounds reach 100 m above and below whatever the size.
    area->rebuild();
    const float want_min[5] = {-10, -95, -30, -20, 0};
    const float want_max[5] = {30, 105, -10, 10, 30};
    for (int k = 0; k < 5; ++k) {
        EXPECT_FLOAT_EQ(area->bounds.min[k], want_min[k]) << k;
        EXPECT_FLOAT_EQ(area->bounds.max[k], want_max[k]) << k;
    }
}

TEST_F(area_items_test, records_round_trip) {
    add_node({0, 0, 0});
    node_item_u* node = add_node({7, 0, 7});
    auto* area = make_area<no_weather_item_u>(units);
    world->items.prepend_move(0, owner_ptr_t<kdop_item_u>(area));
    area->width = 12.5f;
    area->depth = 3;
    area->link_nodes(node, nullptr);
    area->rebuild();
    world->number_items_and_nodes();
    const std::string bytes = saved([&](file_t* file) { return area->save(file); });
    ASSERT_EQ(bytes.size(), 4 + KDOP_ITEM_RECORD_SIZE + 12);
    uint32_t type = 0, index = 0;
    memcpy(&type, bytes.data(), 4);
    memcpy(&index, bytes.data() + bytes.size() - 4, 4);
    EXPECT_EQ(type, uint32_t(KDOP_ITEM_NO_WEATHER));
    EXPECT_EQ(index, 1u);

    owner_ptr_t<no_weather_item_u> loaded(make_area<no_weather_item_u>(units));
    file_t* file = open_bytes(bytes.substr(4));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(loaded->load(file, 0));
    delete file;
    EXPECT_EQ(loaded->width, 12.5f);
    EXPECT_EQ(loaded->depth, 3.0f);
    EXPECT_EQ(loaded->get_node(0), node);
    EXPECT_FLOAT_EQ(loaded->bounds.max[1], 100.0f);

    // An index past the node array fails the load; so does a short record, which reads 0 for
    // what is missing.
    messages.lines.clear();
    file = open_bytes(bytes.substr(4, bytes.size() - 8) + std::string("\x05\0\0\0", 4));
    owner_ptr_t<no_weather_item_u> broken(make_area<no_weather_item_u>(units));
    EXPECT_FALSE(broken->load(file, 0));
    delete file;
    EXPECT_EQ(errors().size(), 1u);
    file = open_bytes(bytes.substr(4, KDOP_ITEM_RECORD_SIZE + 4));
    EXPECT_FALSE(broken->load(file, 0));
    delete file;
    EXPECT_EQ(broken->width, 12.5f);
    EXPECT_EQ(broken->depth, 0.0f);
}

// A node index that passes 32 bits with the import's node base fails the load; so does any
// node index without a world.
TEST_F(area_items_test, node_indices_outside_reach_fail_the_load) {
    add_node({0, 0, 0});
    owner_ptr_t<no_weather_item_u> area(make_area<no_weather_item_u>(units));
    std::string record = saved([&](file_t* file) { return area->save(file); }).substr(4);
    const uint32_t one = 1;
    memcpy(record.data() + record.size() - 4, &one, 4);
    file_t* file = open_bytes(record);
    EXPECT_FALSE(area->load(file, 0xFFFFFFFFu));
    delete file;
    EXPECT_EQ(area->get_node(0), nullptr);

    world.reset(); // no current world
    file = open_bytes(record);
    EXPECT_FALSE(area->load(file, 0));
    delete file;
    EXPECT_EQ(area->get_node(0), nullptr);
}

// Settings are copied between areas of one type only.
TEST_F(area_items_test, settings_copy_between_areas_of_one_type) {
    owner_ptr_t<city_item_u> from(make_area<city_item_u>(units));
    owner_ptr_t<city_item_u> to(make_area<city_item_u>(units));
    owner_ptr_t<no_weather_item_u> other(make_area<no_weather_item_u>(units));
    from->width = 7;
    from->map_flags = 0x30;
    to->copy_settings(from.get());
    EXPECT_EQ(to->width, 7.0f);
    EXPECT_EQ(to->map_flags, 0x30u);
    const float default_width = other->width;
    other->copy_settings(from.get());
    EXPECT_EQ(other->width, default_width);
    other->width = 9;
    to->copy_settings(other.get());
    EXPECT_EQ(to->width, 7.0f);
    from->copy_settings(to.get()); // and back: the same type again
    EXPECT_EQ(from->width, 7.0f);
}

// The editor's copy of an area's settings: the size and the flags (and the city of a city
// area); an item of another kind gives nothing.
TEST_F(area_items_test, copy_settings_takes_size_flags_and_city) {
    owner_ptr_t<no_weather_item_u> from(make_area<no_weather_item_u>(units));
    owner_ptr_t<no_weather_item_u> to(make_area<no_weather_item_u>(units));
    owner_ptr_t<city_item_u> city_from(make_area<city_item_u>(units));
    owner_ptr_t<city_item_u> city_to(make_area<city_item_u>(units));
    owner_ptr_t<city_data_u> data(
        static_cast<city_data_u*>(units.create_unit(&city_data_u::descriptor)));
    from->width = city_from->width = 12;
    from->depth = city_from->depth = 34;
    from->map_flags = city_from->map_flags = 0x5;
    city_from->city = data.get();

    to->copy_settings(city_from.get());
    EXPECT_EQ(to->width, AREA_DEFAULT_SIZE);
    EXPECT_EQ(to->map_flags, 0u);
    to->copy_settings(from.get());
    city_to->copy_settings(city_from.get());
    for (area_item_u* area :
         {static_cast<area_item_u*>(to.get()), static_cast<area_item_u*>(city_to.get())}) {
        EXPECT_EQ(area->width, 12.0f);
        EXPECT_EQ(area->depth, 34.0f);
        EXPECT_EQ(area->map_flags, 0x5u);
    }
    EXPECT_EQ(city_to->city.get(), data.get());
}

// A city record whose city no longer exists loads with no city and no message.
TEST_F(area_items_test, city_record_without_its_city) {
    node_item_u* node = add_node({0, 0, 0});
    owner_ptr_t<city_item_u> city(make_area<city_item_u>(units));
    city->link_nodes(node, nullptr);
    const std::string bytes = saved([&](file_t* file) { return city->save(file); });
    ASSERT_EQ(bytes.size(), 4 + KDOP_ITEM_RECORD_SIZE + 8 + 12);

    std::string record = bytes.substr(4);
    token_t token{0};
    ASSERT_TRUE(token_from_string(string("gone"), token));
    memcpy(record.data() + KDOP_ITEM_RECORD_SIZE, &token.value, 8);
    messages.lines.clear();
    file_t* file = open_bytes(record);
    owner_ptr_t<city_item_u> loaded(make_area<city_item_u>(units));
    EXPECT_TRUE(loaded->load(file, 0));
    delete file;
    EXPECT_EQ(loaded->city.get(), nullptr);
    EXPECT_EQ(loaded->get_node(0), node);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

} // namespace
} // namespace kelvo

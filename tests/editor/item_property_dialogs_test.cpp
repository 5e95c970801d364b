// The property dialogs of models, mission models, animated models, mission and quest points,
// areas, movers and bus stops, run on the demo city's items through the scripted host.
#include "editor/dialog/item_property_dialogs.h"
#include "editor_demo_fixture.h"
#include "kernel/math/data_number.h"
#include "mission/mission.h"
#include "world/items/area_items.h"
#include "world/items/bus_stop_item.h"
#include "world/items/mission_items.h"
#include "world/items/model_items.h"
#include "world/items/mover_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Gives the texts in the order the control lists them, copied out, so a result stays valid when
// the dialog refills the list later. The control is dereferenced unchecked: id must be one the
// dialog has.
std::vector<std::string> entry_texts(const plat_dialog_t& d, uint32_t id) {
    std::vector<std::string> out;
    for (const plat_entry_t& entry : d.control(id)->entries)
        out.push_back(entry.text);
    return out;
}

// Declared apart from the definition to carry the attribute, which GCC does not take after the
// parameter list of a definition. It lets the compiler check each argument against the pattern,
// counting the pattern as argument 1 and the values from 2.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    // The text is cut at 511 characters plus the terminator. The states compared here are far
    // shorter; a longer one would lose its end without a message.
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

class item_property_dialogs_test : public editor_demo_fixture {
  protected:
    void SetUp() override {
        // A fatal assertion only returns from the function it stands in. The wrapper makes SetUp
        // stop as well, so the demo city is not opened on a fixture that failed to come up.
        ASSERT_NO_FATAL_FAILURE(editor_demo_fixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(open_demo_city());
    }

    // The first item of the demo city of that type.
    template <typename T>
    T* first_item(int32_t type) {
        // Walks the items in the editor's order and passes over empty slots. The cast is
        // unchecked, so T must be the class that belongs to type.
        for (const owner_ptr_t<kdop_item_u>& held : editor->items)
            if (held.get() && held->type_id() == type)
                return static_cast<T*>(held.get());
        // ASSERT macros need a void function, so the miss is recorded as a plain failure and null
        // is returned. Callers check the pointer before they use it.
        ADD_FAILURE() << "no item of type " << type;
        return nullptr;
    }
    // A new item of type on a new node at x.
    template <typename T>
    T* new_item(int32_t type, float x) {
        // Items made with different x values stand on separate nodes, so moving one through its
        // dialog leaves the others where they are. The cast is unchecked here too: T must match
        // type.
        return static_cast<T*>(add_item(type, add_node({x, 0.0f, -500.0f})));
    }
    // A mission of the world named "mission.<token>" with that short description.
    mission_u* add_mission(const char* token, const char* short_desc) {
        // The editor's mission list takes ownership of the unit; the pointer returned is only
        // borrowed. Inserting at index count() appends, so missions are listed in the order they
        // are added. The token is what the mission choice of a mission model shows ("alpha"),
        // while the quest point dialog shows short_desc ("Alpha run").
        auto* mission = static_cast<mission_u*>(units.create_unit(&mission_u::descriptor));
        editor->missions.prepend_move(editor->missions.count(), owner_ptr_t<unit_base_t>(mission));
        EXPECT_TRUE(unit_set_name(true, string(("mission." + std::string(token)).c_str()), mission));
        mission->short_desc = short_desc;
        return mission;
    }
    void write_definition(const char* name, const std::string& text) {
        // The stream is a temporary, destroyed at the end of the statement. That flushes and
        // closes the file, so a dialog opened afterwards reads it whole.
        std::ofstream(folder / "def" / "mission" / name) << text;
    }
};

TEST_F(item_property_dialogs_test, a_model_choice_lists_its_looks_and_cancel_keeps_the_old_model) {
    auto* item = first_item<model_item_u>(KDOP_ITEM_MODEL);
    ASSERT_NE(item, nullptr);
    // Model 0 of the demo has two looks, model 2 one.
    item->model_index = 0;
    // The second look, so that a list falling back to its first entry can be told from one showing
    // the item's own look.
    item->look = 1;
    // The script is only queued here. It runs inside the do_modal call further down, which is why
    // it may capture locals by reference and look at the item while the dialog is open.
    host.then([&](plat_dialog_t& d) {
        EXPECT_EQ(entry_texts(d, ITEM_ID_MODEL),
                  (std::vector<std::string>{"/model/demo/cube.kmd", "/model/demo/wheel.kmd",
                                            "/model/demo/kiosk.kmd", "/model/demo/tree.kmd"}));
        EXPECT_EQ(d.control(ITEM_ID_VARIANT)->entries.size(), 2u);
        EXPECT_EQ(d.selection(ITEM_ID_VARIANT), 1);
        EXPECT_FALSE(d.control(ITEM_ID_VARIANT)->entries[1].text.empty());
        // Choosing a model refills the look list. Model 2 has a single look, so the earlier
        // selection 1 has no entry any more and the list falls back to 0.
        ASSERT_TRUE(d.user_choose(ITEM_ID_MODEL, 2));
        EXPECT_EQ(d.control(ITEM_ID_VARIANT)->entries.size(), 1u);
        EXPECT_EQ(d.selection(ITEM_ID_VARIANT), 0);
        // Back on the first model, the first look is selected, not the item's.
        ASSERT_TRUE(d.user_choose(ITEM_ID_MODEL, 0));
        EXPECT_EQ(d.control(ITEM_ID_VARIANT)->entries.size(), 2u);
        EXPECT_EQ(d.selection(ITEM_ID_VARIANT), 0);
        // The list shows look 0 by now, but the item still holds 1: model and look choices stay in
        // the dialog until OK.
        EXPECT_EQ(item->look, 1u);
        d.user_press(EDITOR_ID_CANCEL);
    });
    EXPECT_EQ(model_dialog_t(item).do_modal(), EDITOR_RESULT_CANCEL);
    EXPECT_EQ(item->model_index, 0u);
    EXPECT_EQ(item->look, 1u);
}

// A typed position is held within what a map keeps, so that the saved map reads again.
TEST_F(item_property_dialogs_test, a_typed_position_stays_within_the_map_limit) {
    auto* item = first_item<model_item_u>(KDOP_ITEM_MODEL);
    ASSERT_TRUE(item && item->node.get());
    // Taken before the dialog runs, because the empty z box must leave exactly this value.
    const float z = item->node->position.z;
    host.then([&](plat_dialog_t& d) {
        // The three boxes have consecutive ids for x, y and z. The first two texts are valid
        // numbers beyond the limit, one on each side, and are stored as the limit with their sign
        // kept: 1e9 becomes +DATA_POSITION_LIMIT, -3e7 becomes -DATA_POSITION_LIMIT.
        d.user_type(ITEM_ID_POSITION, "1e9");
        d.user_type(ITEM_ID_POSITION + 1, "-3e7");
        d.user_type(ITEM_ID_POSITION + 2, "");
        d.user_press(EDITOR_ID_OK);
    });
    EXPECT_EQ(model_dialog_t(item).do_modal(), EDITOR_RESULT_OK);
    EXPECT_EQ(item->node->position.x, DATA_POSITION_LIMIT);
    EXPECT_EQ(item->node->position.y, -DATA_POSITION_LIMIT);
    EXPECT_EQ(item->node->position.z, z);
}

// Every dialog once with its boxes filled and its lists chosen, and once with every edit box
// emptied and every list without a selection: OK then stores nothing.
TEST_F(item_property_dialogs_test, ok_stores_the_boxes_and_leaves_empty_ones_alone) {
    // One row per dialog. run opens a new dialog on the item and returns its result, state writes
    // the item's fields as text so that unlike items compare the same way, fill plays the user,
    // and filled is the state expected after fill and OK.
    struct case_t {
        const char* name;
        std::function<int32_t()> run;
        std::function<std::string()> state;
        std::function<void(plat_dialog_t&)> fill;
        std::string filled;
    };
    auto* model = first_item<model_item_u>(KDOP_ITEM_MODEL);
    // Items made by new_item get their own nodes at x 0, 50 and 100; the others are taken from the
    // demo city.
    auto* mission_model = new_item<mission_model_item_u>(KDOP_ITEM_MISSION_MODEL, 0.0f);
    auto* no_weather = new_item<no_weather_item_u>(KDOP_ITEM_NO_WEATHER, 50.0f);
    auto* city = first_item<city_item_u>(KDOP_ITEM_CITY);
    auto* mover = first_item<mover_item_u>(KDOP_ITEM_MOVER);
    auto* stop = first_item<bus_stop_item_u>(KDOP_ITEM_BUS_STOP);
    auto* point = new_item<mission_point_item_u>(KDOP_ITEM_MISSION_POINT, 100.0f);
    ASSERT_TRUE(model && mission_model && no_weather && city && mover && stop && point);
    resource_server_u* defs = editor->resource_server.get();
    // Shared by the model and the mission model, whose fields are the same. The position comes
    // from the node, so node must be set. %g drops trailing zeros, which is why the expected text
    // reads "1.5 8 -2".
    const auto model_state = [](model_item_u* m) {
        const vec3_t p = m->node->position;
        return format("%g %g %g | %g %g %g | %g %g %g | %u %u %u", p.x, p.y, p.z, m->rotation.x,
                      m->rotation.y, m->rotation.z, m->scale.x, m->scale.y, m->scale.z,
                      m->model_index, m->look, m->view_distance);
    };
    const auto model_fill = [](plat_dialog_t& d) {
        // Nine boxes with consecutive ids: position, rotation, scale, each as x, y, z. The empty
        // texts are position y, rotation y and scale x; over the values set below the result is
        // 1.5 8 -2, 10 5 30 and 4 2 3.
        const char* texts[] = {"1.5", "", "-2", "10", "", "30", "", "2", "3"};
        for (uint32_t k = 0; k < 9; ++k)
            d.user_type(ITEM_ID_POSITION + k, texts[k]);
        d.user_choose(ITEM_ID_MODEL, 0);
        d.user_choose(ITEM_ID_VARIANT, 1);
        d.user_choose(ITEM_ID_DISTANCE, 3);
    };
    // The boxes the fill leaves empty keep these values.
    model->node->position = {7.0f, 8.0f, 9.0f};
    model->rotation = {0.0f, 5.0f, 0.0f};
    model->scale = {4.0f, 1.0f, 1.0f};
    mission_model->node->position = {7.0f, 8.0f, 9.0f};
    mission_model->rotation = {0.0f, 5.0f, 0.0f};
    mission_model->scale = {4.0f, 1.0f, 1.0f};
    // The fill presses Day and Bounce once each. Day was set and goes off, Bounce was clear and
    // comes on, and Curved is not pressed and stays, giving MOVER_BOUNCE | MOVER_CURVED.
    mover->map_flags = MOVER_DAY | MOVER_CURVED;
    // The fill leaves the delay box empty, so this 6 has to come back in the expected text.
    mover->end_wait = 6.0f;
    // Differs from the model 2 chosen by the fill, so the choice shows as a change.
    stop->model_index = 0;
    // The filled texts are built here, before any dialog runs. The city's depth and the stop's uid
    // in them are therefore the original values, which the dialogs must leave alone.
    const case_t cases[] = {
        {"model", [&] { return model_dialog_t(model).do_modal(); },
         [&] { return model_state(model); }, model_fill, "1.5 8 -2 | 10 5 30 | 4 2 3 | 0 1 3"},
        {"mission model", [&] { return mission_model_dialog_t(mission_model).do_modal(); },
         [&] { return model_state(mission_model); }, model_fill,
         "1.5 8 -2 | 10 5 30 | 4 2 3 | 0 1 3"},
        {"no weather", [&] { return no_weather_dialog_t(no_weather).do_modal(); },
         [&] { return format("%g %g", no_weather->width, no_weather->depth); },
         [](plat_dialog_t& d) {
             d.user_type(ITEM_ID_WIDTH, "");
             // The height box writes the item's depth: with the width box empty the new item's
             // width of 100 stays, and the state becomes "100 12.5".
             d.user_type(ITEM_ID_HEIGHT, "12.5");
         },
         "100 12.5"},
        {"city", [&] { return city_dialog_t(city).do_modal(); },
         [&] {
             // The city is compared by address, so the state shows whether the item points at the
             // very entry of the resource server's city table.
             return format("%p %g %g", (void*)city->city.get(), city->width, city->depth);
         },
         [](plat_dialog_t& d) {
             d.user_choose(ITEM_ID_MODEL, 0);
             d.user_type(ITEM_ID_WIDTH, "40");
             d.user_type(ITEM_ID_HEIGHT, "");
         },
         format("%p 40 %g", (void*)defs->cities[0].get(), city->depth)},
        {"mover", [&] { return mover_dialog_t(mover).do_modal(); },
         [&] {
             return format("%u %g %g %#x %u", mover->mover_index, mover->speed, mover->end_wait,
                           mover->map_flags, mover->view_distance);
         },
         [](plat_dialog_t& d) {
             d.user_choose(ITEM_ID_MODEL, 0);
             d.user_type(MOVER_ID_SPEED, "3.25");
             d.user_type(MOVER_ID_DELAY, "");
             d.user_press(MOVER_ID_DAY);
             d.user_press(MOVER_ID_BOUNCE);
             d.user_choose(MOVER_ID_DISTANCE, 2);
         },
         format("0 3.25 6 %#x 2", MOVER_BOUNCE | MOVER_CURVED)},
        {"bus stop", [&] { return bus_stop_dialog_t(stop).do_modal(); },
         [&] { return format("%u %u", stop->model_index, stop->uid); },
         [](plat_dialog_t& d) { d.user_choose(ITEM_ID_MODEL, 2); }, format("2 %u", stop->uid)},
        {"mission point", [&] { return mission_point_dialog_t(point).do_modal(); },
         [&] { return format("%u", point->node_count()); }, [](plat_dialog_t&) {}, "3"},
    };
    // The emptied pass comes first, while the item still has its prepared values. The filled pass
    // then starts from that same state, which the filled texts count on.
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = c.state();
        host.then([](plat_dialog_t& d) {
            // Goes through the controls the dialog really has, so a box added later is covered
            // without a change here. Check boxes are not touched, since they have no empty state.
            for (const plat_control_t& control : d.controls()) {
                const uint32_t id = control.def->id;
                if (control.def->kind == PLAT_CTL_EDIT)
                    d.user_type(id, "");
                else if (control.def->kind == PLAT_CTL_COMBO || control.def->kind == PLAT_CTL_LIST)
                    d.select(id, -1);
            }
            d.user_press(EDITOR_ID_OK);
        });
        EXPECT_EQ(c.run(), EDITOR_RESULT_OK);
        EXPECT_EQ(c.state(), before);
        host.then([&](plat_dialog_t& d) {
            c.fill(d);
            d.user_press(EDITOR_ID_OK);
        });
        EXPECT_EQ(c.run(), EDITOR_RESULT_OK);
        EXPECT_EQ(c.state(), c.filled);
    }
}

TEST_F(item_property_dialogs_test, the_boxes_show_the_item) {
    auto* mover = first_item<mover_item_u>(KDOP_ITEM_MOVER);
    ASSERT_NE(mover, nullptr);
    // Night and Follow set, the other three clear, so a box wired to a neighbour's flag would show
    // the wrong state. The order of ids and expected below must match.
    mover->map_flags = MOVER_NIGHT | MOVER_FOLLOW_DIR;
    mover->speed = 2.5f;
    mover->view_distance = 1;
    host.then([&](plat_dialog_t& d) {
        EXPECT_EQ(d.text(MOVER_ID_SPEED), "2.50000");
        EXPECT_EQ(entry_texts(d, ITEM_ID_MODEL), std::vector<std::string>{"/model/demo/strip.kmd"});
        EXPECT_EQ(d.selection(ITEM_ID_MODEL), 0);
        EXPECT_EQ(d.selection(MOVER_ID_DISTANCE), 1);
        const bool expected[] = {false, true, false, true, false};
        const uint32_t ids[] = {MOVER_ID_DAY, MOVER_ID_NIGHT, MOVER_ID_BOUNCE, MOVER_ID_FOLLOW,
                                MOVER_ID_CURVED};
        for (uint32_t k = 0; k < 5; ++k)
            EXPECT_EQ(d.checked(ids[k]), expected[k]) << ids[k];
    });
    // The script ends without pressing a button, and the call still returns, with the cancel
    // result.
    EXPECT_EQ(mover_dialog_t(mover).do_modal(), EDITOR_RESULT_CANCEL);
}

TEST_F(item_property_dialogs_test, the_mission_list_adds_a_mission_once_and_removes_by_line) {
    mission_u* alpha = add_mission("alpha", "A");
    mission_u* beta = add_mission("beta", "B");
    auto* item = new_item<mission_model_item_u>(KDOP_ITEM_MISSION_MODEL, 0.0f);
    ASSERT_NE(item, nullptr);
    // A mission the editor's list never holds. It is linked into the item and then destroyed,
    // which leaves a link without a target; the dialog has to show that line as "Unknown mission
    // data" rather than drop it.
    owner_ptr_t<unit_base_t> gone(units.create_unit(&mission_u::descriptor));
    // Empties the list first, so the two lines below stand at known indexes 0 and 1.
    item->missions.resize(0);
    item->missions.prepend_copy(0, link_ptr_t<unit_base_t>(alpha));
    item->missions.prepend_copy(1, link_ptr_t<unit_base_t>(gone.get()));
    // Must come after the link was put in the list and before the dialog opens: the link is meant
    // to lose its mission, not to be empty from the start.
    gone.reset();
    host.then([&](plat_dialog_t& d) {
        EXPECT_EQ(entry_texts(d, ITEM_ID_MISSION_CHOICE),
                  (std::vector<std::string>{"alpha", "beta"}));
        EXPECT_EQ(d.selection(ITEM_ID_MISSION_CHOICE), 0);
        EXPECT_EQ(entry_texts(d, ITEM_ID_MISSIONS),
                  (std::vector<std::string>{"alpha", "Unknown mission data"}));
        // Listed already: nothing changes.
        d.user_press(ITEM_ID_APPEND);
        EXPECT_EQ(item->missions.count(), 2u);
        // Beta is appended twice in a row, but the list gains one line: 2 lines become 3, not 4.
        d.user_choose(ITEM_ID_MISSION_CHOICE, 1);
        d.user_press(ITEM_ID_APPEND);
        d.user_press(ITEM_ID_APPEND);
        EXPECT_EQ(entry_texts(d, ITEM_ID_MISSIONS),
                  (std::vector<std::string>{"alpha", "Unknown mission data", "beta"}));
        d.user_choose(ITEM_ID_MISSIONS, 1);
        d.user_press(ITEM_ID_REMOVE);
        EXPECT_EQ(entry_texts(d, ITEM_ID_MISSIONS), (std::vector<std::string>{"alpha", "beta"}));
        // Nothing selected any more: Remove does nothing.
        d.user_press(ITEM_ID_REMOVE);
        d.user_press(EDITOR_ID_CANCEL);
    });
    mission_model_dialog_t(item).do_modal();
    // Cancel keeps what the buttons did.
    ASSERT_EQ(item->missions.count(), 2u);
    EXPECT_EQ(item->missions[0].get(), alpha);
    EXPECT_EQ(item->missions[1].get(), beta);
}

TEST_F(item_property_dialogs_test, quest_and_animated_model_change_at_once_and_keep_their_anchor) {
    mission_u* alpha = add_mission("alpha", "Alpha run");
    add_mission("beta", "Beta run");
    auto* quest = first_item<quest_point_item_u>(KDOP_ITEM_QUEST_POINT);
    ASSERT_NE(quest, nullptr);
    // Both nodes are kept by address, because indexes shift when a node is added or removed
    // between them.
    node_item_u* anchor = quest->nodes[0].get();
    node_item_u* second = quest->nodes[1].get();
    const uint32_t count = quest->nodes.count();
    host.then([&](plat_dialog_t& d) {
        EXPECT_EQ(entry_texts(d, ITEM_ID_MODEL), (std::vector<std::string>{"Alpha run", "Beta run"}));
        d.user_choose(ITEM_ID_MODEL, 0);
        EXPECT_EQ(quest->mission.get(), alpha);
        // A node after the picked one.
        editor->picked_node = second;
        // The new node goes in right behind the picked one: second is at index 1, so the new one
        // is at index 2, 10 units further along x.
        d.user_press(ITEM_ID_APPEND);
        ASSERT_EQ(quest->nodes.count(), count + 1);
        EXPECT_EQ(quest->nodes[2]->position.x, second->position.x + 10.0f);
        // The node the point stands on stays; another picked node goes.
        editor->picked_node = anchor;
        d.user_press(ITEM_ID_REMOVE);
        EXPECT_EQ(quest->nodes.count(), count + 1);
        EXPECT_EQ(quest->nodes[0].get(), anchor);
        // The added node is picked, so removing it brings back the original count with second
        // still at index 1.
        editor->picked_node = quest->nodes[2].get();
        d.user_press(ITEM_ID_REMOVE);
        EXPECT_EQ(quest->nodes.count(), count);
        EXPECT_EQ(quest->nodes[1].get(), second);
        d.user_press(EDITOR_ID_CANCEL);
    });
    quest_point_dialog_t(quest).do_modal();
    EXPECT_EQ(quest->mission.get(), alpha);

    auto* animated = new_item<animated_model_item_u>(KDOP_ITEM_ANIMATED_MODEL, 0.0f);
    ASSERT_NE(animated, nullptr);
    ASSERT_EQ(animated->nodes.count(), 2u);
    unit_base_t* data = editor->resource_server->animated_models[0].get();
    host.then([&](plat_dialog_t& d) {
        // A new animated model has no data yet, so no entry is selected.
        EXPECT_EQ(d.selection(ITEM_ID_MODEL), -1);
        d.user_choose(ITEM_ID_MODEL, 0);
        EXPECT_EQ(animated->data.get(), data);
        d.user_press(ITEM_ID_APPEND);
        EXPECT_EQ(animated->nodes.count(), 3u);
        // One node was appended, 2 to 3. The first press goes back to 2 and the second changes
        // nothing, because the item keeps two nodes.
        d.user_press(ITEM_ID_REMOVE);
        d.user_press(ITEM_ID_REMOVE);
        EXPECT_EQ(animated->nodes.count(), 2u);
        d.user_press(EDITOR_ID_CANCEL);
    });
    animated_model_dialog_t(animated).do_modal();
    EXPECT_EQ(animated->data.get(), data);
}

TEST_F(item_property_dialogs_test, used_in_lists_a_file_per_row_and_leaves_loaded_time_tables) {
    // The demo mission's time table, loaded as the world loads it: uids 1, 2 and 3.
    mission_u* demo = add_mission("demo", "Demo");
    demo->time_table_name = "/def/mission/demo.sii";
    // Reads the file named just above, so the name has to be set first.
    demo->load_time_table();
    ASSERT_NE(demo->time_table.get(), nullptr);
    const bus_line_data_table_u* table = demo->time_table.get();
    // The row addresses are kept so that the end of the test can tell the same rows from equal
    // ones loaded again.
    std::vector<unit_base_t*> rows;
    for (const owner_ptr_t<unit_base_t>& row : table->data_table)
        rows.push_back(row.get());
    ASSERT_EQ(rows.size(), 3u);

    // The rows name stops 1, 7 and 1. Stop 1 is matched by two rows, so the list gets this file's
    // name twice.
    const char* twice = "SiiNunit\n{\nbus_line_data_table : .t {\n data_table[]: .t.a\n"
                        " data_table[]: .t.b\n data_table[]: .t.c\n}\n"
                        "bus_line_data : .t.a {\n node_index: 1\n}\n"
                        "bus_line_data : .t.b {\n node_index: 7\n}\n"
                        "bus_line_data : .t.c {\n node_index: 1\n}\n}\n";
    write_definition("twice.sii", twice);
    // The same content under an upper case extension is not listed: only names ending in ".sii"
    // count.
    write_definition("upper.SII", twice);
    // Neither this file, cut off inside its first unit, nor the next, whose first unit is a row
    // instead of a table, adds a line or stops the others from being listed.
    write_definition("broken.sii", "SiiNunit\n{\nbus_line_data_table : .x {\n");
    write_definition("row_first.sii",
                     "SiiNunit\n{\nbus_line_data : .r {\n node_index: 1\n}\n}\n");
    auto* stop = first_item<bus_stop_item_u>(KDOP_ITEM_BUS_STOP);
    ASSERT_NE(stop, nullptr);
    stop->uid = 1;
    host.then([&](plat_dialog_t& d) {
        std::vector<std::string> used = entry_texts(d, BUS_STOP_ID_USED_IN);
        // The order in which a folder gives its files is not fixed, so the names are sorted before
        // they are compared.
        std::sort(used.begin(), used.end());
        EXPECT_EQ(used, (std::vector<std::string>{"demo.sii", "heli.sii", "twice.sii", "twice.sii"}));
        EXPECT_FALSE(d.control(BUS_STOP_ID_USED_IN)->enabled);
        EXPECT_EQ(d.text(BUS_STOP_ID_UID), "1");
        EXPECT_EQ(d.text(BUS_STOP_ID_NAME), "Noname");
    });
    bus_stop_dialog_t(stop).do_modal();
    // Carries out the destruction the scan put off. Without it the checks below could pass while
    // units of the mission's table were still waiting to be destroyed.
    unit_flush_deferred_destroy();

    // The scan's units are gone; the mission's table and rows are those it loaded.
    ASSERT_EQ(demo->time_table.get(), table);
    ASSERT_EQ(table->data_table.count(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(table->data_table[i].get(), rows[i]);
        EXPECT_EQ(demo->stop_node(i), i + 1);
    }

    std::vector<std::string> none;
    bus_stop_used_in(99, none);
    EXPECT_TRUE(none.empty());

    // With every unit system taken the scan lists nothing, with an error, where one more system
    // would stop the program.
    std::vector<std::unique_ptr<unit_system_t>> taken;
    // Fills each free slot with a system of its own. taken owns them and gives them back when the
    // test ends.
    for (uint32_t i = 0; i < UF_UNIT_SYTEMS_COUNT; ++i)
        if (!get_unit_system(i))
            taken.push_back(std::make_unique<unit_system_t>(&bank));
    // Drops what the earlier scans logged, so the one error counted below belongs to the scan with
    // no system left.
    messages.lines.clear();
    std::vector<std::string> full;
    bus_stop_used_in(1, full);
    EXPECT_TRUE(full.empty());
    EXPECT_EQ(errors().size(), 1u);
}

} // namespace
} // namespace kelvo

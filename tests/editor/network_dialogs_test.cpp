// The prefab (full and short form), buildings and node property dialogs on the demo data's
// world definitions, driven through the scripted host, with prefab descriptors made by the
// tests; and the road name given on along the road graph.
#include "editor/dialog/network_dialogs.h"
#include "editor_demo_fixture.h"
#include "kernel/math/data_number.h"
#include "world/items/buildings_item.h"
#include "world/items/prefab_item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

// The prefab table of the tests: the demo's own prefab first, then descriptors without models.
enum : uint32_t {
    // The values are indexes into the table that SetUp writes, where the demo's prefab is entry 0
    // and made[k] is entry k + 1. A new prefab needs its place in both lists and a new
    // prefab_count.
    DEMO_PREFAB = 0,
    T_JUNCTION = 1,
    SHIFTED_0_010 = 2, // node 2 moved by 0.010 m
    SHIFTED_0_011 = 3, // node 2 moved by 0.011 m
    TWO_NODES = 4,     // two nodes, neither with terrain points
};

// The nodes stand 20 units apart and face each other along x. With no terrain points given, the
// dialog has no node to list for terrain.
model_write::prefab_t two_nodes() {
    model_write::prefab_t p;
    model_write::prefab_node_t west, east;
    west.position = {-10, 0, 0};
    west.direction = {1, 0, 0};
    east.position = {10, 0, 0};
    east.direction = {-1, 0, 0};
    p.nodes = {west, east};
    return p;
}

// Only node 2 moves, and only along x, so the distance to the T-junction's own node is exactly dx
// and the other nodes match fully.
model_write::prefab_t shifted(float dx) {
    model_write::prefab_t p = t_junction();
    p.nodes[2].position.x += dx;
    return p;
}

// Chooses the combo entry carrying value, as the player does.
void choose(plat_dialog_t& d, uint32_t id, uint32_t value) {
    // Entries are found by the value they carry, not by position or text, since the lists need not
    // hold their values in order. The first match is taken. A fatal failure in here ends only this
    // helper; the calling script goes on.
    const plat_control_t* control = d.control(id);
    ASSERT_NE(control, nullptr) << id;
    for (size_t i = 0; i < control->entries.size(); ++i)
        if (control->entries[i].value == value) {
            ASSERT_TRUE(d.user_choose(id, int32_t(i))) << id;
            return;
        }
    FAIL() << "control " << id << " has no entry " << value;
}

uint32_t selected(const plat_dialog_t& d, uint32_t id) {
    // Stays the result when entry_value stores nothing. No entry the tests expect carries this
    // number, so a missing selection fails the comparison instead of passing as entry 0.
    uint32_t value = 0xDEAD;
    d.entry_value(id, d.selection(id), value);
    return value;
}

class network_dialogs_test : public editor_demo_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(editor_demo_fixture::SetUp());
        // In the order of the enum from T_JUNCTION on.
        const std::vector<model_write::prefab_t> made = {t_junction(), shifted(0.010f),
                                                         shifted(0.011f), two_nodes()};
        // The count of 5 is the demo prefab plus the four made here.
        std::string def = "def prefabs {\n prefab_count: 5\n prefab0: \"/model/demo/ground.kmd\"\n";
        for (size_t k = 0; k < made.size(); ++k) {
            const std::string name = "/prefab/p" + std::to_string(k + 1);
            // Only the .kdd descriptor is written, while the table names a .kmd. Entries 1 to 4
            // thus have a descriptor but no model, which the short form test relies on.
            write_file(name + ".kdd", model_write::write_prefab(made[k]));
            def += " prefab" + std::to_string(k + 1) + ": \"" + name + ".kmd\"\n";
        }
        write_file("/def/world/prefab.def", def + "}\n");
        // Loads the definitions with the table just written. defs is fetched afterwards, so it
        // points at the server holding the five prefabs.
        editor->load_resource_server();
        defs = editor->resource_server.get();
        ASSERT_NE(defs, nullptr);
        ASSERT_EQ(defs->prefabs.count(), 5u);
        for (uint32_t k = T_JUNCTION; k <= TWO_NODES; ++k)
            ASSERT_NE(defs->prefabs[k].descriptor.get(), nullptr) << k;
        ASSERT_NE(defs->prefabs[DEMO_PREFAB].model.get(), nullptr);
        // Messages logged while loading must not count in the tests.
        messages.lines.clear();
    }
    void TearDown() override {
        // The units are released before the base fixture is taken down. As members the two vectors
        // would otherwise be destroyed only after that. Items go before the nodes they are joined
        // to.
        items.clear();
        nodes.clear();
        editor_demo_fixture::TearDown();
    }

    template <typename T>
    T* make(const unit_descriptor_t& descriptor) {
        // items owns the unit until TearDown, so the returned pointer is good for the whole test.
        // descriptor must be that of T, as the cast is not checked.
        auto* item = static_cast<T*>(units.create_unit(&descriptor));
        items.emplace_back(item);
        return item;
    }
    prefab_item_u* make_prefab(uint32_t index) {
        prefab_item_u* p = make<prefab_item_u>(prefab_item_u::descriptor);
        p->prefab = int32_t(index);
        return p;
    }
    node_item_u* make_node() {
        auto* node = static_cast<node_item_u*>(units.create_unit(&node_item_u::descriptor));
        nodes.emplace_back(node);
        return node;
    }
    // item runs from a to b: a's forward item, b's backward item.
    void join(kdop_item_u* item, node_item_u* a, node_item_u* b) {
        // Sets the link from both sides, because the road graph is walked from node to item and
        // from item to node. A forward or backward item the nodes already had is replaced.
        item->set_node(0, a);
        item->set_node(1, b);
        a->forward_item = item;
        b->backward_item = item;
    }
    test_item_u* road(node_item_u* a, node_item_u* b) {
        test_item_u* item = make<test_item_u>(test_item_u::descriptor);
        join(item, a, b);
        return item;
    }

    resource_server_u* defs = nullptr;
    std::vector<owner_ptr_t<kdop_item_u>> items;
    std::vector<owner_ptr_t<node_item_u>> nodes;
};

TEST_F(network_dialogs_test, prefabs_are_compatible_with_the_same_node_count_within_a_centimetre) {
    // Shows both sides of the limit: 0.010 m still fits, 0.011 m does not, and the order of the
    // two prefabs makes no difference. Index 99 lies past the five entries and is compatible with
    // nothing, not even itself.
    const struct {
        uint32_t a, b;
        bool compatible;
    } cases[] = {
        {T_JUNCTION, T_JUNCTION, true},     {T_JUNCTION, SHIFTED_0_010, true},
        {SHIFTED_0_010, T_JUNCTION, true},  {T_JUNCTION, SHIFTED_0_011, false},
        {T_JUNCTION, TWO_NODES, false},     {TWO_NODES, T_JUNCTION, false},
        {T_JUNCTION, 99, false},            {99, 99, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prefabs_compatible(c.a, c.b), c.compatible) << c.a << " " << c.b;
}

TEST_F(network_dialogs_test, a_prefab_choice_is_stored_at_once_or_refused_with_the_warning) {
    prefab_item_u* p = make_prefab(T_JUNCTION);
    // Collected inside the script, since the prefab has to be seen after each choice and not just
    // at the end.
    std::vector<uint32_t> after;
    host.then([&](plat_dialog_t& d) {
        EXPECT_EQ(selected(d, 1020), T_JUNCTION);
        // Refused: the item keeps its prefab and the combo goes back to T_JUNCTION. The next
        // choice is therefore again measured against the T-junction, not against the refused
        // prefab.
        choose(d, 1020, SHIFTED_0_011);
        after.push_back(uint32_t(p->prefab));
        EXPECT_EQ(selected(d, 1020), T_JUNCTION);
        choose(d, 1020, SHIFTED_0_010);
        after.push_back(uint32_t(p->prefab));
        d.user_press(2);
    });
    prefab_dialog_t dialog(p);
    EXPECT_EQ(dialog.do_modal(), EDITOR_RESULT_CANCEL);
    EXPECT_EQ(after, (std::vector<uint32_t>{T_JUNCTION, SHIFTED_0_010}));
    // The accepted choice stays although the dialog was cancelled.
    EXPECT_EQ(p->prefab, int32_t(SHIFTED_0_010));
    // One box for two choices: only the refused one warns.
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "The new prefab is not compatible with the original one !");
    EXPECT_EQ(host.boxes[0].kind, PLAT_BOX_WARNING);
    EXPECT_EQ(host.activated.size(), 1u);
}

TEST_F(network_dialogs_test, per_node_controls_follow_the_marked_nodes_and_the_node_count) {
    // Every T-junction node has terrain points: nodes 0-2 listed, node 0 shown; the two-node
    // prefab marks none.
    const struct {
        uint32_t prefab;
        // The listed lines and the first five controls depend on nodes with terrain points, but
        // the light combos go by the node count alone. The two-node prefab therefore has no node
        // lines and yet two enabled light combos; the T-junction has three of the four.
        std::vector<std::string> node_lines;
        bool node_controls;
        bool light_combos[4];
    } cases[] = {
        {T_JUNCTION, {"0", "1", "2"}, true, {true, true, true, false}},
        {TWO_NODES, {}, false, {true, true, false, false}},
    };
    for (const auto& c : cases) {
        prefab_item_u* p = make_prefab(c.prefab);
        host.then([&](plat_dialog_t& d) {
            std::vector<std::string> lines;
            for (const plat_entry_t& e : d.control(1021)->entries)
                lines.push_back(e.text);
            EXPECT_EQ(lines, c.node_lines);
            for (uint32_t id : {1021u, 1022u, 1023u, 1000u, 1001u})
                EXPECT_EQ(d.control(id)->enabled, c.node_controls) << c.prefab << " " << id;
            for (uint32_t k = 0; k < 4; ++k)
                EXPECT_EQ(d.control(1025 + k)->enabled, c.light_combos[k]) << c.prefab << " " << k;
        });
        // The script presses nothing, so the dialog closes with the cancel result and each prefab
        // starts from a new item.
        prefab_dialog_t dialog(p);
        EXPECT_EQ(dialog.do_modal(), EDITOR_RESULT_CANCEL);
    }
}

TEST_F(network_dialogs_test, node_settings_go_to_the_shown_node_at_once_and_stay_on_cancel) {
    prefab_item_u* p = make_prefab(T_JUNCTION);
    p->node_terrain[2] = 0x0207; // profile 2, 7 quads
    p->node_profile_coef[2] = 0.5f;
    p->light_models = 0x0F00;
    std::vector<uint32_t> quads;
    host.then([&](plat_dialog_t& d) {
        EXPECT_EQ(selected(d, 1021), 0u);
        // Node 0 is shown first. Choosing node 2 loads its stored values into the boxes: 0x0207
        // gives 7 quads and profile 2.
        choose(d, 1021, 2);
        EXPECT_EQ(d.text(1000), "7");
        EXPECT_EQ(d.text(1001), "0.50000");
        EXPECT_EQ(selected(d, 1023), 2u);
        EXPECT_EQ(selected(d, 1024), 0xFFFFFFFFu); // " None"
        choose(d, 1023, 3);
        choose(d, 1024, 0);
        choose(d, 1022, 0);
        // The number is stored as soon as it is typed. Emptying the box afterwards changes
        // nothing, so 2.25 is what remains.
        d.user_type(1001, "2.25");
        d.user_type(1001, "");
        // The quad count is a byte: typed counts outside it are held at its ends.
        for (const char* text : {"300", "99999999999999999999", "-4", "abc", "1.5", "17"}) {
            d.user_type(1000, text);
            // Masks out the low byte, as the high byte holds the profile. Following the texts: 300
            // and the twenty-digit number give 255, -4 gives 0, "abc" and "1.5" leave 0 (so "1.5"
            // does not count as 1), and 17 is stored as it is.
            quads.push_back(p->node_terrain[2] & 0xFF);
        }
        choose(d, 1026, 0);
        d.user_press(2);
    });
    prefab_dialog_t dialog(p);
    EXPECT_EQ(dialog.do_modal(), EDITOR_RESULT_CANCEL);
    EXPECT_EQ(quads, (std::vector<uint32_t>{255, 255, 0, 0, 0, 17}));
    // Profile 3 in the high byte and 17, which is 0x11, in the low one: neither choice disturbed
    // the other's half.
    EXPECT_EQ(p->node_terrain[2], 0x0311u);
    EXPECT_EQ(p->node_profile_coef[2], 2.25f);
    EXPECT_EQ(p->node_vegetation[2], 0);
    EXPECT_EQ(p->node_terrain_shader[2], 0);
    // Node 0 is untouched; light field 1 is set, field 2 kept.
    EXPECT_EQ(p->node_terrain[0], 0u);
    EXPECT_EQ(p->node_vegetation[0], -1);
    EXPECT_EQ(p->light_models, 0x0F00);
}

TEST_F(network_dialogs_test, apply_stores_rotations_within_16_bits_look_flags_and_distance) {
    prefab_item_u* p = make_prefab(DEMO_PREFAB);
    // Bit 0x1 is there to show that Apply changes the flags it has boxes for and carries the rest
    // over.
    p->map_flags = PREFAB_HIDDEN_IN_UI_MAP | PREFAB_STATE_BORDER | 0x1;
    const struct {
        // All cases run on the same item in this order. The last one types nothing that converts
        // and expects the -90 and 45 left by the one before. The second pair does not fit 32 bits
        // either and must still be held at the ends, not wrap round.
        const char* y;
        const char* z;
        int16_t want_y, want_z;
    } cases[] = {
        {"40000", "-40000", 32767, -32768},
        {"-99999999999", "+99999999999", -32768, 32767},
        {"-90", " 45 ", -90, 45},
        {"x", "", -90, 45}, // not converting: unchanged
    };
    for (const auto& c : cases) {
        host.then([&](plat_dialog_t& d) {
            d.user_type(1002, c.y);
            d.user_type(1003, c.z);
            d.user_press(1);
        });
        prefab_dialog_t dialog(p);
        EXPECT_EQ(dialog.do_modal(), EDITOR_RESULT_OK);
        EXPECT_EQ(p->y_rotation, c.want_y) << c.y;
        EXPECT_EQ(p->z_rotation, c.want_z) << c.z;
    }
    host.then([&](plat_dialog_t& d) {
        // The look list names the looks of the prefab's model.
        ASSERT_EQ(d.control(1030)->entries.size(), 1u);
        EXPECT_EQ(d.control(1030)->entries[0].text, "default");
        EXPECT_FALSE(d.checked(1132));
        EXPECT_TRUE(d.checked(1133));
        // The three presses turn the two preset flags off and the traffic lights on. Nothing
        // reaches map_flags before the dialog is applied.
        d.user_press(1132);
        d.user_press(1133);
        d.user_press(1130);
        choose(d, 1029, 3);
        d.user_press(1);
    });
    prefab_dialog_t dialog(p);
    EXPECT_EQ(dialog.do_modal(), EDITOR_RESULT_OK);
    EXPECT_EQ(p->map_flags, PREFAB_TRAFFIC_LIGHTS | 0x1u);
    EXPECT_EQ(p->view_distance, 3);
    EXPECT_EQ(p->look, 0);
}

TEST_F(network_dialogs_test, the_short_form_lists_origins_of_the_chosen_prefab_and_stores_on_apply) {
    prefab_item_u* p = make_prefab(DEMO_PREFAB);
    // Far past the last node, as a map could hold it after its prefab changed.
    p->origin = 9;
    p->look = 0;
    // Only the demo prefab has a model.
    host.then([&](plat_dialog_t& d) {
        ASSERT_EQ(d.control(1020)->entries.size(), 1u);
        EXPECT_FALSE(d.control(1021)->entries.empty());
        const size_t origins = d.control(1022)->entries.size();
        // Guards the subtraction below, which would wrap round on an empty list.
        ASSERT_GT(origins, 0u);
        // An origin past the nodes is shown as the last node.
        EXPECT_EQ(selected(d, 1022), uint32_t(origins - 1));
        // In this form box 1000 is the z rotation and 1001 the y rotation, while the full dialog
        // has y in 1002 and z in 1003. 70000 is held at 32767, the end of the 16-bit range.
        d.user_type(1000, "70000");
        d.user_type(1001, "-30");
        d.user_press(1);
    });
    prefab_template_dialog_t dialog(p);
    EXPECT_EQ(dialog.do_modal(), EDITOR_RESULT_OK);
    EXPECT_EQ(p->z_rotation, 32767);
    EXPECT_EQ(p->y_rotation, -30);
    EXPECT_EQ(p->prefab, int32_t(DEMO_PREFAB));
    // Apply stores the origin the list showed, so the 9 is replaced by an index the prefab really
    // has.
    EXPECT_LT(uint32_t(p->origin), defs->prefabs[DEMO_PREFAB].descriptor->get_node_count());
}

TEST_F(network_dialogs_test, a_first_building_choice_fixes_the_look_at_once_even_when_cancelled) {
    auto* row = make<buildings_item_u>(buildings_item_u::descriptor);
    row->scheme = 1;
    row->first_model = 0;
    row->first_look = 0;
    // Together with the map index below this makes up the caption text, which gives the length
    // with two decimals.
    row->length = 12.5f;
    row->set_map_index(3);
    std::vector<uint32_t> looks;
    host.then([&](plat_dialog_t& d) {
        EXPECT_EQ(d.text(902), "Edge index : 3    length : 12.50 m");
        EXPECT_EQ(selected(d, 1020), 1u);
        // The generic entry carries all bits set. The look takes that value at once, and the look
        // list shrinks to a single generic line.
        choose(d, 1021, 0xFFFFFFFF); // " Generic"
        looks.push_back(row->first_look);
        ASSERT_EQ(d.control(1022)->entries.size(), 1u);
        EXPECT_EQ(d.control(1022)->entries[0].text, " Generic");
        choose(d, 1021, 2); // a look of -1 is none the model has: 0
        looks.push_back(row->first_look);
        // Leaves the generic entry chosen when the dialog is cancelled. The look has followed it
        // and stays 0xFFFFFFFF, while the model is still the 0 from the start.
        choose(d, 1021, 0xFFFFFFFF);
        d.user_press(2);
    });
    buildings_dialog_t dialog(row);
    EXPECT_EQ(dialog.do_modal(), EDITOR_RESULT_CANCEL);
    EXPECT_EQ(looks, (std::vector<uint32_t>{0xFFFFFFFF, 0}));
    EXPECT_EQ(row->first_look, 0xFFFFFFFFu);
    EXPECT_EQ(row->first_model, 0); // stored on apply only
}

TEST_F(network_dialogs_test, buildings_apply_reads_the_seed_as_a_word) {
    auto* row = make<buildings_item_u>(buildings_item_u::descriptor);
    // 0xFFFFFFFB is 4294967291, or -5 as a signed word, and the box shows the signed form.
    // Applying that text untouched has to give the same word back.
    row->seed = 0xFFFFFFFB;
    const struct {
        const char* text;
        // A null text leaves the box as shown. Numbers from the signed minimum up to the unsigned
        // maximum fit a word: 4000000000 is stored. 4294967296 is one too many, -2147483649 one
        // too few and "5x" no number, so all three keep the 12 of the case before; the order of
        // the cases matters.
        uint32_t seed;
    } cases[] = {{nullptr, 0xFFFFFFFB}, {"4000000000", 4000000000u}, {"12", 12}, {"5x", 12}, {"4294967296", 12}, {"-2147483649", 12}};
    for (const auto& c : cases) {
        host.then([&](plat_dialog_t& d) {
            if (!c.text) {
                EXPECT_EQ(d.text(1000), "-5");
            } else {
                d.user_type(1000, c.text);
            }
            // Pressed once in each of the six cases, and each Apply stores the change. An even
            // number of presses brings the flag back to clear.
            d.user_press(1130);
            choose(d, 1021, 1);
            d.user_press(1);
        });
        buildings_dialog_t dialog(row);
        EXPECT_EQ(dialog.do_modal(), EDITOR_RESULT_OK);
        EXPECT_EQ(row->seed, c.seed) << (c.text ? c.text : "shown");
    }
    EXPECT_EQ(row->first_model, 1);
    EXPECT_EQ(row->map_flags & BUILDINGS_NO_ACC, 0u); // pressed four times
}

TEST_F(network_dialogs_test, the_node_dialog_shows_its_links_and_stores_the_road_name_byte) {
    node_item_u* a = make_node();
    node_item_u* b = make_node();
    // The road starts at a, so it is a's forward item and is shown with its type and map index 6.
    // Nothing ends at a, hence "None" and -1 for the backward side.
    road(a, b)->set_map_index(6);
    a->set_map_index(4);
    a->position = {1.5f, 2.0f, -3.0f};
    a->road_name_index = 1;
    // Together these read 0x2000001 in the caption. NODE_LINKED has no box pressed here and must
    // come through Apply unchanged.
    a->node_flags = NODE_NO_CITY_ARROW | NODE_LINKED;
    host.then([&](plat_dialog_t& d) {
        EXPECT_EQ(d.text(1000), "1.50000");
        EXPECT_EQ(d.text(1006), "Test");
        EXPECT_EQ(d.text(1007), "6");
        EXPECT_EQ(d.text(1008), "None");
        EXPECT_EQ(d.text(1009), "-1");
        EXPECT_EQ(d.text(900), "Node index : 4, node flags 0x2000001");
        EXPECT_EQ(d.control(1020)->entries[d.selection(1020)].text, "main");
        EXPECT_TRUE(d.checked(1130));
        EXPECT_FALSE(d.checked(1131));
        // Chooses the entry without a name. The index is kept in a byte, so the all-ones value is
        // stored as 255.
        choose(d, 1020, 0xFFFFFFFF); // " "
        d.user_press(1130);
        d.user_press(1131);
        d.user_type(1001, "");
        d.user_type(1003, "0");
        // With x typed as 0 and z as 2 the vector has length 2, and dividing by it gives the
        // stored x 0 and z 1.
        d.user_type(1005, "2");
        d.user_type(1002, "5e9");
        d.user_press(1);
    });
    node_dialog_t dialog(a);
    EXPECT_EQ(dialog.do_modal(), EDITOR_RESULT_OK);
    EXPECT_EQ(a->road_name_index, 255);
    EXPECT_EQ(a->node_flags, NODE_SHOW_ROAD_NAME | NODE_LINKED);
    EXPECT_EQ(a->position.y, 2.0f); // empty: unchanged
    // A typed direction is kept a unit one, a position within the map's limit.
    EXPECT_EQ(a->direction.x, 0.0f);
    EXPECT_EQ(a->direction.z, 1.0f);
    EXPECT_EQ(a->position.z, DATA_POSITION_LIMIT);
}

// A chain x =P3= n0 -r- n1 =P2= n2 -r- n3 =border= n4 -r- n5, P3 a three-node prefab, P2 a
// two-node prefab and "border" a two-node prefab marked "State Border".
TEST_F(network_dialogs_test, the_road_name_walks_both_ways_through_two_node_items_only) {
    std::vector<node_item_u*> n;
    for (int i = 0; i < 6; ++i)
        n.push_back(make_node());
    node_item_u* x = make_node();
    node_item_u* y = make_node();
    prefab_item_u* p3 = make_prefab(T_JUNCTION);
    p3->set_node(0, n[0]);
    p3->set_node(1, x);
    p3->set_node(2, y);
    // Linked by hand, because join handles an item with two ends. The prefab is what lies behind
    // n[0], so the backward walk meets it there.
    n[0]->backward_item = p3;
    x->forward_item = p3;
    road(n[0], n[1]);
    join(make_prefab(TWO_NODES), n[1], n[2]);
    road(n[2], n[3]);
    prefab_item_u* border = make_prefab(TWO_NODES);
    // Both prefabs between the roads have two nodes. This flag alone makes the walk stop at the
    // second one.
    border->map_flags |= PREFAB_STATE_BORDER;
    join(border, n[3], n[4]);
    road(n[4], n[5]);

    // Starts in the middle so that both directions are needed. Backwards it passes the plain
    // prefab to n[1] and the road to n[0], and stops at the three-node prefab. Forwards it takes
    // the road to n[3] and stops at the border. The last node before a stop still gets the name.
    base_ctrl_u::propagate_road_name(n[2], 7);
    std::vector<int> named;
    for (node_item_u* node : {n[0], n[1], n[2], n[3], n[4], n[5], x, y})
        named.push_back(node->road_name_index == 7);
    EXPECT_EQ(named, (std::vector<int>{1, 1, 1, 1, 0, 0, 0, 0}));
    // The mark is found on the nodes the walk reached and is still there when it has returned; the
    // node behind the border has none.
    for (node_item_u* node : {n[0], n[1], n[2], n[3]})
        EXPECT_TRUE(node->node_flags & NODE_PROPAGATE_MARK);
    EXPECT_FALSE(n[4]->node_flags & NODE_PROPAGATE_MARK);
}

TEST_F(network_dialogs_test, the_road_name_walk_ends_on_a_ring_and_a_long_chain) {
    std::vector<node_item_u*> ring;
    for (int i = 0; i < 3; ++i)
        ring.push_back(make_node());
    // The remainder joins the last node to the first: 0 to 1, 1 to 2, 2 to 0. No node lacks a
    // forward or backward item, so the walk finds no open end to stop at.
    for (int i = 0; i < 3; ++i)
        road(ring[i], ring[(i + 1) % 3]);
    base_ctrl_u::propagate_road_name(ring[0], 3);
    for (node_item_u* node : ring)
        EXPECT_EQ(node->road_name_index, 3);

    // Deep enough to overflow the stack of a walk that recursed once per road.
    constexpr uint32_t LENGTH = 200000;
    std::vector<node_item_u*> chain;
    chain.push_back(make_node());
    // Each turn adds the next node before the road that ends at it, giving 200000 roads between
    // 200001 nodes.
    for (uint32_t i = 0; i < LENGTH; ++i) {
        chain.push_back(make_node());
        road(chain[i], chain[i + 1]);
    }
    base_ctrl_u::propagate_road_name(chain[0], 4);
    // The start, the far end and the middle stand for the whole chain: the walk must not give up
    // after some number of roads.
    EXPECT_EQ(chain.front()->road_name_index, 4);
    EXPECT_EQ(chain.back()->road_name_index, 4);
    EXPECT_EQ(chain[LENGTH / 2]->road_name_index, 4);
}

} // namespace
} // namespace kelvo

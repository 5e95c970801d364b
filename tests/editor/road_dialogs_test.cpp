// The road dialog and the signs dialog on the staged demo data, driven through the scripted
// host: what each control shows, what an apply writes (and, on the road template, records in its
// change mask) and the signs dialog's live edits.
#include "editor/dialog/road_dialogs.h"
#include "editor_demo_fixture.h"
#include "world/items/sign_item.h"
#include "world/items/traffic_light.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Each test builds a road, and signs where needed, in the fixture's world, queues a script with
// the host, runs the dialog modally and then compares the item's fields with exact expected
// values. The script runs inside do_modal, so checks on controls sit in the script and checks on
// stored results mostly follow it. Road settings are read back after OK, while stamp resets and
// sign edits are seen to land while the dialog is still open. Controls are addressed by number,
// and the two dialogs reuse numbers: 1051 resets stamps in one and removes a sign in the other.
constexpr uint32_t NONE = 0xFFFFFFFF;
// The demo looks: "Two lanes" has no centre strip, "Four lanes, centre strip" has one.
constexpr uint32_t LOOK_NO_CENTRE = 0, LOOK_CENTRE = 1;

// The position of the entry carrying value, -1 when none does.
int32_t entry_of(const plat_dialog_t& d, uint32_t id, uint32_t value) {
    // An unknown control gives the same -1 as a value that is not listed, so callers cannot tell
    // the two apart from the result.
    const plat_control_t* control = d.control(id);
    if (!control)
        return -1;
    // The first match wins if a value is listed twice. The result is a position in the list, not
    // the value itself.
    for (size_t i = 0; i < control->entries.size(); ++i)
        if (control->entries[i].value == value)
            return int32_t(i);
    return -1;
}

// The selected entry's value, or "none" for no selection.
std::string selected(const plat_dialog_t& d, uint32_t id) {
    // The signed cast matters to the expectations: an entry carrying 0xFFFFFFFF reads as "-1",
    // while a list with nothing selected reads as "none". The template tests depend on that
    // difference.
    uint32_t value = 0;
    if (!d.entry_value(id, d.selection(id), value))
        return "none";
    return std::to_string(int32_t(value));
}

// Choosing by value keeps the tests independent of list order. A missing value is passed on as
// position -1.
bool choose_value(plat_dialog_t& d, uint32_t id, uint32_t value) {
    return d.user_choose(id, entry_of(d, id, value));
}

// Holds what both dialogs' tests share: builders for roads and signs, and runners that queue the
// script before they open the dialog. Googletest makes a new fixture for each test, so defs and
// roads start afresh every time.
class road_dialogs_test : public editor_demo_fixture {
  protected:
    void SetUp() override {
        // A fatal failure inside the base SetUp only returns from that function. The macro stops
        // this one as well, before editor is dereferenced below.
        ASSERT_NO_FATAL_FAILURE(editor_demo_fixture::SetUp());
        ASSERT_EQ(base_ctrl_current(), editor.get());
        defs = editor->resource_server.get();
        // LOOK_NO_CENTRE and LOOK_CENTRE are plain indices into this table, so the demo data must
        // have exactly these two looks in this order. A centre half width of zero is what marks a
        // look without a strip.
        ASSERT_EQ(defs->road_looks.count(), 2u);
        ASSERT_EQ(defs->road_looks[LOOK_NO_CENTRE].centre_half_width, 0.0f);
        ASSERT_GT(defs->road_looks[LOOK_CENTRE].centre_half_width, 0.0f);
    }

    // Roads run 50 units along x and lie 10 apart in z, so the third road of a test is at z = 20
    // and no two share an end point. The look with a centre strip and the cleared flags give each
    // test a known start.
    road_item_u* new_road() {
        road_item_u* road = add_road(add_node({0.0f, 0.0f, float(10 * roads)}),
                                     add_node({50.0f, 0.0f, float(10 * roads)}));
        // Raised only after both nodes are placed, so the two ends get the same z.
        ++roads;
        road->look = int32_t(LOOK_CENTRE);
        road->map_flags = 0;
        return road;
    }
    int32_t run_road(road_item_u* road, scripted_dialog_host_t::script_t script) {
        // The script has to be queued before do_modal, which runs it and returns the dialog's
        // result. The dialog is gone when this method returns, but the road is not, so callers can
        // then check its fields.
        host.then(std::move(script));
        road_dialog_t dialog(road);
        return dialog.do_modal();
    }
    sign_item_u* add_sign(road_item_u* road) {
        owner_ptr_t<sign_item_u> held(
            static_cast<sign_item_u*>(units.create_unit(&sign_item_u::descriptor)));
        // The raw pointer is taken before ownership moves to the road. It stays usable as long as
        // the road keeps the sign.
        sign_item_u* sign = held.get();
        // Inserting before position count() appends, so signs keep the order in which they were
        // added.
        road->signs.prepend_move(road->signs.count(), std::move(held));
        return sign;
    }
    // A null preselect opens the dialog with no sign selected.
    int32_t run_signs(road_item_u* road, sign_item_u* preselect,
                      scripted_dialog_host_t::script_t script) {
        host.then(std::move(script));
        signs_dialog_t dialog(road, preselect);
        return dialog.do_modal();
    }
    // The cast is unchecked and the index must exist, so tests assert the table's count before
    // calling this or road_unit.
    city_data_u* city(uint32_t i) { return static_cast<city_data_u*>(defs->cities[i].get()); }
    road_data_u* road_unit(uint32_t i) { return static_cast<road_data_u*>(defs->roads[i].get()); }

    // Borrowed from the editor, which keeps ownership.
    resource_server_u* defs = nullptr;
    uint32_t roads = 0;
};

// Lengths are typed in metres and stored in centimetres. 0.29 times 100 falls just under 29 in
// binary floating point, so truncation gives 28. Heights are limited to the 32-bit range, offsets
// and distances to the 16-bit one, and quad counts to 0 to 64. A distance that is too small
// becomes 100: 0.05 m is 5 cm and is stored as 100, while 0.1 m is kept as 10.
TEST_F(road_dialogs_test, typed_lengths_are_truncated_to_centimetres_and_clamped_to_their_field) {
    constexpr int32_t I32_MAX = std::numeric_limits<int32_t>::max();
    constexpr int32_t I32_MIN = std::numeric_limits<int32_t>::min();
    struct case_t {
        uint32_t id;
        const char* text;
        // Reads the one field a case is about, widened to int32_t so that fields of different
        // widths share one expected column.
        std::function<int32_t(const road_item_u&)> field;
        int32_t expected;
    };
    const case_t cases[] = {
        {1004, "0.29", [](const road_item_u& r) { return r.left.height_offset; }, 28},
        {1005, "-0.5", [](const road_item_u& r) { return r.right.height_offset; }, -50},
        {1011, "0.05", [](const road_item_u& r) { return int32_t(r.left.model_distance); }, 100},
        {1010, "0.1", [](const road_item_u& r) { return int32_t(r.right.model_distance); }, 10},
        {1004, "1e10", [](const road_item_u& r) { return r.left.height_offset; }, I32_MAX},
        {1005, "-1e10", [](const road_item_u& r) { return r.right.height_offset; }, I32_MIN},
        {1006, "1e10", [](const road_item_u& r) { return int32_t(r.left.railing_offset); }, 32767},
        {1007, "-1e10", [](const road_item_u& r) { return int32_t(r.right.railing_offset); },
         -32768},
        {1008, "-1e10", [](const road_item_u& r) { return int32_t(r.left.model_offset); }, -32768},
        {1009, "1e10", [](const road_item_u& r) { return int32_t(r.right.model_offset); }, 32767},
        {1010, "1e10", [](const road_item_u& r) { return int32_t(r.right.model_distance); }, 32767},
        // A huge negative distance is under the least one, like any other.
        {1011, "-1e10", [](const road_item_u& r) { return int32_t(r.left.model_distance); }, 100},
        {1000, "100", [](const road_item_u& r) { return int32_t(r.left.quad_count); }, 64},
        {1002, "-7", [](const road_item_u& r) { return int32_t(r.right.quad_count); }, 0},
        // A count that does not convert leaves the field as it was.
        {1000, "many", [](const road_item_u& r) { return int32_t(r.left.quad_count); }, 8},
    };
    for (const case_t& c : cases) {
        // A new road per case keeps one case's value from passing for another's.
        road_item_u* road = new_road();
        // A start value inside 0 to 64 that no other case expects, so the unconvertible text can
        // be seen to leave it alone.
        road->left.quad_count = 8;
        EXPECT_EQ(run_road(road,
                           [&](plat_dialog_t& d) {
                               // A failed ASSERT here leaves only the script, so OK is never
                               // pressed. A script that ends without a button yields the cancel
                               // result, which the outer check then reports.
                               ASSERT_TRUE(d.control(c.id)->enabled);
                               d.set_text(c.id, c.text);
                               d.user_press(EDITOR_ID_OK);
                           }),
                  EDITOR_RESULT_OK);
        EXPECT_EQ(c.field(*road), c.expected) << c.id << " " << c.text;
    }
}

TEST_F(road_dialogs_test, ok_without_changes_keeps_every_setting) {
    road_item_u* road = new_road();
    road->road_shader = 0;
    road->center_shader = 0;
    road->view_distance = 2;
    // 29 and 57 cm show as 0.29000 and 0.57000, which typed anew would give 28 and 56: a box
    // left as shown keeps its value.
    road->right = {0, 150, 1, -25, 300, 0, 12, 2, 1.5f, 0, 0, 29};
    // The two sides get different values, so swapped sides would show up. The last member is the
    // height: -150 cm appears as -1.50000 in box 1004.
    road->left = {-1, -50, -1, 57, 1000, 0, 64, 3, 0.25f, -1, -1, -150};
    road->map_flags = 0x1 | 0x8 | 0x20 | 0x40 | 0x100 | 0xC00 | ROAD_CITY | ROAD_CRACKS |
                      ROAD_INVERT_RIGHT_RAILING | ROAD_SHIFT_LEFT_MODELS | ROAD_HIDDEN_IN_UI_MAP |
                      0x10000000;
    // Copies made before the dialog opens, to compare with what OK writes back.
    const road_side_t right = road->right, left = road->left;
    const uint32_t flags = road->map_flags;
    EXPECT_EQ(run_road(road,
                       [&](plat_dialog_t& d) {
                           EXPECT_EQ(d.text(1004), "-1.50000");
                           EXPECT_EQ(d.text(1009), "-0.25000");
                           EXPECT_EQ(d.text(1002), "12");
                           EXPECT_EQ(d.text(1003), "1.50000");
                           // "-1" is the empty entry being selected, not a list without a
                           // selection.
                           EXPECT_EQ(selected(d, 1022), "-1");
                           EXPECT_EQ(selected(d, 1035), "2");
                           EXPECT_EQ(selected(d, 1032), "0");
                           EXPECT_TRUE(d.checked(1103));
                           EXPECT_TRUE(d.checked(1091));  // left noise 50 %
                           EXPECT_TRUE(d.checked(1093));  // right noise 0 %
                           EXPECT_TRUE(d.checked(1107));  // left sidewalk 12 m
                           EXPECT_TRUE(d.checked(1111));  // right sidewalk 0 m
                           // This box works in reverse: it is checked when the road is shown in
                           // the map, so ROAD_HIDDEN_IN_UI_MAP leaves it unchecked.
                           EXPECT_FALSE(d.checked(1136)); // hidden in the map
                           EXPECT_TRUE(d.control(1033)->enabled);
                           d.user_press(EDITOR_ID_OK);
                       }),
              EDITOR_RESULT_OK);
    // Comparing the bytes covers every member of the side at once, and floats must match bit for
    // bit.
    EXPECT_EQ(std::memcmp(&road->right, &right, sizeof(road_side_t)), 0);
    EXPECT_EQ(std::memcmp(&road->left, &left, sizeof(road_side_t)), 0);
    EXPECT_EQ(road->map_flags, flags);
    EXPECT_EQ(road->view_distance, 2u);
    // On an ordinary road these flag groups are recorded as changed by OK itself, even though the
    // user touched nothing.
    EXPECT_EQ(road->changed_flag_groups, 0xFFFu | ROAD_KIND);
}

// The heights 120 and -30 are never edited in the script. They become 0 because OK is pressed with
// a stripless look selected.
TEST_F(road_dialogs_test, a_look_without_centre_strip_disables_the_centre_and_flattens_the_road) {
    road_item_u* road = new_road();
    road->right.height_offset = 120;
    road->left.height_offset = -30;
    road->center_shader = 0;
    EXPECT_EQ(run_road(road,
                       [&](plat_dialog_t& d) {
                           EXPECT_TRUE(d.control(1032)->enabled);
                           EXPECT_EQ(selected(d, 1032), "0");
                           ASSERT_TRUE(choose_value(d, 1020, LOOK_NO_CENTRE));
                           EXPECT_FALSE(d.control(1032)->enabled);
                           // The list is cleared rather than set to its empty entry, so the result
                           // is "none" and not "-1".
                           EXPECT_EQ(selected(d, 1032), "none");
                           ASSERT_TRUE(choose_value(d, 1020, LOOK_CENTRE));
                           EXPECT_TRUE(d.control(1032)->enabled);
                           // Going back to a look with a strip brings the earlier centre choice
                           // back, so trying another look loses nothing.
                           EXPECT_EQ(selected(d, 1032), "0");
                           ASSERT_TRUE(choose_value(d, 1020, LOOK_NO_CENTRE));
                           d.user_press(EDITOR_ID_OK);
                       }),
              EDITOR_RESULT_OK);
    EXPECT_EQ(road->look, int32_t(LOOK_NO_CENTRE));
    EXPECT_EQ(road->right.height_offset, 0);
    EXPECT_EQ(road->left.height_offset, 0);
}

TEST_F(road_dialogs_test, the_kind_switches_its_controls_and_the_right_size_labels) {
    road_item_u* road = new_road();
    // Opens on the terrain edge kind; the script then presses 1103 for city and 1102 for the kind
    // with neither bit set.
    road->map_flags = ROAD_TERRAIN_EDGE;
    EXPECT_EQ(run_road(road,
                       [&](plat_dialog_t& d) {
                           EXPECT_TRUE(d.checked(1104));
                           EXPECT_FALSE(d.control(1000)->enabled);
                           EXPECT_FALSE(d.control(1020)->enabled);
                           EXPECT_FALSE(d.control(1033)->enabled);
                           EXPECT_TRUE(d.control(1108)->enabled);
                           // The same size buttons serve two kinds, and their caption and labels
                           // change with the kind: 1109 reads 4m for a terrain edge, 1108 reads 2m
                           // for a city road.
                           EXPECT_EQ(d.text(900), "Quad size");
                           EXPECT_EQ(d.text(1109), "4m");
                           ASSERT_TRUE(d.user_press(1103));
                           EXPECT_TRUE(d.control(1000)->enabled);
                           EXPECT_TRUE(d.control(1033)->enabled);
                           EXPECT_TRUE(d.control(1105)->enabled);
                           EXPECT_EQ(d.text(900), "Sidewalk size");
                           EXPECT_EQ(d.text(1108), "2m");
                           ASSERT_TRUE(d.user_press(1102));
                           EXPECT_FALSE(d.control(1033)->enabled);
                           EXPECT_FALSE(d.control(1108)->enabled);
                           EXPECT_TRUE(d.control(1032)->enabled);
                           d.user_press(EDITOR_ID_OK);
                       }),
              EDITOR_RESULT_OK);
    // The last kind chosen is stored as no bits at all, so the flags alone cannot show that a
    // choice was made. The change mask has to carry the whole ROAD_KIND group.
    EXPECT_EQ(road->map_flags & ROAD_KIND, 0u);
    EXPECT_EQ(road->changed_flag_groups & ROAD_KIND, ROAD_KIND);
}

TEST_F(road_dialogs_test, the_template_records_only_what_was_filled_in) {
    road_item_u* road = new_road();
    // This state bit makes the road a template. Its dialog opens blank, whatever the road holds,
    // and a blank control means that the setting is not to be copied.
    road->state = ITEM_STATE_COPY_SETTINGS;
    // The two bits fare differently: 0x1 is in a choice group that the script leaves alone and so
    // stays, while ROAD_NO_TRAFFIC belongs to a check box and is dropped when the box is written
    // unchecked.
    road->map_flags = 0x1 | ROAD_NO_TRAFFIC;
    road->right.height_offset = 7;
    EXPECT_EQ(run_road(road,
                       [&](plat_dialog_t& d) {
                           EXPECT_FALSE(d.control(EDITOR_ID_EDIT_SIGNS)->enabled);
                           EXPECT_FALSE(d.control(EDITOR_ID_DEFAULTS)->enabled);
                           EXPECT_FALSE(d.control(1051)->enabled);
                           // The stored 7 cm is not shown, and it must not reach the target below
                           // either.
                           EXPECT_EQ(d.text(1005), "");
                           EXPECT_EQ(selected(d, 1020), "none");
                           EXPECT_FALSE(d.checked(1092) || d.checked(1102) || d.checked(1136));
                           d.set_text(1004, "0.5");
                           // The empty entry is a real choice here. It records "no railing" as -1,
                           // unlike a list left without a selection.
                           ASSERT_TRUE(choose_value(d, 1026, NONE));
                           ASSERT_TRUE(d.user_press(1094));
                           d.user_press(EDITOR_ID_OK);
                       }),
              EDITOR_RESULT_OK);
    // One state bit for the typed height and one for the chosen entry. The noise button is
    // recorded in changed_flag_groups instead.
    EXPECT_EQ(road->state, ITEM_STATE_COPY_SETTINGS | (1u << 25) | (1u << 2));
    EXPECT_EQ(road->changed_flag_groups, uint32_t(ROAD_NOISE_RIGHT));
    // The unchecked groups keep their bits; the check boxes are written unchecked.
    EXPECT_EQ(road->map_flags, 0x1u | 0x4u | ROAD_HIDDEN_IN_UI_MAP);

    // The mask names exactly what copying the template takes.
    road_item_u* target = new_road();
    // Start values that differ from the template's, so each field shows whether it was copied:
    // railing 3 becomes -1 and the left height 11 becomes 50, but the right height stays 22.
    target->right.railing = 3;
    target->left.height_offset = 11;
    target->right.height_offset = 22;
    target->map_flags = 0x2 | 0x8;
    target->copy_settings(road);
    EXPECT_EQ(target->right.railing, -1);
    EXPECT_EQ(target->left.height_offset, 50);
    EXPECT_EQ(target->right.height_offset, 22);
    // Just the recorded noise group is replaced, 0x8 by 0x4. The target keeps its own 0x2, and the
    // template's 0x1 and hidden bit do not cross over.
    EXPECT_EQ(target->map_flags, 0x2u | 0x4u);
}

// Any selection or number counts as filled in, so the script uses position 0 and the text "5"
// throughout.
TEST_F(road_dialogs_test, a_template_filled_in_everywhere_sets_every_bit_of_the_change_mask) {
    road_item_u* road = new_road();
    road->state = ITEM_STATE_COPY_SETTINGS;
    EXPECT_EQ(run_road(road,
                       [&](plat_dialog_t& d) {
                           ASSERT_TRUE(choose_value(d, 1020, LOOK_CENTRE));
                           for (uint32_t id = 1000; id <= 1011; ++id)
                               d.set_text(id, "5");
                           for (uint32_t id = 1021; id <= 1035; ++id) {
                               // The centre list is left out of the loop, yet the mask still comes
                               // out full.
                               if (id == 1032)
                                   continue;
                               ASSERT_TRUE(d.user_choose(id, 0)) << id;
                           }
                           d.user_press(EDITOR_ID_OK);
                       }),
              EDITOR_RESULT_OK);
    // Bits 0 to 27, one full run of 28, together with bit 31.
    EXPECT_EQ(road->state, 0x8FFFFFFFu);
    // No choice group was pressed, so none is recorded, however many lists and boxes were filled
    // in.
    EXPECT_EQ(road->changed_flag_groups, 0u);
}

TEST_F(road_dialogs_test, reset_stamps_empties_the_stamps_at_once_and_cancel_keeps_it) {
    road_item_u* road = new_road();
    for (int i = 0; i < 2; ++i)
        road->stamps.prepend_move(0, owner_ptr_t<stamp_item_u>(static_cast<stamp_item_u*>(
                                         units.create_unit(&stamp_item_u::descriptor))));
    // Starts at a value the check rejects, so a script that stops early cannot pass as an emptied
    // list.
    uint32_t while_open = 99;
    EXPECT_EQ(run_road(road,
                       [&](plat_dialog_t& d) {
                           ASSERT_TRUE(d.user_press(1051));
                           // Counted before Cancel, which shows that the button acts on the road
                           // directly and that Cancel has nothing to undo it with.
                           while_open = road->stamps.count();
                           d.user_press(EDITOR_ID_CANCEL);
                       }),
              EDITOR_RESULT_CANCEL);
    EXPECT_EQ(while_open, 0u);
    EXPECT_EQ(road->stamps.count(), 0u);
}

TEST_F(road_dialogs_test, boards_show_and_change_their_links_and_an_empty_entry_releases_one) {
    ASSERT_GE(defs->cities.count(), 1u);
    ASSERT_GE(defs->roads.count(), 2u);
    road_item_u* road = new_road();
    // A first sign that is never edited. It puts the preselected one at position 1, so a dialog
    // that simply picked the first sign would fail.
    add_sign(road);
    sign_item_u* sign = add_sign(road);
    sign->board_texts_1[0] = city(0);
    sign->board_roads[0] = road_unit(1);
    // Board 1: arrow right, direction south; board 2: arrow left, west.
    sign->flags = 0x2 | (0x3 << 8) | (0x1 << 2) | (0x4 << 12);
    EXPECT_EQ(run_signs(road, sign,
                        [&](plat_dialog_t& d) {
                            ASSERT_EQ(d.control(1070)->entries.size(), 2u);
                            EXPECT_EQ(d.control(1070)->entries[1].text, "Sign #01");
                            EXPECT_EQ(d.selection(1070), 1);
                            EXPECT_TRUE(d.control(1021)->enabled);
                            EXPECT_TRUE(d.checked(1092));
                            EXPECT_EQ(selected(d, 1021), "0");
                            EXPECT_EQ(selected(d, 1022), "-1");
                            EXPECT_EQ(selected(d, 1023), "1");
                            EXPECT_TRUE(d.checked(1097));
                            EXPECT_TRUE(d.checked(1102));
                            // Switching boards reloads the same controls with the second board's
                            // links, arrow and direction.
                            ASSERT_TRUE(d.user_press(1093));
                            EXPECT_FALSE(d.checked(1092));
                            EXPECT_EQ(selected(d, 1021), "-1");
                            EXPECT_EQ(selected(d, 1023), "-1");
                            EXPECT_TRUE(d.checked(1096));
                            EXPECT_TRUE(d.checked(1103));
                            EXPECT_FALSE(d.checked(1102));
                            // Edits go to the board being shown, so this one lands in index 1 of
                            // board_texts_2.
                            ASSERT_TRUE(choose_value(d, 1022, 0));
                            ASSERT_TRUE(d.user_press(1098)); // board 2 straight
                            ASSERT_TRUE(d.user_press(1099)); // board 2 no direction
                            // Back to board 1 before the next two choices, which would otherwise
                            // change board 2.
                            ASSERT_TRUE(d.user_press(1092));
                            ASSERT_TRUE(choose_value(d, 1021, NONE));
                            // The script ends without pressing a button, so the result is cancel.
                            // The edits are kept all the same, because each was written to the
                            // sign as it was made.
                            ASSERT_TRUE(choose_value(d, 1023, 0));
                        }),
              EDITOR_RESULT_CANCEL);
    EXPECT_EQ(sign->board_texts_1[0].get(), nullptr);
    EXPECT_EQ(sign->board_roads[0].get(), road_unit(0));
    EXPECT_EQ(sign->board_texts_2[1].get(), city(0));
    // Each board has two arrow bits, from bit 0 for board 1 and bit 2 for board 2, and its
    // direction starts at bit 8 or bit 12. Board 2 went from left (1) to straight (3) and from
    // west (4) to no direction (0), while board 1's bits are unchanged.
    EXPECT_EQ(sign->flags, 0x2u | (0x3u << 8) | (0x3u << 2));
}

TEST_F(road_dialogs_test, a_sign_model_of_kind_one_or_two_sets_the_three_arrows) {
    int32_t kind_0 = -1, kind_1 = -1, kind_2 = -1;
    for (uint32_t i = 0; i < defs->sign_models.count(); ++i) {
        // Entries without a model are passed over, so the indices found below can be chosen in the
        // dialog's list.
        if (!defs->sign_models[i].model.get())
            continue;
        int32_t& slot = defs->sign_models[i].kind == 0   ? kind_0
                        : defs->sign_models[i].kind == 1 ? kind_1
                                                         : kind_2;
        slot = int32_t(i);
    }
    ASSERT_GE(kind_0, 0);
    ASSERT_GE(kind_1, 0);
    ASSERT_GE(kind_2, 0);
    road_item_u* road = new_road();
    sign_item_u* sign = add_sign(road);
    // Bits outside the three arrows, which a change of model has to preserve.
    const uint32_t others = SIGN_FOLLOW_ROAD | (0x2 << 8);
    sign->flags = others | 0x1 | (0x1 << 2) | (0x3 << 4);
    // Snapshots taken while the script runs, since each later choice would overwrite the state
    // being checked.
    std::vector<uint32_t> seen;
    run_signs(road, sign, [&](plat_dialog_t& d) {
        ASSERT_TRUE(d.user_press(1094)); // board 3
        ASSERT_TRUE(choose_value(d, 1020, uint32_t(kind_1)));
        seen.push_back(sign->flags);
        // Choosing the model moves the dialog from board 3 back to board 1 and shows that board's
        // new arrow, straight.
        EXPECT_TRUE(d.checked(1092));
        EXPECT_TRUE(d.checked(1098));
        ASSERT_TRUE(choose_value(d, 1020, NONE));
        seen.push_back(sign->model);
        ASSERT_TRUE(choose_value(d, 1020, uint32_t(kind_2)));
        seen.push_back(sign->flags);
        ASSERT_TRUE(choose_value(d, 1020, uint32_t(kind_0)));
        seen.push_back(sign->flags);
    });
    // Guards the indexing below in case a failed ASSERT ended the script early.
    ASSERT_EQ(seen.size(), 4u);
    // Kind 1 sets the arrows to straight (3), right (2) and none, so board 3's earlier 3 is
    // cleared.
    EXPECT_EQ(seen[0], others | 0x3 | (0x2 << 2));
    // The empty entry does not clear the model; the previous one stays.
    EXPECT_EQ(seen[1], uint32_t(kind_1));
    // Kind 2 sets left (1), straight (3) and right (2). Kind 0 then changes the model but leaves
    // these arrows as they are.
    EXPECT_EQ(seen[2], others | 0x1 | (0x3 << 2) | (0x2 << 4));
    EXPECT_EQ(seen[3], seen[2]);
    EXPECT_EQ(sign->model, uint32_t(kind_0));
}

TEST_F(road_dialogs_test, add_edit_and_remove_signs) {
    road_item_u* road = new_road();
    sign_item_u* first = add_sign(road);
    EXPECT_EQ(run_signs(road, nullptr,
                        [&](plat_dialog_t& d) {
                            EXPECT_EQ(d.selection(1070), -1);
                            EXPECT_FALSE(d.control(1020)->enabled);
                            EXPECT_FALSE(d.control(1092)->enabled);
                            // With no sign selected the controls are disabled and the model list
                            // rests on its empty entry.
                            EXPECT_EQ(selected(d, 1020), "-1");
                            ASSERT_TRUE(d.user_press(1050));
                            ASSERT_EQ(road->signs.count(), 2u);
                            // Usable until Remove is pressed, so the checks on the new sign all
                            // come before that.
                            sign_item_u* added = road->signs[1].get();
                            EXPECT_EQ(added->position_coef, 0.5f);
                            EXPECT_EQ(d.selection(1070), 1);
                            EXPECT_EQ(d.text(1002), "0.50000");
                            EXPECT_EQ(d.text(1000), "1.00000");
                            EXPECT_TRUE(d.control(1020)->enabled);
                            ASSERT_TRUE(d.user_type(1001, "2.5"));
                            ASSERT_TRUE(d.user_type(1003, "90"));
                            // An emptied box does not convert to a number, so side_offset keeps
                            // its 1.0.
                            ASSERT_TRUE(d.user_type(1000, ""));
                            ASSERT_TRUE(d.user_press(1130));
                            ASSERT_TRUE(d.user_press(1100));
                            EXPECT_EQ(added->height, 2.5f);
                            EXPECT_EQ(added->yaw, 90.0f);
                            EXPECT_EQ(added->side_offset, 1.0f);
                            // An exact match: following the road and board 1's direction are the
                            // sole bits set on the new sign.
                            EXPECT_EQ(added->flags, SIGN_FOLLOW_ROAD | (0x1u << 8));
                            ASSERT_TRUE(d.user_press(1051));
                            EXPECT_EQ(d.control(1070)->entries.size(), 1u);
                            EXPECT_FALSE(d.control(1020)->enabled);
                            // Nothing selected: Remove does nothing.
                            ASSERT_TRUE(d.user_press(1051));
                            d.user_press(EDITOR_ID_OK);
                        }),
              EDITOR_RESULT_OK);
    ASSERT_EQ(road->signs.count(), 1u);
    // Comparing the pointer proves that Remove took the selected new sign and not the older one.
    EXPECT_EQ(road->signs[0].get(), first);
}

} // namespace
} // namespace kelvo

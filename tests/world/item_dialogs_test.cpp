// The items' property operations over the registered dialogs: each runs its item's dialog and
// does what the result asks of the item; without dialogs nothing changes.
#include "prefab_fixture.h"
#include "world/fake_item_dialogs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Registers the item types the tests create and puts the recording dialogs in place for each test.
// A test steers an operation through `dialogs.result` and `dialogs.edit`, then checks the answer,
// the recorded calls and the item itself.
class item_dialogs_test : public prefab_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(prefab_fixture::SetUp());
        for (const unit_descriptor_t* d :
             {&road_item_u::descriptor, &prefab_item_u::descriptor, &buildings_item_u::descriptor,
              &model_item_u::descriptor, &animated_model_item_u::descriptor,
              &quest_point_item_u::descriptor, &mover_item_u::descriptor,
              &city_item_u::descriptor, &sign_item_u::descriptor})
            bank.register_type(d);
        item_dialogs_register(&dialogs);
    }
    void TearDown() override {
        // The registration holds a plain pointer to the `dialogs` member, so it is taken back
        // before the fixture, and the member with it, is destroyed.
        item_dialogs_register(nullptr);
        prefab_fixture::TearDown();
    }

    fake_dialogs_t dialogs;
};

TEST_F(item_dialogs_test, without_dialogs_nothing_is_shown_and_templates_of_path_items_are_refused) {
    item_dialogs_register(nullptr);
    auto* road = add_item_of<road_item_u>();
    auto* city = add_item_of<city_item_u>();
    node_item_u* node = add_node({0, 0, 0});
    EXPECT_EQ(road->property_dialog(false), 0);
    EXPECT_EQ(city->property_dialog(false), 0);
    EXPECT_EQ(node->property_dialog(), 0);
    EXPECT_EQ(sign_item_u::open_signs_dialog(road, nullptr), 0);
    // The path items have no template dialog, with or without dialogs.
    EXPECT_EQ(add_item_of<animated_model_item_u>()->property_dialog(true), -1);
    // The answer -1 means refused, which differs from the 0 given above when no dialogs are
    // registered.
    EXPECT_EQ(add_item_of<quest_point_item_u>()->property_dialog(true), -1);
    EXPECT_EQ(add_item_of<mover_item_u>()->property_dialog(true), -1);
    item_dialogs_register(&dialogs);
    // Dialogs are registered now, yet the answer stays -1 and `calls` stays empty: the refusal
    // comes before any dialog is shown. The same type with `false` then reaches its dialog, so
    // only the template flag makes the difference.
    EXPECT_EQ(add_item_of<mover_item_u>()->property_dialog(true), -1);
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_EQ(add_item_of<mover_item_u>()->property_dialog(false), 1);
    EXPECT_EQ(dialogs.calls, std::vector<std::string>{"mover"});
}

TEST_F(item_dialogs_test, edit_signs_opens_the_signs_of_a_road_but_not_of_a_terrain_edge) {
    auto* road = add_item_of<road_item_u>();
    // Results other than "Edit Signs" pass through.
    for (int32_t result : {0, 1, 2}) {
        dialogs.result = result;
        EXPECT_EQ(road->property_dialog(false), result);
    }
    // One "road" entry per result; a signs dialog opened by mistake would have added a fourth.
    EXPECT_EQ(dialogs.calls.size(), 3u);
    dialogs.calls.clear();
    // 3 is the "Edit Signs" result. The caller gets 1, the answer of the signs dialog, and not the
    // 3 of the road's own.
    dialogs.result = 3;
    EXPECT_EQ(road->property_dialog(false), 1);
    EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"road", "signs"}));
    EXPECT_EQ(dialogs.signs_owner, road);
    EXPECT_EQ(dialogs.signs_preselect, nullptr);

    dialogs.calls.clear();
    // `result` is still 3, but no signs dialog follows, so this 1 comes from the road's operation
    // itself.
    road->map_flags |= ROAD_TERRAIN_EDGE;
    EXPECT_EQ(road->property_dialog(false), 1);
    EXPECT_EQ(dialogs.calls, std::vector<std::string>{"road"});

    // A sign's own operation preselects it.
    owner_ptr_t<sign_item_u> sign(static_cast<sign_item_u*>(units.create_unit(&sign_item_u::descriptor)));
    // The road still carries the terrain edge flag; it holds back the signs only on the way
    // through the road's property dialog, not in this direct call.
    EXPECT_EQ(sign_item_u::open_signs_dialog(road, sign.get()), 1);
    EXPECT_EQ(dialogs.signs_preselect, sign.get());
}

TEST_F(item_dialogs_test, a_prefab_places_its_nodes_again_after_a_full_form_result_above_zero) {
    load_prefabs({t_junction()});
    auto* prefab = add_item_of<prefab_item_u>();
    // Only node 0 is handed over; node 1 is expected to come from the prefab itself.
    prefab->link_nodes(add_node({0, 0, 0}), nullptr);
    node_item_u* east = prefab->get_node(1);
    ASSERT_NE(east, nullptr);
    const vec3_t before = east->position;
    // Each dialog run adds another 90 degrees, the cancelled one included. The accepted run below
    // thus places the nodes for a turn of 180 degrees from the start, not 90.
    dialogs.edit = [](unit_base_t* item) { static_cast<prefab_item_u*>(item)->y_rotation += 90; };

    // Cancelled (the dialog's own changes aside), the nodes stay.
    dialogs.result = 0;
    EXPECT_EQ(prefab->property_dialog(false), 0);
    EXPECT_FLOAT_EQ(east->position.x, before.x);
    EXPECT_FLOAT_EQ(east->position.z, before.z);

    dialogs.result = 1;
    EXPECT_EQ(prefab->property_dialog(false), 1);
    EXPECT_GT(std::abs(east->position.x - before.x) + std::abs(east->position.z - before.z),
              1.0f)
        << "node 1 turned with the prefab";

    // The template's short form: no nodes to place.
    dialogs.calls.clear();
    EXPECT_EQ(prefab->property_dialog(true), 1);
    EXPECT_EQ(dialogs.calls, std::vector<std::string>{"prefab template"});
}

TEST_F(item_dialogs_test, a_buildings_row_is_measured_again_after_a_result_above_zero) {
    auto* row = add_item_of<buildings_item_u>();
    row->length = 42.0f;
    dialogs.result = 0;
    row->property_dialog(false);
    EXPECT_FLOAT_EQ(row->length, 42.0f);
    for (int32_t result : {1, 2}) {
        // The length is set again on each pass because the pass before left it at 0. The value 42
        // is only a mark that shows whether the operation reset the length.
        row->length = 42.0f;
        dialogs.result = result;
        EXPECT_EQ(row->property_dialog(false), result);
        EXPECT_FLOAT_EQ(row->length, 0.0f);
    }
}

TEST_F(item_dialogs_test, a_changed_road_name_is_given_on_with_the_marks_cleared_around_the_walk) {
    node_item_u* node = add_node({0, 0, 0});
    node_item_u* other = add_node({50, 0, 0});
    // Unchanged, the marks are not touched.
    other->node_flags |= NODE_PROPAGATE_MARK;
    // No edit is set yet, so the name stays as it was even though the dialog answers 1; the answer
    // alone must not start the walk.
    EXPECT_EQ(node->property_dialog(), 1);
    EXPECT_NE(other->node_flags & NODE_PROPAGATE_MARK, 0u);

    dialogs.edit = [](unit_base_t* item) { static_cast<node_item_u*>(item)->road_name_index = 7; };
    EXPECT_EQ(node->property_dialog(), 1);
    EXPECT_EQ(node->road_name_index, 7);
    // The mark planted on `other` above is still set when the name changes, and the test never
    // links the two nodes. Its clearing shows that the marks are reset beyond the nodes a walk
    // from `node` could reach.
    for (node_item_u* n : {node, other})
        EXPECT_EQ(n->node_flags & NODE_PROPAGATE_MARK, 0u);
}

TEST_F(item_dialogs_test, a_model_turns_its_node_after_ok_only) {
    auto* model = add_item_of<model_item_u>();
    node_item_u* node = add_node({0, 0, 0});
    model->link_nodes(node, nullptr);
    // The edit sets a fixed angle, so the model is already at 90 degrees after the first refused
    // result. The accepted run changes nothing more in the model and still turns the node: the
    // result decides, not a difference in the rotation.
    dialogs.edit = [](unit_base_t* item) { static_cast<model_item_u*>(item)->rotation.y = 90.0f; };
    const vec3_t was = node->direction;
    // Here 2 leaves the node alone, whereas a buildings row treats 2 like 1.
    for (int32_t result : {0, 2}) {
        dialogs.result = result;
        EXPECT_EQ(model->property_dialog(false), result);
        EXPECT_FLOAT_EQ(node->direction.x, was.x);
        EXPECT_FLOAT_EQ(node->direction.z, was.z);
    }
    dialogs.result = 1;
    EXPECT_EQ(model->property_dialog(false), 1);
    const vec3_t forward = model->rotation_forward();
    EXPECT_FLOAT_EQ(node->direction.x, forward.x);
    EXPECT_FLOAT_EQ(node->direction.z, forward.z);
}

} // namespace
} // namespace kelvo

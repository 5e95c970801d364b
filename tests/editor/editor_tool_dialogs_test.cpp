// The editor's Find, Editor Settings and Select Stamp dialogs, run on an editor without a
// display through the scripted host.
#include "editor/dialog/editor_templates.h"
#include "editor/dialog/editor_tool_dialogs.h"
#include "editor/edit_ctrl.h"
#include "effects/packets/rpp_packets.h"
#include "render/front/r_param_packet.h"
#include "support/scripted_dialog_host.h"
#include "world/items/area_items.h"
#include "world/world_ctrl_fixture.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Runs the editor's dialogs on an editor that has both cameras but no display. A test fills the
// editor through add_environment or add_map where it needs them, queues the user's actions on a
// scripted host and then calls the editor method that opens the dialog. The queued actions run
// inside that call, and what they changed is read from the editor afterwards.
class tool_dialogs_test : public world_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_fixture::SetUp());
        for (const unit_descriptor_t* d : {&edit_ctrl_u::descriptor, &top_camera_u::descriptor,
                                           &free_camera_u::descriptor, &environment_u::descriptor})
            bank.register_type(d);
        world_set_services(&services);
        editor = static_cast<edit_ctrl_u*>(units.create_unit(&edit_ctrl_u::descriptor));
        ASSERT_NE(editor.get(), nullptr);
        editor->top_camera =
            static_cast<top_camera_u*>(units.create_unit(&top_camera_u::descriptor));
        editor->free_camera =
            static_cast<free_camera_u*>(units.create_unit(&free_camera_u::descriptor));
        editor->select_camera(EDIT_CAMERA_TOP);
        // The tests take x 1 and z 2 as the sign that nothing moved the camera, so no target of a
        // move shares them.
        editor->top_camera->position = {1.0f, 100.0f, 2.0f};
    }
    void TearDown() override {
        // The editor goes first, while the services and the world are still up. The services
        // pointer is cleared next because it points at a member of this fixture.
        editor.reset();
        world_set_services(nullptr);
        world_fixture::TearDown();
    }

    // An environment of two sun rows and two sky rows.
    environment_u* add_environment() {
        // The rows differ in the values the tests read back: fog 0.5 against 0.25, and a sky box
        // colour of 0.5 in the second sun row that shows whether that row was applied.
        auto* env = static_cast<environment_u*>(units.create_unit(&environment_u::descriptor));
        editor->environment = env;
        env->sun_table.resize(2);
        env->sun_table[0].name = "day";
        env->sun_table[1].name = "dusk";
        env->sun_table[1].diffuse = {0.2f, 0.4f, 0.6f};
        env->sun_table[1].skybox_color = {0.5f, 0.5f, 0.5f};
        env->sky_table.resize(2);
        env->sky_table[0].name = "clear";
        env->sky_table[0].fog_density = 0.5f;
        env->sky_table[1].name = "wet";
        env->sky_table[1].fog_density = 0.25f;
        return env;
    }
    // An item from a to b, and a city item of the second of two cities at c.
    void add_map(const vec3_t& a, const vec3_t& b, const vec3_t& c) {
        // The order fixes the numbers the Find test types: node 0 is a, node 1 is b and node 2 is
        // c, while item 0 runs from a to b and item 1 is the city's. Edge 2 and node 3 are
        // therefore the first numbers out of range.
        node_item_u* first = base_ctrl_u::find_or_add_node(editor->nodes, a);
        node_item_u* last = base_ctrl_u::find_or_add_node(editor->nodes, b);
        auto* item = static_cast<test_item_u*>(units.create_unit(&test_item_u::descriptor));
        item->link_nodes(first, last);
        // Inserting at index count() appends, so the items keep the order they are added in, and
        // the list takes over ownership through the owner_ptr_t.
        editor->items.prepend_move(editor->items.count(), owner_ptr_t<kdop_item_u>(item));
        resource_server_u* defs = load_server();
        editor->resource_server = defs;
        for (const char* name : {"Alpha", "Beta"}) {
            auto* city = static_cast<city_data_u*>(units.create_unit(&city_data_u::descriptor));
            city->city_name = name;
            defs->cities.prepend_move(defs->cities.count(), owner_ptr_t<unit_base_t>(city));
        }
        auto* city_item = static_cast<city_item_u*>(units.create_unit(&city_item_u::descriptor));
        city_item->link_nodes(base_ctrl_u::find_or_add_node(editor->nodes, c), nullptr);
        // Beta, the second city, is the one with an item on the map, at c; Alpha has none.
        city_item->city = static_cast<city_data_u*>(defs->cities[1].get());
        editor->items.prepend_move(editor->items.count(), owner_ptr_t<kdop_item_u>(city_item));
    }
    vec3_t camera() const { return editor->top_camera->position; }

    test_world_services_t services;
    owner_ptr_t<edit_ctrl_u> editor;
};

TEST_F(tool_dialogs_test, find_lists_the_cities_and_moves_only_to_a_chosen_one) {
    add_map({10.0f, 0.0f, 20.0f}, {30.0f, 0.0f, 20.0f}, {-50.0f, 0.0f, 70.0f});
    scripted_dialog_host_t host;
    host.then([&](plat_dialog_t& d) {
        const plat_control_t* cities = d.control(FIND_ID_CITY);
        ASSERT_EQ(cities->entries.size(), 3u);
        EXPECT_EQ(cities->entries[1].text, "Beta");
        // The prompt stays last although its leading blank would sort it first, so the entries
        // keep the order of insertion and an entry's index is the city's index.
        EXPECT_EQ(cities->entries[2].text, " Select City");
        EXPECT_EQ(cities->selected, 2);
        // " Select City" moves nothing.
        d.user_choose(FIND_ID_CITY, 2);
        EXPECT_EQ(camera().x, 1.0f);
        d.user_choose(FIND_ID_CITY, 1);
        EXPECT_EQ(camera().x, -50.0f);
        EXPECT_EQ(camera().z, 70.0f);
        // The moves were seen with the dialog still open, so they come from the choice itself and
        // not from the button.
        d.user_press(2);
    });
    editor->open_find_dialog();
    EXPECT_EQ(host.modal_shown, std::vector<uint32_t>{EDITOR_DLG_FIND});
    EXPECT_EQ(host.pointer_balance, 0);
}

TEST_F(tool_dialogs_test, find_goes_to_an_edge_a_node_or_a_point_in_range) {
    add_map({10.0f, 0.0f, 20.0f}, {30.0f, 0.0f, 20.0f}, {-50.0f, 0.0f, 70.0f});
    struct case_t {
        const char* edge;
        const char* node;
        const char* x;
        const char* z;
        float to_x, to_z;
    };
    // An edge leads to its item's first node: edge 0 gives (10, 20), not the middle at x 20. The
    // eleven-digit edge number does not fit 32 bits and must not wrap round to an index, and nan
    // spoils the whole point although its z is a good 3.
    const case_t cases[] = {
        {"0", "", "", "", 10.0f, 20.0f},
        {"", "1", "", "", 30.0f, 20.0f},
        {"", "0", "", "", 10.0f, 20.0f},
        {"", "", "5.5", "-7", 5.5f, -7.0f},
        // Out of range, or half a point, moves nothing.
        {"2", "3", "5", "", 1.0f, 2.0f},
        {"99999999999", "", "nan", "3", 1.0f, 2.0f},
        // Each in turn: the point is the last.
        {"0", "1", "8", "9", 8.0f, 9.0f},
    };
    for (const case_t& c : cases) {
        // Without this a row that moves nothing would find the camera where the row before left
        // it, such as at 5.5, -7.
        editor->top_camera->position = {1.0f, 100.0f, 2.0f};
        scripted_dialog_host_t host;
        host.then([&](plat_dialog_t& d) {
            d.user_type(FIND_ID_EDGE, c.edge);
            d.user_type(FIND_ID_NODE, c.node);
            d.user_type(FIND_ID_CAMERA_X, c.x);
            d.user_type(FIND_ID_CAMERA_Z, c.z);
            d.user_press(1);
        });
        editor->open_find_dialog();
        EXPECT_EQ(camera().x, c.to_x) << c.edge << "/" << c.node << "/" << c.x << "/" << c.z;
        EXPECT_EQ(camera().z, c.to_z) << c.edge << "/" << c.node << "/" << c.x << "/" << c.z;
    }
}

TEST_F(tool_dialogs_test, settings_show_the_rows_and_apply_a_chosen_one_at_once) {
    environment_u* env = add_environment();
    // Set before the dialog opens, as its first selections and the density it shows come from
    // these rows.
    editor->sun_row = 0;
    editor->sky_row = 0;
    editor->mini_map = true;
    scripted_dialog_host_t host;
    host.then([&](plat_dialog_t& d) {
        EXPECT_EQ(d.control(SETTINGS_ID_SUN)->entries[1].text, "dusk");
        EXPECT_EQ(d.selection(SETTINGS_ID_SUN), 0);
        EXPECT_EQ(d.selection(SETTINGS_ID_SKY), 0);
        EXPECT_EQ(d.text(SETTINGS_ID_FOG_DENSITY), "0.50000");
        EXPECT_TRUE(d.checked(SETTINGS_ID_SHOW_MAP));
        d.user_choose(SETTINGS_ID_SUN, 1);
        // The editor has the new row, and the environment its colour, while the dialog is still
        // open; no button has to confirm them.
        EXPECT_EQ(editor->sun_row, 1u);
        EXPECT_EQ(env->skybox_color.x, 0.5f);
        d.user_choose(SETTINGS_ID_SKY, 1);
        EXPECT_EQ(editor->sky_row, 1u);
        EXPECT_EQ(env->current_sky, 1u);
        // The box is refilled from the newly chosen sky row, so the number typed next belongs to
        // row 1.
        EXPECT_EQ(d.text(SETTINGS_ID_FOG_DENSITY), "0.25000");
        d.user_press(SETTINGS_ID_SHOW_MAP);
        d.user_type(SETTINGS_ID_FOG_DENSITY, "0.125");
        d.user_press(1);
    });
    // The fog packet has to exist before the dialog runs, or there would be nothing to show
    // whether the sky row's density reached it.
    bank.register_type(&pp_fog_u::descriptor);
    rpp_fog = static_cast<pp_fog_u*>(units.create_unit(&pp_fog_u::descriptor));
    ASSERT_NE(rpp_fog.get(), nullptr);
    editor->open_options_dialog();
    EXPECT_FALSE(editor->mini_map);
    // 0.125 is exact as a float, so no tolerance is needed. Row 0 keeps its 0.5 because the
    // density goes to the selected row alone.
    EXPECT_EQ(env->sky_table[1].fog_density, 0.125f);
    EXPECT_EQ(env->sky_table[0].fog_density, 0.5f);
    // The editor's view stays without fog.
    EXPECT_EQ(rpp_fog->fog_data.w, 0.0f);
    EXPECT_EQ(rpp_fog->fog_data.x, 0.0f);
    // The packet pointer lives outside the fixture, so it is released here, before the fixture is
    // torn down.
    rpp_fog.reset();
}

TEST_F(tool_dialogs_test, settings_change_no_density_without_a_sky_or_a_number) {
    environment_u* env = add_environment();
    struct case_t {
        uint32_t sky_row;
        const char* density; // null: left as shown
    };
    // No row selected (the editor's row is not in the table), an empty box, no finite number.
    const case_t cases[] = {{7, "0.75"}, {1, ""}, {1, "nan"}, {1, "inf"}};
    // The sky rows are not reset between passes, so a change made by one case would also fail the
    // later ones. Row 7 lies past a table of two, which leaves a good 0.75 with no row to go to.
    // The texts nan and inf are ones a float parser accepts, so a successful parse is not enough.
    for (const case_t& c : cases) {
        editor->sky_row = c.sky_row;
        scripted_dialog_host_t host;
        host.then([&](plat_dialog_t& d) {
            d.user_type(SETTINGS_ID_FOG_DENSITY, c.density);
            d.user_press(1);
        });
        editor->open_options_dialog();
        EXPECT_EQ(env->sky_table[0].fog_density, 0.5f) << c.density;
        EXPECT_EQ(env->sky_table[1].fog_density, 0.25f) << c.density;
    }
}

TEST_F(tool_dialogs_test, settings_colours_go_through_the_chooser) {
    environment_u* env = add_environment();
    editor->sun_row = 1;
    editor->sky_row = 1;
    editor->background_color = 0xFF102030;
    scripted_dialog_host_t host;
    // A cancelled chooser changes nothing; a chosen colour keeps the top byte opaque even when
    // the chooser hands back more than 24 bits.
    host.color_answers = {std::nullopt, 0xAB123456u, 0x000000FFu, 0x00336699u};
    // The four presses use up the four answers in order: background cancelled, background chosen,
    // then the diffuse colour and the fog colour.
    host.then([](plat_dialog_t& d) {
        d.user_press(SETTINGS_ID_BACKGROUND);
        d.user_press(SETTINGS_ID_BACKGROUND);
        d.user_press(SETTINGS_ID_DIFFUSE);
        d.user_press(SETTINGS_ID_FOG_COLOR);
        d.user_press(2);
    });
    // Cleared so that the 0.5 read at the end shows the sun row being applied again after its
    // diffuse colour changed.
    env->skybox_color = {0.0f, 0.0f, 0.0f};
    editor->open_options_dialog();
    // The cancelled request counts too. The chooser is opened without the top byte, so 0xFF102030
    // is asked for as 0x102030.
    ASSERT_EQ(host.color_requests.size(), 4u);
    EXPECT_EQ(host.color_requests[0], 0x102030u);
    EXPECT_EQ(editor->background_color, 0xFF123456u);
    // The diffuse colour opens as bytes (0.2, 0.4, 0.6 x 255) and is stored back / 255, the row
    // applied again.
    EXPECT_EQ(host.color_requests[2], 0x996633u);
    // The low byte is x: 0x0000FF gives x 1 and y 0, and likewise 0x336699 gives the fog colour an
    // x of 0x99 and a z of 0x33.
    EXPECT_FLOAT_EQ(env->sun_table[1].diffuse.x, 1.0f);
    EXPECT_FLOAT_EQ(env->sun_table[1].diffuse.y, 0.0f);
    EXPECT_EQ(env->skybox_color.x, 0.5f);
    EXPECT_FLOAT_EQ(env->sky_table[1].fog_color.x, 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(env->sky_table[1].fog_color.z, 0x33 / 255.0f);
}

TEST_F(tool_dialogs_test, select_stamp_stores_each_selection_and_copies_the_pair_back) {
    resource_server_u* defs = load_server();
    editor->resource_server = defs;
    defs->stamps.resize(3);
    for (uint32_t i = 0; i < 3; ++i)
        defs->stamps[i].name = ("stamp" + std::to_string(i)).c_str();
    defs->terrain_materials.resize(3);
    editor->stamp_template = 1;
    // The number counts from the second material, so 1 stands for terrain_materials[2]; the first
    // material is not offered.
    editor->stamp_material = 1;
    scripted_dialog_host_t host;
    host.then([](plat_dialog_t& d) {
        const plat_control_t* shaders = d.control(STAMP_ID_SHADER);
        // The materials from the second on, numbered from it.
        ASSERT_EQ(shaders->entries.size(), 2u);
        EXPECT_EQ(shaders->entries[1].value, 1u);
        EXPECT_EQ(d.selection(STAMP_ID_TEMPLATE), 1);
        EXPECT_EQ(d.selection(STAMP_ID_SHADER), 1);
        d.user_choose(STAMP_ID_TEMPLATE, 2);
        d.user_choose(STAMP_ID_SHADER, 0);
        // The close box: the choice stays.
    });
    // Entering the brush mode opens the dialog by itself, so the script has to be queued before
    // this call.
    editor->set_mode(EDIT_MODE_BRUSH);
    EXPECT_EQ(host.modal_shown, std::vector<uint32_t>{EDITOR_DLG_STAMP});
    // Each choice was stored as it was made, since the script ended without pressing a button.
    EXPECT_EQ(editor->stamp_template, 2u);
    EXPECT_EQ(editor->stamp_material, 0u);
    // A value no entry carries selects nothing and stays as it was.
    editor->stamp_template = 9;
    host.then([](plat_dialog_t& d) {
        // With nothing selected, button 1 must not copy the -1 over the 9.
        EXPECT_EQ(d.selection(STAMP_ID_TEMPLATE), -1);
        d.user_press(1);
    });
    editor->select_stamp();
    EXPECT_EQ(editor->stamp_template, 9u);
    EXPECT_EQ(editor->stamp_material, 0u);
}

} // namespace
} // namespace kelvo

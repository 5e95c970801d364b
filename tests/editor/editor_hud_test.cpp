// The editor HUD's handler on a window of its controls, driving an editor controller that records
// the operations it is asked for: the lists kept in step from code without a user event, the
// status line's filter and cut, the tool bar only in the top view, and the 3D view's mouse with
// its capture.
#include "editor/edit_ctrl.h"
#include "editor/editor_hud.h"
#include "ui/templates/ui_template.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_list.h"
#include "ui/widgets/ui_widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// An editor that records the operations the HUD calls and puts the ground point it is given on
// a move.
class recording_ctrl_u : public edit_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&recording_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit recording_ctrl_u(unit_system_t* system) : edit_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    void on_mouse_down(uint32_t button, uint32_t modifiers) override {
        calls.push_back("down " + std::to_string(button) + " " + std::to_string(modifiers));
    }
    void on_mouse_move(vec3_t& point, float x, float y) override {
        char text[64];
        std::snprintf(text, sizeof text, "move %g %g", double(x), double(y));
        calls.emplace_back(text);
        point = ground;
    }
    void on_mouse_up(uint32_t button) override { calls.push_back("up " + std::to_string(button)); }
    void open_map(const char* path) override { calls.push_back(path ? "open name" : "open"); }
    void new_map() override { calls.emplace_back("new"); }
    bool save_map_file(const char* name, bool build) override {
        calls.push_back(std::string(name ? "save name" : "save") + (build ? " build" : ""));
        return true;
    }
    void preview_map() override { calls.emplace_back("preview"); }
    void quit_editor() override { calls.emplace_back("quit"); }
    void open_options_dialog() override { calls.emplace_back("settings"); }

    std::vector<std::string> calls;
    vec3_t ground = {1.5f, 2.25f, -3.0f};
};
inline const unit_descriptor_t recording_ctrl_u::descriptor =
    unit_describe("recording_ctrl", "recording_ctrl_u", &unit_create<recording_ctrl_u>,
                  &edit_ctrl_u::descriptor, recording_ctrl_u::attributes);

const uint32_t button_ids[] = {EDITOR_HUD_NEW,   EDITOR_HUD_OPEN,     EDITOR_HUD_SAVE,
                               EDITOR_HUD_BUILD, EDITOR_HUD_TEMPLATE, EDITOR_HUD_PREVIEW,
                               EDITOR_HUD_QUIT,  EDITOR_HUD_SETTINGS};

class editor_hud_test : public ui_handler_fixture<editor_hud_hdl_u> {
  protected:
    void SetUp() override {
        show_width = 1024;
        show_height = 768;
        ASSERT_NO_FATAL_FAILURE(ui_handler_fixture::SetUp());
        editor = static_cast<recording_ctrl_u*>(system.create_unit(&recording_ctrl_u::descriptor));
        ASSERT_NE(editor.get(), nullptr);
        ASSERT_EQ(edit_ctrl_current(), editor.get());
        editor->top_camera =
            static_cast<top_camera_u*>(system.create_unit(&top_camera_u::descriptor));
        editor->free_camera =
            static_cast<free_camera_u*>(system.create_unit(&free_camera_u::descriptor));
        editor->camera_link = editor->top_camera.get();

        // The bar above y 700 with the buttons, texts and drop lists; the 3D view under it.
        std::string children, units;
        for (uint32_t i = 0; i < std::size(button_ids); ++i) {
            const std::string name = ".w.b" + std::to_string(button_ids[i]);
            children += " my_children[]: " + name + "\n";
            units += "ui::button : " + name + " {\n id: " + std::to_string(button_ids[i]) +
                     "\n coords_l: " + std::to_string(i * 40) +
                     "\n coords_r: " + std::to_string(i * 40 + 36) +
                     "\n coords_t: 768\n coords_b: 740\n"
                     " layer: 1\n my_parent: .w\n}\n";
        }
        for (uint32_t id : {EDITOR_HUD_POSITION, EDITOR_HUD_STATUS}) {
            const std::string name = ".w.t" + std::to_string(id);
            children += " my_children[]: " + name + "\n";
            units += "ui::text_common : " + name + " {\n id: " + std::to_string(id) +
                     "\n coords_l: 400\n coords_r: 1000\n coords_t: 768\n coords_b: 740\n"
                     " layer: 1\n my_parent: .w\n}\n";
        }
        for (uint32_t id : {EDITOR_HUD_MODE_LIST, EDITOR_HUD_TYPE_LIST, EDITOR_HUD_GRID_LIST}) {
            const std::string name = ".w.d" + std::to_string(id);
            children += " my_children[]: " + name + "\n";
            units += "ui::droplist : " + name + " {\n id: " + std::to_string(id) +
                     "\n coords_r: 160\n coords_t: 732\n coords_b: 704\n layer: 1\n"
                     " list_management: true\n my_children[]: " +
                     name +
                     ".l\n my_parent: .w\n}\n"
                     "ui::list : " +
                     name + ".l {\n id: " + std::to_string(id + 1) +
                     "\n coords_r: 160\n coords_t: 96\n coords_b: 0\n layer: 2\n item_height: 24\n"
                     " my_parent: " +
                     name + "\n}\n";
        }
        children += " my_children[]: .w.v\n";
        units += "ui::view : .w.v {\n id: 6666\n coords_r: 1024\n coords_t: 700\n coords_b: 0\n"
                 " my_parent: .w\n}\n";
        window = show(children, units);
        ASSERT_NE(window, nullptr);
        hud = ui::unit_as<editor_hud_hdl_u>(window->handler());
        ASSERT_NE(hud, nullptr);
    }
    void TearDown() override {
        editor.reset();
        unit_flush_deferred_destroy();
        ui_handler_fixture::TearDown();
    }

    ui::droplist_u* droplist(uint32_t id) const {
        return ui::unit_as<ui::droplist_u>(window->find_view(id, true));
    }
    // The text of the chosen entry of a drop list's list ("" when none is chosen).
    std::string chosen(uint32_t id) const {
        const ui::list_u* list = droplist(id)->list_view();
        return list->chosen < 0 ? "" : list->items[size_t(list->chosen)].text;
    }
    std::string text(uint32_t id) const {
        return ui::unit_as<ui::text_common_u>(window->find_view(id, true))->value.c_str();
    }
    // A mouse event handed to the window as the manager hands it on.
    void mouse(float x, float y, uint32_t buttons = 0, bool pressed = false,
               uint8_t modifiers = 0) {
        ui::event_t e = mouse_event(x, y, buttons, pressed);
        e.mouse.extra = modifiers;
        window->handle_event(e);
    }

    owner_ptr_t<recording_ctrl_u> editor;
    ui::window_u* window = nullptr;
    editor_hud_hdl_u* hud = nullptr;
};

TEST_F(editor_hud_test, the_lists_are_filled_in_their_order_and_follow_the_editor_quietly) {
    struct list_row_t {
        uint32_t id;
        uint32_t count;
        const char* first;
        const char* last;
    };
    for (const list_row_t& row : {list_row_t{EDITOR_HUD_MODE_LIST, 15, "None", "Bus Line Add"},
                                  list_row_t{EDITOR_HUD_TYPE_LIST, 14, "Road", "Mission Model"},
                                  list_row_t{EDITOR_HUD_GRID_LIST, 7, "10 cm", "5000 cm"}}) {
        const ui::list_u* list = droplist(row.id)->list_view();
        ASSERT_EQ(list->item_count(), row.count) << row.id;
        EXPECT_EQ(list->items.front().text, row.first);
        EXPECT_EQ(list->items.back().text, row.last);
    }

    // Each call selects the entry of that value, out of table order where the table has it so;
    // a value no entry has leaves the list as it was.
    struct select_row_t {
        void (*call)(editor_hud_hdl_u*);
        uint32_t list;
        const char* shown;
    };
    const select_row_t rows[] = {
        {[](editor_hud_hdl_u* h) { h->set_mode(EDIT_MODE_HEIGHT); }, EDITOR_HUD_MODE_LIST,
         "Height"},
        {[](editor_hud_hdl_u* h) { h->set_mode(99); }, EDITOR_HUD_MODE_LIST, "Height"},
        {[](editor_hud_hdl_u* h) { h->set_mode(EDIT_MODE_PLACE_START); }, EDITOR_HUD_MODE_LIST,
         "Place Start"},
        {[](editor_hud_hdl_u* h) { h->set_item_type(KDOP_ITEM_BUILDINGS); }, EDITOR_HUD_TYPE_LIST,
         "Buildings"},
        {[](editor_hud_hdl_u* h) { h->set_item_type(KDOP_ITEM_NO_WEATHER); }, EDITOR_HUD_TYPE_LIST,
         "No Weather"},
        {[](editor_hud_hdl_u* h) { h->set_item_type(9); }, EDITOR_HUD_TYPE_LIST, "No Weather"},
        {[](editor_hud_hdl_u* h) { h->set_grid(2.0f); }, EDITOR_HUD_GRID_LIST, "200 cm"},
        {[](editor_hud_hdl_u* h) { h->set_grid(0.3f); }, EDITOR_HUD_GRID_LIST, "200 cm"},
        {[](editor_hud_hdl_u* h) { h->set_grid(0.1f); }, EDITOR_HUD_GRID_LIST, "10 cm"},
        {[](editor_hud_hdl_u* h) { h->set_grid(NAN); }, EDITOR_HUD_GRID_LIST, "10 cm"},
        {[](editor_hud_hdl_u* h) { h->set_grid(-50.0f); }, EDITOR_HUD_GRID_LIST, "10 cm"},
        {[](editor_hud_hdl_u* h) { h->set_grid(1.0e30f); }, EDITOR_HUD_GRID_LIST, "10 cm"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        rows[i].call(hud);
        EXPECT_EQ(chosen(rows[i].list), rows[i].shown) << "row " << i;
    }
    // None of those came back to the editor as the user's choice, and the lists stay quiet
    // only for the moment of the call.
    EXPECT_EQ(editor->edit_mode(), uint32_t(EDIT_MODE_NONE));
    EXPECT_EQ(editor->item_type(), uint32_t(KDOP_ITEM_ROAD));
    for (uint32_t id : {EDITOR_HUD_MODE_LIST, EDITOR_HUD_TYPE_LIST, EDITOR_HUD_GRID_LIST})
        EXPECT_EQ(droplist(id)->quiet, 0) << id;

    // The user's choice reaches the editor with the entry's value.
    droplist(EDITOR_HUD_MODE_LIST)->list_view()->select_item(3);
    EXPECT_EQ(editor->edit_mode(), uint32_t(EDIT_MODE_DELETE));
    droplist(EDITOR_HUD_TYPE_LIST)->list_view()->select_item(1);
    EXPECT_EQ(editor->item_type(), uint32_t(KDOP_ITEM_PREFAB));
    // The grid list's centimetres become the top camera's step in metres.
    droplist(EDITOR_HUD_GRID_LIST)->list_view()->select_item(3);
    EXPECT_FLOAT_EQ(editor->top_camera->grid_step, 5.0f);
}

TEST_F(editor_hud_test, the_status_line_drops_quotes_and_keeps_255_characters_as_typed) {
    const std::string long_text(300, 'a');
    std::string quoted = long_text;
    for (size_t at : {0u, 10u, 100u, 200u, 254u})
        quoted[at] = '\'';
    struct row_t {
        std::string in;
        std::string shown;
    } rows[] = {
        {"Saved \"town\" 'a' `b`", "Saved town a b"},
        {"\x91one\x92 \x93two\x94 caf\xb4", "one two caf"},
        {long_text, std::string(255, 'a')},
        {quoted, std::string(250, 'a')},
        // Markup and text tokens are shown as typed.
        {"<color value=ff0000ff>@@ui_yes@@", "<color value=ff0000ff>@@ui_yes@@"},
    };
    for (const row_t& row : rows) {
        hud->set_status_text(row.in.c_str());
        EXPECT_EQ(text(EDITOR_HUD_STATUS), ui::verbatim_value(row.shown.c_str())) << row.in;
    }
    hud->set_status_text(nullptr);
    EXPECT_EQ(text(EDITOR_HUD_STATUS), ui::verbatim_value(""));
}

TEST_F(editor_hud_test, the_tool_bar_acts_only_in_the_top_view) {
    // The template button opens a dialog of the controller's own, which records nothing here.
    const char* const expected[] = {"new",   "open",    "save", "save build",
                                    nullptr, "preview", "quit", "settings"};
    for (size_t i = 0; i < std::size(button_ids); ++i) {
        auto* button = ui::unit_as<ui::button_u>(window->find_view(button_ids[i], true));
        ASSERT_NE(button, nullptr);
        editor->camera_link = editor->free_camera.get();
        button->press();
        EXPECT_TRUE(editor->calls.empty()) << button_ids[i];
        editor->camera_link = editor->top_camera.get();
        button->press();
        EXPECT_EQ(editor->calls,
                  expected[i] ? std::vector<std::string>{expected[i]} : std::vector<std::string>{})
            << button_ids[i];
        editor->calls.clear();
    }
    // Any other event of the window is left to it.
    EXPECT_FALSE(hud->on_event(window->find_view(EDITOR_HUD_STATUS, true), 999, nullptr));
    EXPECT_TRUE(editor->calls.empty());
}

TEST_F(editor_hud_test, the_3d_view_captures_the_mouse_once_and_releases_it_on_the_button_up) {
    mouse(512, 384, 1, true, 0x30);
    ASSERT_EQ(window->modal_stack.size(), 1u);
    EXPECT_EQ(window->modal_top()->id, uint32_t(EDITOR_HUD_VIEW));
    EXPECT_TRUE(hud->captured);
    // A second press before the release does not push the view again.
    mouse(512, 384, 2, true);
    EXPECT_EQ(window->modal_stack.size(), 1u);
    // While captured, the view follows the pointer over the tool bar.
    mouse(768, 760);
    mouse(768, 760, 1, false);
    EXPECT_TRUE(window->modal_stack.empty());
    EXPECT_EQ(ui::manager()->modal_lock.get(), nullptr);
    EXPECT_FALSE(hud->captured);
    EXPECT_EQ(editor->calls, (std::vector<std::string>{"move 0 0", "down 1 48", "down 2 0",
                                                       "move 0.5 0.979167", "up 1"}));
    // Released, the bar's views have the pointer again.
    editor->calls.clear();
    mouse(768, 761);
    EXPECT_TRUE(editor->calls.empty());

    // Hiding the window drops a capture; the next press takes it again.
    mouse(512, 384, 1, true);
    ui::manager()->hide_window(window);
    ui::manager()->show_window(window, 0);
    EXPECT_TRUE(window->modal_stack.empty());
    mouse(512, 384, 1, true);
    EXPECT_EQ(window->modal_stack.size(), 1u);
    mouse(512, 384, 1, false);
    EXPECT_TRUE(window->modal_stack.empty());
}

TEST_F(editor_hud_test, a_move_on_the_3d_view_shows_the_ground_point_or_its_height) {
    mouse(256, 192);
    EXPECT_EQ(editor->calls, std::vector<std::string>{"move -0.5 -0.5"});
    EXPECT_EQ(text(EDITOR_HUD_POSITION), ui::verbatim_value("[ 1.50, -3.00 ] "));
    editor->set_mode(EDIT_MODE_HEIGHT);
    mouse(257, 192);
    EXPECT_EQ(text(EDITOR_HUD_POSITION), ui::verbatim_value("Height : [ 2.25 ] "));
}

} // namespace
} // namespace kelvo

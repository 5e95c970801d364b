// The mission selection's handler in a window with the six tier columns, their tabs, backgrounds
// and mission buttons, the high-score rows and the texts, over a world controller holding
// missions made in the test (each in a file of its own, so each has a high-score file of its
// own), on a fake clock of 1/16 s frames.
#include "input/input.h"
#include "kernel/cmd/cmd.h"
#include "kernel/sys/sys.h"
#include "kernel/sys/sys_local.h"
#include "management/game_proc.h"
#include "management/ghud.h"
#include "mission/mission.h"
#include "platform/plat_time.h"
#include "screens/heard_device.h"
#include "screens/main_menu.h"
#include "screens/mission_selection.h"
#include "screens/shared_menu.h"
#include "sound/sound.h"
#include "support/byte_mutations.h"
#include "ui/templates/ui_template.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_widgets.h"
#include "world/high_score_text.h"
#include "world/world_ctrl_fixture.h"

#include <string>
#include <vector>

namespace kelvo {
namespace {

uint64_t selection_counter = 0;
bool selection_read(uint64_t* counter) {
    *counter = selection_counter;
    return true;
}
plat_clock_t selection_clock{1000000, selection_read};

constexpr uint16_t KEY_ESC = 1, KEY_ENTER = 28, KEY_F1 = 59, KEY_UP = 200, KEY_LEFT = 203,
                   KEY_RIGHT = 205, KEY_DOWN = 208;

// A view unit of the window ".m" with the id.
std::string selection_view(const std::string& type, uint32_t id, const std::string& extra = "") {
    return type + " : .m.v" + std::to_string(id) + " {\n id: " + std::to_string(id) +
           "\n coords_r: 60\n coords_t: 30\n" + extra + " my_parent: .m\n}\n";
}

class mission_selection_test : public ui_handler_fixture<mission_selection_u> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_handler_fixture::SetUp());
        apply_types(0);
        selection_counter = 1000;
        plat_time_set_clock(&selection_clock);
        timer_init();
        sys_timers_create();
        ASSERT_TRUE(cmd_queue_register(&queue, GAME_QUEUE_ID));
        for (const char* family : {"text", "frame", "slider", "inputline"})
            write_file(std::string("/ui/template/") + family + ".sii", "SiiNunit\n{\n}\n");
        write_file("/ui/template/button.sii",
                   "SiiNunit\n{\nui::button_template : btn.1 {\n}\n"
                   "ui::button_template : btn.14 {\n}\nui::button_template : btn.15 {\n}\n}\n");
        make_template_manager();

        std::vector<std::string> units;
        for (uint32_t id : {10u, 20u, 25u, 30u, 35u, 4000u})
            units.push_back(selection_view("ui::group", id));
        for (uint32_t id : {100u, 110u})
            units.push_back(selection_view("ui::button", id));
        for (uint32_t id : {210u, 211u, 212u, 213u, 214u, 215u, 216u, 220u, 225u})
            units.push_back(selection_view("ui::text_common", id));
        units.push_back(selection_view("ui::text", 230, " coords_r: 400\n coords_t: 300\n"));
        units.push_back(selection_view("ui::text", 300));
        for (uint32_t t = 0; t < MISSIONS_TIERS; ++t) {
            units.push_back(selection_view("ui::button", 400 + 10 * t, " button_type: 2\n"));
            if (t < 5) // the last column has no background
                units.push_back(selection_view("ui::group", 401 + 10 * t));
            units.push_back(selection_view("ui::group", 1000 + 100 * t));
            for (uint32_t r = 0; r < MISSIONS_RANKS; ++r)
                units.push_back(selection_view("ui::button_common", 1001 + 100 * t + r,
                                               " look_template: btn.1\n"));
        }
        // The preview's key row of the horn.
        units.push_back(selection_view("ui::text_common", 3511));
        units.push_back(selection_view("ui::button_common", 3011));
        units.push_back(selection_view("ui::button_common", 2011));
        // One more control of the first column beside its buttons, and one beyond its ten.
        units.push_back(selection_view("ui::text", 1007));
        units.push_back(selection_view("ui::text", 1011));
        std::string children, body;
        for (const std::string& unit : units) {
            const size_t at = unit.find(" : ") + 3;
            children += " my_children[]: " + unit.substr(at, unit.find(' ', at) - at) + "\n";
            body += unit;
        }
        write_file("/ui/mission_selection.sii",
                   "SiiNunit\n{\nui::window : .m {\n coords_r: 1024\n coords_t: 768\n"
                   " window_handler: .m.h\n" +
                       children + "}\nmission_selection : .m.h {\n}\n" + body + "}\n");

        world = static_cast<test_ctrl_u*>(
            get_default_unit_system()->create_unit(&test_ctrl_u::descriptor));
        ASSERT_NE(world.get(), nullptr);
        vehicle = get_default_unit_system()->create_unit(&ui::button_template_u::descriptor);
        ASSERT_TRUE(
            unit_set_name(true, "vehicle.coach.citaro", static_cast<unit_t*>(vehicle.get())));
    }
    void TearDown() override {
        snd_finish();
        ui::manager()->visible_windows.clear();
        windows.clear();
        world.reset();
        vehicle.reset();
        unit_flush_deferred_destroy();
        cmd_queue_unregister(&queue);
        apply_types(1);
        plat_time_set_clock(nullptr);
        timer_init();
        ui_handler_fixture::TearDown();
    }
    static void apply_types(int32_t phase) {
        reg_phase_t reg(phase);
        for (const unit_descriptor_t* d :
             {&test_ctrl_u::descriptor, &segment_cache_u::descriptor,
              &segment_cache_cube_u::descriptor, &mission_u::descriptor,
              &high_score_data_u::descriptor, &high_score_data_table_u::descriptor})
            reg.apply_unit_type(d);
    }

    // Missions "mission.<name>" of /def/route/<name>.sii at tier and rank on the map "city", loaded
    // into the world.
    struct mission_row_t {
        const char* name;
        uint32_t tier, rank;
        std::string extra = "";
    };
    void add_missions(const std::vector<mission_row_t>& rows) {
        for (const mission_row_t& row : rows)
            write_file(std::string("/def/route/") + row.name + ".sii",
                       std::string("SiiNunit\n{\nmission : mission.") + row.name + " {\n tier: " +
                           std::to_string(row.tier) + "\n rank: " + std::to_string(row.rank) +
                           "\n map_name: \"city\"\n" + row.extra + "}\n}\n");
        ASSERT_TRUE(mission_load_directory(world->missions, "/def/route"));
        // The vehicle's data unit, as the definitions link it.
        for (const auto& unit : world->missions)
            if (auto* mission = live_as<mission_u>(unit.get()))
                mission->vehicle_data = vehicle.get();
    }
    // The mission selection window shown with its handler; the slides in are over.
    void open() {
        w = load("/ui/mission_selection.sii", "missions", "menu");
        ASSERT_NE(w, nullptr);
        h = ui::unit_as<mission_selection_u>(w->handler());
        ASSERT_NE(h, nullptr);
        ui::manager()->show_window(w, 0);
        frames(8);
    }
    void frame() {
        selection_counter += 62500;
        sys_timers_tick();
        h->on_update();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            frame();
    }
    bool key(uint16_t code) {
        const ui::event_t down = key_event(code, true);
        return h->on_event(w, ui::NOTIFY_KEY_DOWN, &down.key);
    }
    // A click on mission button id with the pointer over it or elsewhere.
    void click(uint32_t id, bool pointed = true) {
        auto* button = ui::unit_as<ui::button_u>(v(id));
        ASSERT_NE(button, nullptr);
        button->mouse_inside = pointed ? 1 : 0;
        button->press();
    }
    ui::view_u* v(uint32_t id) { return w->find_view(id, true); }
    std::string value(uint32_t id) {
        auto* t = ui::unit_as<ui::text_common_u>(v(id));
        return t ? t->value.c_str() : "";
    }
    std::string look(uint32_t id) {
        auto* b = ui::unit_as<ui::button_common_u>(v(id));
        std::string name;
        string_heap_t text;
        if (b && b->look_template.get() && b->look_template->get_name(text))
            name = text.c_str();
        return name;
    }
    struct slide_t {
        uint32_t control;
        float from, to;
        uint32_t tag;
        bool operator==(const slide_t&) const = default;
    };
    std::vector<slide_t> slides() const {
        std::vector<slide_t> out;
        for (const moving_group_t& g : h->moving_groups)
            if (g.active)
                out.push_back({g.control, g.from, g.to, g.tag});
        return out;
    }
    // The tag the slide of control 20 carries when the screen is leaving, or -1.
    int32_t leaving_tag() const {
        for (const moving_group_t& g : h->moving_groups)
            if (g.active && g.control == 20 && g.to == -204.0f)
                return int32_t(g.tag);
        return -1;
    }
    std::vector<std::string> posted() {
        std::vector<std::string> out;
        for (auto* l = queue.lines.first(); l != queue.lines.end(); l = l->next)
            out.push_back(list_dyn_t<string_heap_t>::value(l).c_str());
        return out;
    }

    cmd_queue_t queue;
    owner_ptr_t<test_ctrl_u> world;
    owner_ptr_t<unit_base_t> vehicle;
    ui::window_u* w = nullptr;
    mission_selection_u* h = nullptr;
};

TEST_F(mission_selection_test, the_button_look_follows_the_best_score) {
    // f lies outside the grid: it takes no part.
    add_missions({{"a", 0, 0}, {"b", 0, 1}, {"c", 0, 2}, {"d", 0, 3}, {"e", 0, 4}, {"f", 6, 0}});
    write_file("/home/save/f.sii", high_score_text({{"x", 5000}}));
    write_file("/home/save/a.sii", high_score_text({{"x", 1111}, {"y", 20}}));
    write_file("/home/save/b.sii", high_score_text({{"x", 1112}}));
    write_file("/home/save/c.sii", high_score_text({{"x", 0}}));
    write_file("/home/save/d.sii", high_score_text({{"x", -5}}));
    // e has no file.
    ASSERT_NO_FATAL_FAILURE(open());
    const std::pair<uint32_t, const char*> looks[] = {
        {1001, "btn.1"},  {1002, "btn.15"}, {1003, "btn.14"},
        {1004, "btn.14"}, {1005, "btn.14"}, {1006, "btn.1"}}; // no mission: untouched
    for (const auto& [id, name] : looks)
        EXPECT_EQ(look(id), name) << id;
    auto* button = ui::unit_as<ui::button_common_u>(v(1001));
    EXPECT_STREQ(button->value.c_str(), "citaro|<ret>|");
    int32_t states[MISSIONS_TIERS * MISSIONS_RANKS];
    std::fill(std::begin(states), std::end(states), 7);
    h->mission_states(states);
    EXPECT_EQ(std::vector<int32_t>(states, states + 7),
              (std::vector<int32_t>{0, 1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(states[35], -1);

    // Shown again after the missions were played: the played look is the script's again.
    ui::manager()->hide_window(w);
    write_file("/home/save/b.sii", high_score_text({{"x", 500}}));
    write_file("/home/save/e.sii", high_score_text({{"x", 20}}));
    ui::manager()->show_window(w, 0);
    frames(8);
    EXPECT_EQ(look(1002), "btn.1");
    EXPECT_EQ(look(1005), "btn.1");
    EXPECT_EQ(look(1003), "btn.14");
}

TEST_F(mission_selection_test, selecting_a_mission_fills_rows_texts_and_icons) {
    add_missions({{"a", 0, 0,
                   " long_desc: \"Long\"\n short_desc: \"Short\"\n icons[]: rain\n"
                   " icons[]: night\n"},
                  {"b", 0, 1}});
    // The filling stops at the first score of 0; the name shows as typed.
    write_file(
        "/home/save/a.sii",
        high_score_text({{"a|b<color value=ff00ff00>", 90}, {"z", 40}, {"y", 0}, {"x", 30}}));
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(h->rank, 0u);
    const std::vector<std::string> rows = {"1|" + ui::verbatim_value("a|b<color value=ff00ff00>") +
                                               "|90",
                                           "2|<verbatim>z</verbatim>|40",
                                           "3| | ",
                                           "4| | ",
                                           "5| | ",
                                           "6| | "};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(value(210 + i), rows[i]) << i;
    EXPECT_EQ(ui::split_values(value(210).c_str()).size(), 3u);
    EXPECT_EQ(value(220), "Long");
    EXPECT_EQ(value(225), "Short");
    EXPECT_STREQ(ui::unit_as<ui::text_u>(v(300))->text.c_str(),
                 "<img src=/material/ui/icon/rain.mat><offset hshift=4>"
                 "<img src=/material/ui/icon/night.mat>");

    // A button id outside the open column changes nothing.
    h->select_tier(1);
    h->show_information(1107);
    h->show_information(1003);
    EXPECT_EQ(h->rank, 0u);
    h->select_tier(0);
    // A mission without a file: six empty rows. A rank without a mission shows nothing of the
    // mission before it, and is no error.
    key(KEY_DOWN);
    EXPECT_EQ(h->rank, 1u);
    EXPECT_EQ(v(1002)->selected, 1);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(value(210 + i), std::to_string(i + 1) + "| | ") << i;
    h->key_guard = 0.0f;
    key(KEY_UP);
    EXPECT_EQ(value(220), "Long");
    messages.lines.clear();
    h->key_guard = 0.0f;
    key(KEY_DOWN);
    h->key_guard = 0.0f;
    key(KEY_DOWN);
    EXPECT_EQ(h->rank, 2u);
    EXPECT_EQ(value(220), " ");
    EXPECT_EQ(value(225), " ");
    EXPECT_STREQ(ui::unit_as<ui::text_u>(v(300))->text.c_str(), "");
    EXPECT_EQ(value(210), "1| | ");
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
}

// A tier without missions: its first slot shows nothing of the last mission, the preview goes
// to the whole map without a marker, and Enter or the play button start nothing: the screen
// stays and still answers Escape.
TEST_F(mission_selection_test, play_on_an_empty_tier_starts_nothing) {
    write_texture_object("/t/a.tobj", "/t/a.tga", 256, 256);
    write_file("/material/ui/mission/a.mat",
               "material : \"dry.void\" { texture : \"/t/a.tobj\" }\n");
    add_missions({{"a", 0, 0,
                   " long_desc: \"Long\"\n short_desc: \"Short\"\n icons[]: rain\n"
                   " overlay_offset_x: 1000\n overlay_offset_y: 20\n"}});
    write_file("/home/save/a.sii", high_score_text({{"ann", 90}}));
    ASSERT_NO_FATAL_FAILURE(open());
    frames(40); // the preview has zoomed in to the mission
    ASSERT_EQ(h->preview_image, "a");
    ASSERT_EQ(value(210), "1|<verbatim>ann</verbatim>|90");
    key(KEY_RIGHT);
    frames(8);
    EXPECT_EQ(h->tier, 1u);
    EXPECT_EQ(value(220), " ");
    EXPECT_EQ(value(225), " ");
    EXPECT_STREQ(ui::unit_as<ui::text_u>(v(300))->text.c_str(), "");
    EXPECT_EQ(value(210), "1| | ");
    EXPECT_EQ(h->preview_image, "");
    frames(40);
    EXPECT_EQ(h->zoom_step, ZOOM_IDLE);
    EXPECT_EQ(h->current_rect, (map_rect_t{0.0f, 1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(ui::unit_as<ui::text_u>(v(230))->text.c_str(),
              std::string("<img src=/material/ui/mission/map.mat left=0 right=1 bottom=1 top=0 "
                          "xscale=stretch yscale=stretch>"));

    h->key_guard = 0.0f;
    EXPECT_TRUE(key(KEY_ENTER));
    EXPECT_TRUE(h->on_event(v(100), ui::NOTIFY_CHANGED, nullptr));
    EXPECT_EQ(slides(), std::vector<slide_t>{});
    frames(8);
    EXPECT_TRUE(w->is_visible());
    EXPECT_EQ(posted(), std::vector<std::string>{});
    h->key_guard = 0.0f;
    key(KEY_ESC);
    EXPECT_EQ(leaving_tag(), 0);
}

TEST_F(mission_selection_test, arrows_wrap_the_rank_and_stop_at_the_outer_tiers) {
    add_missions({{"a", 0, 0}});
    ASSERT_NO_FATAL_FAILURE(open());
    const struct {
        uint32_t tier, rank;
        uint16_t key;
        uint32_t to_tier, to_rank;
    } cases[] = {
        {0, 0, KEY_UP, 0, 5},    {0, 5, KEY_DOWN, 0, 0},  {0, 3, KEY_UP, 0, 2},
        {0, 3, KEY_LEFT, 0, 3},  {5, 2, KEY_RIGHT, 5, 2}, {2, 4, KEY_LEFT, 1, 0},
        {2, 4, KEY_RIGHT, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tier) + "/" + std::to_string(c.rank) + " key " +
                     std::to_string(c.key));
        h->tier = c.tier;
        h->rank = c.rank;
        h->moving_groups.clear();
        h->key_guard = 0.0f;
        EXPECT_TRUE(key(c.key));
        EXPECT_EQ(h->tier, c.to_tier);
        EXPECT_EQ(h->rank, c.to_rank);
        EXPECT_EQ(h->key_guard, MENU_KEY_GUARD);
        const bool moved = c.tier != c.to_tier;
        // A tier change slides the old column out and the new one in, its tab checked.
        EXPECT_EQ(h->moving_groups.count(), moved ? 2u : 0u);
        if (moved)
            EXPECT_EQ(ui::unit_as<ui::button_u>(v(400 + 10 * c.to_tier))->checked, 1);
        // Within the guard a key does nothing; a key up clears the guard.
        EXPECT_FALSE(key(KEY_UP) && h->rank != c.to_rank);
        const ui::event_t up = key_event(KEY_UP, false);
        h->on_event(w, ui::NOTIFY_KEY_UP, &up.key);
        EXPECT_EQ(h->key_guard, 0.0f);
    }
}

TEST_F(mission_selection_test, a_second_click_inside_the_double_click_time_starts_the_mission) {
    add_missions({{"a", 0, 0}, {"b", 0, 1}});
    ASSERT_NO_FATAL_FAILURE(open());
    click(1002);
    EXPECT_EQ(h->rank, 1u);
    EXPECT_EQ(h->double_click, MISSIONS_DOUBLE_CLICK);
    EXPECT_EQ(leaving_tag(), -1);
    frames(6); // 0.375 s: the time is over
    EXPECT_EQ(h->double_click, 0.0f);
    click(1002); // only selects again and re-arms
    EXPECT_EQ(h->double_click, MISSIONS_DOUBLE_CLICK);
    EXPECT_EQ(leaving_tag(), -1);
    // Keyboard selection while the pointer rests elsewhere never starts one.
    key(KEY_UP);
    EXPECT_EQ(h->rank, 0u);
    EXPECT_EQ(h->double_click, 0.0f);
    EXPECT_EQ(leaving_tag(), -1);
    click(1001);
    frames(4); // 0.25 s
    click(1001);
    EXPECT_EQ(leaving_tag(), 5);
    frames(6);
    EXPECT_EQ(posted(), std::vector<std::string>{"map \"city\" \"mission.a\""});
    EXPECT_FALSE(w->is_visible());
}

// When a column has come in, the pointer's place is handed to the window again (one unit
// further on each axis), so that the button under it is highlighted.
TEST_F(mission_selection_test, the_button_under_the_pointer_follows_an_opened_column) {
    add_missions({{"a", 1, 0}});
    inp_set_cursor(19.0f / 512.0f - 1.0f, 9.0f / 384.0f - 1.0f); // (19, 9) on the screen
    ASSERT_NO_FATAL_FAILURE(open());
    const auto pointed = [this](uint32_t tier) {
        uint32_t count = 0;
        for (uint32_t r = 0; r < MISSIONS_RANKS; ++r)
            count += v(1001 + 100 * tier + r)->mouse_inside;
        return count;
    };
    EXPECT_EQ(pointed(0), 1u);
    inp_set_cursor(0.5f, 0.5f);
    h->key_guard = 0.0f;
    key(KEY_RIGHT);
    frames(8);
    EXPECT_EQ(pointed(1), 0u);
    inp_set_cursor(-1.0f, -1.0f);
}

TEST_F(mission_selection_test, leaving_is_refused_while_slides_move) {
    add_missions({{"a", 0, 0}});
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_TRUE(v(1007)->visible);
    key(KEY_RIGHT); // the columns slide
    frames(2);
    h->key_guard = 0.0f;
    key(KEY_ESC);
    EXPECT_EQ(leaving_tag(), -1);
    frames(6);
    // The column that went out hides its controls; the one that came in shows its own.
    EXPECT_FALSE(v(1001)->visible);
    EXPECT_FALSE(v(1007)->visible);
    EXPECT_TRUE(v(1101)->visible);
    EXPECT_TRUE(v(1011)->visible); // not one of the ten
    h->key_guard = 0.0f;
    key(KEY_ESC);
    EXPECT_EQ(leaving_tag(), 0);
    // The open column slides out with its tier's tag.
    bool column_out = false;
    for (const moving_group_t& g : h->moving_groups)
        column_out |= g.active && g.control == 1100 && g.to == -456.0f && g.tag == 7;
    EXPECT_TRUE(column_out);
}

TEST_F(mission_selection_test, the_open_tier_and_its_neighbours_take_their_layers) {
    ASSERT_NO_FATAL_FAILURE(open());
    h->select_tier(2);
    const int32_t backgrounds[] = {8, 10, 12, 10, 8, 6};
    for (uint32_t k = 0; k < MISSIONS_TIERS; ++k) {
        SCOPED_TRACE(k);
        if (k < 5)
            EXPECT_EQ(v(401 + 10 * k)->layer, backgrounds[k]);
        EXPECT_EQ(v(400 + 10 * k)->layer, backgrounds[k] + 1);
        for (uint32_t r = 0; r < MISSIONS_RANKS; ++r)
            EXPECT_EQ(v(1001 + 100 * k + r)->layer, backgrounds[k] + 1);
        // The other controls of a column keep their layers.
        EXPECT_EQ(v(1007)->layer, 0);
    }
    // The same layers again leave the views where they stand in the layer list.
    const auto order = [this] {
        std::vector<ui::view_u*> out;
        for (const link_ptr_t<ui::view_u>& view : w->layer_list)
            out.push_back(view.get());
        return out;
    };
    const std::vector<ui::view_u*> before = order();
    h->open_tier(2, true);
    EXPECT_EQ(order(), before);
}

TEST_F(mission_selection_test, the_zoom_rectangle_holds_the_marker_inside_the_map) {
    const struct {
        float x, y, width, height;
        map_rect_t rect;
    } cases[] = {
        // z 0.5, px = py = 0.125, clamped at the top and the right.
        {1000, 20, 256, 256, {0.5f, 1.0f, 0.0f, 0.5f}},
        {512, 512, 256, 256, {0.375f, 0.875f, 0.375f, 0.875f}},
        {0, 1024, 128, 512, {0.0f, 0.5f, 0.5f, 1.0f}},
        // An image wider than the map's half: z from its width, no margin.
        {512, 256, 768, 512, {0.25f, 1.0f, 0.25f, 1.0f}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mission_zoom_rect(c.x, c.y, c.width, c.height), c.rect) << c.x << " " << c.y;
}

TEST_F(mission_selection_test, the_preview_text_at_each_zoom_step) {
    ASSERT_NO_FATAL_FAILURE(open());
    const map_rect_t shown{0.5f, 1.0f, 0.0f, 0.5f};
    const std::string map = "<img src=/material/ui/mission/map.mat left=0.5 right=1 bottom=0.5 "
                            "top=0 xscale=stretch yscale=stretch>";
    EXPECT_EQ(h->preview_text(shown), map); // no preview image yet
    h->preview_image = "demo";
    h->marker_x = 1000;
    h->marker_y = 20;
    h->marker_width = 256;
    h->marker_height = 256;
    // Control 230 is 400 x 300.
    const std::string marker = "<ret><offset hshift=381.25 vshift=11.7188><img "
                               "src=/material/ui/mission/demo.mat width=200 height=150>";
    const auto dim = [](const char* alpha) {
        return std::string("<ret><img src=/material/ui/white.mat xscale=stretch yscale=stretch "
                           "color=") +
               alpha + "000000>";
    };
    const struct {
        int32_t step;
        float time;
        std::string text;
    } cases[] = {
        {ZOOM_IDLE, 1.0f, map + dim("50") + marker},
        {ZOOM_OUT, 0.25f, map + dim("3c") + marker},
        {ZOOM_OUT, 1.0f, map + marker},
        {ZOOM_PAUSE, 0.5f, map + marker},
        {ZOOM_IN, 0.5f, map + dim("28") + marker},
    };
    for (const auto& c : cases) {
        h->zoom_step = c.step;
        h->zoom_time = c.time;
        EXPECT_EQ(h->preview_text(shown), c.text) << c.step << " " << c.time;
    }
}

TEST_F(mission_selection_test, the_preview_zooms_out_pauses_and_zooms_in_to_the_mission) {
    write_texture_object("/t/demo.tobj", "/t/demo.tga", 256, 256);
    write_file("/material/ui/mission/demo.mat",
               "material : \"dry.void\" { texture : \"/t/demo.tobj\" }\n");
    add_missions({{"demo", 0, 0, " overlay_offset_x: 1000\n overlay_offset_y: 20\n"}});
    ASSERT_NO_FATAL_FAILURE(open());
    // The column came in after 0.375 s and selected the mission: 0.5 s later the zoom starts,
    // each step taking 0.75 s (12 frames) but the pause, which starts halfway.
    std::vector<std::pair<int32_t, int>> steps; // each new step and the frames before it
    int since = 0;
    for (int i = 0; i < 48 && steps.size() < 4; ++i) {
        const int32_t before = h->zoom_step;
        frame();
        ++since;
        if (h->zoom_step != before) {
            steps.emplace_back(h->zoom_step, since);
            since = 0;
        }
        if (h->zoom_step == ZOOM_PAUSE && steps.size() == 2) {
            EXPECT_EQ(h->preview_image, "demo");
            EXPECT_EQ(h->marker_width, 256.0f);
            EXPECT_EQ(h->mission_rect, (map_rect_t{0.5f, 1.0f, 0.0f, 0.5f}));
        }
    }
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0], std::make_pair(int32_t(ZOOM_OUT), 5));
    EXPECT_EQ(steps[1].first, ZOOM_PAUSE);
    EXPECT_NEAR(steps[1].second, 12, 1);
    EXPECT_EQ(steps[2].first, ZOOM_IN);
    EXPECT_NEAR(steps[2].second, 6, 1);
    EXPECT_EQ(steps[3].first, ZOOM_IDLE);
    EXPECT_NEAR(steps[3].second, 12, 1);
    EXPECT_EQ(h->current_rect, h->mission_rect);
    const std::string shown = ui::unit_as<ui::text_u>(v(230))->text.c_str();
    EXPECT_EQ(shown.rfind("<img src=/material/ui/mission/map.mat left=0.5 right=1 bottom=0.5 "
                          "top=0 ",
                          0),
              0u)
        << shown;
}

TEST_F(mission_selection_test, the_map_command_quotes_the_names_from_data) {
    add_missions({{"a", 0, 0}});
    for (mission_u* m : {live_as<mission_u>(unit_find_by_name(string("mission.a")))})
        m->map_name.assign("c\"ity; quit $x");
    ASSERT_NO_FATAL_FAILURE(open());
    key(KEY_ENTER);
    frames(6);
    EXPECT_EQ(posted(), std::vector<std::string>{"map \"c\\\"ity; quit \\$x\" \"mission.a\""});
}

TEST_F(mission_selection_test, damaged_high_score_files_give_empty_rows_or_their_entries) {
    ASSERT_NO_FATAL_FAILURE(open());
    // No table for an empty path or a missing file; one that does not load stands as damaged.
    write_file("/home/save/broken.sii", "SiiNunit\n{\nhigh_score_data_table : _nameless.1 {\n");
    write_file("/home/save/good.sii", high_score_text({{"ann", 3}}));
    for (const char* path : {"", "/home/save/none.sii"})
        EXPECT_EQ(load_high_score_table(path).get(), nullptr) << path;
    EXPECT_EQ(load_high_score_table(nullptr).get(), nullptr);
    EXPECT_TRUE(load_high_score_table("/home/save/broken.sii")->load_failed);
    EXPECT_FALSE(load_high_score_table("/home/save/good.sii")->load_failed);
    const std::string valid = high_score_text({{"ann", 300}, {"bob", 200}, {"cy", 100}});
    std::mt19937 random(102);
    for (int i = 0; i < 300; ++i) {
        const std::string damaged = mutate_bytes(random, valid, 0, [](std::string&, size_t) {});
        write_file("/home/save/x.sii", damaged);
        fill_high_score_list(w, 210, load_high_score_table("/home/save/x.sii").get());
        for (uint32_t r = 0; r < 6; ++r) {
            const std::vector<std::string> fields = ui::split_values(value(210 + r).c_str());
            ASSERT_EQ(fields.size(), 3u) << damaged;
            EXPECT_EQ(fields[0], std::to_string(r + 1));
            if (fields[1] != " ")
                EXPECT_EQ(fields[1].rfind("<verbatim>", 0), 0u) << damaged;
        }
    }
}

// A damaged file: its notice stands over the rows after the first, and its errors are said
// once however often the screen reads it, until its bytes change.
TEST_F(mission_selection_test, a_damaged_file_shows_its_notice_and_is_said_once) {
    add_missions({{"a", 0, 0}, {"b", 0, 1}});
    write_file("/home/save/a.sii", "SiiNunit\n{\nhigh_score_data_table : .t {\n");
    write_file("/home/save/b.sii", high_score_text({{"bob", 20}}));
    const std::string said =
        "[game] The high-score table '/home/save/a.sii' did not load; a new score starts a new "
        "table and keeps this file beside it.";
    messages.lines.clear();
    ASSERT_NO_FATAL_FAILURE(open()); // the grid and the list read it
    const auto rows_shown = [this] {
        std::vector<bool> out;
        for (uint32_t id = 210; id <= 216; ++id)
            out.push_back(v(id)->visible != 0);
        return out;
    };
    const std::vector<bool> damaged = {true, false, false, false, false, false, true};
    const std::vector<bool> sound = {true, true, true, true, true, true, false};
    EXPECT_EQ(rows_shown(), damaged);
    EXPECT_EQ(value(210), "1| | ");
    key(KEY_DOWN);
    EXPECT_EQ(rows_shown(), sound);
    EXPECT_EQ(value(210), "1|<verbatim>bob</verbatim>|20");
    h->key_guard = 0.0f;
    key(KEY_UP);
    EXPECT_EQ(rows_shown(), damaged);
    // Shown again, the notice waits for the list to be filled at the cursor.
    ui::manager()->hide_window(w);
    ui::manager()->show_window(w, 0);
    EXPECT_FALSE(v(216)->visible);
    frames(8);
    EXPECT_EQ(rows_shown(), damaged);
    EXPECT_EQ(messages.count(said, MSG_ERROR), 1u);

    // Other damaged bytes are said again.
    write_file("/home/save/a.sii", "SiiNunit\n{\nhigh_score_data_table : .u {\n");
    h->key_guard = 0.0f;
    key(KEY_DOWN);
    h->key_guard = 0.0f;
    key(KEY_UP);
    EXPECT_EQ(messages.count(said, MSG_ERROR), 2u);
}

// Focus and activation in both modes: what is answered as handled and what plays the focus
// sound.
TEST_F(mission_selection_test, events_are_handled_and_heard_by_mode) {
    add_missions({{"a", 0, 0}});
    ASSERT_NO_FATAL_FAILURE(open());
    heard_device_t device;
    ASSERT_TRUE(snd_select_device(&device));
    snd_set_active_group(MENU_SOUND_GROUP);
    snd_update(); // the sound of the selection as the column came in
    const struct {
        bool preview;
        uint32_t code, id;
        uint16_t key;
        bool handled, heard;
    } cases[] = {
        {false, ui::NOTIFY_SELECTED, 100, 0, true, true},
        {false, ui::NOTIFY_SELECTED, 110, 0, true, true},
        {false, ui::NOTIFY_SELECTED, 1001, 0, false, false},
        {false, ui::NOTIFY_CHANGED, 1001, 0, true, true}, // a click, the pointer elsewhere
        {false, ui::NOTIFY_CHANGED, 410, 0, true, false},
        {false, ui::NOTIFY_CHANGED, 10, 0, false, false},
        {false, ui::NOTIFY_KEY_DOWN, 0, 30, false, false},
        {true, ui::NOTIFY_SELECTED, 110, 0, true, true},
        {true, ui::NOTIFY_SELECTED, 100, 0, false, false},
        {true, ui::NOTIFY_CHANGED, 100, 0, true, false},
        {true, ui::NOTIFY_CHANGED, 410, 0, false, false},
        {true, ui::NOTIFY_KEY_DOWN, 0, KEY_UP, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.preview) + " " + std::to_string(c.code) + " " +
                     std::to_string(c.id) + " " + std::to_string(c.key));
        h->preview_mode = c.preview;
        h->key_guard = 0.0f;
        device.heard.clear();
        const ui::event_t down = key_event(c.key, true);
        ui::view_u* source = c.id ? v(c.id) : w;
        EXPECT_EQ(h->on_event(source, c.code, c.key ? &down.key : nullptr), c.handled);
        snd_update();
        EXPECT_EQ(device.heard.size(), c.heard ? 1u : 0u);
        h->moving_groups.clear();
    }
    snd_release_device();
    // A tab's activation opens its tier.
    h->preview_mode = false;
    EXPECT_TRUE(h->on_event(v(420), ui::NOTIFY_CHANGED, nullptr));
    EXPECT_EQ(h->tier, 2u);
}

TEST_F(mission_selection_test, the_preview_opens_on_the_named_mission_and_closes_with_f1) {
    add_missions({{"a", 0, 0}, {"b", 2, 3, " long_desc: \"B\"\n"}, {"outside", 0, 6}});
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_FALSE(v(4000)->visible); // the panel is the preview's only
    h->preview_mode = true;
    h->moving_groups.clear();
    mission_selection_u::open_with_preview(h, "mission.b");
    EXPECT_EQ(h->tier, 2u);
    EXPECT_EQ(h->rank, 3u);
    EXPECT_EQ(value(220), "B");              // its information
    EXPECT_EQ(value(3511), "@@o_im_horn@@"); // and the key bindings
    EXPECT_TRUE(v(4000)->visible);
    EXPECT_FALSE(v(10)->visible);
    EXPECT_FALSE(v(25)->visible);
    EXPECT_EQ(v(4000)->coords_l, 1024.0f);
    EXPECT_EQ(slides(), (std::vector<slide_t>{{4000, 1024, 692, 2}}));
    // A mission outside the grid leaves the cursor where it is.
    mission_selection_u::open_with_preview(h, "mission.outside");
    EXPECT_EQ(h->rank, 3u);
    frames(8);
    EXPECT_TRUE(key(KEY_ESC));
    EXPECT_EQ(slides(), (std::vector<slide_t>{{30, 0, -400, 2},
                                              {35, 0, -400, 2},
                                              {20, 0, -204, 4},
                                              {25, 820, 1024, 2},
                                              {4000, 692, 1024, 2}}));
    // While it slides F1 closes nothing more.
    frames(2);
    EXPECT_TRUE(key(KEY_F1));
    EXPECT_EQ(slides().size(), 5u);
    EXPECT_EQ(slides()[0].from, 0.0f);

    // Once the frame has left, the running game's HUD leaves its help.
    struct help_services_t : ghud_services_t {
        ghud_t* game_hud_state() override { return &game_hud; }
        void set_sound_group(int32_t) override {}
        ghud_t game_hud;
    } services;
    services.game_hud.help_window =
        get_default_unit_system()->create_unit(&ui::window_u::descriptor);
    services.game_hud.help_state = 3;
    ghud_set_services(&services);
    frames(3);
    EXPECT_EQ(services.game_hud.help_state, 3);
    frames(3);
    ghud_set_services(nullptr);
    EXPECT_EQ(services.game_hud.help_state, 2);
}

// After a mission the main menu's mission selection shows with that mission at the cursor.
TEST_F(mission_selection_test, return_to_mission_shows_the_selection_at_the_mission) {
    add_missions({{"a", 0, 0}, {"b", 2, 3}, {"outside", 6, 0}});
    reg_phase_t reg(0);
    reg.apply_unit_type(&main_menu_u::descriptor);
    write_file("/ui/options_menu.sii", "SiiNunit\n{\nui::window : .o {\n}\n}\n");
    write_file("/ui/main_menu.sii", "SiiNunit\n{\nui::window : .mm {\n window_handler: .mm.h\n}\n"
                                    "main_menu : .mm.h {\n}\n}\n");
    ui::window_u* main = load("/ui/main_menu.sii", "main", "menu");
    ASSERT_NE(main, nullptr);
    auto* menu = ui::unit_as<main_menu_u>(main->handler());
    ASSERT_NE(menu, nullptr);
    auto* missions = live_as<ui::window_u>(menu->missions_window.get());
    ASSERT_NE(missions, nullptr);
    auto* selection = ui::unit_as<mission_selection_u>(missions->handler());
    ASSERT_NE(selection, nullptr);
    EXPECT_FALSE(mission_selection_u::return_to_mission("mission.b", nullptr));
    EXPECT_TRUE(mission_selection_u::return_to_mission("mission.b", menu));
    EXPECT_TRUE(missions->is_visible());
    EXPECT_EQ(selection->tier, 2u);
    EXPECT_EQ(selection->rank, 3u);
    ui::manager()->hide_window(missions);
    for (const char* other : {"mission.outside", "mission.none"}) {
        EXPECT_TRUE(mission_selection_u::return_to_mission(other, menu)) << other;
        EXPECT_EQ(selection->tier, 2u) << other;
        EXPECT_EQ(selection->rank, 3u) << other;
        ui::manager()->hide_window(missions);
    }
    ui::manager()->visible_windows.clear();
    windows.clear();
    unit_flush_deferred_destroy();
    reg_phase_t unreg(1);
    unreg.apply_unit_type(&main_menu_u::descriptor);
}

} // namespace
} // namespace kelvo

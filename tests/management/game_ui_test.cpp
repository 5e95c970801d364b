// The game's UI classes: the blinking button's bar over time, the view flags of the keyboard
// and no-focus buttons, and the handler that posts its command when a button is pressed.
#include "kernel/sys/sys.h"
#include "kernel/sys/sys_local.h"
#include "management/game_ui.h"
#include "platform/plat_time.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_list.h"
#include "ui/widgets/ui_slider.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kelvo {
namespace {

uint64_t game_ui_counter = 0;
bool game_ui_read(uint64_t* counter) {
    *counter = game_ui_counter;
    return true;
}
plat_clock_t game_ui_clock{1000000, game_ui_read};

int32_t posted_count = 0;
int32_t count_posted(cmd_call_t*) {
    ++posted_count;
    return CMD_DONE;
}
console_command_t posted_command{"game_ui_test_posted", &count_posted};

class GameUiTest : public ui_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_fixture::SetUp());
        ASSERT_TRUE(game_ui_classes(0));
        // The default looks' image.
        write_file("/system/ui/default/uidefault.mat",
                   "material : \"dry.void\" { texture : \"/t/img.tobj\" }\n");
        game_ui_counter = 1000;
        plat_time_set_clock(&game_ui_clock);
        timer_init();
        sys_timers_create();
    }
    void TearDown() override {
        ui::manager()->visible_windows.clear();
        windows.clear();
        unit_flush_deferred_destroy();
        game_ui_classes(1);
        plat_time_set_clock(nullptr);
        timer_init();
        ui_fixture::TearDown();
    }

    // One game frame of 0.1 s, then the window's update.
    static void frame(ui::window_u* w) {
        game_ui_counter += 100000;
        sys_timers_tick();
        w->update();
    }

    ui::window_u* show(const std::string& children, const std::string& units) {
        write_file("/w.sii", window_script(children, units));
        ui::window_u* w = load("/w.sii", "w", "");
        if (w)
            ui::manager()->show_window(w, 0);
        return w;
    }
};

TEST(GameUiBlink, TheValueOfEachPhase) {
    struct row_t {
        int32_t phase;
        float t;
        const char* value;
    } const rows[] = {
        {0, 0.25f, "Go|<img src=/material/ui/white.mat width=50 yscale=stretch color=3fe4c35e>"},
        {1, 0.0f,
         "Go|<img src=/material/ui/white.mat xscale=stretch yscale=stretch color=ffe4c35e>"},
        {2, 0.5f,
         "Go|<offset hshift=102><img src=/material/ui/white.mat width=98 yscale=stretch "
         "color=7ce4c35e>"},
        {2, 1.0f,
         "Go|<offset hshift=200><img src=/material/ui/white.mat width=0 yscale=stretch "
         "color=e4c35e>"},
        {3, 0.0f, "Go|<ret>"},
    };
    for (const row_t& r : rows)
        EXPECT_EQ(ui_blinking_button_u::blink_value("Go", r.phase, r.t, 200.0f), r.value)
            << r.phase << " " << r.t;
}

// A new blinking button waits in phase 3; selected, its bar grows for 0.4 s and stays; once
// deselected it slides away in 0.4 s and only the label remains. An empty value shows "_"; a
// check button's second value is its first.
TEST_F(GameUiTest, ABlinkingButtonGrowsHoldsAndDropsItsBar) {
    ui::window_u* w = show(" my_children[]: .w.b\n my_children[]: .w.e\n",
                           "ui_blinking_button : .w.b {\n id: 1\n coords_r: 200\n value: Go\n"
                           " my_parent: .w\n}\n"
                           "ui_blinking_button : .w.e {\n id: 2\n coords_r: 200\n"
                           " button_type: check\n my_parent: .w\n}\n");
    ASSERT_NE(w, nullptr);
    auto* b = static_cast<ui_blinking_button_u*>(w->find_view(1, false));
    auto* e = static_cast<ui_blinking_button_u*>(w->find_view(2, false));
    EXPECT_EQ(b->view_flags, ui::VIEW_FOCUSABLE | ui::VIEW_STICKY);
    frame(w);
    EXPECT_EQ(b->blink_phase, 3);
    EXPECT_STREQ(b->value.c_str(), "Go");

    // Active: the selected normal button, the checked check button.
    b->set_selected(true);
    e->checked = 1;
    std::vector<int32_t> phases;
    for (int i = 0; i < 5; ++i) {
        frame(w);
        phases.push_back(b->blink_phase);
    }
    EXPECT_EQ(phases, std::vector<int32_t>({0, 0, 0, 1, 1}));
    EXPECT_STREQ(b->value.c_str(), ui_blinking_button_u::blink_value("Go", 1, 0, 200).c_str());
    EXPECT_EQ(std::string(e->value.c_str()).substr(0, 2), "_|");
    EXPECT_STREQ(e->value2.c_str(), e->value.c_str());

    b->set_selected(false);
    phases.clear();
    for (int i = 0; i < 5; ++i) {
        frame(w);
        phases.push_back(b->blink_phase);
    }
    EXPECT_EQ(phases, std::vector<int32_t>({2, 2, 2, 3, 3}));
    EXPECT_STREQ(b->value.c_str(), "Go|<ret>");
}

// The keyboard button keeps its selection when the pointer leaves; the no-focus button behaves
// as the common button.
TEST_F(GameUiTest, TheKeyboardButtonIsStickyAndTheNoFocusButtonIsCommon) {
    ui::window_u* w = show(" my_children[]: .w.k\n my_children[]: .w.n\n",
                           "ui_kbd_button : .w.k {\n id: 1\n my_parent: .w\n}\n"
                           "ui_no_focus_button : .w.n {\n id: 2\n coords_l: 200\n"
                           " coords_r: 300\n my_parent: .w\n}\n");
    ASSERT_NE(w, nullptr);
    ui::view_u* k = w->find_view(1, false);
    ui::view_u* n = w->find_view(2, false);
    EXPECT_EQ(n->view_flags, ui::VIEW_FOCUSABLE);
    for (ui::view_u* v : {k, n}) {
        ui::event_t over, away;
        over.type = away.type = ui::EVENT_MOUSE;
        over.mouse.x = v->coords_l + 10;
        over.mouse.y = 10;
        away.mouse.x = 390;
        away.mouse.y = 190;
        w->handle_event(over);
        EXPECT_EQ(v->selected, 1);
        w->handle_event(away);
        EXPECT_EQ(v->selected, v == k ? 1 : 0);
    }
}

// The handler posts its command line for every change its window's views report.
TEST_F(GameUiTest, TheCommandHandlerPostsItsCommandWhenAButtonIsPressed) {
    reg_phase_t reg(0);
    reg.apply_command(&posted_command, CMD_NOW);
    posted_count = 0;
    ui::window_u* w = show(" window_handler: .w.h\n my_children[]: .w.b\n",
                           "ui_command_hdl : .w.h {\n command: game_ui_test_posted\n}\n"
                           "ui::button_common : .w.b {\n id: 1\n value: Go\n my_parent: .w\n}\n");
    ASSERT_NE(w, nullptr);
    ui::select_view(w->find_view(1, false));
    ui::event_t down, up;
    down.type = up.type = ui::EVENT_KEY;
    down.key.code = up.key.code = 28;
    down.key.pressed = 1;
    w->handle_event(down);
    EXPECT_EQ(posted_count, 0);
    w->handle_event(up);
    EXPECT_EQ(posted_count, 1);
    reg_phase_t unreg(1);
    unreg.apply_command(&posted_command, CMD_NOW);
}

// The staged list demo: before anything is chosen its drop list shows a box where its button
// is, and the drop list's list of 20 items, 5 rows high, has a slider to reach the rest.
TEST_F(GameUiTest, TheListDemosDropListShowsClosedAndScrollsOpen) {
    const char* built = std::getenv("KELVO_OMBILA");
    ASSERT_NE(built, nullptr);
    const std::filesystem::path script =
        std::filesystem::path(built).parent_path().parent_path().parent_path() / "base_stage" /
        "ui" / "lists.sii";
    std::ifstream file(script, std::ios::binary);
    ASSERT_TRUE(file) << script;
    write_file("/ui/lists.sii",
               std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    ui::window_u* w = load("/ui/lists.sii", "lists", "demo");
    ASSERT_NE(w, nullptr);
    ui::manager()->show_window(w, 0);
    frame(w);
    ui::droplist_u* d = nullptr;
    for (uint32_t i = 0; i < w->child_count() && !d; ++i)
        d = ui::unit_as<ui::droplist_u>(w->child(i));
    ASSERT_NE(d, nullptr);
    ui::list_u* l = d->list_view();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->item_count(), 20u);
    EXPECT_EQ(l->rows, 5u);
    ui::slider_u* s = l->slider_view();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->enabled, 1);
    EXPECT_EQ(s->max, 15);

    ui::manager()->render(&context);
    uint32_t covering = 0;
    for (const ui::layer_batch_t& batch : w->batches)
        for (uint32_t i = 0; i < batch.bin->batch_count(); ++i) {
            const r_draw_pair_t& draw = batch.bin->batch(i)->draw;
            const auto* v = static_cast<const p2ct_vertex_t*>(draw.data);
            for (uint32_t k = 0; k < draw.count; ++k)
                covering += ui::rect_contains(d->coords(), v[k].x, v[k].y) ? 1 : 0;
        }
    EXPECT_GT(covering, 0u);
}

} // namespace
} // namespace kelvo

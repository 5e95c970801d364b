// The HUD's flows, time stepped in frames of 1/8 s against the HUD window of the HUD state's
// fixture with the stop rows, the menu and debriefing buttons and the window's own handler:
// the stop message, the in-game menu with its pause, the help with the mission window, the
// debriefing's panels and its replay or exit; the game's side is the fixture's recording fake,
// and one test runs the defaults against a game process.
#include "management/game_proc.h"
#include "management/ghud_fixture.h"
#include "screens/game_hud.h"
#include "sound/sound.h"
#include "units/reg_phase.h"

#include <string>
#include <vector>

namespace kelvo {
namespace {

// Four frames make one 0.5 s movement.
constexpr float FLOW_DT = 0.125f;

class GhudFlowsTest : public GhudFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(GhudFixture::SetUp());
        reg_phase_t reg(0);
        reg.apply_unit_type(&game_hud_u::descriptor);
        std::string children = " window_handler: .w.h\n", units = "game_hud : .w.h {\n}\n";
        const auto add = [&](const char* type, uint32_t id) {
            const std::string name = ".w.f" + std::to_string(id);
            children += " my_children[]: " + name + "\n";
            units += std::string(type) + " : " + name + " {\n id: " + std::to_string(id) +
                     "\n coords_r: 40\n coords_t: 20\n my_parent: .w\n}\n";
        };
        add("ui::text_common", 405);
        // 467 stands after the seven rows: no row writes it.
        for (uint32_t id = 460; id <= 467; ++id)
            add("ui::text_common", id);
        for (uint32_t id : {310u, 320u, 760u, 770u})
            add("ui::button", id);
        write_file(GHUD_SCRIPT, hud_script(children, units));
        write_file(GHUD_HELP_SCRIPT, window_script(""));
        ASSERT_TRUE(hud.init());
    }
    void TearDown() override {
        snd_finish(); // the focus sounds of the buttons
        hud.release();
        if (ui::process_t* m = ui::manager()) {
            m->visible_windows.clear();
            m->hidden_windows.clear();
            m->script_windows.clear();
        }
        unit_flush_deferred_destroy();
        reg_phase_t unreg(1);
        unreg.apply_unit_type(&game_hud_u::descriptor);
        GhudFixture::TearDown();
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i)
            hud.animate(FLOW_DT);
    }
    // One step of the actor with the impulse fired.
    void press(const char* impulse) {
        services.fired.insert(impulse);
        hud.update(FLOW_DT);
    }
    // The stop message in and at rest.
    void stop_message_at_rest() {
        hud.show_stop_message(true);
        frames(4);
        ASSERT_EQ(hud.stop_fade_state, 0);
        ASSERT_EQ(view(400)->coords_l, 724.0f);
    }
    float left(uint32_t id) { return view(id)->coords_l; }
    float bottom(uint32_t id) { return view(id)->coords_b; }
    bool selected(uint32_t id) { return view(id)->selected != 0; }
    game_hud_u* handler() { return ui::unit_as<game_hud_u>(hud.window()->handler()); }
    std::vector<int> pause() { return {services.pause[0], services.pause[1], services.pause[2]}; }
    const std::vector<int> running{0, 0, 0}, paused{1, 1, 1};
};

// "cancel" with the stop message shown: the stop panel leaves while the menu panel comes up from
// 692 to 466; only on arrival the game pauses and button 320 has the focus. "cancel" again, or
// the resume button, resumes at once and the stop panel comes back while the menu leaves.
TEST_F(GhudFlowsTest, MenuOverTheStopMessagePausesOnlyOnArrival) {
    ASSERT_NO_FATAL_FAILURE(stop_message_at_rest());
    for (bool by_button : {false, true}) {
        SCOPED_TRACE(by_button ? "closed by the button" : "closed by cancel");
        press("cancel");
        EXPECT_TRUE(hud.menu_animating);
        EXPECT_EQ(hud.stop_fade_state, 3);
        EXPECT_TRUE(hud.stop_message_shown);
        EXPECT_EQ(services.pointer, 0);
        EXPECT_FALSE(services.player_input);
        const float opening[] = {635.5f, 579.0f, 522.5f, 466.0f};
        for (int f = 0; f < 4; ++f) {
            EXPECT_EQ(pause(), running) << f;
            EXPECT_FALSE(selected(320)) << f;
            frames(1);
            EXPECT_FLOAT_EQ(bottom(300), opening[f]) << f;
        }
        EXPECT_EQ(pause(), paused);
        EXPECT_TRUE(hud.menu_open);
        EXPECT_TRUE(handler()->menu_open);
        EXPECT_TRUE(selected(320));
        EXPECT_EQ(services.sound_group, 20);
        EXPECT_FALSE(visible(400));
        EXPECT_EQ(left(400), 1025.0f);

        if (by_button)
            hud.toggle_menu();
        else
            press("cancel");
        EXPECT_EQ(pause(), running);
        EXPECT_EQ(services.sound_group, 10);
        EXPECT_EQ(services.pointer, -1);
        EXPECT_TRUE(services.player_input);
        EXPECT_EQ(hud.stop_fade_state, 2);
        hud.toggle_menu(); // ignored while the panel moves
        frames(2);
        EXPECT_FLOAT_EQ(bottom(300), 579.0f);
        EXPECT_FLOAT_EQ(left(400), 874.5f);
        EXPECT_TRUE(handler()->menu_open);
        frames(2);
        EXPECT_EQ(bottom(300), 692.0f);
        EXPECT_EQ(left(400), 724.0f);
        EXPECT_TRUE(visible(400));
        EXPECT_FALSE(hud.menu_open);
        EXPECT_FALSE(handler()->menu_open);
        EXPECT_EQ(pause(), running);
        view(320)->selected = 0;
    }
}

// What handle_input refuses: "cancel" while the stop panel moves or during the debriefing,
// "help" while the stop panel moves or the help runs; nothing at all in the editor. A refused
// impulse is used up, so it does not act once the movement is over.
TEST_F(GhudFlowsTest, RefusedImpulsesAreDropped) {
    struct case_t {
        const char* what;
        const char* impulse;
        int32_t stop_fade, debriefing, help, mode;
        bool used_up;
    } const cases[] = {
        {"cancel, stop panel coming", "cancel", 2, 0, 0, 3, true},
        {"cancel, stop panel leaving", "cancel", 3, 0, 0, 3, true},
        {"cancel, debriefing rows", "cancel", 0, 3, 0, 3, true},
        {"cancel, debriefing buttons", "cancel", 0, 6, 0, 3, true},
        {"help, stop panel coming", "help", 2, 0, 0, 3, true},
        {"help, help up", "help", 0, 0, 3, 3, false},
        {"cancel, help up", "cancel", 0, 0, 3, 3, false},
        {"cancel, editor", "cancel", 0, 0, 0, 2, false},
        {"help, editor", "help", 0, 0, 0, 2, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        hud.stop_fade_state = c.stop_fade;
        hud.debriefing_state = c.debriefing;
        hud.help_state = c.help;
        services.mode = c.mode;
        services.fired = {c.impulse};
        hud.update(FLOW_DT);
        EXPECT_FALSE(hud.menu_animating);
        EXPECT_EQ(hud.help_state, c.help);
        EXPECT_EQ(pause(), running);
        EXPECT_EQ(services.fired.empty(), c.used_up);
        // Once the stop panel rests, only a new impulse acts.
        hud.stop_fade_state = 0;
        hud.debriefing_state = 0;
        hud.help_state = 0;
        services.mode = 3;
        services.fired.clear();
        hud.update(FLOW_DT);
        EXPECT_FALSE(hud.menu_animating);
    }
}

// The help: 720, 1010, 1015 and the shown stop panel leave in 0.5 s, and only then the mission
// window shows with the running mission; closing it brings them back in 0.5 s, then the window
// goes. A second open while it lives and a close without it are ignored; the counters end at 0.
TEST_F(GhudFlowsTest, HelpMovesThePanelsAroundTheMissionWindow) {
    ASSERT_NO_FATAL_FAILURE(stop_message_at_rest());
    services.mission = "route.demo";
    press("help");
    EXPECT_EQ(hud.help_state, 1);
    EXPECT_EQ(pause(), paused);
    EXPECT_EQ(services.sound_group, 20);
    EXPECT_EQ(services.pointer, 0);
    frames(3);
    EXPECT_FLOAT_EQ(left(720), -202.0f * 0.75f);
    EXPECT_FLOAT_EQ(left(1010), -204.0f * 0.75f);
    EXPECT_FLOAT_EQ(bottom(1015), -76.0f * 0.75f);
    EXPECT_FLOAT_EQ(left(400), 724.0f + 301.0f * 0.75f);
    EXPECT_EQ(hud.help_window.get(), nullptr);
    EXPECT_EQ(ui::ui_find_window("missions", "menu"), nullptr);
    frames(1);
    for (uint32_t id : {720u, 1010u, 1015u, 400u})
        EXPECT_FALSE(visible(id)) << id;
    EXPECT_EQ(hud.help_state, 3);
    ui::window_u* help = ui::ui_find_window("missions", "menu");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(hud.help_window.get(), help);
    EXPECT_TRUE(help->is_visible());
    EXPECT_EQ(services.calls, std::vector<std::string>{"open help route.demo"});

    // While it is up the HUD's update does nothing; a second open is ignored.
    services.fired = {"cancel"};
    hud.update(FLOW_DT);
    EXPECT_FALSE(hud.menu_animating);
    EXPECT_EQ(services.fired.size(), 1u); // not even read
    services.fired.clear();
    hud.show_help(true);
    EXPECT_EQ(pause(), paused);

    hud.show_help(false);
    EXPECT_EQ(hud.help_state, 2);
    EXPECT_EQ(pause(), running);
    EXPECT_EQ(services.sound_group, 10);
    EXPECT_EQ(services.pointer, -1);
    frames(1);
    hud.show_help(false); // the window asks again while the panels return
    EXPECT_EQ(pause(), running);
    frames(2);
    EXPECT_FLOAT_EQ(left(720), -202.0f * 0.25f);
    EXPECT_NE(hud.help_window.get(), nullptr);
    frames(1);
    EXPECT_EQ(hud.help_state, 0);
    EXPECT_EQ(hud.help_window.get(), nullptr);
    unit_flush_deferred_destroy();
    EXPECT_EQ(ui::ui_find_window("missions", "menu"), nullptr);
    EXPECT_EQ(left(720), 0.0f);
    EXPECT_EQ(left(1010), 0.0f);
    EXPECT_EQ(bottom(1015), 0.0f);
    EXPECT_EQ(left(400), 724.0f);
    hud.show_help(false);
    EXPECT_EQ(pause(), running);

    // Without a running mission the window opens with an empty name; without its script the
    // panels come back and the game resumes instead of staying paused.
    services.mission.clear();
    services.calls.clear();
    press("help");
    frames(4);
    EXPECT_EQ(services.calls, std::vector<std::string>{"open help "});
    hud.show_help(false);
    frames(4);
    write_file(GHUD_HELP_SCRIPT, "");
    press("help");
    frames(4);
    EXPECT_EQ(messages.count("[hud] Unable to open the help window /ui/mission_selection.sii.",
                             MSG_ERROR),
              1u);
    EXPECT_EQ(hud.help_state, 2);
    EXPECT_EQ(pause(), running);
    frames(4);
    EXPECT_EQ(hud.help_state, 0);
    EXPECT_EQ(left(720), 0.0f);
}

// A debriefing that begins with the stop message shown waits for the stop panel, then 700 comes
// in and the rows are revealed; 720 and 730 leave only after the rows, then 740 and 750 arrive
// and 760 has the focus. Replay asks for the debriefing's mission although none runs any more.
TEST_F(GhudFlowsTest, DebriefingWaitsForTheStopPanelThenMovesItsPanels) {
    ASSERT_NO_FATAL_FAILURE(stop_message_at_rest());
    hud.debriefing_mission = "route.demo";
    const int invalidations = services.map_invalidations;
    hud.begin_debriefing();
    EXPECT_EQ(hud.debriefing_state, 1);
    EXPECT_EQ(hud.stop_fade_state, 3);
    EXPECT_EQ(services.map_invalidations, invalidations + 1);
    EXPECT_EQ(pause(), paused);
    frames(5);
    EXPECT_EQ(hud.debriefing_state, 2);
    EXPECT_FALSE(visible(400));
    EXPECT_FALSE(visible(700));
    frames(3);
    EXPECT_FLOAT_EQ(left(700), 724.0f + 301.0f * 0.25f);
    EXPECT_TRUE(services.calls.empty());
    frames(1);
    EXPECT_EQ(left(700), 724.0f);
    EXPECT_EQ(hud.debriefing_state, 3);
    EXPECT_EQ(services.calls, std::vector<std::string>{"reveal rows"});

    // The strips stay while the rows run.
    frames(20);
    EXPECT_EQ(left(720), 0.0f);
    EXPECT_EQ(left(730), 820.0f);
    EXPECT_FALSE(visible(740));
    hud.debriefing_state = 4; // the debriefing is done
    frames(4);
    EXPECT_FALSE(visible(720));
    EXPECT_FALSE(visible(730));
    EXPECT_EQ(hud.debriefing_state, 5);
    EXPECT_FALSE(visible(740));
    frames(3);
    EXPECT_FALSE(selected(760));
    EXPECT_EQ(services.pointer, -1);
    frames(1);
    EXPECT_EQ(left(740), 0.0f);
    EXPECT_EQ(left(750), 820.0f);
    EXPECT_EQ(bottom(750), 692.0f);
    EXPECT_EQ(hud.debriefing_state, 6);
    EXPECT_EQ(services.pointer, 0);
    EXPECT_TRUE(selected(760));
    EXPECT_EQ(pause(), paused);

    services.calls.clear();
    services.mission.clear(); // the mission manager holds no mission any more
    hud.finish_debriefing(true);
    EXPECT_EQ(services.calls, std::vector<std::string>{"replay route.demo"});
    EXPECT_EQ(pause(), running);
    // A second lowering at 0 leaves the counters at 0; without a debriefing mission the
    // running one is left.
    hud.debriefing_mission = "";
    services.mission = "route.other";
    hud.finish_debriefing(false);
    EXPECT_EQ(services.calls.back(), "exit route.other");
    EXPECT_EQ(pause(), running);
}

// Without a shown stop message the panel comes in at once; a stop panel still leaving (its
// timer is the debriefing's) is waited for as well.
TEST_F(GhudFlowsTest, DebriefingStartsAtOnceOrAfterALeavingStopPanel) {
    hud.begin_debriefing();
    EXPECT_EQ(hud.debriefing_state, 2);
    frames(1);
    EXPECT_FLOAT_EQ(left(700), 1025.0f - 301.0f * 0.25f);
    frames(3);
    EXPECT_EQ(hud.debriefing_state, 3);
    hud.finish_debriefing(false);
    EXPECT_EQ(pause(), running);

    hud.debriefing_state = 0;
    hud.slide_panel(3, 0.0f);
    ASSERT_NO_FATAL_FAILURE(stop_message_at_rest());
    hud.show_stop_message(false);
    frames(1);
    hud.begin_debriefing();
    EXPECT_EQ(hud.debriefing_state, 1);
    frames(3);
    EXPECT_EQ(hud.debriefing_state, 1);
    EXPECT_FALSE(visible(700));
    frames(1);
    EXPECT_EQ(hud.debriefing_state, 2);
}

// The rows get the stop names and times with the row colours; a shorter list leaves " ", and
// names are shown as they are. Without a time table nothing is written.
TEST_F(GhudFlowsTest, StopMessageRowsFromTheTimeTable) {
    hud.show_stop_message(true);
    EXPECT_EQ(text(460), "");
    EXPECT_EQ(text(450), "");
    services.has_time_table = true;
    services.stop_names = {"Depot %s", "Market", "Bridge"};
    services.stop_times = {"00:00", "01:30"};
    hud.show_stop_message(true);
    EXPECT_EQ(text(405), "Depot %s");
    const char* const rows[] = {"FF0000FF|Depot %s|00:00",
                                "FF000000|Market|01:30",
                                "FF000000|Bridge| ",
                                "FF000000| | ",
                                "FF000000| | ",
                                "FF000000| | ",
                                "FF000000| | "};
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(text(460 + i), rows[i]) << i;
    EXPECT_EQ(text(467), "");
    EXPECT_EQ(text(450), "@@ui_stop_message@@|led");
    EXPECT_EQ(text(451), "light_field");
    // An empty table keeps the title and blanks the rows.
    services.stop_names.clear();
    services.stop_times.clear();
    hud.fill_stop_message();
    EXPECT_EQ(text(405), "Depot %s");
    EXPECT_EQ(text(460), "FF0000FF| | ");
}

// The defaults reach the game process: its counters pause and resume with the menu, the help's
// close at 0 keeps them at 0, the impulse is read off the input, and the editor ignores it.
TEST_F(GhudFlowsTest, DefaultServicesDriveTheGameProcess) {
    game_proc_t game;
    game.game_mode = GAME_MODE_DRIVE;
    ghud_set_services(nullptr);
    inp_find_impulse("cancel")->fired = 1;
    hud.update(FLOW_DT);
    EXPECT_EQ(inp_find_impulse("cancel")->fired, 0);
    frames(4);
    EXPECT_TRUE(hud.menu_open);
    EXPECT_TRUE(handler()->menu_open);
    EXPECT_TRUE(selected(320));
    for (uint32_t counter : game.pause)
        EXPECT_EQ(counter, 1u);
    hud.toggle_menu();
    for (uint32_t counter : game.pause)
        EXPECT_EQ(counter, 0u);
    frames(4);
    EXPECT_FALSE(handler()->menu_open);

    hud.help_window = get_default_unit_system()->create_unit(&ui::window_u::descriptor);
    hud.show_help(false);
    for (uint32_t counter : game.pause)
        EXPECT_EQ(counter, 0u);
    frames(4);

    game.game_mode = GAME_MODE_EDITOR;
    inp_find_impulse("cancel")->fired = 1;
    hud.update(FLOW_DT);
    EXPECT_FALSE(hud.menu_animating);
    EXPECT_EQ(inp_find_impulse("cancel")->fired, 1);
    ghud_set_services(&services);
    snd_set_active_group(SND_GROUP_ALL);
}

} // namespace
} // namespace kelvo

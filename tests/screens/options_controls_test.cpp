// The keyboard and joystick option pages in small windows of their ids, over the input core with
// the game's impulses and drive bindings and a fake device with two joysticks: the binding rows,
// capturing keys (by the UI manager's dispatch, as the game hands keys to the focused page),
// the locked steering rows, choosing the joystick, capturing axes, the rows' steps and saving.
#include "input/fake_input_device.h"
#include "input/input_bind.h"
#include "input/input_local.h"
#include "kernel/cvar/cvar.h"
#include "management/game_bindings.h"
#include "screens/menu_test_util.h"
#include "screens/options_controls.h"
#include "screens/options_joystick.h"
#include "screens/options_keyboard.h"
#include "sound/sound.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_widgets.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {
namespace {

constexpr uint16_t CTL_KEY_W = 17, CTL_KEY_H = 35, CTL_KEY_J = 36, CTL_KEY_UARROW = 200;
constexpr uint16_t CTL_KEY_GRAVE = 41, CTL_KEY_PAUSE = 69, CTL_KEY_F10 = 68, CTL_KEY_F11 = 87;
constexpr uint32_t CTL_JOY2_BUTTON_11 = INP_TRIGGER_JOY2_BUTTON + 10;

class options_controls_test : public ui_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_fixture::SetUp());
        apply_page_classes(0);
        for (cvar_t& c : cvars)
            cvar_register(&c, false);
        inp_init();
        ASSERT_TRUE(hw_device_register(&device));
        ASSERT_TRUE(i_device.set("fake"));
        ASSERT_TRUE(inp_init_devices(game_impulse_names));
        install_game_bindings();
        ASSERT_TRUE(apply_game_bindings());

        std::vector<std::string> keys = {menu_view_unit("ui::group", "kbd", 10),
                                         menu_view_unit("ui::text_common", "kbd", 200)};
        for (uint32_t i = 0; i < KEY_ROW_COUNT; ++i) {
            keys.push_back(menu_view_unit("ui::text_common", "kbd", KEY_ROW_LABEL + i));
            keys.push_back(menu_view_unit("ui::button_common", "kbd", KEY_ROW_FIRST + i));
            keys.push_back(menu_view_unit("ui::button_common", "kbd", KEY_ROW_SECOND + i));
        }
        write_file("/kbd.sii", menu_window_file("kbd", "mcontrols_kbdhdl", keys));
        std::vector<std::string> joy = {menu_view_unit("ui::group", "joy", 10),
                                        menu_view_unit("ui::group", "joy", 60),
                                        menu_view_unit("ui::text_common", "joy", 50)};
        for (uint32_t id :
             {70u,  80u,  90u,  110u, 120u, 130u, 210u, 220u, 230u, 410u,  420u,  430u,
              530u, 610u, 620u, 630u, 730u, 810u, 820u, 830u, 930u, 1010u, 1020u, 1030u})
            joy.push_back(menu_view_unit("ui::button_common", "joy", id));
        write_file("/joy.sii", menu_window_file("joy", "mcontrols_joyhdl", joy));
        kw = load("/kbd.sii", "keyboard", "options");
        jw = load("/joy.sii", "joystick", "options");
        ASSERT_TRUE(kw && jw);
        kbd = ui::unit_as<mcontrols_kbdhdl_u>(kw->handler());
        joy_page = ui::unit_as<mcontrols_joyhdl_u>(jw->handler());
        ASSERT_TRUE(kbd && joy_page);
    }
    void TearDown() override {
        snd_finish(); // the focus sounds
        ui::manager()->visible_windows.clear();
        windows.clear();
        unit_flush_deferred_destroy();
        release_game_bindings();
        inp_shutdown();
        hw_device_unregister(&device);
        for (cvar_t& c : cvars)
            cvar_unregister(&c);
        apply_page_classes(1);
        ui_fixture::TearDown();
    }
    static void apply_page_classes(int32_t phase) {
        reg_phase_t reg(phase);
        reg.apply_unit_type(&optionsbase_u::descriptor);
        reg.apply_unit_type(&mcontrols_kbdhdl_u::descriptor);
        reg.apply_unit_type(&mcontrols_joyhdl_u::descriptor);
    }

    // The page shown (its hint written at once), slid in and focused, as the options menu
    // leaves it.
    void open(ui::window_u* w, optionsbase_u* page) {
        ui::manager()->show_window(w, 0);
        EXPECT_NE(value(w, w == kw ? KEY_PAGE_HINT : JOY_PAGE_HINT), "");
        page->on_move_finished(0);
        ASSERT_EQ(ui::manager()->focus_window.get(), w);
    }
    // A key pressed and let go as the UI manager hands it to the focused window.
    static void dispatch_key(uint16_t code, bool pressed) {
        ui::manager()->queue_event(key_event(code, pressed));
        ui::manager()->dispatch_events();
    }
    static void type_key(uint16_t code) {
        dispatch_key(code, true);
        dispatch_key(code, false);
    }
    // The binding of a trigger: "impulse/id", "'command'/id" or "".
    static std::string binding(uint32_t trigger) {
        const inp_trigger_t* t = inp_get_trigger(trigger);
        if (t->impulse)
            return std::string(t->impulse->name) + "/" + std::to_string(t->id);
        if (t->command.c_str()[0])
            return "'" + std::string(t->command.c_str()) + "'/" + std::to_string(t->id);
        return "";
    }
    static std::string value(ui::window_u* w, uint32_t id) {
        ui::view_u* v = w->find_view(id, true);
        if (auto* b = ui::unit_as<ui::button_common_u>(v))
            return b->value.c_str();
        if (auto* t = ui::unit_as<ui::text_common_u>(v))
            return t->value.c_str();
        return "no such control";
    }
    static std::string cvar(const char* name) { return cvar_find(name)->get_string(); }
    // A button of the page pressed by the pointer: the page takes the event.
    static void click(ui::window_u* w, uint32_t id) {
        const uint32_t checked = 0;
        EXPECT_TRUE(w->handler()->on_event(w->find_view(id, true), ui::NOTIFY_CHANGED, &checked))
            << id;
    }

    fake_input_device_t device{"fake", 2};
    cvar_t cvars[10] = {
        {"g_joy_axis_ff", "0", CVAR_INT, CVAR_ARCHIVE},
        {"g_joy_ff_gain", "1.0", CVAR_FLOAT, CVAR_ARCHIVE},
        {"g_steering_func_param", "0.1", CVAR_FLOAT, CVAR_ARCHIVE},
        {"g_joy_axis_steer", "7", CVAR_INT, CVAR_ARCHIVE},
        {"g_joy_axis_steer_dz", "0.0", CVAR_FLOAT, CVAR_ARCHIVE},
        {"g_joy_axis_throttle", "7", CVAR_INT, CVAR_ARCHIVE},
        {"g_joy_axis_throttle_dz", "0.0", CVAR_FLOAT, CVAR_ARCHIVE},
        {"g_joy_axis_brake", "7", CVAR_INT, CVAR_ARCHIVE},
        {"g_joy_axis_brake_dz", "0.0", CVAR_FLOAT, CVAR_ARCHIVE},
        {"g_joy_axis_combine", "0", CVAR_INT, CVAR_ARCHIVE},
    };
    ui::window_u *kw = nullptr, *jw = nullptr;
    mcontrols_kbdhdl_u* kbd = nullptr;
    mcontrols_joyhdl_u* joy_page = nullptr;
};

// The drive set's bindings by column, a long label on one line a word, the steering rows while a
// joystick steers, and a joystick index that names no joystick trigger.
TEST_F(options_controls_test, rows_show_the_first_trigger_of_each_binding_id) {
    inp_trigger_bind_impulse(inp_get_trigger(CTL_JOY2_BUTTON_11),
                             inp_get_impulse(GAME_IMPULSE_HORN), 2);
    fill_key_binding_rows(kw);
    struct row_case_t {
        uint32_t row;
        const char *first, *second;
    };
    const std::string na = "@@ui_na@@<br offset=-3>";
    const std::string up = "@@i_uarrow@@<br offset=-3>";
    const row_case_t cases[] = {
        {0, "@@i_larrow@@<br offset=-3>", "A"},
        {2, up.c_str(), "W"},
        {11, "H", "@@i_joy@@<br offset=-3>11<br offset=-3>(2)<br offset=-3>"},
        {12, "F10", na.c_str()},
    };
    for (const row_case_t& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(value(kw, KEY_ROW_LABEL + c.row), KEY_ROWS[c.row].label);
        EXPECT_EQ(value(kw, KEY_ROW_FIRST + c.row), c.first);
        EXPECT_EQ(value(kw, KEY_ROW_SECOND + c.row), c.second);
    }
    EXPECT_EQ(key_binding_lines("Page Up"), "Page Up");
    EXPECT_EQ(key_binding_text(KEY_ROW_COUNT, KEY_ID_FIRST), KEY_NOT_BOUND);
    assign_key_binding(KEY_ROW_COUNT, KEY_ID_FIRST, inp_get_trigger(CTL_KEY_J));
    EXPECT_EQ(binding(CTL_KEY_J), "");

    // Rows without all three controls are left alone.
    std::vector<std::string> partial;
    for (uint32_t id : {3001u, 2001u, 3502u, 2002u, 3503u, 3003u, 3504u, 3004u, 2004u})
        partial.push_back(
            menu_view_unit(id >= 3500 ? "ui::text_common" : "ui::button_common", "part", id));
    write_file("/part.sii", menu_window_file("part", "", partial));
    ui::window_u* part = load("/part.sii", "part", "");
    ASSERT_NE(part, nullptr);
    fill_key_binding_rows(part);
    for (uint32_t id : {3001u, 2001u, 3502u, 2002u, 3503u, 3003u})
        EXPECT_EQ(value(part, id), "") << id;
    EXPECT_EQ(value(part, 3504), KEY_ROWS[4].label);

    // The ids of the binding buttons.
    struct id_case_t {
        uint32_t id;
        bool found;
        uint32_t row;
        bool first;
    };
    for (const id_case_t& c : {id_case_t{2999, false},
                               {3000, true, 0, true},
                               {3012, true, 12, true},
                               {3013, false},
                               {1999, false},
                               {2000, true, 0, false},
                               {2012, true, 12, false},
                               {2013, false}}) {
        uint32_t row = 99;
        bool first = !c.first;
        EXPECT_EQ(key_row_of(c.id, row, first), c.found) << c.id;
        if (c.found)
            EXPECT_TRUE(row == c.row && first == c.first) << c.id;
    }

    // Only indices of the input core's joysticks steer.
    for (const char* index : {"0", "9", "10", "12", "-2"}) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(i_joystick1.set(index));
        const bool steering = index[0] != '-' && std::strlen(index) == 1;
        fill_key_binding_rows(kw);
        for (uint32_t id : {3000u, 2000u, 3001u, 2001u}) {
            EXPECT_EQ(value(kw, id) == "---", steering) << id;
            EXPECT_EQ(key_row_locked(id), steering) << id;
        }
        EXPECT_EQ(value(kw, KEY_ROW_FIRST + 2), up);
        EXPECT_FALSE(key_row_locked(3002));
    }
}

// Enter on the horn's first column, then W (bound to the throttle's second column): W honks,
// H no longer does, the horn's second binding and the throttle's first stay.
TEST_F(options_controls_test, a_captured_key_replaces_only_the_rows_binding_of_that_column) {
    inp_trigger_bind_impulse(inp_get_trigger(CTL_JOY2_BUTTON_11),
                             inp_get_impulse(GAME_IMPULSE_HORN), 2);
    open(kw, kbd);
    EXPECT_EQ(value(kw, 200), "@@ui_enter_to_assign@@");
    kbd->focus_control(KEY_ROW_FIRST + 11);
    dispatch_key(MENU_KEY_ENTER, true);
    EXPECT_TRUE(kbd->capturing);
    EXPECT_EQ(value(kw, KEY_ROW_FIRST + 11), " ");
    EXPECT_EQ(value(kw, 200), "@@ui_press_key@@");
    dispatch_key(MENU_KEY_ENTER, false); // the button's own press on release is taken too
    EXPECT_TRUE(kbd->capturing);
    EXPECT_EQ(binding(CTL_KEY_H), "horn/1");

    type_key(CTL_KEY_W);
    EXPECT_FALSE(kbd->capturing);
    EXPECT_EQ(kbd->captured_row, -1);
    EXPECT_EQ(binding(CTL_KEY_W), "horn/1");
    EXPECT_EQ(binding(CTL_KEY_H), "");
    EXPECT_EQ(binding(CTL_JOY2_BUTTON_11), "horn/2");
    EXPECT_EQ(binding(CTL_KEY_UARROW), "forward/1");
    EXPECT_EQ(value(kw, KEY_ROW_FIRST + 11), "W");
    EXPECT_EQ(value(kw, KEY_ROW_SECOND + 2), "@@ui_na@@<br offset=-3>");
    EXPECT_EQ(value(kw, 200), "@@ui_enter_to_assign@@");

    // The screenshot row binds its command, and the trigger loses its impulse.
    kbd->focus_control(KEY_ROW_SECOND + 12);
    type_key(MENU_KEY_ENTER);
    type_key(CTL_KEY_UARROW);
    EXPECT_EQ(binding(CTL_KEY_UARROW), "'screenshot'/2");
    EXPECT_EQ(binding(68), "'screenshot'/1"); // F10 in the first column
    EXPECT_EQ(value(kw, KEY_ROW_FIRST + 2), "@@ui_na@@<br offset=-3>");
}

// The console key, F11 and Pause carry commands no row rebinds: a capture refuses them with a
// hint and goes on. F10's screenshot has its own row, so F10 may go elsewhere.
TEST_F(options_controls_test, a_capture_refuses_keys_that_carry_the_games_own_commands) {
    open(kw, kbd);
    const struct {
        uint32_t button;
        uint16_t key;
    } refused[] = {
        {KEY_ROW_FIRST + 11, CTL_KEY_F11},
        {KEY_ROW_SECOND + 0, CTL_KEY_GRAVE},
        {KEY_ROW_FIRST + 12, CTL_KEY_PAUSE},
        {KEY_ROW_SECOND + 12, CTL_KEY_F11},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::to_string(c.button) + " " + std::to_string(c.key));
        const std::string before = binding(c.key);
        ASSERT_EQ(before[0], '\'');
        kbd->focus_control(c.button);
        type_key(MENU_KEY_ENTER);
        type_key(c.key);
        EXPECT_TRUE(kbd->capturing);
        EXPECT_EQ(value(kw, 200), "@@ui_key_reserved@@");
        EXPECT_EQ(binding(c.key), before);
        type_key(MENU_KEY_ESCAPE);
        EXPECT_FALSE(kbd->capturing);
        EXPECT_EQ(value(kw, 200), "@@ui_enter_to_assign@@");
    }
    EXPECT_EQ(binding(CTL_KEY_H), "horn/1");
    EXPECT_EQ(binding(CTL_KEY_F11), "'g_bug_report'/0");

    // After a refusal the next key is taken.
    kbd->focus_control(KEY_ROW_FIRST + 11);
    type_key(MENU_KEY_ENTER);
    type_key(CTL_KEY_F11);
    type_key(CTL_KEY_F10);
    EXPECT_FALSE(kbd->capturing);
    EXPECT_EQ(binding(CTL_KEY_F10), "horn/1");
    EXPECT_EQ(value(kw, KEY_ROW_FIRST + 12), "@@ui_na@@<br offset=-3>");
}

TEST_F(options_controls_test, escape_ends_a_capture_and_keeps_the_binding) {
    open(kw, kbd);
    kbd->focus_control(KEY_ROW_FIRST + 11);
    type_key(MENU_KEY_ENTER);
    ASSERT_TRUE(kbd->capturing);
    type_key(MENU_KEY_ESCAPE);
    EXPECT_FALSE(kbd->capturing);
    EXPECT_EQ(binding(CTL_KEY_H), "horn/1");
    EXPECT_EQ(binding(MENU_KEY_ESCAPE), "cancel/1");
    EXPECT_EQ(value(kw, KEY_ROW_FIRST + 11), "H");
    // The page stays open: Escape only ended the capture. Keys the page does not use go on.
    EXPECT_TRUE(kw->is_visible());
    const ui::event_t j = key_event(CTL_KEY_J, true);
    EXPECT_FALSE(kbd->on_event(kw, ui::NOTIFY_KEY_DOWN, &j.key));
    EXPECT_FALSE(joy_page->on_event(jw, ui::NOTIFY_KEY_DOWN, &j.key));
}

// The trigger each capture event names; events without one leave the capture going.
TEST_F(options_controls_test, capture_events_name_their_trigger_or_none) {
    ui::event_t mouse = mouse_event(0, 0);
    ui::event_t key = key_event(CTL_KEY_J, true);
    struct event_case_t {
        uint32_t code;
        uint32_t mask;  // the mouse or joystick buttons
        uint8_t hat[4]; // up, right, down, left
        int32_t trigger;
    };
    const event_case_t cases[] = {
        {ui::NOTIFY_KEY_DOWN, 0, {}, CTL_KEY_J},    {ui::NOTIFY_KEY_UP, 0, {}, -1},
        {ui::NOTIFY_MOUSE_DOWN, 0b110, {}, 263},    {ui::NOTIFY_MOUSE_DOWN, 1u << 7, {}, 269},
        {ui::NOTIFY_MOUSE_DOWN, 0, {}, -1},         {ui::NOTIFY_MOUSE_DOWN, 1u << 8, {}, -1},
        {ui::NOTIFY_MOUSE_UP, 1, {}, -1},           {ui::NOTIFY_JOY_DOWN, 1u << 10, {}, 290},
        {ui::NOTIFY_JOY_DOWN, 1u << 12, {}, 292},   {ui::NOTIFY_JOY_DOWN, 0, {}, -1},
        {ui::NOTIFY_JOY_DOWN, 1u << 13, {}, -1},    {ui::NOTIFY_JOY_HAT, 0, {1, 0, 0, 0}, 295},
        {ui::NOTIFY_JOY_HAT, 0, {0, 1, 0, 1}, 294}, {ui::NOTIFY_JOY_HAT, 0, {1, 1, 1, 1}, 296},
        {ui::NOTIFY_JOY_HAT, 0, {0, 0, 0, 0}, -1},  {ui::NOTIFY_JOY_HAT, 0, {0, 0, 0, 1}, 293},
        {ui::NOTIFY_JOY_HAT, 0, {0, 1, 0, 0}, 294}, {ui::NOTIFY_JOY_HAT, 0, {0, 0, 1, 0}, 296},
    };
    open(kw, kbd);
    for (const event_case_t& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.mask));
        const void* data = &key.key;
        if (c.code == ui::NOTIFY_MOUSE_DOWN || c.code == ui::NOTIFY_MOUSE_UP) {
            mouse.mouse.buttons = c.mask;
            data = &mouse.mouse;
        } else if (c.code == ui::NOTIFY_JOY_DOWN) {
            data = &c.mask;
        } else if (c.code == ui::NOTIFY_JOY_HAT) {
            data = c.hat;
        }
        EXPECT_EQ(capture_trigger_of(c.code, data), c.trigger);

        // The page takes the event while it captures the horn's second column.
        kbd->start_capture(KEY_ROW_SECOND + 11);
        EXPECT_TRUE(kbd->on_event(kw, c.code, data));
        EXPECT_EQ(kbd->capturing, c.trigger < 0);
        if (c.trigger >= 0)
            EXPECT_EQ(binding(uint32_t(c.trigger)), "horn/2");
        kbd->capturing = false;
    }
}

// With a joystick the steering rows show "---" and Enter captures nothing there; a click still
// captures.
TEST_F(options_controls_test, steering_rows_are_locked_from_the_keyboard_while_a_joystick_steers) {
    ASSERT_TRUE(i_joystick1.set("1"));
    open(kw, kbd);
    EXPECT_EQ(value(kw, KEY_ROW_FIRST), "---");
    EXPECT_EQ(value(kw, KEY_ROW_SECOND + 1), "---");
    EXPECT_EQ(value(kw, 200), " ");
    type_key(MENU_KEY_ENTER);
    EXPECT_FALSE(kbd->capturing);
    EXPECT_EQ(value(kw, KEY_ROW_FIRST), "---");
    type_key(MENU_KEY_DOWN); // 3001, locked too
    type_key(MENU_KEY_RIGHT);
    EXPECT_EQ(kbd->focused_control, KEY_ROW_SECOND + 1);
    type_key(MENU_KEY_ENTER);
    EXPECT_FALSE(kbd->capturing);
    type_key(MENU_KEY_DOWN);
    EXPECT_EQ(value(kw, 200), "@@ui_enter_to_assign@@");
    type_key(MENU_KEY_ENTER);
    EXPECT_TRUE(kbd->capturing);
    type_key(MENU_KEY_ESCAPE);

    // The pointer on a locked row highlights it with an empty hint.
    EXPECT_EQ(value(kw, 200), "@@ui_enter_to_assign@@");
    EXPECT_TRUE(
        kbd->on_event(kw->find_view(KEY_ROW_SECOND + 1, true), ui::NOTIFY_SELECTED, nullptr));
    EXPECT_EQ(kbd->focused_control, KEY_ROW_SECOND + 1);
    EXPECT_EQ(value(kw, 200), " ");

    click(kw, KEY_ROW_FIRST);
    EXPECT_TRUE(kbd->capturing);
    EXPECT_EQ(kbd->captured_row, 0);
    EXPECT_TRUE(kbd->first_column);
    EXPECT_EQ(value(kw, KEY_ROW_FIRST), "---"); // not blanked
}

TEST_F(options_controls_test, keyboard_page_arrows_stay_in_the_two_columns) {
    open(kw, kbd);
    EXPECT_EQ(kbd->focused_control, KEY_ROW_FIRST);
    struct arrow_case_t {
        uint32_t from;
        bool vertical, forward; // forward: Up or Right
        uint32_t to;
    };
    const arrow_case_t cases[] = {
        {3000, true, true, 3000},  {3000, true, false, 3001},  {3012, true, false, 3012},
        {3005, true, true, 3004},  {2012, true, false, 2012},  {2001, true, true, 2000},
        {3005, false, true, 2005}, {3005, false, false, 3005}, {2005, false, false, 3005},
        {2005, false, true, 2005},
    };
    for (const arrow_case_t& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + (c.vertical ? " v" : " h") + (c.forward ? "+" : "-"));
        kbd->focus_control(c.from);
        if (c.vertical)
            kbd->on_up_down(c.forward);
        else
            kbd->on_left_right(c.forward);
        EXPECT_EQ(kbd->focused_control, c.to);
    }
}

// Hiding the page writes the bindings to the user's file and the archived cvars to the
// configuration; a file that cannot be written is reported and the cvars are saved still.
TEST_F(options_controls_test, hiding_a_page_saves_the_bindings_and_the_cvars) {
    open(kw, kbd);
    kbd->focus_control(KEY_ROW_FIRST + 11);
    type_key(MENU_KEY_ENTER);
    type_key(CTL_KEY_J);
    ASSERT_TRUE(cvar_find("g_joy_axis_ff")->set("1"));
    ui::manager()->hide_window(kw);
    const std::string controls = read_file("/home/controls.def");
    EXPECT_NE(controls.find("def j {"), std::string::npos) << controls;
    EXPECT_NE(controls.find("impulse:\"horn\""), std::string::npos);
    EXPECT_NE(read_file("/home/config.cfg").find("g_joy_axis_ff"), std::string::npos);

    // The next start reads the rebound key, and the horn's old key, which the drive set binds,
    // stays without it.
    inp_trigger_bind_impulse(inp_get_trigger(CTL_KEY_J), nullptr, 0);
    install_game_bindings();
    ASSERT_TRUE(apply_game_bindings());
    EXPECT_EQ(binding(CTL_KEY_J), "horn/1");
    EXPECT_EQ(binding(CTL_KEY_H), "");

    std::filesystem::remove(host_path("/home/config.cfg"));
    std::filesystem::remove(host_path("/home/controls.def"));
    std::filesystem::create_directories(host_path("/home/controls.def/x"));
    messages.lines.clear();
    ui::manager()->show_window(jw, 0);
    ui::manager()->hide_window(jw);
    const std::vector<std::string> errors = messages.texts(MSG_ERROR);
    EXPECT_NE(std::find(errors.begin(), errors.end(), "[inp] Cannot save '/home/controls.def'"),
              errors.end());
    EXPECT_NE(read_file("/home/config.cfg").find("g_joy_axis_ff"), std::string::npos);
}

// The joystick's label and rows by "i_joystick1", stepping through the two joysticks and back.
TEST_F(options_controls_test, joystick_selection_steps_through_the_devices) {
    open(jw, joy_page);
    joy_page->on_show();
    ui::view_u* rows = jw->find_view(JOY_PAGE_ROWS, true);
    EXPECT_EQ(value(jw, 90), "@@ui_keyboard_only@@");
    EXPECT_FALSE(rows->is_visible());
    ASSERT_TRUE(cvar_find("g_joy_axis_steer")->set("0"));
    EXPECT_EQ(value(jw, 530), "<color value=FF0000FF>@@ui_no_axis@@");
    struct select_case_t {
        uint32_t button;
        const char* index;
    };
    const select_case_t cases[] = {{80, "0"},  {80, "1"},  {80, "1"}, {70, "0"},
                                   {70, "-1"}, {70, "-1"}, {80, "0"}};
    for (const select_case_t& c : cases) {
        click(jw, c.button);
        EXPECT_EQ(cvar("i_joystick1"), std::string(c.index));
        EXPECT_EQ(joy_page->focused_control, JOY_PAGE_DEVICE);
    }
    EXPECT_EQ(value(jw, 90), "@@ui_keyboard@@ + " + ui::verbatim_value("Wheel 0"));
    EXPECT_TRUE(rows->is_visible());
    EXPECT_EQ(value(jw, 530), ui::verbatim_value("Axis 0"));

    // An index past the input core's joysticks is keyboard only; "next" starts from there.
    ASSERT_TRUE(i_joystick1.set("12"));
    joy_page->on_show();
    EXPECT_EQ(value(jw, 90), "@@ui_keyboard_only@@");
    EXPECT_FALSE(rows->is_visible());
    EXPECT_EQ(value(jw, 530), "<color value=FF0000FF>@@ui_no_axis@@");
    click(jw, 80);
    EXPECT_EQ(cvar("i_joystick1"), "0");
}

// Axes moved during a capture: the lower-numbered one past the threshold wins; throttle and
// brake on one axis combine them; Escape leaves the row without an axis.
TEST_F(options_controls_test, an_axis_capture_takes_the_first_axis_moved_past_half) {
    ASSERT_TRUE(i_joystick1.set("0"));
    open(jw, joy_page);
    inp_trigger_t* stick = inp_get_trigger(INP_TRIGGER_JOYSTICK);
    stick->axes[2] = -0.2f;
    joy_page->focus_control(JOY_PAGE_THROTTLE_AXIS);
    EXPECT_EQ(value(jw, 50), "@@ui_select_axis@@");
    type_key(MENU_KEY_ENTER);
    EXPECT_EQ(joy_page->capture_target, int32_t(JOY_PAGE_THROTTLE_AXIS));
    EXPECT_EQ(value(jw, 730), " ");
    EXPECT_EQ(value(jw, 50), "@@mm_movejoydesired_acc@@");
    stick->axes[1] = 0.3f; // exactly 0.5 from the snapshot: not yet
    stick->axes[2] = 0.3f;
    joy_page->on_update();
    EXPECT_EQ(joy_page->capture_target, int32_t(JOY_PAGE_THROTTLE_AXIS));
    stick->axes[5] = -0.9f;
    stick->axes[2] = 0.31f;
    joy_page->on_update();
    EXPECT_EQ(joy_page->capture_target, -1);
    EXPECT_EQ(cvar("g_joy_axis_throttle"), "2");
    EXPECT_EQ(cvar("g_joy_axis_combine"), "0");
    EXPECT_EQ(value(jw, 730), ui::verbatim_value("Axis 2"));
    EXPECT_EQ(value(jw, 50), "@@ui_select_axis@@");

    click(jw, JOY_PAGE_BRAKE_AXIS);
    EXPECT_EQ(value(jw, 50), "@@mm_movejoydesired_brake@@");
    stick->axes[2] = -0.3f;
    joy_page->on_update();
    EXPECT_EQ(cvar("g_joy_axis_brake"), "2");
    EXPECT_EQ(cvar("g_joy_axis_combine"), "1");

    // Escape sets no axis; the pedals are apart again and the page stays open. A capture takes
    // the focus from another window.
    ui::manager()->set_focus_window(kw);
    click(jw, JOY_PAGE_BRAKE_AXIS);
    EXPECT_EQ(ui::manager()->focus_window.get(), jw);
    const ui::event_t escape = key_event(MENU_KEY_ESCAPE, true);
    EXPECT_TRUE(joy_page->on_event(jw, ui::NOTIFY_KEY_DOWN, &escape.key));
    EXPECT_EQ(joy_page->capture_target, -1);
    EXPECT_EQ(cvar("g_joy_axis_brake"), "7");
    EXPECT_EQ(cvar("g_joy_axis_combine"), "0");
    EXPECT_EQ(value(jw, 930), "<color value=FF0000FF>@@ui_no_axis@@");
    EXPECT_TRUE(jw->is_visible());
}

// Each row's buttons step its own cvar by 0.01 within 0 ... 1; force feedback switches.
TEST_F(options_controls_test, joystick_rows_step_their_cvars) {
    ASSERT_TRUE(i_joystick1.set("0"));
    open(jw, joy_page);
    struct step_case_t {
        uint32_t button;
        const char* cvar;
        const char *before, *after;
        const char* caption; // null: not checked
    };
    const step_case_t cases[] = {
        {220, "g_joy_ff_gain", "1", "1", "100%"},
        {210, "g_joy_ff_gain", "1", "0.99", "99%"},
        {410, "g_steering_func_param", "0.1", "0.09", nullptr},
        {420, "g_steering_func_param", "0.5", "0.51", nullptr},
        {610, "g_joy_axis_steer_dz", "0.005", "0", "0%"},
        {620, "g_joy_axis_steer_dz", "0", "0.01", "1%"},
        {810, "g_joy_axis_throttle_dz", "0.3", "0.29", nullptr},
        {1020, "g_joy_axis_brake_dz", "0.25", "0.26", nullptr},
        {120, "g_joy_axis_ff", "0", "1", "@@ui_on@@"},
        {110, "g_joy_axis_ff", "1", "0", "@@ui_off@@"},
    };
    for (const step_case_t& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(cvar_find(c.cvar)->set(c.before));
        click(jw, c.button);
        EXPECT_EQ(cvar(c.cvar), std::string(c.after));
        const uint32_t caption = c.button / 100 * 100 + 30;
        if (c.caption)
            EXPECT_EQ(value(jw, caption), std::string(c.caption));
        EXPECT_EQ(joy_page->focused_control, caption);
    }
}

// Up and Down follow the rows only while a joystick is chosen; Left and Right flash the row's
// buttons except on the axis rows.
TEST_F(options_controls_test, joystick_page_keys_follow_the_rows) {
    open(jw, joy_page);
    EXPECT_EQ(joy_page->focused_control, JOY_PAGE_DEVICE);
    joy_page->on_up_down(false);
    EXPECT_EQ(joy_page->focused_control, JOY_PAGE_DEVICE);
    ASSERT_TRUE(i_joystick1.set("0"));
    const uint32_t order[] = {90, 130, 230, 430, 530, 630, 730, 830, 930, 1030, 1030};
    for (uint32_t to : order) {
        EXPECT_EQ(joy_page->focused_control, to);
        const bool axis = to == 530 || to == 730 || to == 930;
        EXPECT_EQ(value(jw, 50), axis ? "@@ui_select_axis@@" : " ") << to;
        joy_page->on_up_down(false);
    }
    joy_page->on_up_down(true);
    EXPECT_EQ(joy_page->focused_control, 930u);
    EXPECT_EQ(value(jw, 50), "@@ui_select_axis@@");
    joy_page->on_page_opened(); // shown again: back on the joystick
    EXPECT_EQ(value(jw, 50), " ");
    // The pointer on an axis row highlights it, and the event is taken.
    EXPECT_TRUE(joy_page->on_event(jw->find_view(730, true), ui::NOTIFY_SELECTED, nullptr));
    EXPECT_EQ(joy_page->focused_control, 730u);
    EXPECT_EQ(value(jw, 50), "@@ui_select_axis@@");
    joy_page->focus_control(930);

    joy_page->on_left_right(true);
    EXPECT_EQ(joy_page->flash_button, 0u);
    joy_page->focus_control(830);
    joy_page->on_left_right(false);
    EXPECT_EQ(joy_page->flash_button, 810u);
    joy_page->focus_control(JOY_PAGE_DEVICE);
    joy_page->on_left_right(true);
    EXPECT_EQ(joy_page->flash_button, 80u);
}

} // namespace
} // namespace kelvo

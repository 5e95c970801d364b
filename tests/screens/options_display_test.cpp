// The display page and the graphics test dialog: the mode text's parse, the steps through a
// device's modes (a plain list and a fake device of the render front), the detail rows and their
// cvars, the keyboard's order, apply with the posted "g_mode" line and the dialog's countdown,
// keys and answers, on a fake clock of 1/16 s frames.
#include "kernel/cmd/cmd.h"
#include "kernel/cvar/cvar.h"
#include "kernel/sys/sys.h"
#include "kernel/sys/sys_local.h"
#include "management/game_proc.h"
#include "platform/plat_time.h"
#include "render/front/gfx_front.h"
#include "render/front/render_local.h"
#include "render/render_fake.h"
#include "screens/menu_test_util.h"
#include "screens/options_display.h"
#include "sound/sound.h"
#include "ui/core/ui_manager.h"
#include "ui/templates/ui_template.h"
#include "ui/ui_fixture.h"

#include <string>
#include <vector>

namespace kelvo {
namespace {

using render_fake::call_log_t;
using render_fake::fake_device_t;
using strings = std::vector<std::string>;

// ---- the mode text and the steps through a list -------------------------------------------

TEST(display_mode_test, the_parse_takes_four_parts_of_zero_or_more) {
    const struct {
        const char* text;
        bool valid;
        display_mode_t mode;
    } cases[] = {
        {"1024x768x32x75", true, {1024, 768, 32, 75}},
        {"0x0x0x0", true, {0, 0, 0, 0}},
        {"2147483647x1x1x1", true, {2147483647, 1, 1, 1}},
        // Missing or non-numeric parts keep their defaults.
        {"1024x768x32", false, {1024, 768, 32, 0}},
        {"", false, {640, 480, 32, 0}},
        {"800xabcx16x60", false, {800, 480, 16, 60}},
        {"800x600x16x60x1", false, {800, 600, 16, 60}},
        {"800x x16x60", false, {800, 480, 16, 60}},
        {"-800x600x16x60", false, {640, 600, 16, 60}},
        {"800x600x+16x60", false, {800, 600, 32, 60}},
        // Beyond the int range: the part's default, not a wrapped number.
        {"2147483648x600x32x0", false, {640, 600, 32, 0}},
        {"1024x768x32x99999999999", false, {1024, 768, 32, 0}},
        // 31 characters fit the field; 32 do not and read as all defaults.
        {"00000000000000000001024x768x0x0", true, {1024, 768, 0, 0}},
        {"000000000000000000001024x768x0x0", false, {640, 480, 32, 0}},
        {"0000000000000000000000000001024x768x32x60", false, {640, 480, 32, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        display_mode_t mode{1, 2, 3, 4};
        EXPECT_EQ(display_mode_parse(c.text, mode), c.valid);
        EXPECT_EQ(mode, c.mode);
    }
    EXPECT_STREQ(display_mode_format({1280, 1024, 32, 60}).c_str(), "1280x1024x32x60");
}

// A device's list, sorted: a low mode below 480 lines, 16 and 32 bits, some rates.
const std::vector<r_display_mode_t> LIST = {
    {640, 400, 32, 60},   {640, 480, 16, 60},   {640, 480, 32, 60},   {800, 600, 32, 60},
    {800, 600, 32, 75},   {1024, 768, 32, 60},  {1024, 768, 32, 75},  {1280, 1024, 32, 60},
    {1600, 1200, 32, 60},
};

TEST(display_mode_test, steps_through_a_list) {
    const display_fit_t full{true, 1280, 1024};
    const display_fit_t window{false, 1280, 1024};
    const struct {
        const char* name;
        display_mode_t from;
        bool refresh, next;
        display_fit_t fit;
        bool stepped;
        display_mode_t to;
    } cases[] = {
        {"next size keeps the bits", {800, 600, 32, 0}, false, true, full, true, {1024, 768, 32, 0}},
        {"next size with a rate keeps it", {800, 600, 32, 60}, false, true, full, true,
         {1024, 768, 32, 60}},
        {"full screen reaches the desktop's size", {1024, 768, 32, 0}, false, true, full, true,
         {1280, 1024, 32, 0}},
        {"a window stays below the desktop", {1024, 768, 32, 0}, false, true, window, false,
         {1024, 768, 32, 0}},
        {"at the top nothing comes", {1600, 1200, 32, 0}, false, true, full, false,
         {1600, 1200, 32, 0}},
        {"previous size", {1024, 768, 32, 75}, false, false, full, true, {800, 600, 32, 75}},
        {"previous size skips heights below 480", {640, 480, 32, 0}, false, false, full, true,
         {640, 480, 32, 0}},
        {"previous size reaches 480 lines", {800, 600, 32, 0}, false, false, full, true,
         {640, 480, 32, 0}},
        {"next rate at 480 lines", {640, 480, 32, 0}, true, true, full, true, {640, 480, 32, 60}},
        {"previous size without one drops the rate", {640, 480, 32, 60}, false, false, full, true,
         {640, 480, 32, 0}},
        {"next rate from the default", {800, 600, 32, 0}, true, true, full, true,
         {800, 600, 32, 60}},
        {"next rate past the last", {800, 600, 32, 75}, true, true, full, false,
         {800, 600, 32, 75}},
        {"next size only at the same rate", {1024, 768, 32, 75}, false, true, full, false,
         {1024, 768, 32, 75}},
        {"a size the list lacks stays", {1000, 700, 32, 0}, false, true, full, false,
         {1000, 700, 32, 0}},
        {"bits the list lacks for the size stay", {800, 600, 16, 0}, false, true, full, false,
         {800, 600, 16, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        display_mode_t mode = c.from;
        EXPECT_EQ(display_mode_step(mode, LIST, c.refresh, c.next, c.fit), c.stepped);
        EXPECT_EQ(mode, c.to);
    }
}

// In a window on a 1280 x 1024 desktop, plus steps from the smallest size never reach the
// desktop's size or a larger one.
TEST(display_mode_test, a_window_never_steps_to_the_desktops_size) {
    display_mode_t mode{640, 480, 32, 0};
    strings seen;
    while (display_mode_step(mode, LIST, false, true, {false, 1280, 1024}))
        seen.push_back(display_mode_format(mode).c_str());
    EXPECT_EQ(seen, (strings{"800x600x32x0", "1024x768x32x0"}));
}

// A window takes a size only when it is smaller than the desktop both ways: as wide, or as tall,
// is too large.
TEST(display_mode_test, a_window_takes_only_sizes_below_the_desktop_both_ways) {
    const std::vector<r_display_mode_t> list = {
        {1024, 768, 32, 60}, {1152, 864, 32, 60}, {1200, 1024, 32, 60}, {1280, 960, 32, 60}};
    display_mode_t mode{1024, 768, 32, 0};
    ASSERT_TRUE(display_mode_step(mode, list, false, true, {false, 1280, 1024}));
    EXPECT_EQ(mode, (display_mode_t{1152, 864, 32, 0}));
    EXPECT_FALSE(display_mode_step(mode, list, false, true, {false, 1280, 1024}));
    EXPECT_EQ(mode, (display_mode_t{1152, 864, 32, 0}));
    ASSERT_TRUE(display_mode_step(mode, list, false, true, {true, 1280, 1024}));
    EXPECT_EQ(mode, (display_mode_t{1200, 1024, 32, 0}));
}

TEST(display_mode_test, sample_counts_step_between_the_ends) {
    const std::vector<uint32_t> counts = {8, 4, 2, 0};
    const struct {
        uint32_t from;
        bool larger;
        uint32_t to;
    } cases[] = {{0, true, 2}, {2, true, 4}, {8, true, 8}, {4, false, 2}, {0, false, 0},
                 // A count the device does not list steps to the nearest listed one.
                 {6, true, 8}, {6, false, 4}, {16, false, 8}, {16, true, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(display_msaa_step(counts, c.from, c.larger), c.to)
            << c.from << (c.larger ? " larger" : " smaller");
    EXPECT_EQ(display_msaa_step({0}, 0, true), 0u);
}

TEST(display_mode_test, anisotropy_rows_by_upper_bound) {
    const struct {
        float value;
        uint32_t index;
    } cases[] = {{-1.0f, 0}, {0.0f, 0}, {0.19f, 0}, {0.2f, 1}, {0.25f, 1}, {0.4f, 2},
                 {0.74f, 2}, {0.75f, 3}, {1.0f, 3}, {5.0f, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(display_anisotropy_index(c.value), c.index) << c.value;
}

// ---- the page and the dialog ---------------------------------------------------------------

uint64_t display_counter = 0;
bool display_read(uint64_t* counter) {
    *counter = display_counter;
    return true;
}
plat_clock_t display_clock{1000000, display_read};

// The lines "g_mode" received, word by word.
std::vector<strings> posted;
int32_t record_g_mode(cmd_call_t* call) {
    strings words;
    for (const string_heap_t& word : call->args)
        words.push_back(word.c_str());
    posted.push_back(words);
    return CMD_DONE;
}

// The driver "gfx"; its device is the test's.
struct one_device_driver_t : r_driver_t {
    one_device_driver_t() { name = "gfx"; }
    const char* get_name() override { return "gfx"; }
    void create_devices() override {}
};

const uint32_t CAPTIONS[] = {130, 230, 330, 430, 530, 630, 730, 830};

class options_display_test : public ui_handler_fixture<mdisplayhdl_u> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_handler_fixture::SetUp());
        apply_classes(0);
        display_counter = 1000;
        plat_time_set_clock(&display_clock);
        timer_init();
        sys_timers_create();
        // The draw fixture's front, with a desktop of its own.
        gfx_front().desktop = {1280, 1024, 32, 60};
        driver.add_device(&device);
        gfx_register_driver(&driver);
        device.modes = LIST;
        for (cvar_t& cvar : cvars)
            cvar_register(&cvar, false);
        cmd_register(&g_mode, CMD_NOW);
        posted.clear();

        std::vector<std::string> rows = {menu_view_unit("ui::group", "page", 10),
                                         menu_view_unit("ui::button_common", "page", 1000)};
        for (uint32_t caption : CAPTIONS)
            for (uint32_t id : {caption - 20, caption - 10, caption})
                rows.push_back(menu_view_unit("ui::button_common", "page", id));
        write_file("/ui/options/gfxtest.sii",
                   menu_window_file("test", "gfxtesthdl",
                                    {menu_view_unit("ui::text_common", "test", 10),
                                     menu_view_unit("ui::button_common", "test", 20),
                                     menu_view_unit("ui::button_common", "test", 21)}));
        write_file("/ui/options/display_menu.sii", menu_window_file("page", "mdisplayhdl", rows));
        w = load("/ui/options/display_menu.sii", "display", "options");
        ASSERT_NE(w, nullptr);
        h = ui::unit_as<mdisplayhdl_u>(w->handler());
        ASSERT_NE(h, nullptr);
        dialog = h->test_dialog_window();
        ASSERT_NE(dialog, nullptr);
        test = ui::unit_as<gfxtesthdl_u>(dialog->handler());
        ASSERT_NE(test, nullptr);
    }
    void TearDown() override {
        snd_finish(); // the focus sounds
        ui::manager()->visible_windows.clear();
        windows.clear();
        unit_flush_deferred_destroy();
        cmd_unregister(&g_mode);
        for (cvar_t& cvar : cvars)
            cvar_unregister(&cvar);
        gfx_unregister_driver(&driver);
        apply_classes(1);
        plat_time_set_clock(nullptr);
        timer_init();
        ui_handler_fixture::TearDown();
    }
    static void apply_classes(int32_t phase) {
        reg_phase_t reg(phase);
        reg.apply_unit_type(&optionsbase_u::descriptor);
        reg.apply_unit_type(&gfxtesthdl_u::descriptor);
    }

    void set(const char* name, const char* text) { ASSERT_TRUE(cvar_find(name)->set(text)); }
    std::string get(const char* name) { return cvar_find(name)->get_string(); }
    // Shown and slid in, with the highlight on 130.
    void open() {
        ui::manager()->show_window(w, 0);
        frames(6);
    }
    // One UI frame after a game step of 1/16 s: the visible windows' handlers update.
    void frame() {
        display_counter += 62500;
        sys_timers_tick();
        const bool page_visible = w->is_visible(), dialog_visible = dialog->is_visible();
        if (page_visible)
            h->on_update();
        if (dialog_visible)
            test->on_update();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            frame();
    }
    void press(uint32_t id) {
        uint8_t checked = 0;
        EXPECT_TRUE(h->on_event(w->find_view(id, true), ui::NOTIFY_CHANGED, &checked)) << id;
    }
    void page_key(uint16_t code) {
        const ui::event_t down = key_event(code, true);
        h->key_guard = 0.0f;
        EXPECT_TRUE(h->on_event(w, ui::NOTIFY_KEY_DOWN, &down.key)) << code;
    }
    bool dialog_key(uint16_t code) {
        const ui::event_t down = key_event(code, true);
        return test->on_event(dialog, ui::NOTIFY_KEY_DOWN, &down.key);
    }
    std::string caption(uint32_t id) {
        return ui::unit_as<ui::button_common_u>(w->find_view(id, true))->value.c_str();
    }
    // The countdown's value; its look is built from it.
    std::string countdown() {
        auto* text = ui::unit_as<ui::text_common_u>(dialog->find_view(10, true));
        EXPECT_NE(std::string(text->text.c_str()).find(text->value.c_str()), std::string::npos);
        return text->value.c_str();
    }
    bool apply_shown() { return w->find_view(DISPLAY_APPLY, true)->is_visible(); }
    bool selected(ui::window_u* window, uint32_t id) {
        return window->find_view(id, true)->selected != 0;
    }

    call_log_t log;
    fake_device_t device{"dev", &log};
    one_device_driver_t driver;
    cvar_t cvars[7] = {
        {"r_driver", "gfx", CVAR_STRING, CVAR_ARCHIVE},
        {"r_device", "dev", CVAR_STRING, CVAR_ARCHIVE},
        {"r_mode", "1024x768x32x0", CVAR_STRING, CVAR_ARCHIVE},
        {"r_fullscreen", "1", CVAR_INT, CVAR_ARCHIVE},
        {"r_msaa", "0", CVAR_INT, CVAR_ARCHIVE},
        {"g_quality", "1", CVAR_INT, CVAR_ARCHIVE},
        {"g_reflection", "0", CVAR_INT, CVAR_ARCHIVE},
    };
    console_command_t g_mode{"g_mode", &record_g_mode};
    ui::window_u *w = nullptr, *dialog = nullptr;
    mdisplayhdl_u* h = nullptr;
    gfxtesthdl_u* test = nullptr;
};

TEST_F(options_display_test, shows_the_mode_in_use_and_the_detail_settings) {
    set("r_mode", "800x600x32x75");
    set("r_fullscreen", "0");
    set("r_msaa", "4");
    set("g_quality", "7");
    set("g_reflection", "1");
    set("r_texture_detail", "1");
    set("r_anisotropy_factor", "0.3");
    open();
    EXPECT_STREQ(dialog->window_name.c_str(), "gfx_test");
    EXPECT_STREQ(dialog->window_class.c_str(), "dialog");
    EXPECT_EQ(dialog->window_flags, GFX_TEST_FLAGS);
    EXPECT_EQ(test->page(), h);
    EXPECT_EQ(h->focused_control, DISPLAY_RESOLUTION);
    strings shown;
    for (uint32_t id : CAPTIONS)
        shown.push_back(caption(id));
    EXPECT_EQ(shown, (strings{"800 x 600", "75 Hz", "@@ui_off@@", "@@ui_high@@", "@@ui_high@@",
                              "@@ui_medium@@", "@@ui_anisotropy_low@@", "4x"}));
    EXPECT_FALSE(apply_shown());
    EXPECT_FALSE(h->changed());

    set("r_mode", "1024x768x32x0");
    set("r_fullscreen", "1");
    set("r_msaa", "0");
    set("g_quality", "-3");
    set("r_texture_detail", "5");
    ui::manager()->hide_window(w);
    open();
    shown.clear();
    for (uint32_t id : CAPTIONS)
        shown.push_back(caption(id));
    EXPECT_EQ(shown, (strings{"1024 x 768", "@@ui_default@@", "@@ui_on@@", "@@ui_user@@",
                              "@@ui_high@@", "@@ui_low@@", "@@ui_anisotropy_low@@",
                              "@@ui_off@@"}));

    // A text beyond the field is not cut into another mode: the defaults stand in.
    set("r_mode", "0000000000000000000000000001600x1200x32x60");
    ui::manager()->hide_window(w);
    open();
    EXPECT_STREQ(h->committed_mode.c_str(), "640x480x32x0");
    EXPECT_EQ(caption(130), "640 x 480");
}

// 1024 x 768 x 32 at the default rate, the device listing 60 and 75 Hz for it (its list out of
// order: the steps go by the sorted one).
TEST_F(options_display_test, the_refresh_steps_go_through_the_listed_rates) {
    device.modes.assign(LIST.rbegin(), LIST.rend());
    open();
    const struct {
        uint32_t button;
        const char* mode;
        const char* caption;
    } steps[] = {
        {220, "1024x768x32x60", "60 Hz"}, {220, "1024x768x32x75", "75 Hz"},
        {220, "1024x768x32x75", "75 Hz"}, {210, "1024x768x32x60", "60 Hz"},
        {210, "1024x768x32x0", "@@ui_default@@"},
        // From the default the minus step takes the lowest listed rate.
        {210, "1024x768x32x60", "60 Hz"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.mode);
        press(s.button);
        EXPECT_STREQ(h->selected_mode.c_str(), s.mode);
        EXPECT_EQ(caption(230), s.caption);
        EXPECT_EQ(h->focused_control, DISPLAY_REFRESH);
        EXPECT_EQ(apply_shown(), std::string(s.mode) != "1024x768x32x0");
        EXPECT_EQ(h->changed(), apply_shown());
    }
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());

    // A rate the device does not list for the size is reported and read as the default.
    set("r_mode", "1024x768x32x85");
    ui::manager()->hide_window(w);
    open();
    press(220);
    EXPECT_STREQ(h->selected_mode.c_str(), "1024x768x32x60");
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings{"Given resolution is not supported ! (1024x768x32x85)"});

    // Sorted by width, height, rate and bits, whatever the device's order.
    device.modes = {{1024, 768, 32, 75}, {1024, 768, 16, 85}, {1024, 768, 32, 60},
                    {800, 600, 32, 60}, {1024, 600, 32, 60}, {1024, 768, 32, 85}};
    strings sorted;
    for (const r_display_mode_t& m : display_device_modes(&device))
        sorted.push_back(display_mode_format({int32_t(m.width), int32_t(m.height),
                                              int32_t(m.bits_per_pixel), int32_t(m.refresh_hz)})
                             .c_str());
    EXPECT_EQ(sorted, (strings{"800x600x32x60", "1024x600x32x60", "1024x768x32x60",
                               "1024x768x32x75", "1024x768x16x85", "1024x768x32x85"}));
    EXPECT_TRUE(display_device_modes(nullptr).empty());
}

TEST_F(options_display_test, the_resolution_steps_keep_a_window_inside_the_desktop) {
    set("r_fullscreen", "0");
    open();
    press(120);
    EXPECT_STREQ(h->selected_mode.c_str(), "1024x768x32x0"); // 1280 x 1024 is the desktop's
    press(320);
    press(120);
    EXPECT_STREQ(h->selected_mode.c_str(), "1280x1024x32x0");
    EXPECT_EQ(caption(130), "1280 x 1024");
    EXPECT_EQ(h->focused_control, DISPLAY_RESOLUTION);
    press(110);
    press(110);
    EXPECT_STREQ(h->selected_mode.c_str(), "800x600x32x0");

    // Without the driver nothing steps.
    set("r_driver", "other");
    press(120);
    EXPECT_STREQ(h->selected_mode.c_str(), "800x600x32x0");
}

// The page steps through the device the video start opens for "r_driver" and "r_device": names
// compared without case, an unknown device name meaning the driver's first device, and nothing
// logged. Without the driver, or with a driver without devices, nothing steps.
TEST_F(options_display_test, the_page_finds_the_device_as_the_video_start_does) {
    one_device_driver_t empty;
    empty.name = "empty";
    ASSERT_TRUE(gfx_register_driver(&empty));
    const struct {
        const char *driver, *device;
        bool steps;
    } cases[] = {
        {"gfx", "dev", true},   {"GFX", "Dev", true},   {"gfx", "gl", true},
        {"gfx", "", true},      {"other", "dev", false}, {"empty", "dev", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + " " + c.device);
        set("r_driver", c.driver);
        set("r_device", c.device);
        set("r_texture_detail", "1");
        open();
        messages.lines.clear();
        press(120);
        EXPECT_STREQ(h->selected_mode.c_str(), c.steps ? "1280x1024x32x0" : "1024x768x32x0");
        press(610);
        EXPECT_EQ(get("r_texture_detail"), c.steps ? "2" : "1");
        EXPECT_EQ(messages.texts(MSG_ERROR), strings{});
        ui::manager()->hide_window(w);
    }
    gfx_unregister_driver(&empty);
}

// Full screen off fits the mode to the desktop, at most ten steps down.
TEST_F(options_display_test, full_screen_off_steps_the_mode_down_to_fit_the_desktop) {
    set("r_mode", "1600x1200x32x0");
    open();
    press(310);
    EXPECT_FALSE(h->selected_fullscreen);
    EXPECT_STREQ(h->selected_mode.c_str(), "1024x768x32x0");
    EXPECT_EQ(caption(130), "1024 x 768");
    EXPECT_EQ(caption(330), "@@ui_off@@");
    EXPECT_EQ(h->focused_control, DISPLAY_FULLSCREEN);
    EXPECT_TRUE(apply_shown());

    // As wide as the desktop but lower: it does not fit either.
    device.modes.insert(device.modes.begin() + 7, {1280, 960, 32, 60});
    set("r_mode", "1280x960x32x0");
    ui::manager()->hide_window(w);
    open();
    press(310);
    EXPECT_STREQ(h->selected_mode.c_str(), "1024x768x32x0");

    // Twelve sizes, none smaller than a 640 x 480 desktop: ten steps down from the top.
    device.modes.clear();
    for (uint32_t i = 0; i < 12; ++i)
        device.modes.push_back({640 + 10 * i, 480 + 10 * i, 32, 60});
    gfx_front().desktop = {640, 480, 32, 60};
    set("r_mode", "750x590x32x0");
    ui::manager()->hide_window(w);
    open();
    press(310);
    EXPECT_STREQ(h->selected_mode.c_str(), "650x490x32x0");
    press(320);
    EXPECT_TRUE(h->selected_fullscreen);
    EXPECT_EQ(caption(330), "@@ui_on@@");
    EXPECT_STREQ(h->selected_mode.c_str(), "650x490x32x0");
}

TEST_F(options_display_test, detail_rows_set_their_cvars) {
    set("g_reflection", "1");
    open();
    // Every quality preset turns the reflections off.
    press(420);
    EXPECT_EQ(get("g_quality"), "2");
    EXPECT_EQ(get("g_reflection"), "0");
    EXPECT_EQ(get("r_texture_detail"), "0");
    EXPECT_EQ(get("r_anisotropy_factor"), "0.5");
    EXPECT_EQ(caption(430), "@@ui_high@@");
    EXPECT_EQ(caption(530), "@@ui_low@@");
    EXPECT_EQ(caption(630), "@@ui_high@@");
    EXPECT_EQ(caption(730), "@@ui_anisotropy_medium@@");
    EXPECT_EQ(h->focused_control, DISPLAY_QUALITY);
    press(420); // at the top
    EXPECT_EQ(get("g_quality"), "2");
    press(410);
    press(410);
    EXPECT_EQ(get("g_quality"), "0");
    EXPECT_EQ(get("r_texture_detail"), "2");
    EXPECT_EQ(get("r_anisotropy_factor"), "0");
    EXPECT_EQ(caption(630), "@@ui_low@@");
    press(410); // at the bottom
    EXPECT_EQ(get("g_quality"), "0");

    // A user change of reflections or texture detail makes the quality the user's.
    press(520);
    EXPECT_EQ(get("g_reflection"), "1");
    EXPECT_EQ(get("g_quality"), "-1");
    EXPECT_EQ(caption(430), "@@ui_user@@");
    EXPECT_EQ(caption(530), "@@ui_high@@");
    EXPECT_EQ(h->focused_control, DISPLAY_REFLECTIONS);
    set("g_quality", "1");
    press(610); // already the lowest detail: nothing changes
    EXPECT_EQ(get("g_quality"), "1");
    press(620);
    EXPECT_EQ(get("r_texture_detail"), "1");
    EXPECT_EQ(get("g_quality"), "-1");
    EXPECT_EQ(h->focused_control, DISPLAY_TEXTURE_DETAIL);
    EXPECT_EQ(caption(630), "@@ui_medium@@");
    // Without the driver the texture detail stays.
    set("r_driver", "other");
    press(620);
    EXPECT_EQ(get("r_texture_detail"), "1");
    set("r_driver", "gfx");
    // Either end of the int range steps into 0 ... 2.
    set("r_texture_detail", "2147483647");
    press(610);
    EXPECT_EQ(get("r_texture_detail"), "2");
    set("r_texture_detail", "-2147483648");
    h->write_detail_captions();
    EXPECT_EQ(caption(630), "@@ui_high@@");
    press(620);
    EXPECT_EQ(get("r_texture_detail"), "0");

    // A level outside -1 ... 2 (a record that does not refuse it) steps from the nearest end.
    // Without a step the presets stay as they are.
    const struct {
        const char* from;
        uint32_t button;
        const char *to, *detail, *anisotropy;
    } outside[] = {
        {"7", 410, "1", "1", "0.25"},  {"7", 420, "7", "1", "0.25"},
        {"-5", 420, "0", "2", "0"},    {"-5", 410, "-5", "2", "0"},
        {"2147483647", 410, "1", "1", "0.25"},
    };
    for (const auto& c : outside) {
        SCOPED_TRACE(std::string(c.from) + " " + std::to_string(c.button));
        set("g_quality", c.from);
        press(c.button);
        EXPECT_EQ(get("g_quality"), c.to);
        EXPECT_EQ(get("r_texture_detail"), c.detail);
        EXPECT_EQ(get("r_anisotropy_factor"), c.anisotropy);
    }

    // Anisotropy stays at its ends and leaves the quality alone.
    set("g_quality", "1");
    set("r_anisotropy_factor", "0.1");
    press(710);
    EXPECT_EQ(get("r_anisotropy_factor"), "0");
    EXPECT_EQ(caption(730), "@@ui_anisotropy_off@@");
    for (int i = 0; i < 4; ++i)
        press(720);
    EXPECT_EQ(get("r_anisotropy_factor"), "1");
    EXPECT_EQ(caption(730), "@@ui_anisotropy_high@@");
    EXPECT_EQ(get("g_quality"), "1");
    EXPECT_EQ(h->focused_control, DISPLAY_ANISOTROPY);
    EXPECT_FALSE(apply_shown());
}

// The game's "g_quality" takes the levels of the quality row and refuses any other text, from the
// console or the configuration alike.
TEST_F(options_display_test, the_quality_cvar_takes_only_the_rows_levels) {
    cvar_t level{"g_quality", "2", CVAR_INT, CVAR_ARCHIVE, &game_quality_accepts};
    for (const char* text : {"-1", "0", "1", "+2", "0x1"}) {
        EXPECT_TRUE(level.set(text)) << text;
        EXPECT_STREQ(level.get_string(), text);
    }
    ASSERT_TRUE(level.set("1"));
    messages.lines.clear();
    for (const char* text : {"3", "-2", "7", "-5", "4294967297", "1.5", "1 ", "", "high"}) {
        EXPECT_FALSE(level.set(text)) << text;
        EXPECT_STREQ(level.get_string(), "1");
    }
    EXPECT_EQ(messages.texts(MSG_ERROR).size(), 9u);
    EXPECT_EQ(messages.texts(MSG_ERROR).front(),
              "[cvar] g_quality: '3' is not a quality level (-1 ... 2)");
}

TEST_F(options_display_test, up_and_down_follow_the_rows_and_reach_apply_only_when_changed) {
    open();
    strings order;
    for (int i = 0; i < 9; ++i) {
        order.push_back(std::to_string(h->focused_control));
        page_key(MENU_KEY_DOWN);
    }
    EXPECT_EQ(order, (strings{"130", "230", "830", "330", "430", "530", "630", "730", "730"}));
    for (int i = 0; i < 9; ++i)
        page_key(MENU_KEY_UP);
    EXPECT_EQ(h->focused_control, DISPLAY_RESOLUTION);

    press(220);
    h->focus_control(DISPLAY_ANISOTROPY);
    page_key(MENU_KEY_DOWN);
    EXPECT_EQ(h->focused_control, DISPLAY_APPLY);
    page_key(MENU_KEY_DOWN);
    EXPECT_EQ(h->focused_control, DISPLAY_APPLY);
    page_key(MENU_KEY_UP);
    EXPECT_EQ(h->focused_control, DISPLAY_ANISOTROPY);
}

TEST_F(options_display_test, apply_without_a_change_posts_nothing) {
    open();
    press(1000);
    page_key(MENU_KEY_ENTER);
    EXPECT_TRUE(posted.empty());
    EXPECT_FALSE(dialog->is_visible());
    EXPECT_EQ(h->focused_control, DISPLAY_RESOLUTION);
}

// The driver and device names come from the configuration: each stays one word.
TEST_F(options_display_test, apply_posts_the_selected_mode_and_keep_writes_its_cvars) {
    set("r_msaa", "2");
    open();
    press(220);
    press(310);
    h->selected_msaa = 4;
    set("r_driver", "my \"gfx\" $driver");
    h->focus_control(DISPLAY_ANISOTROPY);
    page_key(MENU_KEY_ENTER);
    EXPECT_EQ(posted, (std::vector<strings>{
                          {"g_mode", "my \"gfx\" $driver", "dev", "1024x768x32x60", "0", "4"}}));
    ASSERT_TRUE(dialog->is_visible());
    EXPECT_EQ(ui::manager()->focus_window.get(), dialog);
    EXPECT_EQ(h->focused_control, DISPLAY_RESOLUTION);
    EXPECT_TRUE(selected(dialog, GFX_TEST_REVERT));
    EXPECT_FALSE(selected(dialog, GFX_TEST_KEEP));
    // Nothing is written before the mode is kept.
    EXPECT_EQ(get("r_mode"), "1024x768x32x0");

    uint8_t checked = 0;
    EXPECT_TRUE(test->on_event(dialog->find_view(GFX_TEST_KEEP, true), ui::NOTIFY_CHANGED,
                               &checked));
    EXPECT_FALSE(dialog->is_visible());
    EXPECT_EQ(get("r_mode"), "1024x768x32x60");
    EXPECT_EQ(get("r_fullscreen"), "0");
    EXPECT_EQ(get("r_msaa"), "4");
    EXPECT_FALSE(h->changed());
    EXPECT_FALSE(apply_shown());
    EXPECT_EQ(ui::manager()->focus_window.get(), w);
    EXPECT_EQ(posted.size(), 1u);
}

// Unanswered, the dialog counts 20 s down and reverts: the mode in use is posted back and the
// captions show it again.
TEST_F(options_display_test, the_dialog_reverts_by_itself_after_twenty_seconds) {
    set("r_mode", "1024x768x32x75");
    open();
    press(210);
    press(210);
    ASSERT_STREQ(h->selected_mode.c_str(), "1024x768x32x0");
    press(1000);
    ASSERT_TRUE(dialog->is_visible());
    frame();
    EXPECT_EQ(countdown(), "@@ui_reverting_in@@ 20 @@ui_sec@@.");
    frames(16 * 19); // 0.9375 s left
    EXPECT_EQ(countdown(), "@@ui_reverting_in@@ 1 @@ui_sec@@.");
    frames(8); // 0.4375 s left
    EXPECT_EQ(countdown(), "@@ui_reverting_in@@ 0 @@ui_sec@@.");
    EXPECT_TRUE(dialog->is_visible());
    EXPECT_EQ(posted.size(), 1u);
    frames(6);
    EXPECT_TRUE(dialog->is_visible());
    frame();
    EXPECT_FALSE(dialog->is_visible());
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1], (strings{"g_mode", "gfx", "dev", "1024x768x32x75", "1", "0"}));
    EXPECT_STREQ(h->selected_mode.c_str(), "1024x768x32x75");
    EXPECT_EQ(caption(230), "75 Hz");
    EXPECT_EQ(h->focused_control, DISPLAY_RESOLUTION);
    EXPECT_FALSE(apply_shown());
    EXPECT_EQ(get("r_mode"), "1024x768x32x75");
    frames(4); // hidden, it counts no more
    EXPECT_EQ(posted.size(), 2u);
}

TEST_F(options_display_test, the_dialogs_keys_keep_or_revert) {
    open();
    const struct {
        std::vector<uint16_t> keys;
        bool kept;
    } cases[] = {
        {{MENU_KEY_ENTER}, false},
        {{MENU_KEY_LEFT, MENU_KEY_KEYPAD_ENTER}, true},
        {{MENU_KEY_LEFT, MENU_KEY_RIGHT, MENU_KEY_ENTER}, false},
        {{MENU_KEY_LEFT, MENU_KEY_ESCAPE}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys.size());
        press(c.kept ? 110 : 120);
        ASSERT_TRUE(h->changed());
        const std::string mode = h->selected_mode.c_str();
        posted.clear();
        press(1000);
        ASSERT_TRUE(dialog->is_visible());
        for (uint16_t key : c.keys)
            EXPECT_TRUE(dialog_key(key));
        EXPECT_FALSE(dialog->is_visible());
        EXPECT_FALSE(h->changed());
        EXPECT_EQ(posted.size(), c.kept ? 1u : 2u);
        EXPECT_EQ(mode == h->selected_mode.c_str(), c.kept);
    }
    EXPECT_FALSE(dialog_key(MENU_KEY_UP));
    const ui::event_t up = key_event(MENU_KEY_ESCAPE, false);
    EXPECT_FALSE(test->on_event(dialog, ui::NOTIFY_KEY_UP, &up.key));

    // The pointer over the dialog's texts leaves the highlight on its button; over a button it
    // highlights that one.
    press(120);
    press(1000);
    EXPECT_TRUE(dialog_key(MENU_KEY_LEFT));
    dialog->find_view(GFX_TEST_COUNTDOWN, true)->set_selected(true);
    EXPECT_TRUE(selected(dialog, GFX_TEST_KEEP));
    EXPECT_FALSE(selected(dialog, GFX_TEST_COUNTDOWN));
    dialog->find_view(GFX_TEST_REVERT, true)->set_selected(true);
    EXPECT_FALSE(selected(dialog, GFX_TEST_KEEP));
    posted.clear();
    EXPECT_TRUE(dialog_key(MENU_KEY_ENTER));
    EXPECT_EQ(posted.size(), 1u); // reverted: the mode in use posted back
}

} // namespace
} // namespace kelvo

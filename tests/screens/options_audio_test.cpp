// The audio page's handler on a page of its five rows, with the sound core's cvars: the volume
// steps and the switches with their captions, the stereo test sounds, the highlight's order and
// the archived cvars saved when the page hides.
#include "kernel/cvar/cvar.h"
#include "kernel/startup/startup_sound.h"
#include "screens/menu_test_util.h"
#include "screens/options_audio.h"
#include "sound/sound.h"
#include "ui/templates/ui_template.h"
#include "ui/ui_fixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// The game registers "g_lang"; the page only reads it.
cvar_t test_lang("g_lang", "en_us", CVAR_STRING, CVAR_ARCHIVE);

class options_audio_test : public ui_handler_fixture<maudiohdl_u> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_handler_fixture::SetUp());
        snd_init();
        reg_phase_t reg(0);
        reg.apply_cvar(&test_lang);
        std::vector<std::string> units = {menu_view_unit("ui::group", "audio", 10)};
        for (uint32_t row = 100; row <= 500; row += 100)
            for (uint32_t id : {row + 10, row + 20, row + 30})
                units.push_back(menu_view_unit("ui::button_common", "audio", id));
        write_file("/ui/options/audio_menu.sii", menu_window_file("audio", "maudiohdl", units));
        w = load("/ui/options/audio_menu.sii", "audio", "options");
        ASSERT_NE(w, nullptr);
        h = ui::unit_as<maudiohdl_u>(w->handler());
        ASSERT_NE(h, nullptr);
        for (const char* name : {"s_sfx_volume", "s_music_volume", "s_reverse_stereo",
                                 "s_sfx_enabled", "s_music_enabled", "g_lang"})
            ASSERT_NE(cvar_find(name), nullptr) << name;
    }
    void TearDown() override {
        playing.reset();
        ui::manager()->visible_windows.clear();
        windows.clear(); // the test sound goes with the page
        unit_flush_deferred_destroy();
        reg_phase_t unreg(1);
        unreg.apply_cvar(&test_lang);
        snd_shutdown();
        ui_handler_fixture::TearDown();
    }

    static std::string cvar(const char* name) { return cvar_find(name)->get_string(); }
    static void set(const char* name, const char* value) {
        ASSERT_TRUE(cvar_find(name)->set(value)) << name;
    }
    // A button activation as the button sends it to the page; a row's button is used up there.
    void press(uint32_t id) {
        const bool row_button = id >= 100 && (id % 100 == 10 || id % 100 == 20);
        uint8_t checked = 0;
        EXPECT_EQ(h->on_event(w->find_view(id, true), ui::NOTIFY_CHANGED, &checked), row_button)
            << id;
    }
    std::string caption(uint32_t id) {
        return ui::unit_as<ui::button_common_u>(w->find_view(id, true))->value.c_str();
    }
    // A sound the device plays, its parameters taken.
    void start_playing() {
        playing = snd_create_sound("/sound/ui/focus.ogg", 0, SND_GROUP_ALL);
        ASSERT_NE(playing.get(), nullptr);
        playing->flags = (playing->flags | SND_PLAYING) & ~SND_CHANGED;
    }
    bool refreshed() const { return (playing->flags & SND_CHANGED) != 0; }

    ui::window_u* w = nullptr;
    maudiohdl_u* h = nullptr;
    owner_ptr_t<sound_u> playing;
};

// Steps of 0.1 clamped to 0 ... 1 and written with "%g"; the caption is the truncated percent,
// the playing sounds take the new volume and the row's caption is highlighted.
TEST_F(options_audio_test, the_volume_buttons_step_and_clamp) {
    struct step_case_t {
        const char* cvar;
        const char* before;
        uint32_t button;
        const char* after;
        uint32_t caption_id;
        const char* caption;
    };
    const step_case_t cases[] = {
        {"s_sfx_volume", "1", AUDIO_SFX_VOLUME_UP, "1", AUDIO_SFX_VOLUME, "100%"},
        {"s_sfx_volume", "0.05", AUDIO_SFX_VOLUME_DOWN, "0", AUDIO_SFX_VOLUME, "0%"},
        {"s_sfx_volume", "0.5", AUDIO_SFX_VOLUME_UP, "0.6", AUDIO_SFX_VOLUME, "60%"},
        {"s_sfx_volume", "0.95", AUDIO_SFX_VOLUME_UP, "1", AUDIO_SFX_VOLUME, "100%"},
        {"s_music_volume", "0.8", AUDIO_MUSIC_VOLUME_DOWN, "0.7", AUDIO_MUSIC_VOLUME, "70%"},
        {"s_music_volume", "0", AUDIO_MUSIC_VOLUME_DOWN, "0", AUDIO_MUSIC_VOLUME, "0%"},
        {"s_music_volume", "0.25", AUDIO_MUSIC_VOLUME_UP, "0.35", AUDIO_MUSIC_VOLUME, "35%"},
    };
    for (const step_case_t& c : cases) {
        SCOPED_TRACE(std::string(c.cvar) + " " + c.before + " " + std::to_string(c.button));
        set(c.cvar, c.before);
        set(c.cvar == std::string("s_sfx_volume") ? "s_music_volume" : "s_sfx_volume", "0.5");
        h->focus_control(AUDIO_MUSIC_ENABLED);
        ASSERT_NO_FATAL_FAILURE(start_playing());
        press(c.button);
        EXPECT_EQ(cvar(c.cvar), c.after);
        EXPECT_EQ(caption(c.caption_id), c.caption);
        // The other volume's caption is written too.
        const uint32_t other =
            c.caption_id == AUDIO_SFX_VOLUME ? AUDIO_MUSIC_VOLUME : AUDIO_SFX_VOLUME;
        EXPECT_EQ(caption(other), "50%");
        EXPECT_EQ(h->focused_control, c.caption_id);
        EXPECT_TRUE(refreshed());
    }
}

TEST_F(options_audio_test, the_switches_set_their_cvars_and_refresh_only_on_a_change) {
    struct switch_case_t {
        const char* cvar;
        uint32_t off, on, caption;
    };
    const switch_case_t cases[] = {
        {"s_sfx_enabled", AUDIO_SFX_ENABLED_OFF, AUDIO_SFX_ENABLED_ON, AUDIO_SFX_ENABLED},
        {"s_music_enabled", AUDIO_MUSIC_ENABLED_OFF, AUDIO_MUSIC_ENABLED_ON, AUDIO_MUSIC_ENABLED},
        {"s_reverse_stereo", AUDIO_REVERSE_STEREO_OFF, AUDIO_REVERSE_STEREO_ON,
         AUDIO_REVERSE_STEREO},
    };
    for (const switch_case_t& c : cases) {
        SCOPED_TRACE(c.cvar);
        set(c.cvar, "1");
        h->focus_control(AUDIO_SFX_VOLUME);
        ASSERT_NO_FATAL_FAILURE(start_playing());
        press(c.off);
        EXPECT_EQ(cvar(c.cvar), "0");
        EXPECT_EQ(caption(c.caption), "@@ui_off@@");
        EXPECT_EQ(h->focused_control, c.caption);
        EXPECT_TRUE(refreshed());

        ASSERT_NO_FATAL_FAILURE(start_playing());
        press(c.off); // already off
        EXPECT_EQ(cvar(c.cvar), "0");
        EXPECT_FALSE(refreshed());

        press(c.on);
        EXPECT_EQ(cvar(c.cvar), "1");
        EXPECT_EQ(caption(c.caption), "@@ui_on@@");
        EXPECT_TRUE(refreshed());
    }
    // Other buttons and the captions themselves change nothing.
    set("s_sfx_volume", "0.5");
    for (uint32_t id : {uint32_t(AUDIO_SFX_VOLUME), uint32_t(AUDIO_SFX_ENABLED), 10u}) {
        press(id);
        EXPECT_EQ(cvar("s_sfx_volume"), "0.5");
        EXPECT_EQ(cvar("s_sfx_enabled"), "1");
    }
}

// Each swapped-stereo button plays the test of its layout from the language's folder, in the menu
// sound group; the test before it is released first, also when the switch did not change.
TEST_F(options_audio_test, the_stereo_buttons_play_the_test_of_their_layout) {
    set("g_lang", "de");
    set("s_reverse_stereo", "0");
    press(AUDIO_REVERSE_STEREO_OFF);
    link_ptr_t<sound_u> first(h->test_sound.get());
    ASSERT_NE(first.get(), nullptr);
    EXPECT_STREQ(first->path.c_str(), "/script/de/sound/left_right.ogg");
    EXPECT_EQ(first->group, MENU_SOUND_GROUP);
    EXPECT_EQ(first->flags & (SND_POSITIONAL | SND_LOOPED | SND_STREAMED | SND_MUSIC), 0u);
    EXPECT_TRUE(first->flags & SND_REQUESTED);
    EXPECT_EQ(cvar("s_reverse_stereo"), "0");

    set("g_lang", "en_us");
    press(AUDIO_REVERSE_STEREO_ON);
    unit_flush_deferred_destroy();
    EXPECT_EQ(first.get(), nullptr);
    link_ptr_t<sound_u> second(h->test_sound.get());
    ASSERT_NE(second.get(), nullptr);
    EXPECT_STREQ(second->path.c_str(), "/script/en_us/sound/left_right_swap.ogg");
    EXPECT_TRUE(second->flags & SND_REQUESTED);
    EXPECT_EQ(cvar("s_reverse_stereo"), "1");

    press(AUDIO_REVERSE_STEREO_ON); // no change: the test plays again
    unit_flush_deferred_destroy();
    EXPECT_EQ(second.get(), nullptr);
    ASSERT_NE(h->test_sound.get(), nullptr);
    EXPECT_STREQ(h->test_sound->path.c_str(), "/script/en_us/sound/left_right_swap.ogg");
    EXPECT_EQ(h->focused_control, AUDIO_REVERSE_STEREO);

    // The other rows play nothing.
    link_ptr_t<sound_u> third(h->test_sound.get());
    press(AUDIO_SFX_ENABLED_OFF);
    press(AUDIO_SFX_VOLUME_UP);
    EXPECT_EQ(h->test_sound.get(), third.get());

    // The test sound goes with the page.
    ui::manager()->visible_windows.clear();
    windows.clear();
    EXPECT_EQ(third.get(), nullptr);
}

TEST_F(options_audio_test, the_highlight_follows_the_rows_and_left_right_press_its_buttons) {
    h->on_page_opened();
    EXPECT_EQ(h->focused_control, AUDIO_SFX_VOLUME);
    h->on_up_down(true); // Up at the first row stays
    EXPECT_EQ(h->focused_control, AUDIO_SFX_VOLUME);
    for (uint32_t next : {230u, 330u, 430u, 530u, 530u}) {
        h->on_up_down(false);
        EXPECT_EQ(h->focused_control, next);
    }
    for (uint32_t next : {430u, 330u, 230u, 130u}) {
        h->on_up_down(true);
        EXPECT_EQ(h->focused_control, next);
    }
    // Right presses the row's more (on) button, Left its less (off) button.
    h->focus_control(AUDIO_MUSIC_ENABLED);
    h->on_left_right(true);
    EXPECT_EQ(h->flash_button, AUDIO_MUSIC_ENABLED_ON);
    h->focus_control(AUDIO_MUSIC_VOLUME);
    h->on_left_right(false);
    EXPECT_EQ(h->flash_button, AUDIO_MUSIC_VOLUME_DOWN);
}

TEST_F(options_audio_test, showing_writes_the_captions_and_hiding_saves_the_volume) {
    set("s_sfx_volume", "0.3");
    set("s_music_volume", "1");
    set("s_reverse_stereo", "1");
    set("s_sfx_enabled", "0");
    set("s_music_enabled", "1");
    ui::manager()->show_window(w, 0);
    // The panel slides in from the right as on every page.
    EXPECT_TRUE(h->opening);
    EXPECT_EQ(menu_slides(h),
              (std::vector<menu_slide_t>{{OPTIONS_PAGE_PANEL, true, OPTIONS_PAGE_HIDDEN,
                                          OPTIONS_PAGE_SHOWN, OPTIONS_PAGE_SLIDE, 0}}));
    EXPECT_EQ(caption(AUDIO_SFX_VOLUME), "30%");
    EXPECT_EQ(caption(AUDIO_MUSIC_VOLUME), "100%");
    EXPECT_EQ(caption(AUDIO_REVERSE_STEREO), "@@ui_on@@");
    EXPECT_EQ(caption(AUDIO_SFX_ENABLED), "@@ui_off@@");
    EXPECT_EQ(caption(AUDIO_MUSIC_ENABLED), "@@ui_on@@");

    // A configured volume beyond either end shows that end.
    for (const char* huge : {"1e30", "3.4e38"}) {
        set("s_sfx_volume", huge);
        set("s_music_volume", "-1e30");
        ui::manager()->hide_window(w);
        ui::manager()->show_window(w, 0);
        EXPECT_EQ(caption(AUDIO_SFX_VOLUME), "100%") << huge;
        EXPECT_EQ(caption(AUDIO_MUSIC_VOLUME), "0%") << huge;
    }
    set("s_sfx_volume", "0.3");
    set("s_music_volume", "1");
    std::filesystem::remove(host_path("/home/config.cfg"));

    write_file("/home/keep.txt", "");
    press(AUDIO_SFX_VOLUME_DOWN);
    EXPECT_EQ(read_file("/home/config.cfg"), "");
    ui::manager()->hide_window(w);
    const std::string saved = read_file("/home/config.cfg");
    EXPECT_NE(saved.find("uset s_sfx_volume \"0.2\"\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("uset s_sfx_enabled \"0\"\r\n"), std::string::npos) << saved;
}

} // namespace
} // namespace kelvo

// The shared bar's handler in a window "shared" of class "menu" beside a window "main": the quit
// confirmation with Escape and the buttons while the bar slides, the advertisements loaded from
// the language's file (those the ticker cannot show left out), picked once per round with the
// file's first first, the headline's zoom text and the ticker's scroll.
#include "kernel/cmd/cmd.h"
#include "kernel/sys/sys.h"
#include "kernel/sys/sys_local.h"
#include "management/game_proc.h"
#include "platform/plat_time.h"
#include "screens/heard_device.h"
#include "screens/shared_menu.h"
#include "sound/sound.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_widgets.h"

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace kelvo {
namespace {

uint64_t shared_clock_counter = 0;
bool shared_clock_read(uint64_t* counter) {
    *counter = shared_clock_counter;
    return true;
}
plat_clock_t shared_test_clock{1000000, shared_clock_read};

constexpr const char* ADVERT_PATH = "/script/en_us/advertisement/advertisement.sii";

// An advert unit: its scroll and scale texts (a null list leaves the attribute out).
std::string advert(const std::string& name, std::vector<std::string> scroll,
                   std::vector<std::string> scale) {
    std::string out = "advert_msg : " + name + " {\n";
    for (const std::string& s : scroll)
        out += " scroll_msg[]: \"" + s + "\"\n";
    for (const std::string& s : scale)
        out += " scale_msg[]: \"" + s + "\"\n";
    return out + "}\n";
}

std::string advert_file(const std::string& units) {
    return "SiiNunit\n{\n" + units + "}\n";
}

// The demo's kind of file: three adverts of one to three steps.
const std::string three_adverts = advert_file(
    advert("ad.lines", {"New night lines to the harbour", "", "Every 20 minutes"},
           {"Night lines", "", "Harbour"}) +
    advert("ad.tickets", {"Day tickets at every stop"}, {"Day tickets", "At every stop"}) +
    advert("ad.town", {"The old town by bus"}, {"Old town"}));

// Key records as the window hands them on.
const ui::key_data_t ESCAPE_KEY{1, 1, 0, 0}, LEFT_KEY{1, 203, 0, 0}, RIGHT_KEY{1, 205, 0, 0};

int32_t quit_queued = 0;
int32_t quit_handler(cmd_call_t*) {
    ++quit_queued;
    return CMD_DONE;
}

class shared_menu_test : public ui_handler_fixture<shared_menu_u> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_handler_fixture::SetUp());
        reg_phase_t reg(0);
        reg.apply_unit_type(&advert_msg_u::descriptor);
        shared_clock_counter = 1000;
        plat_time_set_clock(&shared_test_clock);
        timer_init();
        sys_timers_create();
        shared_menu_reset_first_advert();
        write_file("/ticker.sii",
                   window_script(" my_children[]: .w.t\n",
                                 "ui::text_common : .w.t {\n id: 100\n coords_r: 4000\n"
                                 " coords_t: 30\n value: \" \"\n my_parent: .w\n}\n",
                                 4000, 30));
        write_file("/main.sii", window_script(""));
    }
    void TearDown() override {
        snd_finish(); // the focus sounds the buttons played
        plat_time_set_clock(nullptr);
        timer_init();
        ui_fixture_teardown_types();
        ui_handler_fixture::TearDown();
    }
    void ui_fixture_teardown_types() {
        ui::manager()->visible_windows.clear();
        windows.clear();
        unit_flush_deferred_destroy();
        reg_phase_t unreg(1);
        unreg.apply_unit_type(&advert_msg_u::descriptor);
    }

    // The main menu and the shared window with the adverts in file (none when empty).
    void open(const std::string& file) {
        if (!file.empty())
            write_file(ADVERT_PATH, file);
        main = load("/main.sii", "main", "menu");
        ASSERT_NE(main, nullptr);
        std::string children, units;
        const auto add = [&](const char* type, uint32_t id, float b, float t,
                             const std::string& extra) {
            const std::string name = ".w.v" + std::to_string(id);
            children += " my_children[]: " + name + "\n";
            units += std::string(type) + " : " + name + " {\n id: " + std::to_string(id) +
                     "\n coords_r: 1000\n coords_b: " + std::to_string(b) +
                     "\n coords_t: " + std::to_string(t) + "\n" + extra + " my_parent: .w\n}\n";
        };
        add("ui::text", 10, 692, 992, "");
        add("ui::button", 310, 800, 830, "");
        add("ui::button", 320, 800, 830, "");
        add("ui::portal", 350, 698, 728, " child_path: \"/ticker.sii\"\n");
        add("ui::text_common", 360, 730, 760, "");
        write_file("/shared.sii",
                   window_script(" window_handler: .w.h\n" + children,
                                 "shared_menu : .w.h {\n}\n" + units, 1024, 768));
        w = load("/shared.sii", "shared", "menu", ui::WINDOW_NO_FOCUS);
        ASSERT_NE(w, nullptr);
        ui::manager()->show_window(main, 0);
        ui::manager()->show_window(w, 0);
        ui::manager()->set_focus_window(main);
        h = static_cast<shared_menu_u*>(w->handler());
        ASSERT_NE(h, nullptr);
        portal = ui::unit_as<ui::portal_u>(w->find_view(350, true));
        ASSERT_NE(portal, nullptr);
        ASSERT_NE(portal->child_window(), nullptr);
    }
    // One UI frame after a game step of 0.05 s.
    void frame() {
        shared_clock_counter += 50000;
        sys_timers_tick();
        h->on_update();
    }
    void settle() {
        for (int i = 0; i < 40 && h->moving_groups.count(); ++i)
            frame();
    }
    bool press(uint32_t id) {
        uint8_t checked = 0;
        return h->on_event(w->find_view(id, true), ui::NOTIFY_CHANGED, &checked);
    }
    void open_and_rest_quit_panel() {
        settle();
        open_quit_panel();
        settle();
        ASSERT_EQ(bar(), SHARED_BAR_QUIT);
    }
    float bar() { return w->find_view(10, true)->coords_b; }
    std::string value(ui::view_u* view) {
        auto* text = ui::unit_as<ui::text_common_u>(view);
        return text ? text->value.c_str() : "<none>";
    }
    std::string ticker_text() { return value(portal->child_window()->find_view(100, true)); }
    std::string headline() { return value(w->find_view(360, true)); }
    // The first scroll_msg text of the current advert ("" between adverts).
    std::string current_name() {
        advert_msg_u* a = h->current.get();
        return a ? a->scroll_msg[0].c_str() : "";
    }
    bool shared_focused() { return ui::manager()->focus_window.get() == w; }

    ui::window_u* main = nullptr;
    ui::window_u* w = nullptr;
    shared_menu_u* h = nullptr;
    ui::portal_u* portal = nullptr;
};

TEST_F(shared_menu_test, escape_opens_the_quit_panel_and_its_key_up_is_ignored_while_sliding) {
    ASSERT_NO_FATAL_FAILURE(open(""));
    EXPECT_EQ(bar(), SHARED_BAR_HIDDEN);
    settle();
    EXPECT_EQ(bar(), SHARED_BAR_SHOWN);
    // The main menu answers Escape's key-down; its key-up reaches the shared window mid-slide.
    open_quit_panel();
    EXPECT_TRUE(shared_focused());
    EXPECT_EQ(w->window_flags & ui::WINDOW_NO_FOCUS, 0u);
    frame();
    EXPECT_FALSE(h->on_event(w, ui::NOTIFY_KEY_UP, &ESCAPE_KEY));
    settle();
    EXPECT_EQ(bar(), SHARED_BAR_QUIT);
    EXPECT_EQ(h->focused_control, 320u);
    EXPECT_TRUE(shared_focused());
    // A second Escape, down then up with the bar at rest, closes it; the key-down alone does not.
    EXPECT_FALSE(h->on_event(w, ui::NOTIFY_KEY_DOWN, &ESCAPE_KEY));
    EXPECT_EQ(h->moving_groups.count(), 0u);
    EXPECT_TRUE(h->on_event(w, ui::NOTIFY_KEY_UP, &ESCAPE_KEY));
    EXPECT_EQ(h->key_guard, MENU_KEY_GUARD);
    settle();
    EXPECT_EQ(bar(), SHARED_BAR_SHOWN);
    EXPECT_NE(w->window_flags & ui::WINDOW_NO_FOCUS, 0u);
    EXPECT_EQ(ui::manager()->focus_window.get(), main);
    // The bar leaves from where it is.
    hide_shared_panel();
    settle();
    EXPECT_EQ(bar(), SHARED_BAR_HIDDEN);
}

TEST_F(shared_menu_test, the_panel_opens_only_with_the_bar_at_rest_and_stay_waits_for_it) {
    ASSERT_NO_FATAL_FAILURE(open(""));
    open_quit_panel(); // the bar still slides in
    EXPECT_FALSE(shared_focused());
    settle();
    open_quit_panel();
    frame();
    press(320); // during the opening slide: nothing
    settle();
    EXPECT_EQ(bar(), SHARED_BAR_QUIT);
    EXPECT_TRUE(shared_focused());
    // The bar leaves from the open panel.
    h->slide_out();
    ASSERT_EQ(h->moving_groups.count(), 1u);
    EXPECT_EQ(h->moving_groups[0].from, SHARED_BAR_QUIT);
    EXPECT_EQ(h->moving_groups[0].to, SHARED_BAR_HIDDEN);
    settle();
    h->set_quit_panel(true);
    settle();
    press(320);
    settle();
    EXPECT_EQ(bar(), SHARED_BAR_SHOWN);
    EXPECT_EQ(ui::manager()->focus_window.get(), main);
}

TEST_F(shared_menu_test, arrows_highlight_quit_and_stay_under_the_guard_and_quit_is_posted) {
    ASSERT_NO_FATAL_FAILURE(open(""));
    settle();
    h->on_event(w, ui::NOTIFY_KEY_DOWN, &LEFT_KEY);
    EXPECT_EQ(h->focused_control, 310u);
    EXPECT_EQ(h->key_guard, MENU_KEY_GUARD);
    h->on_event(w, ui::NOTIFY_KEY_DOWN, &RIGHT_KEY); // guarded
    EXPECT_EQ(h->focused_control, 310u);
    for (int i = 0; i < 5; ++i)
        frame();
    h->on_event(w, ui::NOTIFY_KEY_DOWN, &RIGHT_KEY);
    EXPECT_EQ(h->focused_control, 320u);
    // Escape's key-down takes no guard, so its key-up is not swallowed.
    for (int i = 0; i < 5; ++i)
        frame();
    h->on_event(w, ui::NOTIFY_KEY_DOWN, &ESCAPE_KEY);
    EXPECT_EQ(h->key_guard, 0.0f);

    // Other events, and key events without their key, are left to the window.
    ASSERT_NO_FATAL_FAILURE(open_and_rest_quit_panel());
    for (uint32_t code : {ui::NOTIFY_DESELECTED, ui::NOTIFY_MOUSE_UP, ui::NOTIFY_JOY_UP})
        EXPECT_FALSE(h->on_event(w, code, &ESCAPE_KEY)) << code;
    EXPECT_FALSE(h->on_event(w, ui::NOTIFY_KEY_UP, nullptr));
    EXPECT_EQ(bar(), SHARED_BAR_QUIT);

    console_command_t quit{"quit", quit_handler};
    cmd_queue_t queue;
    cmd_register(&quit, GAME_QUEUE_ID);
    ASSERT_TRUE(cmd_queue_register(&queue, GAME_QUEUE_ID));
    quit_queued = 0;
    EXPECT_FALSE(press(310));
    EXPECT_EQ(quit_queued, 0); // queued, not run
    cmd_queue_pump(GAME_QUEUE_ID);
    EXPECT_EQ(quit_queued, 1);
    cmd_queue_unregister(&queue);
    cmd_unregister(&quit);
}

// Moving onto quit or stay plays the focus sound once, in the menu group; other views are silent.
TEST_F(shared_menu_test, moving_onto_quit_or_stay_plays_the_focus_sound) {
    ASSERT_NO_FATAL_FAILURE(open(""));
    heard_device_t device;
    ASSERT_TRUE(snd_select_device(&device));
    snd_set_active_group(MENU_SOUND_GROUP);
    const std::vector<std::string> once = {"/sound/ui/focus.ogg"}, none;
    for (const uint32_t id : {310u, 320u, 350u, 10u}) {
        device.heard.clear();
        EXPECT_FALSE(h->on_event(w->find_view(id, true), ui::NOTIFY_SELECTED, nullptr));
        snd_update();
        EXPECT_EQ(device.heard, id == 310 || id == 320 ? once : none) << id;
    }
    snd_release_device();
}

TEST_F(shared_menu_test, adverts_load_in_file_order_without_those_the_ticker_cannot_show) {
    ASSERT_NO_FATAL_FAILURE(open(advert_file(
        advert("ad.a", {"aaa"}, {"A"}) + advert("ad.no_scale", {"x"}, {}) +
        "ui::text : ad.other {\n}\n" + advert("ad.no_scroll", {}, {"y"}) +
        advert("ad.b", {"bbbb", ""}, {"B", "C"}))));
    ASSERT_EQ(h->adverts.count(), 2u);
    auto* a = ui::unit_as<advert_msg_u>(h->adverts[0].get());
    auto* b = ui::unit_as<advert_msg_u>(h->adverts[1].get());
    ASSERT_TRUE(a && b);
    EXPECT_STREQ(a->scroll_msg[0].c_str(), "aaa");
    EXPECT_EQ(b->scroll_width.count(), 2u);
    EXPECT_EQ(b->scroll_width[0], 686.0f);
    EXPECT_EQ(b->scroll_width[1], 586.0f);
    EXPECT_FLOAT_EQ(b->scroll_duration[0], 6.86f);
    const std::vector<std::string> warned = messages.texts(MSG_WARNING);
    const std::string tail = "' needs a scroll_msg and a scale_msg entry; it is left out.";
    EXPECT_EQ(warned, (std::vector<std::string>{
                          "[ui] " + std::string(ADVERT_PATH) + ": the advertisement 'ad.no_scale" +
                              tail,
                          "[ui] " + std::string(ADVERT_PATH) + ": the advertisement 'ad.no_scroll" +
                              tail}));
}

// A text longer than the ticker takes is cut at the load, with one error for the file, so the
// ticker and headline never lay out more than that.
TEST_F(shared_menu_test, over_long_advert_texts_are_cut_at_the_load_with_one_error) {
    const std::string most(300, 'm'), over(301, 'o'), huge(1 << 20, 'h');
    ASSERT_NO_FATAL_FAILURE(open(advert_file(advert("ad.long", {huge, most}, {over, "ok"}) +
                                             advert("ad.short", {"s"}, {most}))));
    ASSERT_EQ(h->adverts.count(), 2u);
    auto* a = ui::unit_as<advert_msg_u>(h->adverts[0].get());
    auto* b = ui::unit_as<advert_msg_u>(h->adverts[1].get());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->scroll_msg[0].c_str(), std::string(300, 'h'));
    EXPECT_EQ(a->scroll_msg[1].c_str(), most);
    EXPECT_EQ(a->scale_msg[0].c_str(), std::string(300, 'o'));
    EXPECT_STREQ(a->scale_msg[1].c_str(), "ok");
    EXPECT_EQ(b->scale_msg[0].c_str(), most);
    EXPECT_EQ(a->scroll_width[0], 300.0f * 25.0f + 586.0f);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{"[ui] " + std::string(ADVERT_PATH) +
                                       ": 2 advertisement texts are longer than 300 bytes; "
                                       "they are cut."});
    h->run_ticker(0.25f);
    EXPECT_EQ(ticker_text(), " " + std::string(300, 'h'));
    EXPECT_EQ(headline(), "1.200000|ffffffff|" + std::string(300, 'o'));
}

TEST_F(shared_menu_test, without_an_advertisement_file_the_ticker_shows_nothing) {
    ASSERT_NO_FATAL_FAILURE(open(""));
    EXPECT_TRUE(messages.has(std::string("load_filtered_unit_array() - Failed to open file (") +
                                 ADVERT_PATH + ")",
                             MSG_ERROR));
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_EQ(headline(), "");
    EXPECT_EQ(ticker_text(), " ");
    EXPECT_EQ(portal->scroll_x, 0.0f);
}

TEST_F(shared_menu_test, one_advert_repeats_and_several_show_once_per_round_the_first_first) {
    ASSERT_NO_FATAL_FAILURE(open(advert_file(advert("ad.only", {"only"}, {"O"}))));
    for (int i = 0; i < 3; ++i) {
        h->run_ticker(0.5f);
        EXPECT_EQ(current_name(), "only");
        h->run_ticker(0.5f); // the one step ends
        EXPECT_EQ(current_name(), "");
    }
    h->on_detach();
    EXPECT_EQ(h->adverts.count(), 0u);
    EXPECT_EQ(h->current.get(), nullptr);

    shared_menu_reset_first_advert();
    write_file(ADVERT_PATH, advert_file(advert("ad.1", {"one"}, {"1"}) +
                                        advert("ad.2", {"two"}, {"2"}) +
                                        advert("ad.3", {"three"}, {"3"})));
    h->on_attach();
    ASSERT_EQ(h->adverts.count(), 3u);
    for (uint32_t seed : {1u, 2u, 3u}) {
        h->random.seed(seed);
        for (int round = 0; round < 4; ++round) {
            std::set<std::string> shown;
            for (int k = 0; k < 3; ++k) {
                h->run_ticker(0.5f);
                const std::string name = current_name();
                if (seed == 1 && round == 0 && k == 0) {
                    EXPECT_EQ(name, "one");
                }
                EXPECT_TRUE(shown.insert(name).second) << name;
                h->run_ticker(0.5f);
            }
            EXPECT_EQ(shown, (std::set<std::string>{"one", "two", "three"}));
        }
    }
    // Detached mid-round: no link to the old adverts is left for the next file's round.
    h->run_ticker(0.5f);
    ASSERT_EQ(h->pool.count(), 2u);
    h->on_detach();
    EXPECT_EQ(h->pool.count(), 0u);
    EXPECT_EQ(h->current.get(), nullptr);
}

TEST_F(shared_menu_test, the_headline_zooms_and_fades_over_each_step) {
    ASSERT_NO_FATAL_FAILURE(open(advert_file(
        advert("ad.z", {"first", "", "third"}, {"Big news", "", "Last"}))));
    h->run_ticker(0.25f);
    EXPECT_EQ(headline(), "1.200000|ffffffff|Big news");
    EXPECT_EQ(ticker_text(), " first");
    h->run_ticker(0.5f);
    EXPECT_EQ(headline(), "1.600000|7fffffff|Big news");
    // Step 1: an empty headline shows a blank, its empty scroll text keeps the ticker's.
    h->run_ticker(0.25f);
    EXPECT_EQ(headline(), "1.000000|ffffffff| ");
    EXPECT_EQ(ticker_text(), " first");
    EXPECT_EQ(h->current->scrolling, 0u);
    h->run_ticker(1.0f);
    EXPECT_EQ(headline(), "1.000000|ffffffff|Last");
    EXPECT_EQ(ticker_text(), " third");
    EXPECT_EQ(h->current->scrolling, 2u);
    EXPECT_FLOAT_EQ(h->scroll.remaining, 6.11f);
    h->run_ticker(1.0f); // the last step ends the advert
    EXPECT_EQ(h->current.get(), nullptr);
}

TEST_F(shared_menu_test, ten_bytes_scroll_836_units_in_8_36_s_in_steps_of_four) {
    ASSERT_NO_FATAL_FAILURE(open(advert_file(
        advert("ad.s", {"0123456789"}, std::vector<std::string>(12, "step")))));
    auto* a = ui::unit_as<advert_msg_u>(h->adverts[0].get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->scroll_width[0], 836.0f);
    EXPECT_FLOAT_EQ(a->scroll_duration[0], 8.36f);
    // The x of every frame that scrolls: the first picks the advert and starts its scroll.
    std::vector<float> xs;
    for (int i = 0; i < 200; ++i) {
        const bool scrolls = !h->current.get() || h->scroll.remaining > 0.0f;
        frame();
        if (scrolls)
            xs.push_back(portal->scroll_x);
    }
    EXPECT_EQ(ticker_text(), " 0123456789");
    ASSERT_FALSE(xs.empty());
    // Frames while the countdown is above zero: ceil (8.36 / 0.05).
    EXPECT_NEAR(double(xs.size()), 168.0, 1.0);
    EXPECT_EQ(xs.front(), 584.0f); // 586 towards zero to a multiple of 4
    EXPECT_GT(xs.back(), -836.0f);
    EXPECT_LE(xs.back(), -828.0f);
    for (size_t i = 0; i < xs.size(); ++i) {
        EXPECT_EQ(std::fmod(xs[i], 4.0f), 0.0f) << i;
        if (i) {
            EXPECT_LE(xs[i], xs[i - 1]) << i;
        }
    }
}

// Hostile edits of a good file: the adverts that survive are fewer (each left out with a
// message) or the file is refused with its error, and the ticker runs over what is left.
TEST_F(shared_menu_test, a_mutated_advertisement_file_leaves_fewer_adverts_never_a_crash) {
    ASSERT_NO_FATAL_FAILURE(open(three_adverts));
    ASSERT_EQ(h->adverts.count(), 3u);
    std::mt19937 mutate(20261216);
    const char bytes[] = "{}[]:\"\\ \n_.#0123456789abcxyz\x01\xff";
    for (int run = 0; run < 300; ++run) {
        std::string text = three_adverts;
        const int edits = 1 + int(mutate() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = mutate() % text.size();
            switch (mutate() % 4) {
            case 0:
                text[at] = bytes[mutate() % (sizeof bytes - 1)];
                break;
            case 1:
                text.erase(at, 1 + mutate() % 12);
                break;
            case 2: { // the whole line
                const size_t start = text.rfind('\n', at);
                const size_t end = text.find('\n', at);
                const size_t from = start == std::string::npos ? 0 : start + 1;
                text.erase(from, end == std::string::npos ? std::string::npos : end + 1 - from);
                break;
            }
            default:
                text.insert(at, 1, bytes[mutate() % (sizeof bytes - 1)]);
            }
        }
        write_file(ADVERT_PATH, text);
        messages.lines.clear();
        h->load_adverts(ADVERT_PATH);
        EXPECT_LE(h->adverts.count(), 3u) << run;
        if (h->adverts.count() < 3) {
            EXPECT_FALSE(messages.lines.empty()) << run << ": " << text;
        }
        for (int i = 0; i < 40; ++i)
            h->run_ticker(0.3f);
    }
}

} // namespace
} // namespace kelvo

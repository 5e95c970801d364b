// The intro's handler in a window with its controls, on a fake clock of 1/16 s frames, with a
// host that records the calls meant for the menu controller: the screens it runs or skips, the
// waits Escape ends, the overlay markup, the title's slides and the hand-over in its order.
#include "input/input.h"
#include "input/input_local.h"
#include "kernel/sys/sys.h"
#include "kernel/sys/sys_local.h"
#include "platform/plat_time.h"
#include "screens/intro_menu.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_widgets.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {
namespace {

uint64_t intro_counter = 0;
bool intro_read(uint64_t* counter) {
    *counter = intro_counter;
    return true;
}
plat_clock_t intro_clock{1000000, intro_read};

// Records each call with the step the intro was in.
struct recording_host_t : intro_host_t {
    void load_step(int32_t stage) override { record("load_step " + std::to_string(stage)); }
    void load_ui_map() override { record("load_ui_map"); }
    void start_camera_fade() override { record("start_camera_fade"); }
    void show_menu() override { record("show_menu"); }
    void record(const std::string& call) {
        calls.push_back(call + " in " + std::to_string(intro ? intro->step : -1) + " at " +
                        std::to_string(frames));
    }
    intro_menu_u* intro = nullptr;
    int frames = 0; // since the window was shown
    std::vector<std::string> calls;
};

const uint32_t INTRO_TEXT_IDS[] = {10, 20, 30, 40, 50, 60, 100, 200, 210, 220, 230};

class intro_menu_test : public ui_handler_fixture<intro_menu_u> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_handler_fixture::SetUp());
        intro_counter = 1000;
        plat_time_set_clock(&intro_clock);
        timer_init();
        sys_timers_create();
        intro_set_host(&host);
        intro_countdown() = intro_countdown_t{};
        show_width = 1024;
        show_height = 768;
    }
    void TearDown() override {
        intro_set_host(nullptr);
        plat_time_set_clock(nullptr);
        timer_init();
        ui_handler_fixture::TearDown();
    }
    // The window with the controls of ids (all by default), shown: on_show runs.
    void open(const std::vector<uint32_t>& ids = {std::begin(INTRO_TEXT_IDS), std::end(INTRO_TEXT_IDS)}) {
        std::string children, units;
        for (uint32_t id : ids) {
            const std::string name = ".w.v" + std::to_string(id);
            children += " my_children[]: " + name + "\n";
            units += "ui::text : " + name + " {\n id: " + std::to_string(id) +
                     "\n coords_r: 100\n coords_t: 50\n my_parent: .w\n}\n";
        }
        w = show(children, units);
        ASSERT_NE(w, nullptr);
        h = static_cast<intro_menu_u*>(w->handler());
        ASSERT_NE(h, nullptr);
        host.intro = h;
        host.frames = 0;
    }
    // One UI frame after a game step of 1/16 s.
    void frame() {
        intro_counter += 62500;
        ++host.frames;
        sys_timers_tick();
        h->on_update();
    }
    // The steps after each frame, repeats dropped, until step stop (or n frames).
    std::vector<int32_t> steps_until(int32_t stop, int n = 400) {
        std::vector<int32_t> seen{h->step};
        for (int i = 0; i < n && h->step != stop; ++i) {
            frame();
            if (seen.back() != h->step)
                seen.push_back(h->step);
        }
        return seen;
    }
    ui::view_u* v(uint32_t id) { return w->find_view(id, true); }
    // The eight digits of the colour in the markup of text view id.
    std::string tint(uint32_t id) {
        const std::string markup = text(id);
        const size_t at = markup.find("color=");
        return at == std::string::npos ? "" : markup.substr(at + 6, 8);
    }
    std::string text(uint32_t id) {
        auto* t = ui::unit_as<ui::text_u>(v(id));
        return t ? t->text.c_str() : "";
    }

    recording_host_t host;
    ui::window_u* w = nullptr;
    intro_menu_u* h = nullptr;
};

TEST_F(intro_menu_test, on_show_places_the_title_clears_the_background_and_hides_the_screens) {
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(h->step, 1);
    const std::pair<uint32_t, float> lefts[] = {{10, -1024}, {20, 1024}, {30, -256}, {40, 1424}};
    for (const auto& [id, left] : lefts)
        EXPECT_EQ(v(id)->coords_l, left) << id;
    EXPECT_EQ(text(100), "<img src=/material/ui/intro/background.mat color=00FFFFFF "
                         "xscale=stretch yscale=stretch>");
    for (uint32_t id : {100u, 60u, 50u, 210u, 200u})
        EXPECT_FALSE(v(id)->is_visible()) << id;
    EXPECT_FALSE(h->rating_found);
    EXPECT_FALSE(h->brand_found);
}

// Which screens run: the steps each combination of the two materials passes through up to the
// white flash, and the messages that tell them.
TEST_F(intro_menu_test, the_rating_and_brand_screens_run_only_with_their_materials) {
    const struct {
        bool rating, brand;
        std::vector<int32_t> steps;
    } cases[] = {
        {false, false, {1, 7, 12}},
        {false, true, {1, 7, 8, 9, 10, 11, 12}},
        {true, false, {1, 2, 3, 4, 5, 6, 7, 12}},
        {true, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rating) + " " + std::to_string(c.brand));
        for (const auto& [path, present] :
             {std::pair{INTRO_RATING_MATERIAL, c.rating}, std::pair{INTRO_BRAND_MATERIAL, c.brand}})
            if (present)
                write_file(path, "material : \"x\" {\n}\n");
            else
                std::filesystem::remove(host_path(path));
        messages.lines.clear();
        ASSERT_NO_FATAL_FAILURE(open());
        EXPECT_EQ(messages.has("Rating data found.", MSG_INFO), c.rating);
        EXPECT_EQ(messages.has("Brand data found.", MSG_INFO), c.brand);
        EXPECT_EQ(steps_until(12), c.steps);
        EXPECT_FALSE(v(200)->is_visible());
        EXPECT_FALSE(v(210)->is_visible());
        // The brand screen leaves the black overlay behind it; without it step 7 clears it.
        EXPECT_EQ(tint(230), c.brand ? "ff000000" : "00000000");
        EXPECT_EQ(v(230)->is_visible(), c.brand);
        if (c.rating || c.brand)
            EXPECT_FALSE(v(220)->is_visible());
        EXPECT_TRUE(host.calls.empty());
    }
}

// The brand screen: shown under the black overlay, which clears over 1.5 s, holds 1.5 s and
// darkens again over 1.5 s.
TEST_F(intro_menu_test, the_brand_screen_fades_in_holds_and_fades_out) {
    write_file(INTRO_BRAND_MATERIAL, "material : \"x\" {\n}\n");
    ASSERT_NO_FATAL_FAILURE(open());
    frame(); // 1 -> 7
    frame(); // 7 -> 8
    EXPECT_EQ(h->step, 8);
    EXPECT_TRUE(v(200)->is_visible());
    EXPECT_TRUE(v(220)->is_visible());
    EXPECT_FALSE(v(210)->is_visible());
    EXPECT_NE(text(230).find("color=ff000000"), std::string::npos);
    std::vector<int32_t> frames_per_step;
    std::vector<std::string> overlay;
    for (int32_t step : {8, 9, 10}) {
        int n = 0;
        while (h->step == step && n < 100) {
            frame();
            ++n;
            if (n == 12)
                overlay.push_back(tint(230));
        }
        frames_per_step.push_back(n);
        overlay.push_back(tint(230));
    }
    EXPECT_EQ(frames_per_step, (std::vector<int32_t>{24, 24, 24}));
    // Half-way and at the end of each phase; the hold leaves the overlay clear.
    EXPECT_EQ(overlay, (std::vector<std::string>{"7f000000", "00000000", "00000000", "00000000",
                                                 "7f000000", "ff000000"}));
    frame(); // 11: the screen goes
    EXPECT_EQ(h->step, 12);
    EXPECT_FALSE(v(200)->is_visible());
    EXPECT_FALSE(v(220)->is_visible());
}

// Escape (trigger 1 down in this input tick) ends the 2 s wait of step 14 or 17 in the frame
// it is seen and empties the tick's key events; without it the wait lasts 32 frames.
TEST_F(intro_menu_test, escape_ends_the_waits_in_that_frame) {
    ASSERT_NO_FATAL_FAILURE(open());
    for (const auto& [wait, next] : {std::pair{14, 15}, std::pair{17, 18}}) {
        SCOPED_TRACE(wait);
        h->step = wait;
        h->timer = 0.0f;
        frame();
        EXPECT_EQ(h->step, wait);
        ASSERT_TRUE(inp_post_event(ievent_key(true, 1)));
        inp_tick();
        frame();
        EXPECT_EQ(h->step, next);
        EXPECT_EQ(h->timer, 0.0f);
        EXPECT_EQ(inp_next_key_event(), nullptr);
        ASSERT_TRUE(inp_post_event(ievent_key(false, 1)));
        inp_tick();
        h->step = wait;
        int frames = 0;
        while (h->step == wait && frames < 100) {
            frame();
            ++frames;
        }
        EXPECT_EQ(frames, 32);
        EXPECT_EQ(h->step, next);
    }
}

TEST_F(intro_menu_test, overlay_markup_alpha_variant_and_visibility) {
    ASSERT_NO_FATAL_FAILURE(open());
    const std::string img = "<img src=/material/ui/intro/background.mat color=";
    const std::string tail = " xscale=stretch yscale=stretch>";
    const struct {
        float f;
        const char* alpha;
        bool shown;
    } cases[] = {
        {0.0f, "00", false}, {0.5f, "7f", true},   {1.0f, "ff", true},
        {1.5f, "ff", true},  {-0.2f, "00", false}, {0.003f, "00", false},
        {0.004f, "01", true},
    };
    // Each change asks the view to lay its text out again.
    const auto rebuilt = [this](uint32_t id) {
        auto* t = ui::unit_as<ui::text_u>(v(id));
        const bool again = t && !t->built;
        if (t)
            t->built = 1;
        return again;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        rebuilt(100);
        rebuilt(230);
        h->set_background(c.f, true);
        EXPECT_EQ(text(100), img + c.alpha + "FFFFFF" + tail);
        EXPECT_EQ(v(100)->is_visible(), c.shown);
        h->set_background(c.f, false);
        EXPECT_EQ(text(100), img + c.alpha + "000000" + tail);
        EXPECT_EQ(v(100)->is_visible(), c.shown);
        EXPECT_TRUE(rebuilt(100));
        h->set_overlay(c.f);
        EXPECT_EQ(text(230), img + c.alpha + "000000" + tail);
        EXPECT_EQ(v(230)->is_visible(), c.shown);
        EXPECT_TRUE(rebuilt(230));
    }
}

TEST_F(intro_menu_test, missing_overlay_controls_are_reported_and_the_sequence_goes_on) {
    ASSERT_NO_FATAL_FAILURE(open({10, 20, 30, 40}));
    EXPECT_TRUE(messages.has("intro_menu: failed to query text component (100)!", MSG_ERROR));
    h->set_overlay(1.0f);
    EXPECT_TRUE(messages.has("intro_menu: failed to query text component (230)!", MSG_ERROR));
    EXPECT_EQ(steps_until(14), (std::vector<int32_t>{1, 7, 12, 13, 14}));
    EXPECT_EQ(host.calls, std::vector<std::string>{"load_step 0 in 14 at 52"});
    // Once each, not every frame of the fades.
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (std::vector<std::string>{"intro_menu: failed to query text component (100)!",
                                        "intro_menu: failed to query text component (230)!"}));
    // A handler without a window.
    owner_ptr_t<unit_base_t> lone(get_default_unit_system()->create_unit(&intro_menu_u::descriptor));
    messages.lines.clear();
    static_cast<intro_menu_u*>(lone.get())->set_overlay(0.5f);
    EXPECT_TRUE(messages.has("intro_menu: failed to query window!", MSG_ERROR));
}

// The title slides in over 2 s; then the three other elements, the last one (2.5 s) handing over
// to the menu map and the final wait.
TEST_F(intro_menu_test, the_title_slides_then_three_elements_and_step_17_follows) {
    ASSERT_NO_FATAL_FAILURE(open());
    h->step = 16;
    frame();
    EXPECT_EQ(h->step, 0);
    ASSERT_EQ(h->moving_groups.count(), 1u);
    const moving_group_t& title = h->moving_groups[0];
    EXPECT_EQ(title.control, 10u);
    EXPECT_EQ(title.from, -1024.0f);
    EXPECT_EQ(title.to, 0.0f);
    EXPECT_EQ(title.tag, 1u);
    EXPECT_EQ(title.horizontal, 1);
    EXPECT_FLOAT_EQ(title.inverse_duration, 0.5f);
    for (int i = 0; i < 32; ++i)
        frame();
    EXPECT_EQ(v(10)->coords_l, 0.0f);
    struct title_slide_t {
        uint32_t control;
        float from, to, duration;
        uint32_t tag;
        bool operator==(const title_slide_t&) const = default;
    };
    std::vector<title_slide_t> slides;
    for (const moving_group_t& g : h->moving_groups)
        if (g.active)
            slides.push_back({g.control, g.from, g.to, 1.0f / g.inverse_duration, g.tag});
    EXPECT_EQ(slides, (std::vector<title_slide_t>{{20, 1024, 258, 2.0f, 0},
                                            {30, -256, 382, 2.2f, 0},
                                            {40, 1424, 720, 2.5f, 2}}));
    EXPECT_TRUE(host.calls.empty());
    int frames = 0;
    while (h->step == 0 && frames < 100) {
        frame();
        ++frames;
    }
    EXPECT_EQ(frames, 40); // 2.5 s
    EXPECT_EQ(h->step, 17);
    EXPECT_EQ(host.calls, std::vector<std::string>{"load_ui_map in 0 at 73"});
    EXPECT_EQ(v(20)->coords_l, 258.0f);
    EXPECT_EQ(v(30)->coords_l, 382.0f);
    EXPECT_EQ(v(40)->coords_l, 720.0f);
}

// The whole sequence without rating and brand: the white flash, the first load step, the
// title, the menu map, the black fade and the main menu, each once, in this order and at these
// frames: the flash's fades end after more than 1.5 s (25 frames), the waits at 2 s (32), the
// slides after 2 s and 2.5 s (72), the black fade at 1.5 s (24) and the hand-over at 0.2 s (4).
TEST_F(intro_menu_test, the_sequence_hands_over_to_the_menu_controller_in_order) {
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(steps_until(0, 1000), (std::vector<int32_t>{1, 7, 12, 13, 14, 15, 16, 0}));
    EXPECT_TRUE(v(60)->is_visible());
    EXPECT_FALSE(v(50)->is_visible());
    EXPECT_FALSE(v(100)->is_visible());
    EXPECT_EQ(host.calls, std::vector<std::string>{"load_step 0 in 14 at 52"});
    EXPECT_EQ(steps_until(19, 1000), (std::vector<int32_t>{0, 17, 18, 19}));
    EXPECT_NE(text(100).find("color=ff000000"), std::string::npos);
    EXPECT_EQ(steps_until(0, 1000), (std::vector<int32_t>{19, 0}));
    EXPECT_EQ(host.calls, (std::vector<std::string>{
                              "load_step 0 in 14 at 52", "load_ui_map in 0 at 182",
                              "start_camera_fade in 19 at 237", "show_menu in 0 at 241"}));
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(host.calls.size(), 4u);
}

} // namespace
} // namespace kelvo

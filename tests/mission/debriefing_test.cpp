// The debriefing sequence on a small HUD window (the panel's rows, total, six high-score rows and
// six name groups with their lines), a recording host, a stepped clock and the high-score files
// under "/home/save" of the test's folder. The sounds are the sound core's units without a
// device: a frame "hears" a requested click or dunk and lets a short one end, as a device would.
#include "mission/debriefing.h"
#include "mission/mission_ctrl.h"
#include "sound/sound.h"
#include "ui/console/ui_inputline.h"
#include "ui/ui_fixture.h"
#include "units/unit_system.h"
#include "world/game_data.h"
#include "world/high_score_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kelvo {
namespace {

constexpr const char* DEBRIEF_SCORES = "/home/save/route.sii";
// Frames of 1/128 s: the clock adds up exactly; an event lands at most one frame after its time.
constexpr float DEBRIEF_DT = 1.0f / 128.0f;

// The HUD window: rows r = 0 ... 3, the total, the list and the name groups with lines of 8.
std::string debrief_window_script() {
    std::vector<std::pair<std::string, std::string>> units; // (unit, parent)
    auto text = [&](uint32_t id, const char* parent) {
        units.push_back({"ui::text_common : .w.v" + std::to_string(id) +
                             " {\n id: " + std::to_string(id) + "\n value: \"-\"\n",
                         parent});
    };
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t id : {3000u, 3002u, 3004u, 3006u})
            text(id + 10 * r, ".w");
    for (uint32_t id : {3042u, 3044u, 3100u, 3101u, 3102u, 3103u, 3104u, 3105u})
        text(id, ".w");
    for (uint32_t i = 0; i < 6; ++i) {
        const std::string group = ".w.g" + std::to_string(3200 + 2 * i);
        const std::string line = ".w.l" + std::to_string(3201 + 2 * i);
        units.push_back({"ui::group : " + group + " {\n id: " + std::to_string(3200 + 2 * i) +
                             "\n my_children[]: " + line + "\n",
                         ".w"});
        units.push_back({"ui::inputline : " + line + " {\n id: " + std::to_string(3201 + 2 * i) +
                             "\n limit: 8\n",
                         group});
    }
    std::string children, body;
    for (const auto& [unit, parent] : units) {
        if (parent == ".w")
            children += " my_children[]: " +
                        unit.substr(unit.find(" : ") + 3, unit.find(" {") - unit.find(" : ") - 3) +
                        "\n";
        body += unit + " my_parent: " + parent + "\n}\n";
    }
    return "SiiNunit\n{\nui::window : .w {\n coords_r: 1024\n coords_t: 768\n" + children + "}\n" +
           body + "}\n";
}

// The game as the sequence sees it; the high-score list is kept as "name|score" rows of the
// table handed over, and whether it showed a damaged file's notice.
struct debrief_host_t : debriefing_host_t {
    ui::window_u* hud_window() override { return window; }
    void stop_actor_input() override { calls.push_back("stop input"); }
    void set_debriefing_mission(const char* mission) override {
        calls.push_back(std::string("mission ") + mission);
    }
    void begin_debriefing() override { calls.push_back("begin"); }
    void end_debriefing() override { calls.push_back("end"); }
    bool name_confirmed() override { return confirmed; }
    void set_name_confirmed() override { confirmed = true; }
    void set_name_entry_over() override { entry_over = true; }
    void fill_high_score_list(ui::window_u* w, uint32_t first_id,
                              const high_score_data_table_u* t) override {
        EXPECT_EQ(w, window);
        EXPECT_EQ(first_id, 3100u);
        list.clear();
        for (uint32_t i = 0; t && !t->load_failed && i < t->data_table.count(); ++i)
            if (t->row(i) && t->row(i)->score > 0)
                list.push_back(std::string(t->row(i)->player_name.c_str()) + "|" +
                               std::to_string(t->row(i)->score));
        notice = t && (t->load_failed || t->started_anew);
        ++fills;
    }

    ui::window_u* window = nullptr;
    std::vector<std::string> calls;
    bool confirmed = false, entry_over = false;
    std::vector<std::string> list;
    bool notice = false;
    int fills = 0;
};

struct debrief_row_t {
    const char* text;
    uint32_t count;
    int32_t value;
    char format;
};

class debriefing_test : public ui_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_fixture::SetUp());
        snd_init();
        snd_set_active_group(SND_GROUP_ALL);
        apply_types(0);
        for (const char* family : {"text", "button", "frame", "slider", "inputline"})
            write_file(std::string("/ui/template/") + family + ".sii", "SiiNunit\n{\n}\n");
        make_template_manager();
        write_file("/ui/hud.sii", debrief_window_script());
        host.window = load("/ui/hud.sii", "hud", "game");
        ASSERT_NE(host.window, nullptr);
        write_file("/ui/pointer.sii", window_script("", "", 16, 16));
        ASSERT_TRUE(ui::manager()->p_insert("/ui/pointer.sii", 0));
        std::filesystem::create_directories(host_path("/home/save"));
        debriefing_set_host(&host);
        table = create_unit_default(&debriefing_data_table_u::descriptor);
        rows()->high_score_path.assign(DEBRIEF_SCORES);
        sequence = create_unit_default(&mission_debriefing_u::descriptor);
    }
    void TearDown() override {
        sequence.reset();
        table.reset();
        debriefing_set_host(nullptr);
        snd_finish();
        unit_flush_deferred_destroy();
        apply_types(1);
        snd_shutdown();
        ui_fixture::TearDown();
    }
    static void apply_types(int32_t phase) {
        reg_phase_t reg(phase);
        for (const unit_descriptor_t* d :
             {&high_score_data_u::descriptor, &high_score_data_table_u::descriptor,
              &debriefing_data_u::descriptor, &debriefing_data_table_u::descriptor,
              &mission_debriefing_u::descriptor})
            reg.apply_unit_type(d);
    }

    debriefing_data_table_u* rows() const {
        return static_cast<debriefing_data_table_u*>(table.get());
    }
    mission_debriefing_u* d() const { return static_cast<mission_debriefing_u*>(sequence.get()); }

    // Starts over the rows and lets the panel in.
    void begin(std::initializer_list<debrief_row_t> list) {
        for (const debrief_row_t& r : list)
            ASSERT_TRUE(rows()->add_row(r.text, r.count, r.value, r.format));
        d()->start(rows(), "mission.demo");
        d()->reveal_rows();
    }

    ui::view_u* view(uint32_t id) const {
        return host.window ? host.window->find_view(id, true) : nullptr;
    }
    std::string text(uint32_t id) const {
        auto* v = ui::unit_as<ui::text_common_u>(view(id));
        return v ? v->value.c_str() : "<none>";
    }
    ui::inputline_u* line(uint32_t i) const {
        return ui::unit_as<ui::inputline_u>(view(3201 + 2 * i));
    }

    // One frame: the sequence, then what a device would do with the requested sounds.
    void frame(float dt = DEBRIEF_DT) {
        d()->update(dt);
        now += dt;
        for (uint32_t id : {3000u, 3002u, 3004u, 3010u, 3012u, 3014u, 3044u}) {
            const std::string t = text(id);
            if (shown[id].empty() || shown[id].back().second != t)
                shown[id].push_back({now, t});
        }
        if (sound_u* click = d()->click_sound.get()) {
            const bool requested = click->flags & SND_REQUESTED;
            if (requested && (click->flags & SND_LOOPED))
                looped_frames += 1;
            else if (requested)
                clicks += 1;
            if (!(click->flags & SND_LOOPED))
                click->flags &= ~uint32_t(SND_REQUESTED);
        }
        if (sound_u* dunk = d()->dunk_sound.get(); dunk && (dunk->flags & SND_REQUESTED)) {
            dunks += 1;
            dunk->flags &= ~uint32_t(SND_REQUESTED);
        }
    }
    void run(float seconds) {
        for (const float end = now + seconds; now < end;)
            frame();
    }
    // Frames until the sequence waits for a name or is done (at most a minute).
    void run_to_end() {
        for (int n = 0;
             n < 60 * 128 && d()->state != DEBRIEFING_DONE && d()->state != DEBRIEFING_NAME_WAIT;
             ++n)
            frame();
    }
    // The time the view first showed text; -1 when it never did.
    float when(uint32_t id, const std::string& t) {
        for (const auto& [at, shown_text] : shown[id])
            if (shown_text == t)
                return at;
        return -1.0f;
    }
    std::string applause() const {
        sound_u* s = d()->applause.get();
        return s ? s->path.c_str() : "";
    }
    std::string file(const std::string& path = DEBRIEF_SCORES) const {
        std::ifstream in(host_path(path), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    debrief_host_t host;
    owner_ptr_t<unit_base_t> table;
    owner_ptr_t<unit_base_t> sequence;
    float now = 0.0f;
    std::map<uint32_t, std::vector<std::pair<float, std::string>>> shown;
    int clicks = 0, looped_frames = 0, dunks = 0;
};

TEST_F(debriefing_test, counts_are_written_in_the_rows_format) {
    const struct {
        char format;
        int32_t n;
        const char* text;
    } cases[] = {
        {'$', 150, "$150"},
        {'%', 100, "100%"},
        {'x', 3, "3x"},
        {'#', -80, "-80"},
        {'?', 7, "7"},
        {'t', 125, "2:05"},
        {'t', -65, "-1:05"},
        {'t', 0, "0:00"},
        {'t', 59, "0:59"},
        // The magnitude of the smallest count does not fit 32 bits.
        {'t', std::numeric_limits<int32_t>::min(), "-35791394:08"},
    };
    ASSERT_TRUE(rows()->add_row("@@ui_row@@", 0, 0, '#'));
    debriefing_data_u* row = rows()->row(0);
    for (const auto& c : cases) {
        row->format = c.format;
        string_dyn_t<> out("old");
        format_debriefing_count(row, c.n, out);
        EXPECT_STREQ(out.c_str(), c.text) << c.format << " " << c.n;
    }
}

TEST_F(debriefing_test, a_table_holds_four_rows_and_a_clamped_total) {
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(rows()->add_row("@@ui_row@@", 1, std::numeric_limits<int32_t>::max(), '#'));
    EXPECT_FALSE(rows()->add_row("@@ui_fifth@@", 5, 5, '#'));
    EXPECT_EQ(rows()->row_count, 4u);
    EXPECT_EQ(rows()->row(4), nullptr);
    EXPECT_EQ(rows()->total(), std::numeric_limits<int32_t>::max());
}

// The mission controllers' registration brings the debriefing's three types, which the mission
// manager makes by name.
TEST(debriefing_types, are_registered_with_the_mission_controllers) {
    unit_bank_t bank;
    mission_ctrl_register_types(&bank);
    EXPECT_EQ(bank.find(string("debriefing_data")), &debriefing_data_u::descriptor);
    EXPECT_EQ(bank.find(string("debriefing_data_table")), &debriefing_data_table_u::descriptor);
    EXPECT_EQ(bank.find(string("mission_debriefing")), &mission_debriefing_u::descriptor);
}

// Start prepares the panel and hands over to the HUD; nothing runs until the panel is in.
TEST_F(debriefing_test, start_prepares_the_panel_and_waits_for_the_hud) {
    write_file(DEBRIEF_SCORES, high_score_text({{"Ann", 500}}));
    line(0)->set_selected(false);
    ASSERT_TRUE(rows()->add_row("@@ui_mission_time@@", 100, 1000, '%'));
    ui::manager_set_pointer(0);
    d()->start(rows(), "mission.demo");
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"stop input", "mission mission.demo", "begin"}));
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t id : {3000u, 3002u, 3004u})
            EXPECT_EQ(text(id + 10 * r), " ") << id + 10 * r;
        EXPECT_FALSE(view(3006 + 10 * r)->visible);
    }
    for (uint32_t id : {3042u, 3044u, 3200u, 3202u, 3204u, 3206u, 3208u, 3210u})
        EXPECT_FALSE(view(id)->visible) << id;
    EXPECT_EQ(ui::manager_current_pointer(), -1);
    EXPECT_EQ(host.list, std::vector<std::string>{"Ann|500"});
    EXPECT_EQ(d()->total, 1000);
    // The menus' group plays, the game's is muted.
    owner_ptr_t<sound_u> game_sound = snd_create_sound("/sound/x.ogg", 0, 10);
    EXPECT_TRUE(game_sound->flags & SND_MUTED);
    EXPECT_FALSE(d()->click_sound->flags & SND_MUTED);

    run(5.0f);
    EXPECT_EQ(d()->state, DEBRIEFING_IDLE);
    EXPECT_EQ(text(3000), " ");
    d()->reveal_rows();
    run(0.2f);
    EXPECT_EQ(text(3000), "@@ui_mission_time@@");
    d()->reveal_rows(); // only an idle sequence starts
    EXPECT_EQ(d()->state, DEBRIEFING_COUNT_START);
}

// Each row takes 0.15 s to show, 0.25 s until its count starts, 1.5 s to count, 0.25 s until
// its points and 0.25 s before the next row, whatever its points.
TEST_F(debriefing_test, rows_of_value_zero_take_their_full_reveal_time) {
    begin({{"@@ui_a@@", 3, 0, '#'}, {"@@ui_b@@", 6, 0, 'x'}});
    run_to_end();
    const float row = 0.15f + 0.25f + 1.5f + 0.25f + 0.25f;
    const struct {
        uint32_t id;
        const char* text;
        float at;
    } events[] = {
        {3000, "@@ui_a@@", 0.15f},
        {3002, "0", 0.40f},
        {3002, "3", 1.90f},
        {3004, "0", 2.15f},
        {3010, "@@ui_b@@", row + 0.15f},
        {3012, "0x", row + 0.40f},
        {3012, "6x", row + 1.90f},
        {3014, "0", row + 2.15f},
        {3044, "0", 2 * row + 0.15f},
    };
    for (const auto& e : events)
        EXPECT_NEAR(when(e.id, e.text), e.at, 0.04f) << e.id << " " << e.text;
    // A dunk for each value and one for the total.
    EXPECT_EQ(dunks, 3);
}

TEST_F(debriefing_test, a_count_of_30_loops_the_click_and_a_count_of_12_clicks_per_step) {
    begin({{"@@ui_fast@@", 30, 10, '#'}, {"@@ui_slow@@", 12, 10, '#'}});
    run(0.15f + 0.25f + 0.75f);
    EXPECT_NEAR(std::stoi(text(3002)), 15, 1) << "20 per second";
    EXPECT_TRUE(d()->click_sound->flags & SND_LOOPED);
    EXPECT_EQ(clicks, 0);
    run(0.8f);
    EXPECT_EQ(text(3002), "30");
    EXPECT_NEAR(when(3002, "30") - when(3002, "0"), 1.5f, 0.02f);
    EXPECT_FALSE(d()->click_sound->flags & SND_REQUESTED) << "the loop stops with the count";

    const int looped = looped_frames;
    run_to_end();
    EXPECT_EQ(text(3012), "12");
    EXPECT_NEAR(when(3012, "12") - when(3012, "0"), 1.5f, 0.02f);
    EXPECT_EQ(looped_frames, looped) << "8 per second does not loop";
    // One click when the count starts, one for each of the 12 steps.
    EXPECT_EQ(clicks, 13);
}

TEST_F(debriefing_test, without_rows_the_total_shows_after_0_15_s) {
    d()->start(nullptr, "mission.demo");
    d()->reveal_rows();
    run(0.14f);
    EXPECT_FALSE(view(3044)->visible);
    run(0.02f);
    EXPECT_TRUE(view(3044)->visible);
    EXPECT_TRUE(view(3042)->visible);
    EXPECT_EQ(text(3044), "0");
    // No entry: done, with both flags and the HUD told.
    EXPECT_EQ(d()->state, DEBRIEFING_DONE);
    EXPECT_TRUE(host.confirmed && host.entry_over);
    EXPECT_EQ(host.calls.back(), "end");
    EXPECT_EQ(ui::manager_current_pointer(), 0);
}

// A negative time counts down to its minus sign; a positive one up.
TEST_F(debriefing_test, a_time_row_counts_to_its_signed_value) {
    begin({{"@@ui_early@@", uint32_t(-65), 0, 't'}, {"@@ui_late@@", 125, 0, 't'}});
    run_to_end();
    EXPECT_EQ(text(3002), "-1:05");
    EXPECT_EQ(text(3012), "2:05");
    for (const auto& [at, t] : shown[3002])
        EXPECT_TRUE(t == " " || t == "0:00" || t[0] == '-') << t;
    EXPECT_EQ(d()->total, 0);
}

// The table best first: 900 800 700 600 500 400.
TEST_F(debriefing_test, a_total_enters_the_table_by_its_score) {
    const struct {
        int32_t total;
        int32_t entry; // -1: no entry
        const char* applause;
        std::vector<int32_t> scores;
    } cases[] = {
        {700, 2, DEBRIEFING_APPLAUSE_STD, {900, 800, 700, 700, 600, 500}},
        {1111, 0, DEBRIEFING_APPLAUSE_BIG, {1111, 900, 800, 700, 600, 500}},
        {1110, 0, DEBRIEFING_APPLAUSE_STD, {1110, 900, 800, 700, 600, 500}},
        {300, -1, "", {900, 800, 700, 600, 500, 400}},
        {0, -1, "", {900, 800, 700, 600, 500, 400}},
        {-20, -1, "", {900, 800, 700, 600, 500, 400}},
    };
    const std::string before =
        high_score_text({{"a", 900}, {"b", 800}, {"c", 700}, {"d", 600}, {"e", 500}, {"f", 400}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        write_file(DEBRIEF_SCORES, before);
        table = create_unit_default(&debriefing_data_table_u::descriptor);
        rows()->high_score_path.assign(DEBRIEF_SCORES);
        sequence = create_unit_default(&mission_debriefing_u::descriptor);
        host.calls.clear();
        host.confirmed = host.entry_over = false;
        begin({{"@@ui_points@@", 1, c.total, '#'}});
        run_to_end();
        EXPECT_EQ(d()->entry_index, c.entry);
        EXPECT_EQ(applause(), c.applause);
        owner_ptr_t<high_score_data_table_u> saved(high_score_load(DEBRIEF_SCORES));
        std::vector<int32_t> scores;
        for (uint32_t i = 0; i < saved->data_table.count(); ++i)
            scores.push_back(saved->row(i)->score);
        EXPECT_EQ(scores, c.scores);
        if (c.entry < 0) {
            EXPECT_EQ(file(), before) << "a table without an entry is not written";
            EXPECT_EQ(d()->state, DEBRIEFING_DONE);
            EXPECT_TRUE(host.confirmed && host.entry_over);
            continue;
        }
        // The old entry of that score moves down; the new one waits for its name.
        const high_score_data_u* entry = saved->row(uint32_t(c.entry));
        EXPECT_STREQ(entry->player_name.c_str(), "NoName");
        EXPECT_EQ(std::string(entry->time.c_str()).size(), 25u) << entry->time.c_str();
        EXPECT_EQ(entry->time.c_str()[24], '\n');
        EXPECT_EQ(d()->state, DEBRIEFING_NAME_WAIT);
        EXPECT_TRUE(view(3200 + 2 * c.entry)->visible);
        EXPECT_TRUE(line(uint32_t(c.entry))->selected);
        EXPECT_FALSE(host.confirmed);
        EXPECT_EQ(host.calls.back(), "begin") << "the HUD waits for the name";
        EXPECT_EQ(host.list[size_t(c.entry)], "NoName|" + std::to_string(c.total));
        line(uint32_t(c.entry))->set_selected(false);
        view(3200 + 2 * c.entry)->set_visible(false);
    }
}

// The name is stored as typed, cut at the line's length, and never taken for markup or a
// format; a missing file gets a new one.
TEST_F(debriefing_test, a_missing_file_gets_the_entry_and_the_typed_name) {
    begin({{"@@ui_points@@", 1, 250, '#'}});
    run_to_end();
    ASSERT_EQ(d()->state, DEBRIEFING_NAME_WAIT);
    ASSERT_EQ(d()->entry_index, 0);
    EXPECT_EQ(host.list, std::vector<std::string>{"NoName|250"});
    line(0)->text = "%s<b>@@\"|x\\yz";
    run(0.5f);
    EXPECT_EQ(d()->state, DEBRIEFING_NAME_WAIT) << "waits for the name to be confirmed";
    host.confirmed = true;
    frame();
    EXPECT_EQ(d()->state, DEBRIEFING_DONE);
    EXPECT_TRUE(host.entry_over);
    EXPECT_EQ(host.calls.back(), "end");
    EXPECT_FALSE(view(3200)->visible);
    owner_ptr_t<high_score_data_table_u> saved(high_score_load(DEBRIEF_SCORES));
    ASSERT_EQ(saved->data_table.count(), 6u);
    EXPECT_STREQ(saved->row(0)->player_name.c_str(), "%s<b>@@\"");
    EXPECT_EQ(saved->row(0)->score, 250);
    EXPECT_EQ(saved->row(1)->score, 0);
    EXPECT_EQ(host.list, std::vector<std::string>{"%s<b>@@\"|250"});
}

// The table is read once, at the start: the name step reads no file. A file changed in
// between is replaced by the table with the entry and its name.
TEST_F(debriefing_test, the_name_goes_into_the_table_read_at_the_start) {
    write_file(DEBRIEF_SCORES, high_score_text({{"Bob", 900}}));
    begin({{"@@ui_points@@", 1, 250, '#'}});
    run_to_end();
    ASSERT_EQ(d()->state, DEBRIEFING_NAME_WAIT);
    ASSERT_EQ(d()->entry_index, 1);
    write_file(DEBRIEF_SCORES, "SiiNunit\n{\nhigh_score_data_table : .t {\n");
    line(1)->text = "Ann";
    host.confirmed = true;
    messages.lines.clear();
    run(1.0f);
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
    EXPECT_EQ(d()->state, DEBRIEFING_DONE);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "end"), 1);
    EXPECT_FALSE(view(3202)->visible);
    EXPECT_EQ(host.list, (std::vector<std::string>{"Bob|900", "Ann|250"}));
    owner_ptr_t<high_score_data_table_u> saved(high_score_load(DEBRIEF_SCORES));
    EXPECT_STREQ(saved->row(1)->player_name.c_str(), "Ann");
    EXPECT_EQ(saved->row(1)->score, 250);
}

// A damaged (or empty) file is read and said once; a total that enters starts a new table and
// the file is kept beside it, never written over; a total that does not enter leaves it as it
// is. The list shows the notice meanwhile.
TEST_F(debriefing_test, a_damaged_file_is_kept_beside_a_new_table) {
    const struct {
        const char* what;
        std::string text;
        int32_t total;
        bool kept_before; // an earlier copy stands at ".bad" already
    } cases[] = {
        {"a broken file", "SiiNunit\n{\nhigh_score_data_table : .t {\n data_table: 1\n", 5000,
         false},
        {"an empty file", "", 40, false},
        {"a second damage", "SiiNunit\n{\n", 70, true},
        {"no entry", "SiiNunit\n{\n", 0, false},
    };
    const std::string bad = std::string(DEBRIEF_SCORES) + ".bad";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(host_path(bad));
        std::filesystem::remove(host_path(bad + "2"));
        if (c.kept_before)
            write_file(bad, "earlier");
        write_file(DEBRIEF_SCORES, c.text);
        table = create_unit_default(&debriefing_data_table_u::descriptor);
        rows()->high_score_path.assign(DEBRIEF_SCORES);
        sequence = create_unit_default(&mission_debriefing_u::descriptor);
        host.confirmed = host.entry_over = false;
        messages.lines.clear();
        begin({{"@@ui_points@@", 1, c.total, '#'}});
        EXPECT_TRUE(host.notice);
        run_to_end();
        host.confirmed = true;
        run(0.5f);
        EXPECT_EQ(d()->state, DEBRIEFING_DONE);
        EXPECT_EQ(messages.count("[game] The high-score table '/home/save/route.sii' did not "
                                 "load; a new score starts a new table and keeps this file "
                                 "beside it.",
                                 MSG_ERROR),
                  1u);
        EXPECT_TRUE(host.notice) << "the list says so to the end";
        if (c.total <= 0) {
            EXPECT_EQ(d()->entry_index, -1);
            EXPECT_EQ(file(), c.text);
            EXPECT_FALSE(std::filesystem::exists(host_path(bad)));
            continue;
        }
        EXPECT_EQ(d()->entry_index, 0);
        EXPECT_EQ(host.list, std::vector<std::string>{"NoName|" + std::to_string(c.total)});
        owner_ptr_t<high_score_data_table_u> saved(high_score_load(DEBRIEF_SCORES));
        EXPECT_FALSE(saved->load_failed);
        EXPECT_EQ(saved->row(0)->score, c.total);
        EXPECT_EQ(file(c.kept_before ? bad + "2" : bad), c.text);
        if (c.kept_before)
            EXPECT_EQ(file(bad), "earlier");
    }
}

// Without a HUD the rows still run, and the entry is made under "NoName" without a name step.
TEST_F(debriefing_test, without_a_hud_the_entry_keeps_no_name) {
    host.window = nullptr;
    begin({{"@@ui_points@@", 2, 40, '#'}});
    EXPECT_TRUE(host.calls.empty()) << "no actor input, mission text or panels without a HUD";
    run_to_end();
    EXPECT_EQ(d()->state, DEBRIEFING_DONE);
    EXPECT_EQ(d()->entry_index, 0);
    owner_ptr_t<high_score_data_table_u> saved(high_score_load(DEBRIEF_SCORES));
    EXPECT_STREQ(saved->row(0)->player_name.c_str(), "NoName");
    EXPECT_EQ(saved->row(0)->score, 40);
}

} // namespace
} // namespace kelvo

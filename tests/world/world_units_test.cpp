/*
 * Checks the world units against files written to a temporary folder and against hand-computed
 * tables of times and scores. The folder tests write unit files, load them back as owned units and
 * compare the units and the captured errors. The high-score tests follow a table through load,
 * insert, save and reload, and compare the bytes left on disk when a step must fail. The tests
 * built on the fixture share its bank, unit system and messages, while the light timer and police
 * tests build their own and must flush destroyed units themselves.
 */
#include "ufs/ufs.h"
#include "world/controller.h"
#include "world/light_timer.h"
#include "world/unit_directory.h"
#include "world/high_score_text.h"
#include "world_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kelvo {
namespace {

using world_units_test = world_fixture;

// Reads in binary so that comparisons see the exact bytes, line ends included. A file that can't
// be opened gives an empty string, the same as an empty file.
std::string read_host(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(world_units_test, unit_directory_keeps_the_wanted_class_and_proxies) {
    // Four units in one file: two of the wanted class, one of another class and a proxy. The ids
    // tell the two roads apart after loading.
    write_file("/d/a.sii", "SiiNunit\n{\nroad_data : road.a {\n id: 1\n}\n"
                           "road_data : road.b {\n id: 2\n}\ncity_data : city.x {\n}\n"
                           "unit_proxy : later.p {\n}\n}\n");
    // The proxy class has to be in the bank before the folder is read, as the file creates a unit
    // of it. It is taken out again at the end of the test, once the units are cleared.
    ASSERT_TRUE(bank.register_type(&unit_proxy_u::descriptor));
    write_file("/d/b.SII", "SiiNunit\n{\nroad_data : road.c {\n}\n}\n");
    write_file("/d/c.txt", "SiiNunit\n{\nroad_data : road.d {\n}\n}\n");
    write_file("/d/sub/d.sii", "SiiNunit\n{\nroad_data : road.e {\n}\n}\n");
    std::filesystem::create_directories(host_path("/empty"));
    owner_units_t units_out;
    messages.lines.clear();
    EXPECT_TRUE(load_unit_directory(units_out, &road_data_u::descriptor, "/d"));
    // Not b.SII, c.txt nor the sub-folder; the city destroyed, the proxy kept.
    ASSERT_EQ(units_out.count(), 3u);
    // Index 1 is road.b, so units keep the order they have in the file.
    EXPECT_EQ(static_cast<road_data_u*>(units_out[1].get())->id, 2u);
    EXPECT_EQ(units_out[2]->get_descriptor(), &unit_proxy_u::descriptor);
    EXPECT_TRUE(errors().empty());

    units_out.clear();
    EXPECT_TRUE(load_unit_directory(units_out, &road_data_u::descriptor, "/empty"));
    EXPECT_EQ(units_out.count(), 0u);
    // An empty folder is a success with no units, but a missing one is a failure with a single
    // error. The log was last cleared before the first load, so this also shows that the empty
    // folder logged nothing.
    EXPECT_FALSE(load_unit_directory(units_out, &road_data_u::descriptor, "/none"));
    EXPECT_EQ(errors(), std::vector<std::string>{"can't init unit directory (/none)"});

    // Without a class every live unit of the folder is kept, in file order.
    units_out.clear();
    messages.lines.clear();
    EXPECT_TRUE(load_unit_directory(units_out, nullptr, "/d"));
    // road.a, road.b, city.x and later.p: the city that the class filter dropped above now takes
    // index 2.
    ASSERT_EQ(units_out.count(), 4u);
    EXPECT_TRUE(units_out[2]->is_kind_of(&city_data_u::descriptor));
    EXPECT_TRUE(errors().empty());
    units_out.clear();
    // Unregistering comes after the clear, so no unit held here still has the class when it leaves
    // the bank.
    EXPECT_TRUE(bank.unregister_type(&unit_proxy_u::descriptor));
}

// Broken files in a unit folder cost only their own units.
TEST_F(world_units_test, unit_directory_reads_past_broken_files) {
    write_file("/h/a.sii", "SiiNunit\n{\nroad_data : road.a {\n id: 1\n}\n}\n");
    // The quote opened before x is never closed, and the file's last brace is missing too.
    write_file("/h/b.sii", "SiiNunit\n{\nroad_data : road.b {\n id: \"x\n}\n");
    write_file("/h/c.sii", "");
    write_file("/h/d.sii", "SiiNunit\n{\nno_such_class : road.d {\n}\n}\n");
    // The explicit length is needed because the text holds a zero byte: without it the string
    // would end after the 10 characters up to the brace. The 14 bytes are those 10, the zero,
    // 0xff, the line feed and the literal's own terminator.
    write_file("/h/e.sii", std::string("SiiNunit\n{\0\xff\n", 14));
    // A folder whose name ends in .sii must not stop the scan or add a unit. The message loop
    // below makes no demand about it.
    std::filesystem::create_directories(host_path("/h/g.sii"));
    // A good file that sorts after the broken ones, so its unit shows that reading went on past
    // them.
    write_file("/h/z.sii", "SiiNunit\n{\nroad_data : road.z {\n id: 9\n}\n}\n");
    owner_units_t units_out;
    messages.lines.clear();
    EXPECT_TRUE(load_unit_directory(units_out, nullptr, "/h"));
    std::vector<uint32_t> ids;
    // The cast holds because the files that do load define road_data units only.
    for (const owner_ptr_t<unit_base_t>& u : units_out)
        ids.push_back(static_cast<road_data_u*>(u.get())->id);
    // Sorted because this test is about which units survive, not the order in which the files are
    // read.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 9}));
    for (const char* name : {"b", "c", "d", "e"}) {
        const std::string text = std::string("Unable to load unit defined in /h/") + name + ".sii";
        EXPECT_TRUE(messages.has(text, MSG_ERROR)) << text;
    }
}

TEST_F(world_units_test, high_score_table_keeps_six_rows_in_order) {
    // No file has been written at this path, and the load still gives a full table of six blank
    // rows with score 0.
    owner_ptr_t<high_score_data_table_u> table(high_score_load("/home/save/m.sii"));
    ASSERT_NE(table.get(), nullptr);
    ASSERT_EQ(table->data_table.count(), HIGH_SCORE_ROWS);
    EXPECT_STREQ(table->row(5)->player_name.c_str(), "");
    EXPECT_EQ(table->row(5)->score, 0);

    // A score goes before the first row that is not higher: the second 80 above the first.
    const struct {
        int32_t score;
        int32_t row;
    } inserts[] = {{50, 0}, {80, 0}, {10, 2}, {80, 0}, {30, 3}, {20, 4}, {5, -1}, {60, 2}};
    // Traced: 50, 80 and 10 give 80 50 10; the second 80 goes on top; 30 and 20 go in before the
    // 10, giving 80 80 50 30 20 10. Now 5 finds every row higher and gets -1, while 60 goes in at
    // row 2 and pushes the 10 off the end.
    for (const auto& i : inserts)
        EXPECT_EQ(table->insert(i.score, std::to_string(i.score).c_str(), "now"), i.row) << i.score;
    EXPECT_EQ(table->insert(0, "NoName", "now"), -1);
    EXPECT_EQ(table->insert(1, "NoName", "now"), -1); // every row scores higher
    ASSERT_EQ(table->data_table.count(), HIGH_SCORE_ROWS);
    const int32_t expected[] = {80, 80, 60, 50, 30, 20};
    for (uint32_t k = 0; k < HIGH_SCORE_ROWS; ++k)
        EXPECT_EQ(table->row(k)->score, expected[k]) << k;
}

// A file with more rows than six keeps its first six, and the next save writes those.
TEST_F(world_units_test, high_score_file_with_more_rows_keeps_the_first_six) {
    std::string text = "SiiNunit\n{\nhigh_score_data_table : .table {\n data_table: 8\n";
    // The rows are links by name to units defined further down in the same file, and the scores
    // run from 80 down to 10 in steps of 10.
    for (int k = 0; k < 8; ++k)
        text += " data_table[" + std::to_string(k) + "]: .row" + std::to_string(k) + "\n";
    text += "}\n";
    for (int k = 0; k < 8; ++k)
        text += "high_score_data : .row" + std::to_string(k) + " {\n player_name: \"p" +
                std::to_string(k) + "\"\n score: " + std::to_string(80 - 10 * k) + "\n}\n";
    write_file("/home/save/m.sii", text + "}\n");

    owner_ptr_t<high_score_data_table_u> table(high_score_load("/home/save/m.sii"));
    ASSERT_NE(table.get(), nullptr);
    // Surplus rows are not an error: the load drops them without a message.
    EXPECT_EQ(errors(), std::vector<std::string>{});
    ASSERT_EQ(table->data_table.count(), HIGH_SCORE_ROWS);
    for (uint32_t k = 0; k < HIGH_SCORE_ROWS; ++k) {
        ASSERT_NE(table->row(k), nullptr);
        EXPECT_EQ(table->row(k)->score, int32_t(80 - 10 * k)) << k;
        EXPECT_EQ(std::string(table->row(k)->player_name.c_str()), "p" + std::to_string(k));
    }
    ASSERT_TRUE(high_score_save(table.get(), "/home/save/m.sii"));
    owner_ptr_t<high_score_data_table_u> again(high_score_load("/home/save/m.sii"));
    ASSERT_NE(again.get(), nullptr);
    ASSERT_EQ(again->data_table.count(), HIGH_SCORE_ROWS);
    // Row 5 holds 80 - 10 x 5 = 30, so the saved file carries the same last row as the trimmed
    // table.
    EXPECT_EQ(again->row(5)->score, 30);
}

// A high-score row that refuses to be saved: the write fails after the file was begun.
class failing_row_u : public high_score_data_u {
  public:
    // With high_score_data_u as parent in the descriptor, the unit can stand in a table row like
    // an ordinary score.
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit failing_row_u(unit_system_t* system) : high_score_data_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Returning false here is what makes the whole save fail.
    bool pre_save() override { return false; }
};
// Only the end marker: the class adds no fields of its own to those of its parent.
const unit_attribute_t failing_row_u::attributes[] = {
    {&failing_row_u::descriptor, 0, UAT_END, nullptr, ""}};
const unit_descriptor_t failing_row_u::descriptor =
    unit_describe("failing_row", "failing_row_u", &unit_create<failing_row_u>,
                  &high_score_data_u::descriptor, failing_row_u::attributes);

TEST_F(world_units_test, high_score_save_replaces_the_file_only_when_complete) {
    std::filesystem::create_directories(host_path("/home/save"));
    string_heap_t path;
    // The folders of the given path are dropped and only the file name is carried over to the save
    // folder.
    ASSERT_TRUE(high_score_path(path, "/def\\route/m1.sii"));
    EXPECT_STREQ(path.c_str(), "/home/save/m1.sii");

    owner_ptr_t<high_score_data_table_u> table(high_score_load(path));
    ASSERT_NE(table.get(), nullptr);
    table->insert(42, "NoName", "Mon Jan  1 00:00:00 2024");
    ASSERT_TRUE(high_score_save(table.get(), path));
    // The bytes of the good save, kept to compare with the file after the failed one.
    const std::string saved = read_host(host_path(path.c_str()));

    owner_ptr_t<high_score_data_table_u> again(high_score_load(path));
    ASSERT_NE(again.get(), nullptr);
    EXPECT_EQ(again->row(0)->score, 42);
    EXPECT_STREQ(again->row(0)->player_name.c_str(), "NoName");

    // The last of the six rows is swapped for the one that refuses, which leaves ordinary rows
    // ahead of it in the table.
    table->data_table[5] = units.create_unit(&failing_row_u::descriptor);
    messages.lines.clear();
    EXPECT_FALSE(high_score_save(table.get(), path));
    // A failed save must leave the old file byte for byte as it was, and no .tmp file beside it.
    EXPECT_EQ(read_host(host_path(path.c_str())), saved);
    EXPECT_FALSE(std::filesystem::exists(host_path(std::string(path.c_str()) + ".tmp")));
}

// A score file that exists but does not load stands in as an empty table that is never saved
// over the player's scores.
TEST_F(world_units_test, high_score_file_that_fails_to_load_is_not_saved_over) {
    // Each broken case below is this text with one change, so that change alone accounts for the
    // failed load.
    const std::string good = "SiiNunit\n{\nhigh_score_data_table : .table {\n data_table: 1\n"
                             " data_table[0]: .row\n}\nhigh_score_data : .row {\n"
                             " player_name: \"Ann\"\n score: 70\n}\n}\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"an unknown field", std::string(good).insert(good.find(" score"), " colour: 3\n")},
        {"a missing brace", good.substr(0, good.size() - 2)},
        {"a number out of range",
         std::string(good).replace(good.find("70"), 2, "99999999999999999999")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("/home/save/m.sii", c.text);
        messages.lines.clear();
        owner_ptr_t<high_score_data_table_u> table(high_score_load("/home/save/m.sii"));
        ASSERT_NE(table.get(), nullptr);
        ASSERT_EQ(table->data_table.count(), HIGH_SCORE_ROWS);
        EXPECT_EQ(table->row(0)->score, 0);
        EXPECT_TRUE(messages.has("[game] The high-score table '/home/save/m.sii' did not load; a "
                                 "new score starts a new table and keeps this file beside it.",
                                 MSG_ERROR));
        // The insert makes the table differ from the file, so an unwanted save would show in the
        // bytes compared below.
        table->insert(42, "NoName", "now");
        EXPECT_FALSE(high_score_save(table.get(), "/home/save/m.sii"));
        EXPECT_EQ(read_host(host_path("/home/save/m.sii")), c.text);
    }
    // The good file loads and saves.
    write_file("/home/save/m.sii", good);
    owner_ptr_t<high_score_data_table_u> table(high_score_load("/home/save/m.sii"));
    ASSERT_NE(table.get(), nullptr);
    EXPECT_EQ(table->row(0)->score, 70);
    EXPECT_TRUE(high_score_save(table.get(), "/home/save/m.sii"));
}

// A damaged file is copied beside itself under the first free name before its table may be
// saved over it; with every name taken it stays, and so does the mark that keeps it.
TEST_F(world_units_test, a_damaged_high_score_file_is_kept_under_a_free_name) {
    // The header and an open brace with no end, which is enough to make the load fail.
    const std::string path = "/home/save/m.sii", damaged = "SiiNunit\n{\n";
    write_file(path, high_score_text({{"Ann", 70}}));
    owner_ptr_t<high_score_data_table_u> sound(high_score_load(string(path.c_str())));
    // For a table that loaded well the call succeeds without doing anything: no copy is made and
    // the table is not marked as started anew.
    EXPECT_TRUE(high_score_set_aside(sound.get(), string(path.c_str())));
    EXPECT_FALSE(sound->started_anew);
    EXPECT_FALSE(std::filesystem::exists(host_path(path + ".bad")));

    write_file(path, damaged);
    // The names run .bad, .bad2, .bad3 and so on; the first has no number. All but .bad3 are
    // taken, so the search has to pass two used names and stop at the gap.
    for (uint32_t n = 1; n <= HIGH_SCORE_ASIDE_NAMES; ++n)
        if (n != 3)
            write_file(path + ".bad" + (n == 1 ? "" : std::to_string(n)), "earlier");
    owner_ptr_t<high_score_data_table_u> table(high_score_load(string(path.c_str())));
    ASSERT_TRUE(table->load_failed);
    ASSERT_TRUE(high_score_set_aside(table.get(), string(path.c_str())));
    EXPECT_EQ(read_host(host_path(path + ".bad3")), damaged);
    EXPECT_EQ(read_host(host_path(path + ".bad")), "earlier");
    // The two marks change together: clearing load_failed is what lets the next save through, and
    // started_anew records that the old file was put aside.
    EXPECT_TRUE(table->started_anew && !table->load_failed);
    table->insert(42, "NoName", "now");
    ASSERT_TRUE(high_score_save(table.get(), string(path.c_str())));
    owner_ptr_t<high_score_data_table_u> again(high_score_load(string(path.c_str())));
    EXPECT_EQ(again->row(0)->score, 42);

    // The copy made above has filled .bad3, so now every name is taken.
    write_file(path, damaged);
    table = high_score_load(string(path.c_str()));
    messages.lines.clear();
    EXPECT_FALSE(high_score_set_aside(table.get(), string(path.c_str())));
    EXPECT_TRUE(messages.has("[game] No free name beside the damaged high-score table "
                             "'/home/save/m.sii' to keep it.",
                             MSG_ERROR));
    // With no copy made, load_failed has to stay set; otherwise the save below would overwrite the
    // only copy of the damaged file.
    EXPECT_TRUE(table->load_failed);
    EXPECT_FALSE(high_score_save(table.get(), string(path.c_str())));
    EXPECT_EQ(read_host(host_path(path)), damaged);
}

TEST_F(world_units_test, menu_scene_camera_eases_between_placements) {
    owner_ptr_t<menu_scene_data_u> scene(
        static_cast<menu_scene_data_u*>(units.create_unit(&menu_scene_data_u::descriptor)));
    scene->camera_end_placement.position = {10.0f, 0.0f, 0.0f};
    scene->camera_start_timer = 2.0f;
    scene->camera_end_timer = 4.0f;
    const struct {
        float t, x;
    } cases[] = {{0.0f, 0.0f}, {2.0f, 0.0f}, {2.5f, 1.5625f}, {3.0f, 5.0f}, {9.0f, 10.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(scene->camera_at(c.t).position.x, c.x, 1e-5f) << c.t;
    // Equal timers: the start placement up to and including that time, the end after it.
    scene->camera_end_timer = 2.0f;
    EXPECT_FLOAT_EQ(scene->camera_at(2.0f).position.x, 0.0f);
    EXPECT_FLOAT_EQ(scene->camera_at(2.001f).position.x, 10.0f);
    // Both ends are reached exactly, whatever the rounding of their difference.
    scene->camera_start_placement.position = {3.0f, -1.0e7f, 0.25f};
    // The sizes are far apart so that start + (end - start) would miss the end. In y, 0.5 + 1e7
    // rounds to 1e7 as a float, and adding it to -1e7 gives 0 instead of 0.5.
    scene->camera_end_placement.position = {1.0e-7f, 0.5f, 1.0e8f};
    for (const float t : {1.0f, 5.0f}) {
        const vec3_t& expected = t < 2.0f ? scene->camera_start_placement.position
                                          : scene->camera_end_placement.position;
        const vec3_t at = scene->camera_at(t).position;
        // Compared without a tolerance, because the ends must be the stored values themselves.
        EXPECT_EQ(at.x, expected.x) << t;
        EXPECT_EQ(at.y, expected.y) << t;
        EXPECT_EQ(at.z, expected.z) << t;
    }

    // Orientations of length 2 and 3: post_load scales both to length 1. The sign is kept, so -3
    // in z becomes -1 and not 1.
    scene->camera_start_placement.orientation = {2.0f, 0.0f, 0.0f, 0.0f};
    scene->camera_end_placement.orientation = {0.0f, 0.0f, 0.0f, -3.0f};
    EXPECT_TRUE(scene->post_load());
    EXPECT_FLOAT_EQ(scene->camera_start_placement.orientation.w, 1.0f);
    EXPECT_FLOAT_EQ(scene->camera_end_placement.orientation.z, -1.0f);
}

TEST_F(world_units_test, driver_and_city_defaults) {
    owner_ptr_t<driver_data_u> a(
        static_cast<driver_data_u*>(units.create_unit(&driver_data_u::descriptor)));
    owner_ptr_t<driver_data_u> b(
        static_cast<driver_data_u*>(units.create_unit(&driver_data_u::descriptor)));
    // r = (42 x 3877 + 29573) mod 139968 = 52439.
    EXPECT_FLOAT_EQ(a->random_value, 1200.0f + 2700.0f * (52439.0f / 139968.0f));
    // Two drivers made one after the other get the same value, about 2211.6, so each starts from
    // the same seed rather than carrying the sequence on.
    EXPECT_FLOAT_EQ(a->random_value, b->random_value);

    owner_ptr_t<city_data_u> city(
        static_cast<city_data_u*>(units.create_unit(&city_data_u::descriptor)));
    // A city that names no shadow item still loads, and its link stays empty.
    EXPECT_TRUE(city->post_load());
    EXPECT_EQ(city->shadow_item.get(), nullptr);
}

TEST(world_light_timer, four_phase_timer_cycles) {
    unit_bank_t bank;
    unit_system_t units{&bank};
    owner_ptr_t<traffic_light_timer_u> timer(
        static_cast<traffic_light_timer_u*>(units.create_unit(&traffic_light_timer_u::descriptor)));
    // The steps below follow from phases of 9, 2, 9 and 2 s, a cycle of 22 s. Group 0 goes in
    // phase 0 and group 1 in phase 2.
    timer->init(LIGHT_TIMER_OTHER_PHASES, LIGHT_TIMER_OTHER_GO, LIGHT_TIMER_CHANGE);
    const struct {
        float dt;
        uint32_t state;
        int32_t group0, group1;
    } steps[] = {
        {0.0f, 0, TRAFFIC_LIGHT_GO, TRAFFIC_LIGHT_STOP},
        {9.0f, 0, TRAFFIC_LIGHT_GO, TRAFFIC_LIGHT_STOP}, // a phase ends once time passes it
        {0.5f, 1, TRAFFIC_LIGHT_CHANGE, TRAFFIC_LIGHT_STOP},
        {1.5f, 1, TRAFFIC_LIGHT_CHANGE, TRAFFIC_LIGHT_STOP}, // 11 s: the change phase at 2 s
        {0.5f, 2, TRAFFIC_LIGHT_STOP, TRAFFIC_LIGHT_GO},     // 11.5 s
        {11.0f, 0, TRAFFIC_LIGHT_GO, TRAFFIC_LIGHT_STOP},    // 22.5 s
        {30.0f, 0, TRAFFIC_LIGHT_GO, TRAFFIC_LIGHT_STOP},    // 52.5 s: 8.5 s into the third cycle
    };
    for (const auto& s : steps) {
        timer->update(s.dt);
        EXPECT_EQ(timer->state, s.state) << s.dt;
        EXPECT_EQ(timer->group_state(0), s.group0) << s.dt;
        EXPECT_EQ(timer->group_state(1), s.group1) << s.dt;
    }
    // The timer keeps the time within the cycle, not the total: 52.5 - 2 x 22 = 8.5.
    EXPECT_NEAR(timer->time, 8.5f, 1e-4f);
    // A group number that the phases do not cover reads as stop.
    EXPECT_EQ(timer->group_state(7), TRAFFIC_LIGHT_STOP);
    // There is no fixture to clean up here, so the destroy has to be finished while the local unit
    // system and bank still exist.
    timer.reset();
    unit_flush_deferred_destroy();
}

// A controller of nothing: the base's clone is fatal.
class bare_ctrl_u : public controller_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&bare_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit bare_ctrl_u(unit_system_t* system) : controller_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // These three have bodies so that the class can be created at all; clone is left to the base,
    // which is the call under test.
    bool init() override { return true; }
    void update() override {}
    void render() override {}
};
inline const unit_descriptor_t bare_ctrl_u::descriptor =
    unit_describe("bare_ctrl", "bare_ctrl_u", &unit_create<bare_ctrl_u>, &controller_u::descriptor,
                  bare_ctrl_u::attributes);

using world_units_death_test = world_units_test;

TEST_F(world_units_death_test, the_abstract_controller_cannot_be_cloned) {
    owner_ptr_t<bare_ctrl_u> ctrl(
        static_cast<bare_ctrl_u*>(units.create_unit(&bare_ctrl_u::descriptor)));
    // Creating the controller is enough to make it the current one; init has not been called.
    EXPECT_EQ(controller_current(), ctrl.get());
    // The clone runs in a child process, so the controller held here is still there to be released
    // afterwards.
    EXPECT_DEATH(ctrl->clone(), "Can not clone instance of abstract class controller_u.");
}

// Takes the place of the game's scoring: it records the event numbers in order and lets the test
// switch the mission on and off. It also checks that each event comes with an empty text and a
// value of 0.
struct recorded_scoring_t : police_scoring_t {
    bool running = true;
    std::vector<uint32_t> events;
    bool mission_running() const override { return running; }
    void scoring_event(uint32_t event, const char* text, float value) override {
        EXPECT_STREQ(text, "");
        EXPECT_EQ(value, 0.0f);
        events.push_back(event);
    }
};

TEST(world_police, offence_after_half_a_second_then_every_ten_and_a_half) {
    unit_bank_t bank;
    unit_system_t units{&bank};
    owner_ptr_t<police_ctrl_u> police(
        static_cast<police_ctrl_u*>(units.create_unit(&police_ctrl_u::descriptor)));
    recorded_scoring_t scoring;
    // The controller points at a local declared after it, which would be destroyed first. The
    // reset at the end lets the controller go while scoring is still alive.
    police->scoring = &scoring;
    police->update(0.25f);
    police->update(0.25f);
    EXPECT_TRUE(scoring.events.empty()); // 0.5 s exactly is not above
    police->update(0.25f);
    EXPECT_EQ(scoring.events, std::vector<uint32_t>{POLICE_OFFENCE_EVENT});
    // At 0.75 s the timer is above 0.5 and is set to -10; the extra 0.25 s is not carried over.
    // From -10 it takes 10.5 s to get back to 0.5, which is the gap between offences.
    EXPECT_FLOAT_EQ(police->timer, -10.0f);

    scoring.running = false;
    // -10 + 10.6 = 0.6 would be past the limit, but with no mission running there is no event and
    // the timer still reads -10.
    police->update(10.6f);
    EXPECT_EQ(scoring.events.size(), 1u);
    EXPECT_FLOAT_EQ(police->timer, -10.0f);
    police.reset();
    unit_flush_deferred_destroy();
}

} // namespace
} // namespace kelvo

/*
 * Writes small definition files as text, has the resource server load them, and compares the
 * tables, defaults and messages that come out with exact expectations. The usual path is
 * write_file, then load_server, which reads the whole set of definitions, then checks on `server`
 * and on the collected messages. Files that a test leaves out may therefore report errors of their
 * own, so most checks go through errors_of, which keeps the errors about one path. Order matters
 * where units are involved: types are registered before a load, and units are released and flushed
 * before their name is read again or their type is taken away.
 */
#include "effects/particles/flare_hookups.h"
#include "support/byte_mutations.h"
#include "units/tie/unit_resource_tie.h"
#include "world/defs/world_tables.h"
#include "world/unit_directory.h"
#include "world_fixture.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

namespace kelvo {
namespace {

// Adds the directories for unit files (cities, roads, animated models) to the base fixture, and a
// way to look at the errors of one definition file apart from the rest of the load.
class world_defs_test : public world_fixture {
  protected:
    // A fatal assertion leaves just the function it stands in; the wrapper makes a failure in the
    // base SetUp end this one too.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_fixture::SetUp());
        for (const char* dir : {"/def/city", "/def/road", "/def/models"})
            std::filesystem::create_directories(host_path(dir));
    }
    // The errors that name the file.
    std::vector<std::string> errors_of(const std::string& path) const {
        // The search includes the single quotes, so '/def/road' does not match inside
        // '/def/road/roads.sii', and a message that gives the path without quotes is not found.
        // The order of logging is kept, which the comparisons with whole vectors rely on.
        std::vector<std::string> out;
        for (const std::string& e : errors())
            if (e.find("'" + path + "'") != std::string::npos)
                out.push_back(e);
        return out;
    }
};

// One row of the table test: a file, its text, the error expected from it and the checks on the
// loaded server.
struct def_case_t {
    // Name below /def/world/, without the directory.
    const char* file;
    const char* text;
    // The full message, or null when no error may name the file.
    const char* error;
    // An ASSERT inside it returns from the check alone, so the file is still removed and the later
    // cases still run.
    std::function<void(const resource_server_u&)> check;
};

// One good and one malformed entry per file: the table holds the good one and the defaults,
// and the malformed one gives exactly its message.
TEST_F(world_defs_test, each_file_reads_its_good_entry_and_skips_the_malformed_one) {
    // The count in the text fixes the table size, not the number of good entries. Most cases
    // declare 2 and spoil or omit the second, so index 0 shows parsed values and index 1 the
    // defaults.
    const def_case_t cases[] = {
        {"road.def",
         "def roads { material_count: 1 material0: \"/m/a.mat|/m/b.mat\" road_look_count: 2\n"
         "road_look_data0: \"3.5|0.5|1|2|true|3|4|false|2|5|TRUE|Main road\"\n"
         "road_look_data1: \"1|2|3|4|5|6|7|8|9|10|11\" }",
         "[game] Road look 'road_look_data1' defined in file '/def/world/road.def' does not have "
         "12 attribute fields; skipping.",
         [](const resource_server_u& s) {
             // Still 2: the entry with 11 fields is skipped, but its slot stays.
             ASSERT_EQ(s.road_looks.count(), 2u);
             const road_look_t& l = s.road_looks[0];
             EXPECT_FLOAT_EQ(l.side_width, 3.5f);
             EXPECT_FLOAT_EQ(l.centre_half_width, 0.5f);
             EXPECT_TRUE(l.flag_b);
             EXPECT_EQ(l.lanes, 2);
             EXPECT_TRUE(l.one_way); // "TRUE": road.def ignores case
             EXPECT_STREQ(l.name.c_str(), "Main road");
             // Had the 11 fields been read in part, lanes would hold one of the numbers 1 to 11; 0
             // and the empty name show that nothing was taken over.
             EXPECT_EQ(s.road_looks[1].lanes, 0);
             EXPECT_STREQ(s.road_looks[1].name.c_str(), "");
             // One declared pair plus the fallback in slot 0.
             EXPECT_EQ(s.road_materials.count(), 2u);
         }},
        {"terrain.def",
         "def terrains { profile_count: 2 profile_name0: flat profile_height0: \"1;2\"\n"
         "profile_step0: \"0.5\" }",
         nullptr,
         [](const resource_server_u& s) {
             ASSERT_EQ(s.terrain_profiles.count(), 2u);
             const ter_profile_t& p = s.terrain_profiles[0];
             EXPECT_STREQ(p.name.c_str(), "flat");
             EXPECT_FLOAT_EQ(p.heights[0], 1.0f);
             // The list "1;2" gives values 0 and 1; the last one given is repeated up to the end
             // of the profile.
             for (uint32_t k = 1; k < TERRAIN_PROFILE_VALUES; ++k)
                 ASSERT_FLOAT_EQ(p.heights[k], 2.0f) << k;
             // The same rule with a single value: 0.5 reaches the last index, 63.
             EXPECT_FLOAT_EQ(p.steps[63], 0.5f);
             EXPECT_FLOAT_EQ(s.terrain_profiles[1].heights[0], 0.0f); // an empty list: zeros
             EXPECT_EQ(s.terrain_materials.count(), 1u);              // the fallback only
         }},
        {"railing.def", "def railings { model_count: 2 model0: \"/m/none.kmd\" }", nullptr,
         [](const resource_server_u& s) {
             // model1 is absent from the text, yet the case expects no error: a railing that is
             // left out just keeps an empty slot.
             ASSERT_EQ(s.railing_models.count(), 2u);
             EXPECT_EQ(s.railing_models[0].model.get(), nullptr); // missing: a null tie
         }},
        {"building.def",
         "def buildings { model_count: 2 model0: \"/m/b.kmd|7|12.5\"\n"
         "model1: \"/m/b.kmd|1|2|3|4\" }",
         "[game] Building model 'model1' defined in file '/def/world/building.def' does have too "
         "many attribute fields; skipping.",
         [](const resource_server_u& s) {
             ASSERT_EQ(s.building_models.count(), 2u);
             EXPECT_EQ(s.building_models[0].param, 7);
             // Tells a parameter written in the file from a default one, which the value of param
             // alone would not show.
             EXPECT_TRUE(s.building_models[0].param_given);
             EXPECT_FLOAT_EQ(s.building_models[0].value_a, 12.5f);
             // Three fields are accepted, five are not. The surplus drops the whole entry, so the
             // 1 in its second field does not count as a given parameter.
             EXPECT_FALSE(s.building_models[1].param_given);
         }},
        {"model.def", "def models { model_count: 2 model0: \"false|/m/a.kmd|2\" model1: \"x\" }",
         "[game] Model 'model1' defined in file '/def/world/model.def' does not have 2 nor 3 "
         "attribute fields; skipping.",
         [](const resource_server_u& s) {
             ASSERT_EQ(s.model_looks.count(), 2u);
             // Both values differ from a plain default: the flag starts as true, as the skipped
             // model1 shows below.
             EXPECT_FALSE(s.model_looks[0].flag);
             EXPECT_EQ(s.model_looks[0].view_class, 2);
             EXPECT_TRUE(s.model_looks[1].flag);
         }},
        {"prefab.def", "def prefabs { prefab_count: 2 prefab0: \"/prefab/t.kmd\" }", nullptr,
         [](const resource_server_u& s) {
             ASSERT_EQ(s.prefabs.count(), 2u);
             // The path is derived from the model's: same directory and stem, with .kmd replaced
             // by .kdd.
             EXPECT_STREQ(s.prefabs[0].descriptor_path.c_str(), "/prefab/t.kdd");
             // prefab1 is not in the text; with no model path there is nothing to derive from, and
             // no error is expected either.
             EXPECT_STREQ(s.prefabs[1].descriptor_path.c_str(), "");
         }},
        {"sign.def",
         "def signs { sign_count: 2 sign0: \"4|TRUE|false|-|-|-|/m/s.kmd|nocollide\"\n"
         "sign1: \"1|2\" random_signs: \"0-1-0\" }",
         "[game] Sign 'sign1' defined in file '/def/world/sign.def' does not have 8 attribute "
         "fields; skipping.",
         [](const resource_server_u& s) {
             ASSERT_EQ(s.sign_models.count(), 2u);
             const sign_model_t& g = s.sign_models[0];
             EXPECT_EQ(g.kind, 4);
             EXPECT_FALSE(g.dynamic); // only exactly "true" is true here
             EXPECT_FALSE(g.far_hookups);
             // The three fields written as "-" carry no value, so the decal keeps its default size
             // of 3 and its shift of 0.
             for (float v : g.decal_size)
                 EXPECT_FLOAT_EQ(v, 3.0f);
             EXPECT_FLOAT_EQ(g.decal_shift_across, 0.0f);
             // The default is true, so the false of sign 0 was really read from "TRUE" and is not
             // a leftover.
             EXPECT_TRUE(s.sign_models[1].dynamic);
             // Repeated indices are kept: "0-1-0" gives three entries. Index 1 is valid although
             // sign1 was skipped, because its slot exists in the table of 2.
             ASSERT_EQ(s.random_signs.count(), 3u);
             EXPECT_EQ(s.random_signs[1], 1u);
         }},
        {"tr_light.def",
         "def tr_lights { tr_light_count: 2 tr_light0: \"small|false|/a.kmd-/b.kmd-/c.kmd\"\n"
         "tr_light1: \"big|true|/a.kmd-/b.kmd\" }",
         "[game] Traffic light 'tr_light1' defined in file '/def/world/tr_light.def' does not "
         "have 3 models; skipping.",
         [](const resource_server_u& s) {
             ASSERT_EQ(s.tr_light_models.count(), 2u);
             EXPECT_STREQ(s.tr_light_models[0].name.c_str(), "small");
             EXPECT_FALSE(s.tr_light_models[0].dynamic);
             // Two models instead of three drop the entry as a whole: the name "big", though well
             // formed, is not kept.
             EXPECT_STREQ(s.tr_light_models[1].name.c_str(), "");
             EXPECT_TRUE(s.tr_light_models[1].dynamic);
         }},
        {"vegetation.def",
         "def vegetation { model_count: 1 model0: \"/m/tree.kmd\" scheme_count: 2\n"
         "scheme0: \"park|0-0|1|2|3|true|false|true|false\" scheme1: \"x|0\" }",
         "[game] Vegetation scheme 'scheme1' defined in file '/def/world/vegetation.def' does not "
         "have 9 attribute fields, skipping.",
         [](const resource_server_u& s) {
             ASSERT_EQ(s.vegetation_schemes.count(), 2u);
             const vegetation_scheme_t& v = s.vegetation_schemes[0];
             // "0-0" names the same model twice and both stay, so a scheme can hold more indices
             // than the table has models.
             EXPECT_EQ(v.models.count(), 2u);
             EXPECT_FLOAT_EQ(v.param_c, 3.0f);
             // The last four fields are true, false, true, false; the first and third land in
             // flag_a and flag_c.
             EXPECT_TRUE(v.flag_a);
             EXPECT_TRUE(v.flag_c);
             // Default of a skipped scheme, far from the 3 read above.
             EXPECT_FLOAT_EQ(s.vegetation_schemes[1].param_c, 1000.0f);
         }},
        {"stamp.def", "def stamps { stamp_count: 2 stamp0: \"hole|/s/hole.stp\" stamp1: x }",
         "[game] Stamp 'stamp1' defined in file '/def/world/stamp.def' does not have 2 attribute "
         "fields; skipping.",
         [](const resource_server_u& s) {
             ASSERT_EQ(s.stamps.count(), 2u);
             const stamp_template_t& t = s.stamps[0];
             EXPECT_STREQ(t.name.c_str(), "hole");
             // Fatal checks, since the cells are indexed below: 3 by 2 gives 6 cells even though
             // the file holds bytes for just 5.
             ASSERT_EQ(t.width, 3u);
             ASSERT_EQ(t.height, 2u);
             ASSERT_EQ(t.cells.count(), 6u);
             EXPECT_EQ(t.cells[0], 9u);
             // The byte 0xff has to arrive as 255. Widened from a signed char it would become
             // 4294967295.
             EXPECT_EQ(t.cells[2], 255u);
             EXPECT_EQ(t.cells[4], 8u);
             EXPECT_EQ(t.cells[5], 0u); // cut short: the missing byte is 0
         }},
        {"mover.def",
         "def movers { mover_count: 2 mover0: \"/m/a.kmd|-|/s/bell.ogg|-\"\n"
         "mover1: \"/m/a.kmd|-\" mover2: \"beyond the count\" }",
         "[game] Mover 'mover1' defined in file '/def/world/mover.def' does not have 4 "
         "attribute fields; skipping.",
         [](const resource_server_u& s) {
             // mover_count bounds the table: mover2 is present in the text but gets no slot.
             ASSERT_EQ(s.mover_models.count(), 2u);
             EXPECT_STREQ(s.mover_models[0].sound.c_str(), "/s/bell.ogg");
             // mover0 gives no distance, so the default of 1 stands beside the sound that it does
             // name.
             EXPECT_FLOAT_EQ(s.mover_models[0].sound_distance, 1.0f);
         }},
        {"bus_stop.def",
         "def bus_stops { model_count: 2 model0: \"Stop|/a.kmd|/a.kmc|1.5|/c.kmd|/o.kmd|4\"\n"
         "model1: \"Stop|/a.kmd\" }",
         "[game] Bus stop 'model1' defined in file '/def/world/bus_stop.def' does not have 7 "
         "attribute fields, skipping.",
         [](const resource_server_u& s) {
             ASSERT_EQ(s.bus_stops.count(), 2u);
             EXPECT_STREQ(s.bus_stops[0].name.c_str(), "Stop");
             EXPECT_FLOAT_EQ(s.bus_stops[0].offset, 1.5f);
             EXPECT_FLOAT_EQ(s.bus_stops[0].plate_radius, 4.0f);
             // model1 also begins with "Stop"; the empty name shows that an entry with 2 of 7
             // fields is dropped before its first field is stored.
             EXPECT_STREQ(s.bus_stops[1].name.c_str(), "");
         }},
    };
    // Width 3, height 2, then the cells 9, 1, 255, 7, 8 and no sixth. It is written before the
    // loop because the load of stamp.def opens it.
    write_file("/s/hole.stp", std::string("\x03\x02\x09\x01\xff\x07\x08", 7));
    for (const def_case_t& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string("/def/world/") + c.file;
        write_file(path, c.text);
        ASSERT_NE(load_server(), nullptr);
        // Comparing whole vectors catches a missing error as well as an extra one; a null error
        // becomes an empty list.
        const std::vector<std::string> expected =
            c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{};
        EXPECT_EQ(errors_of(path), expected);
        c.check(*server.get());
        // Each case starts without the definition file of the one before, so its tables and
        // messages cannot mix into the next load.
        remove_file(path);
    }
}

// Two different faults: road.def does not exist at all, while terrain.def can be read but holds a
// block of another name.
TEST_F(world_defs_test, missing_files_and_blocks_name_the_file) {
    write_file("/def/world/terrain.def", "def other { }");
    ASSERT_NE(load_server(), nullptr);
    EXPECT_EQ(errors_of("/def/world/road.def"),
              std::vector<std::string>{
                  "[game] Failed to read the road definition file '/def/world/road.def'."});
    EXPECT_EQ(errors_of("/def/world/terrain.def"),
              std::vector<std::string>{"[game] Terrain definition file '/def/world/terrain.def' "
                                       "misses the 'terrains' block."});
    // Without road.def not even the fallback entry exists.
    EXPECT_EQ(server->road_materials.count(), 0u);
    // A file without its block counts like no file here. With the block present and no material
    // listed, the table would hold the fallback, as the terrain.def case above shows.
    EXPECT_EQ(server->terrain_materials.count(), 0u);
}

// Slot 0 is reserved for the fallback, so entry n of the file is found at index n + 1.
TEST_F(world_defs_test, material_tables_start_with_the_fallback) {
    write_file(
        "/def/world/road.def",
        "def roads { material_count: 2 material0: \"/m/a.mat|/m/b.mat\"\n"
        "material1: \"/m/c.mat|/m/d.mat\" sidewalk_material_count: 1 sidewalk0: \"/m/s.mat\" }");
    ASSERT_NE(load_server(), nullptr);
    // Two pairs plus the fallback. The part left of '|' goes to road_materials and the part right
    // of it to road_materials2 at the same index, so the two tables stay equally long.
    ASSERT_EQ(server->road_materials.count(), 3u);
    ASSERT_EQ(server->road_materials2.count(), 3u);
    ASSERT_EQ(server->sidewalk_materials.count(), 2u);
    // Gives an empty string for a null tie or item, so a missing material shows up as a failed
    // comparison instead of a null access.
    auto name = [](const material_tie_t& tie) {
        return tie.get() && tie.get()->item ? std::string(tie.get()->item->name()) : "";
    };
    EXPECT_EQ(name(server->road_materials[0]), WORLD_FALLBACK_MATERIAL);
    EXPECT_EQ(name(server->road_materials[1]), "/m/a.mat");
    // material1 sits at index 2, and its second part is "/m/d.mat".
    EXPECT_EQ(name(server->road_materials2[2]), "/m/d.mat");
    EXPECT_EQ(name(server->sidewalk_materials[1]), "/m/s.mat");
}

// A scheme index outside the model table reads 0 with its error; with no model at all the
// scheme keeps no index, since 0 would lie outside the table as well.
TEST_F(world_defs_test, invalid_scheme_indices) {
    // The block is left open here and closed in the write below. The ten models have no entries of
    // their own; the table size alone decides which indices are valid.
    std::string models = "def buildings { model_count: 10 scheme_count: 1 scheme0: \"row|0-1-99\"";
    write_file("/def/world/building.def", models + " }");
    ASSERT_NE(load_server(), nullptr);
    ASSERT_EQ(server->building_schemes[0].models.count(), 3u);
    EXPECT_EQ(server->building_schemes[0].models[1], 1u);
    // 99 lies beyond the 10 models. The index is replaced, not removed, so the scheme keeps its
    // three entries.
    EXPECT_EQ(server->building_schemes[0].models[2], 0u);
    EXPECT_EQ(errors_of("/def/world/building.def"),
              std::vector<std::string>{"[game] Building scheme 'scheme0' defined in file "
                                       "'/def/world/building.def' refers to invalid building "
                                       "model 99."});

    // No model_count this time, so the model table is empty and even index 0 is invalid.
    write_file("/def/world/building.def", "def buildings { scheme_count: 1 scheme0: \"row|0-3\" }");
    write_file("/def/world/vegetation.def",
               "def vegetation { scheme_count: 1 scheme0: \"p|2|0|0|0|a|b|c|d\" }");
    ASSERT_NE(load_server(), nullptr);
    EXPECT_EQ(server->building_schemes[0].models.count(), 0u);
    EXPECT_EQ(server->vegetation_schemes[0].models.count(), 0u);
    // Both indices are faulty: the first is listed, the second only counted.
    EXPECT_EQ(errors_of("/def/world/building.def").size(), 1u);
    // Unlike the building message, this one also states the limit, here the empty table's 0.
    EXPECT_EQ(errors_of("/def/world/vegetation.def"),
              std::vector<std::string>{"[game] Vegetation scheme 'scheme0' defined in file "
                                       "'/def/world/vegetation.def' has index of vegetation "
                                       "model 2 exceeding the current limit 0."});
}

// A model's view class selects one of three view volumes: one outside them reads 0 with its
// error, before any model item can use it.
TEST_F(world_defs_test, model_view_classes_outside_the_three_read_0) {
    write_file("/def/world/model.def", "def models { model_count: 4 model0: \"true|/m/a.kmd|7\"\n"
                                       "model1: \"true|/m/a.kmd|-1\" model2: \"true|/m/a.kmd|2\"\n"
                                       "model3: \"true|/m/a.kmd|0\" }");
    ASSERT_NE(load_server(), nullptr);
    ASSERT_EQ(server->model_looks.count(), 4u);
    // Class 7 is too high and -1 too low, so both become 0; 2 is the highest valid class and
    // stays. The 0 of model3 is a valid input, not a correction.
    const int32_t expected[] = {0, 0, 2, 0};
    for (uint32_t n = 0; n < 4; ++n)
        EXPECT_EQ(server->model_looks[n].view_class, expected[n]) << n;
    // The table's first fault is listed, the second only counted.
    EXPECT_EQ(errors_of("/def/world/model.def"),
              (std::vector<std::string>{
                  "[game] Model 'model0' defined in file '/def/world/model.def' has invalid view "
                  "class 7; using 0."}));
}

// More than 64 profile values are ignored with one warning instead of being written past the
// profile's arrays.
TEST_F(world_defs_test, long_terrain_profiles_are_cut_at_64_values) {
    // Every value equals its own index, so a shifted or wrongly cut list is visible at once. The
    // long list runs from 0 to 99, the exact one from 0 to 63.
    std::string heights, exact;
    for (int k = 0; k < 100; ++k)
        heights += (k ? ";" : "") + std::to_string(k);
    for (int k = 0; k < 64; ++k)
        exact += (k ? ";" : "") + std::to_string(k);
    write_file("/def/world/terrain.def", "def terrains { profile_count: 2 profile_height0: \"" +
                                             heights + "\" profile_step0: \"" + heights +
                                             "\" profile_height1: \"" + exact + "\" }");
    ASSERT_NE(load_server(), nullptr);
    // Index 63 holds the 64th value given; 64 to 99 are dropped from the end and do not overwrite
    // it.
    EXPECT_FLOAT_EQ(server->terrain_profiles[0].heights[63], 63.0f);
    EXPECT_FLOAT_EQ(server->terrain_profiles[0].steps[63], 63.0f);
    EXPECT_FLOAT_EQ(server->terrain_profiles[1].heights[63], 63.0f);
    // The two long lists warn; 64 values exactly do not.
    EXPECT_EQ(messages.texts(MSG_WARNING).size(), 2u);
}

TEST_F(world_defs_test, huge_counts_are_limited) {
    // The number fits in uint32_t but not in int32_t. The table is cut to the limit instead of
    // being sized by the file, with one error.
    write_file("/def/world/railing.def", "def railings { model_count: 4000000000 }");
    ASSERT_NE(load_server(), nullptr);
    EXPECT_EQ(server->railing_models.count(), WORLD_DEF_TABLE_MAX);
    EXPECT_EQ(errors_of("/def/world/railing.def").size(), 1u);
}

// A count far beyond the entries a file holds logs one entry error per table and one warning
// that counts the rest. The tables keep their size and defaults.
TEST_F(world_defs_test, entries_missing_by_the_thousand_log_a_bounded_number_of_errors) {
    write_file("/def/world/building.def",
               "def buildings { model_count: 9000 scheme_count: 9000 scheme0: \"a|0\" }");
    ASSERT_NE(load_server(), nullptr);
    // 9000 is taken as it stands, so it lies within WORLD_DEF_TABLE_MAX; a larger number here must
    // stay within it, or the limit's own error joins the list below.
    EXPECT_EQ(server->building_models.count(), 9000u);
    ASSERT_EQ(server->building_schemes.count(), 9000u);
    EXPECT_STREQ(server->building_schemes[0].name.c_str(), "a");
    // The 9000 missing models add nothing here; the schemes from 1 on are the faulty entries.
    EXPECT_EQ(errors_of("/def/world/building.def"),
              std::vector<std::string>{"[game] Building scheme 'scheme1' defined in file "
                                       "'/def/world/building.def' does not have 2 attribute "
                                       "fields; skipping."});
    // Schemes 1 to 8999 are missing, which makes 8999 faults; one was listed above, leaving 8998
    // for the warning.
    EXPECT_TRUE(messages.has("[game] Faults not listed for the 'scheme' table of file "
                             "'/def/world/building.def': 8998 more.",
                             MSG_WARNING));
}

TEST_F(world_defs_test, roads_are_sorted_by_id_and_cities_are_kept) {
    // The road with the higher id comes first in the file, so reading order alone would fail the
    // checks below.
    write_file("/def/road/roads.sii",
               "SiiNunit\n{\nroad_data : road.a {\n id: 7\n road_name: \"seven\"\n}\n"
               "road_data : road.b {\n id: 3\n road_name: \"three\"\n}\n}\n");
    write_file("/def/city/c.sii", "SiiNunit\n{\ncity_data : city.a {\n city_name: \"A\"\n}\n}\n");
    ASSERT_NE(load_server(), nullptr);
    ASSERT_EQ(server->roads.count(), 2u);
    EXPECT_EQ(static_cast<road_data_u*>(server->roads[0].get())->id, 3u);
    EXPECT_EQ(static_cast<road_data_u*>(server->roads[1].get())->id, 7u);
    ASSERT_EQ(server->cities.count(), 1u);
    // The file does not set this attribute; true is its default.
    EXPECT_TRUE(static_cast<city_data_u*>(server->cities[0].get())->ui_map_up);
}

// The copy reads the files again; the named units the original still holds come to it as
// copies, so that no name is met twice.
TEST_F(world_defs_test, clone_reads_the_files_again_and_copies_the_units) {
    write_file("/def/world/model.def", "def models { model_count: 1 }");
    write_file("/def/city/c.sii", "SiiNunit\n{\ncity_data : city.a {\n city_name: \"A\"\n}\n}\n");
    write_file("/def/road/r.sii", "SiiNunit\n{\nroad_data : road.b {\n id: 9\n}\n"
                                  "road_data : road.a {\n id: 4\n}\n}\n");
    write_file("/def/models/m.sii", "SiiNunit\n{\nanimated_model_data : anim.a {\n}\n}\n");
    resource_unit_tie_t::install(); // animated models hold resource ties
    ASSERT_NE(load_server(), nullptr);
    // Changed between the load and the clone, so the count tells the sources apart: 3 means the
    // file was read again, 1 would mean the table was copied.
    write_file("/def/world/model.def", "def models { model_count: 3 }");
    owner_ptr_t<unit_base_t> copy(server->clone());
    ASSERT_NE(copy.get(), nullptr);
    const auto* c = static_cast<resource_server_u*>(copy.get());
    EXPECT_EQ(c->model_looks.count(), 3u);
    EXPECT_EQ(server->model_looks.count(), 1u);
    // city.a, the roads and anim.a still belong to the original at this point; loading them anew
    // under the same names would log this text.
    for (const std::string& e : errors())
        EXPECT_EQ(e.find("already taken"), std::string::npos) << e;
    ASSERT_EQ(c->cities.count(), 1u);
    EXPECT_STREQ(static_cast<const city_data_u*>(c->cities[0].get())->city_name.c_str(), "A");
    // Equal content in a different object: the copy must not share units with the original.
    EXPECT_NE(c->cities[0].get(), server->cities[0].get());
    ASSERT_EQ(c->roads.count(), 2u);
    // The file lists 9 before 4, so the order by id has to hold in the copy as well.
    EXPECT_EQ(static_cast<const road_data_u*>(c->roads[0].get())->id, 4u);
    EXPECT_EQ(static_cast<const road_data_u*>(c->roads[1].get())->id, 9u);
    EXPECT_EQ(c->animated_models.count(), 1u);

    // The copy outlives its original.
    server.reset();
    // Carries out the destruction that was put off. Without it the original's units could still be
    // alive, and the checks after it would prove nothing about the copy's independence.
    unit_flush_deferred_destroy();
    ASSERT_TRUE(c->cities[0].get());
    EXPECT_STREQ(static_cast<const city_data_u*>(c->cities[0].get())->city_name.c_str(), "A");
    // The copy's animated model may hold resource ties, so the copy goes and its units are flushed
    // before the tie support installed above is deleted.
    copy.reset();
    unit_flush_deferred_destroy();
    unit_resource_tie_delete();
}

// A city that cannot be copied.
class uncopyable_city_u : public city_data_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit uncopyable_city_u(unit_system_t* system) : city_data_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // The one difference that matters from a normal city: it loads like any other, since it
    // derives from city_data_u, but it yields no copy.
    unit_base_t* clone() const override { return nullptr; }
};
// Just the end marker, as the class adds no attributes; those of a city come through the parent
// descriptor named below. The list is defined first because the descriptor's initializer uses it,
// and statics of one source file are initialized in order of definition.
const unit_attribute_t uncopyable_city_u::attributes[] = {
    {&uncopyable_city_u::descriptor, 0, UAT_END, nullptr, ""}};
const unit_descriptor_t uncopyable_city_u::descriptor =
    unit_describe("uncopyable_city", "uncopyable_city_u", &unit_create<uncopyable_city_u>,
                  &city_data_u::descriptor, uncopyable_city_u::attributes);

TEST_F(world_defs_test, clone_fails_when_a_unit_cannot_be_copied) {
    // Has to come before the load, which looks up the class "uncopyable_city" named in the file.
    ASSERT_TRUE(bank.register_type(&uncopyable_city_u::descriptor));
    write_file("/def/city/c.sii", "SiiNunit\n{\nuncopyable_city : city.u {\n}\n}\n");
    ASSERT_NE(load_server(), nullptr);
    ASSERT_EQ(server->cities.count(), 1u);
    // Drops the messages of the load, so the error found below must come from clone.
    messages.lines.clear();
    // One unit that fails to copy fails the whole clone; no server with a city missing is
    // returned.
    EXPECT_EQ(server->clone(), nullptr);
    EXPECT_TRUE(messages.has("[game] Unable to copy the units of /def/city.", MSG_ERROR));
    // The city has to be really gone, not just waiting for its destruction, before its type is
    // unregistered.
    server.reset();
    unit_flush_deferred_destroy();
    bank.unregister_type(&uncopyable_city_u::descriptor);
}

TEST_F(world_defs_test, flare_lamp_material_without_a_material_is_null_with_an_error) {
    const std::string missing = "[game] The unit 'flare.lamp' is missing; lamp flares have no "
                                "material.";
    // Also expected when a unit of that name exists but has another class, as in the third case:
    // the name is found, yet there is no material to take from it.
    const std::string none = "[game] The unit 'flare.lamp' lists no material; lamp flares have "
                             "no material.";
    const struct {
        const char* what;
        const char* units; // the file's units, or null for none
        std::string error;
    } cases[] = {
        {"no such unit", nullptr, missing},
        {"a lamp flare without a look", "flare_lamp : flare.lamp {\n}\n", none},
        {"a unit of another class", "city_data : flare.lamp {\n}\n", none},
    };
    // Comes before the loop, as the second case reads a unit of class flare_lamp. The matching
    // call with 1 follows once the last units are gone.
    ASSERT_TRUE(fx_hookup_classes_apply(0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Keeps the loaded units alive during the lookup, which finds them by name and not through
        // this variable.
        owner_units_t held;
        if (c.units) {
            write_file("/unit/hookup/f.sii", std::string("SiiNunit\n{\n") + c.units + "}\n");
            ASSERT_TRUE(load_unit_directory(held, nullptr, "/unit/hookup"));
        }
        // The load may have logged something itself; the comparison below covers the lookup alone.
        messages.lines.clear();
        EXPECT_EQ(flare_lamp_material(), nullptr);
        EXPECT_EQ(errors(), std::vector<std::string>{c.error});
        held.clear();
        // The next case loads a unit under the same name, flare.lamp, so this one must be
        // destroyed by then.
        unit_flush_deferred_destroy();
    }
    fx_hookup_classes_apply(1);
}

TEST_F(world_defs_test, table_index_check_names_the_item_and_the_table) {
    messages.lines.clear();
    // Index 2 is the last of 3 entries; index 3, equal to the count, is the first one refused.
    EXPECT_TRUE(world_index_valid(2, 3, "Sign 4", "sign model"));
    EXPECT_FALSE(world_index_valid(3, 3, "Sign 4", "sign model"));
    // A single message for two calls: the valid index logs nothing.
    EXPECT_EQ(errors(), std::vector<std::string>{"[game] Sign 4 refers to sign model entry 3, "
                                                 "but the table holds 3 entries; it stays "
                                                 "inert."});
}

// Byte flips, cuts and insertions of valid definition files: an error or a table, never a
// crash or a hang.
TEST_F(world_defs_test, mutated_definition_files_load_or_fail_cleanly) {
    // Valid texts that between them reach number and flag fields, index lists, '|' and ';'
    // separators and a nested stamp file, so that a small change can hit any of these.
    const std::pair<const char*, std::string> files[] = {
        {"road.def", "def roads { material_count: 1 material0: \"/a.mat|/b.mat\" "
                     "road_look_count: 1 road_look_data0: \"1|2|3|4|true|1|2|false|2|0|false|x\" "
                     "decal_count: 1 decal0: \"1|2|3|4|/d.mat\" road_cracks: \"/c.mat\" }"},
        {"terrain.def", "def terrains { material_count: 1 material0: \"/t.mat\" profile_count: 1 "
                        "profile_name0: p profile_height0: \"1;2;3\" profile_step0: \"1\" }"},
        {"building.def", "def buildings { model_count: 2 model0: \"/b.kmd|1|2|3\" "
                         "scheme_count: 1 scheme0: \"s|0-1-1\" }"},
        {"sign.def", "def signs { sign_count: 1 sign0: \"1|true|true|x|1-2-3|1-2|/s.kmd|c\" "
                     "random_signs: \"0-0\" }"},
        {"stamp.def", "def stamps { stamp_count: 1 stamp0: \"a|/s/a.stp\" }"},
        {"vegetation.def", "def vegetation { model_count: 1 model0: \"/v.kmd\" scheme_count: 1 "
                           "scheme0: \"p|0|1|2|3|true|true|true|true\" }"},
    };
    // The header claims 255 by 255, or 65025 cells, and one byte follows: the largest size that
    // two header bytes can state, with nearly all cells missing.
    write_file("/s/a.stp", std::string("\xff\xff\x01", 3));
    // A fixed seed makes a failing text come back on the next run.
    std::mt19937 random(57);
    const int per_file = 150;
    for (const auto& [name, text] : files) {
        const std::string path = std::string("/def/world/") + name;
        for (int k = 0; k < per_file; ++k) {
            // Starts from the valid text every time, so changes do not pile up until the file is
            // mere noise.
            const std::string mutated = mutate_text(random, text);
            write_file(path, mutated);
            // Just a server is required, as a mutated text may be valid or not. The text is
            // printed on failure so that the case can be replayed alone.
            ASSERT_NE(load_server(), nullptr) << mutated;
        }
        // Keeps the last mutated text from being loaded along with the next file.
        remove_file(path);
    }
}

} // namespace
} // namespace kelvo

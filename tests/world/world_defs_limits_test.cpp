// The world definition files at their limits: lists longer than the line tokenizer holds,
// numbers that are not finite, and counts of thousands of faulty entries.
#include "world_fixture.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Feeds the world definition loader extreme input and checks both what it stores and what it
// reports. Each test writes definition files, calls load_server, then reads the server's tables
// and compares the messages as exact lists, so an extra report fails a test just as a missing one
// does. Errors are picked out by the file they name, while warnings are compared for the whole
// load.
class world_def_limits_test : public world_fixture {
  protected:
    // Keeps the order of the errors. The path is searched with its single quotes, so a longer path
    // that merely contains it does not match.
    std::vector<std::string> errors_naming(const std::string& path) const {
        std::vector<std::string> out;
        for (const std::string& e : errors())
            if (e.find("'" + path + "'") != std::string::npos)
                out.push_back(e);
        return out;
    }
};

// "<first><sep><first+1>..." with count numbers.
std::string number_list(int count, char separator, int first = 0) {
    // number_list(3, '-', 1000) gives "1000-1001-1002"; a count of 0 gives an empty string.
    std::string text;
    for (int k = 0; k < count; ++k)
        text += (k ? std::string(1, separator) : "") + std::to_string(first + k);
    return text;
}

// Lists of more than 128 items or 2,047 characters are read whole: index lists keep every
// index, and a terrain profile keeps its first 64 values with one warning.
TEST_F(world_def_limits_test, long_lists_are_read_whole) {
    // 64 values of 40 characters each: 2,600 characters, within the profile's 64 values.
    std::string wide;
    // Value 1 reads "1.", 36 zeros and "1". The last digit is far below float precision, so it
    // still compares equal to 1.0f; only the text is long.
    for (int k = 0; k < 64; ++k)
        wide += (k ? ";" : "") + std::to_string(k) + "." + std::string(36, '0') + "1";
    // Only profile_height0, with 200 values, exceeds 64. The wide lists hold exactly 64, so they
    // pass the character limit without adding a warning.
    write_file("/def/world/terrain.def", "def terrains { profile_count: 2 profile_height0: \"" +
                                             number_list(200, ';') + "\" profile_step0: \"" + wide +
                                             "\" profile_height1: \"" + wide + "\" }");
    // The model count is 300, so the last listed index, 299, is still below it.
    write_file("/def/world/building.def",
               "def buildings { model_count: 300 scheme_count: 1 scheme0: \"row|" +
                   number_list(300, '-') + "\" }");
    write_file("/def/world/vegetation.def",
               "def vegetation { model_count: 200 scheme_count: 1 scheme0: \"p|" +
                   number_list(200, '-') + "|1|2|3|true|true|true|true\" }");
    // 500 numbers of four digits and 499 separators make 2,499 characters, so this one list
    // exceeds both the item and the character limit.
    write_file("/def/world/sign.def",
               "def signs { random_signs: \"" + number_list(500, '-', 1000) + "\" }");
    ASSERT_NE(load_server(), nullptr);

    const ter_profile_t& p = server->terrain_profiles[0];
    EXPECT_FLOAT_EQ(p.heights[1], 1.0f);
    EXPECT_FLOAT_EQ(p.heights[63], 63.0f);
    EXPECT_FLOAT_EQ(p.steps[1], 1.0f);
    EXPECT_FLOAT_EQ(p.steps[63], 63.0f);
    EXPECT_FLOAT_EQ(server->terrain_profiles[1].heights[63], 63.0f);
    EXPECT_EQ(messages.texts(MSG_WARNING),
              std::vector<std::string>{"[game] Terrain profile 'profile_height0' defined in file "
                                       "'/def/world/terrain.def' has 200 values; only the first "
                                       "64 are used."});

    // The count is asserted first, so a shortened list ends the test before index 299 is read.
    ASSERT_EQ(server->building_schemes[0].models.count(), 300u);
    EXPECT_EQ(server->building_schemes[0].models[299], 299u);
    EXPECT_STREQ(server->vegetation_schemes[0].name.c_str(), "p");
    ASSERT_EQ(server->vegetation_schemes[0].models.count(), 200u);
    EXPECT_EQ(server->vegetation_schemes[0].models[199], 199u);
    EXPECT_FLOAT_EQ(server->vegetation_schemes[0].param_c, 3.0f);
    ASSERT_EQ(server->random_signs.count(), 500u);
    // The list starts at 1000, so the last of 500 entries is 1000 + 499.
    EXPECT_EQ(server->random_signs[499], 1499u);
    for (const char* file : {"terrain.def", "building.def", "vegetation.def", "sign.def"})
        EXPECT_EQ(errors_naming(std::string("/def/world/") + file), std::vector<std::string>{});
}

// Sub-lists shorter than their fields: the missing values read 0.
TEST_F(world_def_limits_test, short_sub_lists_leave_their_missing_values_at_0) {
    // The fifth field is the decal size and the sixth its shift, each split at '-'. In sign0 both
    // hold a single number, so only their first value is given.
    write_file("/def/world/sign.def",
               "def signs { sign_count: 2 sign0: \"1|true|true|-|4|2|/m/s.kmd|nocollide\"\n"
               "sign1: \"1|true|true|-|5|--|/m/s.kmd|nocollide\" }");
    ASSERT_NE(load_server(), nullptr);
    const sign_model_t& sign = server->sign_models[0];
    EXPECT_FLOAT_EQ(sign.decal_size[0], 4.0f);
    // A missing value reads 0, whereas a refused one keeps the default of 3, as the range cases
    // below show.
    EXPECT_EQ(sign.decal_size[1], 0.0f);
    EXPECT_FLOAT_EQ(sign.decal_shift_across, 2.0f);
    EXPECT_EQ(sign.decal_shift_along, 0.0f);
    EXPECT_EQ(server->sign_models[1].decal_shift_across, 0.0f); // "--" holds no value
}

// NaN and infinity (written out or reached by overflow) are refused: the field keeps its
// default (a profile value repeats the one before) with an error that names the entry, the
// field, the text and the file.
TEST_F(world_def_limits_test, numbers_that_are_not_finite_are_refused) {
    // The first four are spellings C's number parsing accepts for NaN and infinity. The last two
    // are ordinary numbers whose size exceeds the largest float, about 3.4e38.
    const char* texts[] = {"nan", "NAN(1)", "inf", "-Infinity", "1e39", "-4e40"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        write_file("/def/world/road.def", std::string("def roads { decal_count: 1 decal0: \"") +
                                              text + "|2|3|4|/d.mat\" }");
        // The faulty value stands between two good ones, which shows whether its place is kept:
        // "1;nan;5" must give 1, 1, 5 and not 1, 5.
        write_file("/def/world/terrain.def",
                   std::string("def terrains { profile_count: 1 profile_height0: \"1;") + text +
                       ";5\" }");
        // Both files are rewritten and loaded again for each text. The exact lists below hold only
        // if the messages are those of this load alone.
        ASSERT_NE(load_server(), nullptr);
        EXPECT_EQ(server->decal_looks[0].param_a, 0.0f);
        EXPECT_FLOAT_EQ(server->decal_looks[0].param_b, 2.0f);
        EXPECT_EQ(errors_naming("/def/world/road.def"),
                  std::vector<std::string>{std::string("[game] 'decal0' defined in file "
                                                       "'/def/world/road.def': its param_a '") +
                                           text +
                                           "' is no finite number within [-1000, 1000]; 0 is "
                                           "kept."});
        const ter_profile_t& p = server->terrain_profiles[0];
        EXPECT_FLOAT_EQ(p.heights[1], 1.0f);
        EXPECT_FLOAT_EQ(p.heights[2], 5.0f);
        EXPECT_EQ(errors_naming("/def/world/terrain.def").size(), 1u);
        EXPECT_EQ(messages.texts(MSG_WARNING), std::vector<std::string>{}); // one fault each
    }
}

// Finite numbers beyond what their field's use can take (a stop model 1e20 m behind its node
// stops the physics) are refused the same way, in every file that holds numbers; the bounds
// themselves are taken, and the entry's other fields are read.
TEST_F(world_def_limits_test, numbers_outside_their_range_keep_their_defaults) {
    // One faulty definition file: its name under /def/world/, its whole text, the single error
    // expected for it, and a check of the fields that were refused and of those still read.
    struct range_case_t {
        const char* file;
        const char* text;
        const char* error;
        std::function<void(const resource_server_u&)> check;
    };
    const range_case_t cases[] = {
        {"bus_stop.def",
         "def bus_stops { model_count: 1\n"
         "model0: \"Town|/a.kmd|/a.kmc|99999999999999999999|/c.kmd|/o.kmd|1000\" }",
         "[game] 'model0' defined in file '/def/world/bus_stop.def': its offset "
         "'99999999999999999999' is no finite number within [-1000, 1000]; 0 is kept.",
         [](const resource_server_u& s) {
             // The offset of about 1e20 falls back to 0, while the radius of 1000 lies right on
             // its upper bound and is taken.
             EXPECT_EQ(s.bus_stops[0].offset, 0.0f);
             EXPECT_EQ(s.bus_stops[0].plate_radius, 1000.0f);
         }},
        {"bus_stop.def",
         "def bus_stops { model_count: 1 model0: \"Gate|/a.kmd| |-1000|/c.kmd|/o.kmd|-0.5\" }",
         "[game] 'model0' defined in file '/def/world/bus_stop.def': its plate_radius '-0.5' is "
         "no finite number within [0, 1000]; 0 is kept.",
         [](const resource_server_u& s) {
             // The lower bounds differ: -1000 is a valid offset, but a radius must not be below 0,
             // so even -0.5 is refused.
             EXPECT_EQ(s.bus_stops[0].offset, -1000.0f);
             EXPECT_EQ(s.bus_stops[0].plate_radius, 0.0f);
         }},
        // 2^32 + 2 would wrap to 2 lanes in 32 bits.
        {"road.def",
         "def roads { road_look_count: 1\n"
         "road_look_data0: \"1000|0|0|1|false|0|2|false|4294967298|64|false|Wide\" }",
         "[game] 'road_look_data0' defined in file '/def/world/road.def': its lanes "
         "'4294967298' is no finite number within [0, 64]; 0 is kept.",
         [](const resource_server_u& s) {
             // 1000 and 64 sit on their upper bounds and are taken, and the name at the end of the
             // entry is still read after the refused lanes.
             EXPECT_EQ(s.road_looks[0].side_width, 1000.0f);
             EXPECT_EQ(s.road_looks[0].lanes, 0);
             EXPECT_EQ(s.road_looks[0].param_i4, 64);
             EXPECT_STREQ(s.road_looks[0].name.c_str(), "Wide");
         }},
        {"terrain.def", "def terrains { profile_count: 1 profile_step0: \"1;-2;3\" }",
         "[game] 'profile_step0' defined in file '/def/world/terrain.def': its step '-2' is no "
         "finite number within [0, 1000]; 1 is kept.",
         [](const resource_server_u& s) {
             // The kept 1 fills the slot of the refused -2, so the 3 stays at index 2 instead of
             // moving down.
             EXPECT_EQ(s.terrain_profiles[0].steps[1], 1.0f);
             EXPECT_EQ(s.terrain_profiles[0].steps[2], 3.0f);
         }},
        {"building.def", "def buildings { model_count: 1 model0: \"/m/b.kmd|1|1e6|8\" }",
         "[game] 'model0' defined in file '/def/world/building.def': its value_a '1e6' is no "
         "finite number within [0, 1000]; 0 is kept.",
         [](const resource_server_u& s) {
             EXPECT_EQ(s.building_models[0].value_a, 0.0f);
             EXPECT_EQ(s.building_models[0].value_b, 8.0f);
         }},
        {"sign.def",
         "def signs { sign_count: 1 sign0: \"0|true|true|-|4-2000-1|1001-2|/m/s.kmd|x\" }",
         "[game] 'sign0' defined in file '/def/world/sign.def': its decal_size '2000' is no "
         "finite number within [0, 1000]; 3 is kept.",
         [](const resource_server_u& s) {
             // Here '-' only separates, so "4-2000-1" is 4, 2000 and 1. The middle one is refused
             // and keeps its default of 3; its neighbours are stored. The shift's 1001 is a second
             // fault in the same table and so gets no error of its own.
             const sign_model_t& g = s.sign_models[0];
             EXPECT_EQ(g.decal_size[0], 4.0f);
             EXPECT_EQ(g.decal_size[1], 3.0f);
             EXPECT_EQ(g.decal_size[2], 1.0f);
             EXPECT_EQ(g.decal_shift_across, 0.0f); // refused too, counted in the warning
             EXPECT_EQ(g.decal_shift_along, 2.0f);
         }},
        {"mover.def", "def movers { mover_count: 1 mover0: \"/m/a.kmd|-|/s/bell.ogg|-5\" }",
         "[game] 'mover0' defined in file '/def/world/mover.def': its sound_distance '-5' is no "
         "finite number within [0, 1000]; 1 is kept.",
         [](const resource_server_u& s) { EXPECT_EQ(s.mover_models[0].sound_distance, 1.0f); }},
        // The scatter divides by the cell size.
        {"vegetation.def",
         "def vegetation { model_count: 1\n"
         "scheme_count: 1 scheme0: \"v|0|1000|0|0|false|false|false|false\" }",
         "[game] 'scheme0' defined in file '/def/world/vegetation.def': its param_c '0' is no "
         "finite number within [0.1, 1000]; 1000 is kept.",
         [](const resource_server_u& s) {
             // 1000 is the upper bound and is taken; the 0 given for param_c lies below 0.1, so
             // that field keeps its default of 1000.
             EXPECT_EQ(s.vegetation_schemes[0].param_a, 1000.0f);
             EXPECT_EQ(s.vegetation_schemes[0].param_c, 1000.0f);
         }},
    };
    for (const range_case_t& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = std::string("/def/world/") + c.file;
        write_file(path, c.text);
        ASSERT_NE(load_server(), nullptr);
        EXPECT_EQ(errors_naming(path), std::vector<std::string>{c.error});
        c.check(*server.get());
        // Without this the faulty file would be loaded again in the cases after it, which expect
        // to be the only fault.
        remove_file(path);
    }
}

// A huge count whose entries are missing or faulty gives one error per file and table (and
// one warning with the number of the others), not one per entry.
TEST_F(world_def_limits_test, faulty_entries_give_one_error_per_table) {
    std::string signs = "def signs { sign_count: 100000";
    // Each of the 50 written signs holds two faults, nan and inf, both in the decal size. The lone
    // "-" of the shift holds no value and adds none.
    for (int k = 0; k < 50; ++k)
        signs += " sign" + std::to_string(k) + ": \"1|true|true|-|nan-inf|-|/m/s.kmd|x\"";
    write_file("/def/world/sign.def", signs + " }");
    // No scheme entry is written at all, so here every fault is a missing entry.
    write_file("/def/world/vegetation.def",
               "def vegetation { scheme_count: 20000 model_count: 0 }");
    ASSERT_NE(load_server(), nullptr);
    // The count of 100000 is cut to the table's maximum, and the table still gets that many
    // entries although only 50 were written.
    EXPECT_EQ(server->sign_models.count(), WORLD_DEF_TABLE_MAX);
    const std::vector<std::string> sign_errors = errors_naming("/def/world/sign.def");
    ASSERT_EQ(sign_errors.size(), 2u);
    // A find result of 0 means the error starts with this text; the rest of the message is left
    // open.
    EXPECT_EQ(sign_errors[0].find("[game] 'sign_count' in file"), 0u) << sign_errors[0];
    EXPECT_EQ(sign_errors[1], "[game] 'sign0' defined in file '/def/world/sign.def': its "
                              "decal_size 'nan' is no finite number within [0, 1000]; 3 is kept.");
    // As with the signs, one error for the count and one for the first faulty entry.
    EXPECT_EQ(errors_naming("/def/world/vegetation.def").size(), 2u);
    // The figures fit tables of 16384 entries. Signs: 50 entries with two faults make 100, the
    // 16334 missing ones add one each, 16434 in all, less the one listed as an error gives 16433.
    // Schemes: 16384 missing entries less one gives 16383. The count error is not part of either
    // sum.
    EXPECT_EQ(messages.texts(MSG_WARNING),
              (std::vector<std::string>{
                  "[game] Faults not listed for the 'sign' table of file '/def/world/sign.def': "
                  "16433 more.",
                  "[game] Faults not listed for the 'scheme' table of file "
                  "'/def/world/vegetation.def': 16383 more."}));
}

} // namespace
} // namespace kelvo

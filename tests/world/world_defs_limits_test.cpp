// The world definition files at their limits: lists longer than the line tokenizer holds,
// numbers that are not finite, and counts of thousands of faulty entries.
#include "world_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace kelvo {
namespace {

class world_def_limits_test : public world_fixture {
  protected:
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
    for (int k = 0; k < 64; ++k)
        wide += (k ? ";" : "") + std::to_string(k) + "." + std::string(36, '0') + "1";
    write_file("/def/world/terrain.def", "def terrains { profile_count: 2 profile_height0: \"" +
                                             number_list(200, ';') + "\" profile_step0: \"" + wide +
                                             "\" profile_height1: \"" + wide + "\" }");
    write_file("/def/world/building.def",
               "def buildings { model_count: 300 scheme_count: 1 scheme0: \"row|" +
                   number_list(300, '-') + "\" }");
    write_file("/def/world/vegetation.def",
               "def vegetation { model_count: 200 scheme_count: 1 scheme0: \"p|" +
                   number_list(200, '-') + "|1|2|3|true|true|true|true\" }");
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

    ASSERT_EQ(server->building_schemes[0].models.count(), 300u);
    EXPECT_EQ(server->building_schemes[0].models[299], 299u);
    EXPECT_STREQ(server->vegetation_schemes[0].name.c_str(), "p");
    ASSERT_EQ(server->vegetation_schemes[0].models.count(), 200u);
    EXPECT_EQ(server->vegetation_schemes[0].models[199], 199u);
    EXPECT_FLOAT_EQ(server->vegetation_schemes[0].param_c, 3.0f);
    ASSERT_EQ(server->random_signs.count(), 500u);
    EXPECT_EQ(server->random_signs[499], 1499u);
    for (const char* file : {"terrain.def", "building.def", "vegetation.def", "sign.def"})
        EXPECT_EQ(errors_naming(std::string("/def/world/") + file), std::vector<std::string>{});
}

// Sub-lists shorter than their fields: the missing values read 0.
TEST_F(world_def_limits_test, short_sub_lists_leave_their_missing_values_at_0) {
    write_file("/def/world/sign.def",
               "def signs { sign_count: 2 sign0: \"1|true|true|-|4|2|/m/s.kmd|nocollide\"\n"
               "sign1: \"1|true|true|-|5|--|/m/s.kmd|nocollide\" }");
    ASSERT_NE(load_server(), nullptr);
    const sign_model_t& sign = server->sign_models[0];
    EXPECT_FLOAT_EQ(sign.decal_size[0], 4.0f);
    EXPECT_EQ(sign.decal_size[1], 0.0f);
    EXPECT_FLOAT_EQ(sign.decal_shift_across, 2.0f);
    EXPECT_EQ(sign.decal_shift_along, 0.0f);
    EXPECT_EQ(server->sign_models[1].decal_shift_across, 0.0f); // "--" holds no value
}

// NaN and infinity (written out or reached by overflow) are refused: the value reads 0 with an
// error that names the entry, the text and the file.
TEST_F(world_def_limits_test, numbers_that_are_not_finite_are_refused) {
    const char* texts[] = {"nan", "NAN(1)", "inf", "-Infinity", "1e39", "-4e40"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        write_file("/def/world/road.def", std::string("def roads { decal_count: 1 decal0: \"") +
                                              text + "|2|3|4|/d.mat\" }");
        write_file("/def/world/terrain.def",
                   std::string("def terrains { profile_count: 1 profile_height0: \"1;") + text +
                       ";5\" }");
        ASSERT_NE(load_server(), nullptr);
        EXPECT_EQ(server->decal_looks[0].param_a, 0.0f);
        EXPECT_FLOAT_EQ(server->decal_looks[0].param_b, 2.0f);
        EXPECT_EQ(errors_naming("/def/world/road.def"),
                  std::vector<std::string>{std::string("[game] 'decal0' defined in file "
                                                       "'/def/world/road.def' holds '") +
                                           text + "', which is no finite number; 0 is used."});
        const ter_profile_t& p = server->terrain_profiles[0];
        EXPECT_EQ(p.heights[1], 0.0f);
        EXPECT_FLOAT_EQ(p.heights[2], 5.0f);
        EXPECT_EQ(errors_naming("/def/world/terrain.def").size(), 1u);
        EXPECT_EQ(messages.texts(MSG_WARNING), std::vector<std::string>{}); // one fault each
    }
}

// A huge count whose entries are missing or faulty gives one error per file and table (and
// one warning with the number of the others), not one per entry.
TEST_F(world_def_limits_test, faulty_entries_give_one_error_per_table) {
    std::string signs = "def signs { sign_count: 100000";
    for (int k = 0; k < 50; ++k)
        signs += " sign" + std::to_string(k) + ": \"1|true|true|-|nan-inf|-|/m/s.kmd|x\"";
    write_file("/def/world/sign.def", signs + " }");
    write_file("/def/world/vegetation.def",
               "def vegetation { scheme_count: 20000 model_count: 0 }");
    ASSERT_NE(load_server(), nullptr);
    EXPECT_EQ(server->sign_models.count(), WORLD_DEF_TABLE_MAX);
    const std::vector<std::string> sign_errors = errors_naming("/def/world/sign.def");
    ASSERT_EQ(sign_errors.size(), 2u);
    EXPECT_EQ(sign_errors[0].find("[game] 'sign_count' in file"), 0u) << sign_errors[0];
    EXPECT_EQ(sign_errors[1], "[game] 'sign0' defined in file '/def/world/sign.def' holds "
                              "'nan', which is no finite number; 0 is used.");
    EXPECT_EQ(errors_naming("/def/world/vegetation.def").size(), 2u);
    EXPECT_EQ(messages.texts(MSG_WARNING),
              (std::vector<std::string>{
                  "[game] Faults not listed for the 'sign' table of file '/def/world/sign.def': "
                  "16433 more.",
                  "[game] Faults not listed for the 'scheme' table of file "
                  "'/def/world/vegetation.def': 16383 more."}));
}

} // namespace
} // namespace kelvo

// The environment: the sun and sky table texts written and read back byte for byte, the safe
// save through the base folder's mount, creation without a skybox or without tables, row
// selection from code and from the console, and the packets a row writes.
#include "support/byte_mutations.h"
#include "units/def/def.h"
#include "world/environment_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <random>

namespace kelvo {
namespace {

using environment_test = environment_fixture;

const char* const SUN_GOLDEN =
    "def sun_data {\r\n\r\n"
    "       tunnel_light:\"< 229 158  28 >\"\r\n\r\n"
    "       sun_count:2\r\n\r\n"
    "#             Name      | ambient     | diffuse     | specular    | environment | skybox clr"
    "  | sun direction              | lamps | night | sun model\r\n\r\n"
    "       sun0:\"       day | 127 127 127 | 255 255 255 |  51 102 153 |   0   0   0 | 229 229 "
    "229 | -0.500000 -1.000000 0.250000 | true | false | \"\r\n"
    "       sun1:\"a_long_sun_name |   0   0   0 |   0   0   0 |   0   0   0 |   0   0   0 |   0 "
    "  0   0 | 0.000000 0.000000 0.000000 | false | true | /model/sun/none.kmd\"\r\n"
    "}\r\n\r\n";

const char* const SKY_GOLDEN =
    "def sky_data {\r\n\r\n"
    "       sky_count:2\r\n\r\n"
    "       skybox_prefix:\"/sky/a/\"\r\n\r\n"
    "#             Name        | texture             | top                 | fog color   | fog "
    "density | rain | snow\r\n\r\n"
    "       sky00:\"day          |day.tobj             |day_top.tobj         | 127  63 255 | "
    "0.002500 | true | false\"\r\n"
    "       sky01:\"longer_than_12 |night.tobj           |night_top.tobj       |   0   0   0 | "
    "0.000000 | false | true\"\r\n"
    "}\r\n\r\n";

std::vector<environment_u::sun_data_t> golden_sun_rows() {
    std::vector<environment_u::sun_data_t> rows(2);
    rows[0].name = "day";
    rows[0].ambient = {0.5f, 0.5f, 0.5f};
    rows[0].diffuse = {1.0f, 1.0f, 1.0f};
    rows[0].specular = {0.2f, 0.4f, 0.6f};
    rows[0].skybox_color = {0.9f, 0.9f, 0.9f};
    rows[0].direction = {-0.5f, -1.0f, 0.25f};
    rows[0].lamps = true;
    rows[1].name = "a_long_sun_name";
    rows[1].night = true;
    rows[1].sun_model_path = "/model/sun/none.kmd";
    return rows;
}

std::vector<environment_u::sky_data_t> golden_sky_rows() {
    std::vector<environment_u::sky_data_t> rows(2);
    rows[0].name = "day";
    rows[0].texture_path = "/sky/a/day.tobj";
    rows[0].top_path = "/sky/a/day_top.tobj";
    rows[0].fog_color = {0.5f, 0.25f, 1.0f};
    rows[0].fog_density = 0.0025f;
    rows[0].rain = true;
    rows[1].name = "longer_than_12";
    rows[1].texture_path = "/other/night.tobj";
    rows[1].top_path = "night_top.tobj";
    rows[1].snow = true;
    return rows;
}

void expect_vec3(const vec3_t& got, const vec3_t& want) {
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.z, want.z);
}

// The golden texts are what the writers make; reading them back loses the colours' fractions,
// keeps long names whole and takes every texture from row 0's folder.
TEST_F(environment_test, tables_write_golden_bytes_and_read_back) {
    file_t* file = fs_create("/sun.def");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(environment_write_sun_table(file, {0.9f, 0.62f, 0.11f}, golden_sun_rows()));
    delete file;
    EXPECT_EQ(read_file("/sun.def"), SUN_GOLDEN);
    file = fs_create("/sky.def");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(environment_write_sky_table(file, golden_sky_rows()));
    delete file;
    EXPECT_EQ(read_file("/sky.def"), SKY_GOLDEN);

    def_t* root = def_load_file("/sun.def", false);
    ASSERT_NE(root, nullptr);
    vec3_t tunnel;
    std::vector<environment_u::sun_data_t> sun;
    EXPECT_TRUE(environment_read_sun_table(root, tunnel, sun));
    delete root;
    expect_vec3(tunnel, {229 / 255.0f, 158 / 255.0f, 28 / 255.0f});
    ASSERT_EQ(sun.size(), 2u);
    EXPECT_EQ(sun[0].name, "day");
    expect_vec3(sun[0].ambient, {127 / 255.0f, 127 / 255.0f, 127 / 255.0f});
    expect_vec3(sun[0].specular, {51 / 255.0f, 102 / 255.0f, 153 / 255.0f});
    expect_vec3(sun[0].direction, {-0.5f, -1.0f, 0.25f});
    EXPECT_TRUE(sun[0].lamps);
    EXPECT_FALSE(sun[0].night);
    EXPECT_EQ(sun[0].sun_model_path, "");
    EXPECT_EQ(sun[1].name, "a_long_sun_name");
    EXPECT_TRUE(sun[1].night);
    // The missing sun model is reported and its path kept for the next save.
    EXPECT_EQ(sun[1].sun_model_path, "/model/sun/none.kmd");
    EXPECT_EQ(sun[1].sun_model.get(), nullptr);

    root = def_load_file("/sky.def", false);
    ASSERT_NE(root, nullptr);
    std::vector<environment_u::sky_data_t> sky;
    EXPECT_TRUE(environment_read_sky_table(root, sky));
    delete root;
    ASSERT_EQ(sky.size(), 2u);
    EXPECT_EQ(sky[0].texture_path, "/sky/a/day.tobj");
    EXPECT_EQ(sky[0].top_path, "/sky/a/day_top.tobj");
    EXPECT_NE(sky[0].texture.get(), nullptr);
    expect_vec3(sky[0].fog_color, {127 / 255.0f, 63 / 255.0f, 1.0f});
    EXPECT_FLOAT_EQ(sky[0].fog_density, 0.0025f);
    EXPECT_TRUE(sky[0].rain);
    EXPECT_FALSE(sky[0].snow);
    EXPECT_EQ(sky[1].name, "longer_than_12");
    EXPECT_EQ(sky[1].texture_path, "/sky/a/night.tobj");
    EXPECT_EQ(sky[1].top_path, "/sky/a/night_top.tobj");
    EXPECT_TRUE(sky[1].snow);
    sky.clear();
}

// Flags are true only for the exact word "true"; a short row reads its missing pieces as empty;
// a count beyond the rows reads empty rows; an empty table has no prefix.
// Only texture objects go into the skybox's texture slots: a row naming a material (the
// skybox's own included), a model or a table gets one error per slot and leaves the slot empty,
// keeping the path for a re-save.
TEST_F(environment_test, sky_rows_take_texture_objects_only) {
    write_file("/material/sky/own.mat", "material : \"e0\" {\n}\n");
    write_file("/t.def",
               "def sky_data {\r\n"
               "  sky_count:3\r\n"
               "  skybox_prefix:\"/material/sky/\"\r\n"
               "  sky00:\"a | day.tobj | own.mat | 0 0 0 | 0 | false | false\"\r\n"
               "  sky01:\"b | ../../model/skybox/skybox.kmd | ../../def/sun_data.def |"
               " 0 0 0 | 0 | false | false\"\r\n"
               "  sky02:\"c | missing.tobj | day_top.tobj | 0 0 0 | 0 | false | false\"\r\n"
               "}\r\n");
    def_t* root = def_load_file("/t.def", false);
    ASSERT_NE(root, nullptr);
    messages.lines.clear();
    std::vector<environment_u::sky_data_t> sky;
    EXPECT_TRUE(environment_read_sky_table(root, sky));
    delete root;
    ASSERT_EQ(sky.size(), 3u);
    EXPECT_NE(sky[0].texture.get(), nullptr);
    EXPECT_EQ(sky[0].top.get(), nullptr);
    EXPECT_EQ(sky[0].top_path, "/material/sky/own.mat");
    EXPECT_EQ(sky[1].texture.get(), nullptr);
    EXPECT_EQ(sky[1].top.get(), nullptr);
    EXPECT_NE(sky[2].texture.get(), nullptr);
    EXPECT_NE(sky[2].top.get(), nullptr);
    EXPECT_EQ(errors(),
              (std::vector<std::string>{
                  "[game] Sky row 'sky00' names '/material/sky/own.mat', which is no texture; "
                  "the skybox slot stays empty.",
                  "[game] Sky row 'sky01' names '/material/sky/../../model/skybox/skybox.kmd', "
                  "which is no texture; the skybox slot stays empty.",
                  "[game] Sky row 'sky01' names '/material/sky/../../def/sun_data.def', which is "
                  "no texture; the skybox slot stays empty."}));
}

TEST_F(environment_test, table_reader_takes_flags_and_short_rows_as_written) {
    write_file("/t.def", "def sun_data {\r\n"
                         "  sun_count:3\r\n"
                         "  sun0:\"a | 1 2 | 3 | 4 | 5 | 6 | 7 8 9 | True | TRUE\"\r\n"
                         "  sun1:\"b | 255 255 255\"\r\n"
                         "}\r\n");
    def_t* root = def_load_file("/t.def", false);
    ASSERT_NE(root, nullptr);
    vec3_t tunnel = {1, 1, 1};
    std::vector<environment_u::sun_data_t> rows;
    EXPECT_TRUE(environment_read_sun_table(root, tunnel, rows));
    std::vector<environment_u::sky_data_t> sky;
    EXPECT_FALSE(environment_read_sky_table(root, sky));
    delete root;
    expect_vec3(tunnel, {0, 0, 0});
    ASSERT_EQ(rows.size(), 3u);
    expect_vec3(rows[0].ambient, {1 / 255.0f, 2 / 255.0f, 0});
    expect_vec3(rows[0].direction, {7, 8, 9});
    EXPECT_FALSE(rows[0].lamps);
    EXPECT_FALSE(rows[0].night);
    expect_vec3(rows[1].ambient, {1, 1, 1});
    expect_vec3(rows[1].diffuse, {0, 0, 0});
    EXPECT_EQ(rows[2].name, "");

    file_t* file = fs_create("/empty.def");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(environment_write_sky_table(file, {}));
    delete file;
    EXPECT_NE(read_file("/empty.def").find("skybox_prefix:\"\""), std::string::npos);
}

// A save goes through "../../base" seen from the current folder. The new file replaces the old
// one, also where a link stands at its temporary name; a save the device refuses (its temporary
// name is taken by a folder) leaves the old file and logs the failure.
TEST_F(environment_test, table_save_replaces_the_file_only_when_written_whole) {
    const std::filesystem::path base = folder / "host" / "base" / "def";
    const std::filesystem::path program = folder / "host" / "game" / "bin";
    std::filesystem::create_directories(base);
    std::filesystem::create_directories(program);
    write_host_file(base / "sun_data.def", "old");
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(program);

    environment_u* env = create_environment();
    ASSERT_NE(env, nullptr);
    env->sun_table = golden_sun_rows();
    env->tunnel_light = {0.9f, 0.62f, 0.11f};
    messages.lines.clear();
    EXPECT_TRUE(env->save_sun_table());
    EXPECT_EQ(read_host_file(base / "sun_data.def"), SUN_GOLDEN);
    EXPECT_EQ(errors(), std::vector<std::string>{});

    // A link planted at the temporary name is replaced, never written through.
    const std::filesystem::path outside = folder / "host" / "outside.def";
    write_host_file(outside, "outside");
    std::filesystem::create_symlink(outside, base / "sun_data.def.tmp");
    EXPECT_TRUE(env->save_sun_table());
    EXPECT_EQ(read_host_file(outside), "outside");
    EXPECT_FALSE(std::filesystem::is_symlink(base / "sun_data.def"));
    EXPECT_EQ(read_host_file(base / "sun_data.def"), SUN_GOLDEN);

    write_host_file(base / "sun_data.def", "old");
    std::filesystem::create_directories(base / "sun_data.def.tmp");
    env->sun_table[0].name = "changed";
    EXPECT_FALSE(env->save_sun_table());
    EXPECT_EQ(read_host_file(base / "sun_data.def"), "old");
    const std::vector<std::string> logged = errors();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(),
              "[game] Failed to save '/def/sun_data.def'; the previous file is kept.");

    // Without the base folder nothing is mounted and nothing is written.
    std::filesystem::current_path(folder);
    messages.lines.clear();
    EXPECT_FALSE(env->save_sky_table());
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "Failed to mount the base in read-write mode - the map IS NOT saved."});
    std::filesystem::current_path(was);
}

// Without the skybox model and without tables the environment runs: one error for the skybox,
// the default light and fog stay, and no row can be selected.
TEST_F(environment_test, runs_without_skybox_and_tables) {
    const vec4_t fog = rpp_fog->fog_data;
    const vec4_t ambient = rpp_sun_light->ambient;
    environment_u* env = create_environment();
    ASSERT_NE(env, nullptr);
    // The file system reports the missing file first.
    ASSERT_FALSE(errors().empty());
    EXPECT_EQ(errors().back(), "[game] The skybox model '/model/skybox/skybox.kmd' cannot be "
                               "loaded; the sky is drawn without it.");
    EXPECT_EQ(env->skybox.get(), nullptr);
    EXPECT_TRUE(env->sun_table.empty());
    EXPECT_TRUE(env->sky_table.empty());
    EXPECT_EQ(rpp_fog->fog_data.x, fog.x);
    EXPECT_EQ(rpp_fog->fog_data.w, fog.w);
    EXPECT_EQ(rpp_sun_light->ambient.x, ambient.x);

    messages.lines.clear();
    EXPECT_FALSE(env->set_sun(0));
    EXPECT_FALSE(env->set_sky(0));
    EXPECT_FALSE(env->apply_sun(0));
    env->apply_fog();
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "[game] Sun row 0 does not exist (the sun table has 0 rows).",
                            "[game] Sky row 0 does not exist (the sky table has 0 rows).",
                            "[game] Sun row 0 does not exist (the sun table has 0 rows)."}));
    env->render_sky(&context);
    env->update();
    EXPECT_FALSE(env->night());
}

// Creation selects row 0 of each table; the console commands take C integers, do nothing without
// an argument and refuse negative or too large rows with an error.
TEST_F(environment_test, rows_selected_by_code_and_console) {
    write_tables();
    environment_u* env = create_environment();
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(env->sun_table.size(), 2u);
    ASSERT_EQ(env->sky_table.size(), 2u);
    EXPECT_FLOAT_EQ(rpp_sun_light->ambient.y, 102 / 255.0f);
    EXPECT_FLOAT_EQ(rpp_fog->fog_data.x, 1.0f);
    EXPECT_FLOAT_EQ(rpp_fog->fog_data.w, 0.5f);
    EXPECT_FLOAT_EQ(rpp_tunnel_light->diffuse.x, 0.5f);
    EXPECT_FLOAT_EQ(rpp_tunnel_light->ambient.y, 0.4f);
    expect_vec3(env->skybox_color, {0.8f, 0.8f, 0.8f});
    EXPECT_FALSE(world->relight_pass);

    messages.lines.clear();
    EXPECT_EQ(cmd_execute("g_set_sun", CMD_NOW), CMD_DONE);
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(cmd_execute("g_set_sun 0x1", CMD_NOW), CMD_DONE);
    EXPECT_EQ(env->current_sun, 1u);
    EXPECT_TRUE(env->night());
    EXPECT_TRUE(world->night_lights);
    EXPECT_TRUE(world->relight_pass);
    EXPECT_FLOAT_EQ(rpp_sun_light->diffuse.z, 60 / 255.0f);
    // The environment colour too; the fourth components stay.
    const float environment_w = rpp_sun_light->environment.w;
    ASSERT_TRUE(env->set_sun(0));
    EXPECT_EQ(rpp_sun_light->environment.z, 0.0f);
    ASSERT_TRUE(env->set_sun(1));
    EXPECT_FLOAT_EQ(rpp_sun_light->environment.x, 0.2f);
    EXPECT_FLOAT_EQ(rpp_sun_light->environment.y, 0.4f);
    EXPECT_FLOAT_EQ(rpp_sun_light->environment.z, 0.8f);
    EXPECT_EQ(rpp_sun_light->environment.w, environment_w);

    // The same lamps flag again starts no relight pass.
    world->relight_pass = false;
    EXPECT_EQ(cmd_execute("g_set_sun 01", CMD_NOW), CMD_DONE);
    EXPECT_FALSE(world->relight_pass);

    EXPECT_EQ(cmd_execute("g_set_sky 1", CMD_NOW), CMD_DONE);
    EXPECT_EQ(env->current_sky, 1u);
    EXPECT_FLOAT_EQ(rpp_fog->fog_data.y, 1.0f);
    EXPECT_FLOAT_EQ(env->rain_intensity, 1.0f);
    EXPECT_TRUE(env->rain->raining);
    EXPECT_TRUE(env->rain->thunder_on);
    EXPECT_TRUE(env->snow->snowing);
    EXPECT_EQ(errors(), std::vector<std::string>{});

    for (const char* line : {"g_set_sun -1", "g_set_sun 2", "g_set_sky 4294967296", "g_set_sky x"})
        EXPECT_EQ(cmd_execute(line, CMD_NOW), CMD_DONE) << line;
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "[game] g_set_sun: '-1' is no row number.",
                            "[game] Sun row 2 does not exist (the sun table has 2 rows).",
                            "[game] g_set_sky: '4294967296' is no row number.",
                            "[game] g_set_sky: 'x' is no row number."}));
    EXPECT_EQ(env->current_sun, 1u);
    EXPECT_EQ(env->current_sky, 1u);

    // The editor's colour accessors: packed 0x00BBGGRR, the fog re-applied at once; rows past
    // the tables read 0 and take nothing.
    EXPECT_EQ(env->get_sun_ambient(0), 0x996633u);
    env->set_sun_diffuse(0, 0x010203);
    env->set_sun_specular(0, 0x040506);
    EXPECT_EQ(env->get_sun_diffuse(0), 0x010203u);
    EXPECT_EQ(env->get_sun_specular(0), 0x040506u);
    env->set_sun_specular(2, 0x040506);
    EXPECT_EQ(env->get_sun_specular(2), 0u);
    env->set_fog_density(2, 0.125f);
    env->set_fog_color(2, 0x0000FF);
    EXPECT_EQ(env->get_fog_density(2), 0.0f);
    EXPECT_EQ(env->get_fog_color(2), 0u);
    env->set_fog_color(1, 0xFF0000FF);
    EXPECT_FLOAT_EQ(rpp_fog->fog_data.x, 1.0f);
    EXPECT_FLOAT_EQ(rpp_fog->fog_data.y, 0.0f);
    env->set_fog_density(1, 0.75f);
    EXPECT_FLOAT_EQ(rpp_fog->fog_data.w, 0.75f);

    // Destroying the environment takes its commands away.
    environment.reset();
    unit_flush_deferred_destroy();
    EXPECT_EQ(cmd_find("g_set_sun"), nullptr);
    EXPECT_EQ(cmd_find("g_set_sky"), nullptr);
    EXPECT_EQ(environment_u::current(), nullptr);
}

// The newest environment is the current one; an older one going keeps it.
TEST_F(environment_test, an_older_environment_going_keeps_the_current_one) {
    owner_ptr_t<environment_u> older(environment_u::create());
    environment_u* newer = create_environment();
    ASSERT_NE(newer, nullptr);
    EXPECT_EQ(environment_u::current(), newer);
    older.reset();
    unit_flush_deferred_destroy();
    EXPECT_EQ(environment_u::current(), newer);
}

// A table of exactly the row limit is read whole without a message; one more row is cut.
TEST_F(environment_test, row_count_at_the_limit_is_read_whole) {
    for (uint32_t count : {ENVIRONMENT_TABLE_MAX, ENVIRONMENT_TABLE_MAX + 1}) {
        SCOPED_TRACE(count);
        const std::string text = "def sun_data { sun_count:" + std::to_string(count) + " }\n";
        def_t root;
        ASSERT_TRUE(def_parse_buffer(uint32_t(text.size()), text.data(), &root, "", "(mem)"));
        messages.lines.clear();
        vec3_t tunnel;
        std::vector<environment_u::sun_data_t> rows;
        EXPECT_TRUE(environment_read_sun_table(&root, tunnel, rows));
        EXPECT_EQ(rows.size(), size_t(ENVIRONMENT_TABLE_MAX));
        EXPECT_EQ(errors().size(), count > ENVIRONMENT_TABLE_MAX ? 1u : 0u);
    }
}

// Byte flips, cuts and insertions of the golden tables: rows or an error, never a crash, a hang
// or a read outside a row.
TEST_F(environment_test, mutated_tables_read_or_fail_cleanly) {
    std::mt19937 random(60);
    for (const std::string text : {SUN_GOLDEN, SKY_GOLDEN}) {
        for (int k = 0; k < 1500; ++k) {
            const std::string mutated = mutate_text(random, text);
            def_t root;
            if (!def_parse_buffer(uint32_t(mutated.size()), mutated.data(), &root, "", "(mem)"))
                continue;
            vec3_t tunnel;
            std::vector<environment_u::sun_data_t> sun;
            std::vector<environment_u::sky_data_t> sky;
            environment_read_sun_table(&root, tunnel, sun);
            environment_read_sky_table(&root, sky);
            ASSERT_LE(sun.size(), ENVIRONMENT_TABLE_MAX);
            ASSERT_LE(sky.size(), ENVIRONMENT_TABLE_MAX);
        }
    }
    unit_flush_deferred_destroy();
    mm_flush_unused(nullptr);
}

} // namespace
} // namespace kelvo

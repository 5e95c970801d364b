// The sun and sky tables: the input loaded as a definition file and read by both table readers
// (rows, colours, flags, sun models and sky textures named by the rows); then what the game
// does with them: every row is applied as the world's sun (a slave light follows it) and sky
// (the fog packet), the editor's colour accessors read and write it, and both tables are
// written back as the editor saves them and read again.
#include "effects/environment/environment.h"
#include "fuzz_support.h"
#include "units/def/def.h"

#include <algorithm>
#include <string>

namespace {

using namespace kelvo;

// Rows applied of each table: the readers already bound the tables, this bounds the time.
constexpr uint32_t ROWS_APPLIED = 64;

// A file the writers fill in memory.
class written_file_t : public image_test::memory_file_t {
  public:
    written_file_t() : memory_file_t("") {}
    fs_request_t* write_request(const void* buffer, size_t n, uint64_t offset) override {
        if (offset > data.size())
            return nullptr;
        data.replace(size_t(offset), n, static_cast<const char*>(buffer), n);
        char none = 0;
        return read_request(&none, 0, 0); // the finished request
    }
};

// The table text as written, read back by both readers.
void read_back(const std::string& text) {
    def_t root;
    if (!def_parse_buffer(uint32_t(text.size()), text.data(), &root, "", "(written)"))
        return;
    vec3_t tunnel_light;
    std::vector<environment_u::sun_data_t> sun;
    std::vector<environment_u::sky_data_t> sky;
    environment_read_sun_table(&root, tunnel_light, sun);
    environment_read_sky_table(&root, sky);
    if (sun.size() > ENVIRONMENT_TABLE_MAX || sky.size() > ENVIRONMENT_TABLE_MAX)
        abort();
}

void apply_rows(environment_u* env) {
    const uint32_t suns = uint32_t(std::min<size_t>(env->sun_table.size(), ROWS_APPLIED));
    for (uint32_t i = 0; i < suns; ++i) {
        if (!env->set_sun(i) || env->current_sun != i)
            abort();
        env->set_sun_ambient(i, env->get_sun_ambient(i));
        env->set_sun_diffuse(i, env->get_sun_diffuse(i));
        env->set_sun_specular(i, env->get_sun_specular(i));
        env->night();
    }
    const uint32_t skies = uint32_t(std::min<size_t>(env->sky_table.size(), ROWS_APPLIED));
    for (uint32_t i = 0; i < skies; ++i) {
        if (!env->set_sky(i) || env->current_sky != i)
            abort();
        env->set_fog_color(i, env->get_fog_color(i));
        env->set_fog_density(i, env->get_fog_density(i));
    }
    // Rows past the tables are refused.
    if (env->set_sun(uint32_t(env->sun_table.size())) ||
        env->set_sky(uint32_t(env->sky_table.size())))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_memory_server();
    unit_system_t& units = kelvo_fuzz::default_units();
    def_t* root = def_load_file(kelvo_fuzz::serve_input("/def/input.def", data, size), false);
    if (root) {
        owner_ptr_t<environment_u> env(
            static_cast<environment_u*>(units.create_unit(&environment_u::descriptor)));
        environment_read_sun_table(root, env->tunnel_light, env->sun_table);
        environment_read_sky_table(root, env->sky_table);
        delete root;

        rpp_sun_light =
            static_cast<pp_scene_light_u*>(units.create_unit(&pp_scene_light_u::descriptor));
        rpp_fog = static_cast<pp_fog_u*>(units.create_unit(&pp_fog_u::descriptor));
        owner_ptr_t<pp_scene_light_u> slave(
            static_cast<pp_scene_light_u*>(units.create_unit(&pp_scene_light_u::descriptor)));
        slave->set_master(rpp_sun_light.get());
        apply_rows(env.get());
        slave.reset();
        rpp_sun_light.reset();
        rpp_fog.reset();

        written_file_t sun_file, sky_file;
        if (!environment_write_sun_table(&sun_file, env->tunnel_light, env->sun_table) ||
            !environment_write_sky_table(&sky_file, env->sky_table))
            abort();
        env.reset();
        unit_flush_deferred_destroy();
        read_back(sun_file.data);
        read_back(sky_file.data);
    }
    kelvo_fuzz::flush_resources();
    return 0;
}

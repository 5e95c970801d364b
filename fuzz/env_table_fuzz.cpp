// The sun and sky tables: the input loaded as a definition file and read by both table readers
// (rows, colours, flags, sun models and sky textures named by the rows).
#include "effects/environment/environment.h"
#include "fuzz_support.h"
#include "units/def/def.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_memory_server();
    kelvo::def_t* root =
        kelvo::def_load_file(kelvo_fuzz::serve_input("/def/input.def", data, size), false);
    if (root) {
        kelvo::vec3_t tunnel_light;
        std::vector<kelvo::environment_u::sun_data_t> sun;
        std::vector<kelvo::environment_u::sky_data_t> sky;
        kelvo::environment_read_sun_table(root, tunnel_light, sun);
        kelvo::environment_read_sky_table(root, sky);
        delete root;
    }
    kelvo_fuzz::flush_resources();
    return 0;
}

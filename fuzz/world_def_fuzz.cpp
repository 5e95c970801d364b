// World definition files. The first byte of the input chooses which of the twelve definition
// files of the demo data the rest replaces (roads, terrains, railings, buildings, models,
// prefabs, signs, traffic lights, vegetation, stamps, movers, bus stops). The file is read by
// each of the twelve loaders into one resource server and the tables checked as the builders
// read them: every scheme's model indices inside its model table, every stamp's cells its size.
// Then the game resolves it: a drive on the demo city with stamps on its roads (drive_fuzz.h)
// loads the definitions with the file in its place and builds, draws and drives the map on them.
#include "drive_fuzz.h"
#include "world/defs/resource_server.h"

namespace {

using namespace kelvo;

template <typename T>
void check_indices(const array_dyn_t<T>& schemes, uint32_t models) {
    for (const T& scheme : schemes)
        for (uint32_t index : scheme.models)
            if (index >= models)
                abort();
}

// The twelve loaders on the file at path, the tables checked.
void check_tables(const char* path) {
    unit_system_t& units = kelvo_fuzz::default_units();
    // The server reads the missing files of its own paths first: every table starts empty.
    owner_ptr_t<resource_server_u> server(
        static_cast<resource_server_u*>(units.create_unit(&resource_server_u::descriptor)));
    if (!server.get())
        abort();
    using loader_t = void (resource_server_u::*)(const char*);
    for (loader_t load : {&resource_server_u::load_roads, &resource_server_u::load_terrains,
                          &resource_server_u::load_railings, &resource_server_u::load_buildings,
                          &resource_server_u::load_models, &resource_server_u::load_prefabs,
                          &resource_server_u::load_signs, &resource_server_u::load_tr_lights,
                          &resource_server_u::load_vegetation, &resource_server_u::load_stamps,
                          &resource_server_u::load_movers, &resource_server_u::load_bus_stops})
        (server.get()->*load)(path);
    check_indices(server->building_schemes, server->building_models.count());
    check_indices(server->vegetation_schemes, server->vegetation_models.count());
    for (const stamp_template_t& stamp : server->stamps)
        if (stamp.cells.count() != stamp.width * stamp.height)
            abort();
    server.reset();
    kelvo_fuzz::flush_resources();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    kelvo_fuzz::drive_engine();
    const char* map = kelvo_fuzz::stamped_demo_map();
    const auto& files = kelvo_fuzz::WORLD_DEF_FILES;
    check_tables(kelvo_fuzz::serve_input(files[data[0] % std::size(files)], data + 1, size - 1));
    kelvo_fuzz::run_drive(map);
    return 0;
}

// World definition files: the input read by each of the twelve loaders of the world definitions
// (roads, terrains, railings, buildings, models, prefabs, signs, traffic lights, vegetation,
// stamps, movers, bus stops) into one resource server, then the tables checked as the builders
// read them: every scheme's model indices inside its model table, every stamp's cells its size.
#include "fuzz_support.h"
#include "world/defs/resource_server.h"
#include "world/game_data.h"

namespace {

using namespace kelvo;

unit_system_t& fuzz_units() {
    static unit_bank_t* bank = [] {
        auto* made = new unit_bank_t;
        world_register_game_data_types(made);
        return made;
    }();
    static unit_system_t* system = [] {
        auto* made = new unit_system_t(bank);
        set_default_unit_system(made);
        return made;
    }();
    return *system;
}

template <typename T>
void check_indices(const array_dyn_t<T>& schemes, uint32_t models) {
    for (const T& scheme : schemes)
        for (uint32_t index : scheme.models)
            if (index >= models)
                abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_memory_server();
    unit_system_t& units = fuzz_units();
    // The server reads the missing files of its own paths first: every table starts empty.
    owner_ptr_t<resource_server_u> server(
        static_cast<resource_server_u*>(units.create_unit(&resource_server_u::descriptor)));
    if (!server.get())
        abort();
    const char* path = kelvo_fuzz::serve_input("/def/world/input.def", data, size);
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
    return 0;
}

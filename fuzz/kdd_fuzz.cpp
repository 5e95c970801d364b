// ".kdd" prefab descriptors: the input loaded as the descriptor of the world's only prefab entry,
// every record read through the accessors, then a prefab item of it placed at a node, turned,
// asked every traffic question (entry and exit curves, the random next curve, route planning
// from every curve), a vehicle driven along every curve and past its end, given its traffic
// lights, and its map record saved and read back.
#include "fuzz_support.h"
#include "world/defs/prefab_descriptor.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world_fuzz.h"

#include "models/model_resource.h"

#include <cstdlib>

namespace {

using namespace kelvo;

// The world, made on first use with an empty resource server and kept for the whole run.
kelvo_fuzz::fuzz_ctrl_u* fuzz_world() {
    static kelvo_fuzz::fuzz_ctrl_u* world = [] {
        kelvo_fuzz::start_memory_server();
        unit_system_t& units = kelvo_fuzz::default_units();
        auto* made = static_cast<kelvo_fuzz::fuzz_ctrl_u*>(
            units.create_unit(&kelvo_fuzz::fuzz_ctrl_u::descriptor));
        if (!made)
            abort();
        made->resource_server = static_cast<resource_server_u*>(
            units.create_unit(&resource_server_u::descriptor));
        if (!made->resource_server.get() || !made->resource_server->prefabs.resize(1))
            abort();
        return made;
    }();
    return world;
}

float read_descriptor(const prefab_desc_u* desc) {
    float sum = 0;
    for (uint32_t d = 0; d < desc->get_node_count(); ++d) {
        sum += desc->get_node_position(d)->x + desc->get_node_direction(d)->z;
        sum += float(desc->get_entry_curves(d)[7] + desc->get_exit_curves(d)[7]);
        const uint32_t points = desc->get_terrain_point_count(d);
        if (points)
            sum += desc->get_terrain_points(d)[points - 1].y +
                   desc->get_terrain_normals(d)[points - 1].y;
    }
    for (uint32_t i = 0; i < desc->get_curve_count(); ++i) {
        const prefab_desc_curve_t* c = desc->get_curve(i);
        sum += c->length + c->end_tangent.z + float(c->successors[3] + c->predecessors[3]);
    }
    for (uint32_t i = 0; i < desc->get_light_count(); ++i)
        sum += desc->get_light(i)->rotation.z + float(desc->get_light(i)->node);
    for (uint32_t i = 0; i < desc->get_navigation_count(); ++i)
        sum += float(desc->get_navigation(i)->name.low);
    return sum;
}

void drive_prefab(base_ctrl_u* world, prefab_desc_u* desc) {
    unit_system_t& units = kelvo_fuzz::default_units();
    auto* prefab = static_cast<prefab_item_u*>(units.create_unit(&prefab_item_u::descriptor));
    if (!prefab)
        abort();
    world->items.prepend_move(0, owner_ptr_t<kdop_item_u>(prefab));
    prefab->origin = int16_t(desc->get_node_count() + 1);
    prefab->y_rotation = 30;
    prefab->map_flags |= PREFAB_TRAFFIC_LIGHTS;
    prefab->light_models = 0xFFFF;
    node_item_u* first = base_ctrl_u::find_or_add_node(world->nodes, {10, 0, -5});
    prefab->link_nodes(first, nullptr);
    prefab->rotate(15, 0, -20, nullptr);
    prefab->update_placement();
    if (node_item_u* closed = prefab->get_node(1))
        closed->node_flags |= NODE_CLOSED_EXIT;

    const uint32_t n = prefab->node_count();
    for (uint32_t i = 0; i < n; ++i)
        for (int32_t lane = -9; lane <= 9; ++lane)
            (void)prefab->lane_curve(prefab->get_node(i), lane);
    const int32_t curves = int32_t(desc->get_curve_count());
    for (int32_t c = -1; c <= curves; ++c) {
        (void)prefab->choose_next_curve(c);
        road_item_u* road = nullptr;
        int32_t lane = 0;
        (void)prefab->exit_road(c, road, lane);
        traffic_vehicle_t vehicle;
        vehicle.item = prefab;
        vehicle.lane = c;
        vehicle.speed = 20;
        vehicle.reference_position = prefab->placement.position;
        prefab->ai_precache_vehicle(&vehicle);
        prefab->ai_update_next_curves(&vehicle);
        prefab->ai_advance_vehicle(&vehicle, 0.25f);
        prefab->ai_advance_vehicle(&vehicle, 1e4f);
    }
    prefab->create_traffic_lights();
    prefab->frame_update();

    // The record read back into a second prefab of the same world.
    kelvo_fuzz::bytes_file_t record;
    world->number_items_and_nodes();
    if (prefab->save(&record) && record.bytes.size() >= 4) {
        record.bytes.erase(0, 4);
        record.position = 0;
        auto* copy = static_cast<prefab_item_u*>(units.create_unit(&prefab_item_u::descriptor));
        owner_ptr_t<kdop_item_u> held(copy);
        if (!copy || !copy->load(&record, 0))
            abort(); // the record was written from the same descriptor
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    base_ctrl_u* world = fuzz_world();
    model_forget_refusals();
    prefab_desc_u* desc =
        get_prefab_desc_resource(string(kelvo_fuzz::serve_input("/prefab/input.kdd", data, size)));
    world->resource_server->prefabs[0].descriptor = desc;
    if (desc) {
        volatile float sum = read_descriptor(desc);
        (void)sum;
        drive_prefab(world, desc);
    }
    world->clear_map();
    world->resource_server->prefabs[0].descriptor.reset();
    kelvo_fuzz::flush_resources();
    return 0;
}

/*
 * Builds a game's world definitions in one pass at construction and gives them all up again in
 * destroy(). Both constructors end in load_all(), which runs the definition-file loaders, takes
 * the units of three directories and looks up the building effects. Whether those units are read
 * from disk or cloned from another server depends on copy_source, which is set only while a copy
 * is being constructed. A failed unit copy is recorded in copy_failed and acted on by clone() once
 * the constructor has returned. A separate function finds the material for lamp flares through the
 * unit registry.
 */
#include "world/defs/resource_server.h"

#include "effects/particles/flare_hookups.h"
#include "kernel/mm/m_server.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "models/model_template.h"
#include "render/formats/material/r_material.h"
#include "render/formats/rfx/r_effect_man.h"
#include "render/formats/texobj/r_texobj.h"
#include "world/game_data.h"
#include "world/unit_directory.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace kelvo {

const unit_attribute_t resource_server_u::attributes[] = {
    {&resource_server_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t resource_server_u::descriptor =
    unit_describe("resource_server", "resource_server_u", &unit_create<resource_server_u>,
                  &unit_base_t::descriptor, resource_server_u::attributes);

// The factor block changes owner here: the source is left with a null pointer and no pieces, so
// its destructor does not free the block a second time.
railing_model_t::railing_model_t(railing_model_t&& other) noexcept
    : model(std::move(other.model)), instance(std::move(other.instance)),
      factors(std::exchange(other.factors, nullptr)),
      factor_pieces(std::exchange(other.factor_pieces, 0)), refused(other.refused) {}

// The pointer table and the factors share one allocation, so a single free covers both. The model
// tie and the refused mark are kept, and the reset fields let the destructor run this again after
// an explicit call.
void railing_model_t::release() {
    instance.reset();
    mm_sys_free(factors);
    factors = nullptr;
    factor_pieces = 0;
}

resource_server_u::resource_server_u(unit_system_t* system) : unit_base_t(system) {
    load_all();
}

// copy_source has to be set before load_all(), since load_units() chooses between reading and
// cloning by it. It is cleared afterwards so that the copy keeps no pointer to a server that may
// go away first.
resource_server_u::resource_server_u(unit_system_t* system, const resource_server_u& source)
    : unit_base_t(system), copy_source(&source) {
    load_all();
    copy_source = nullptr;
}

unit_base_t* resource_server_u::clone() const {
    unit_system_t* system = get_unit_system(system_index());
    if (!system)
        return nullptr;
    auto* copy = new (std::nothrow) resource_server_u(system, *this);
    // The constructor cannot return a failure, so the flag is checked here. The half-filled copy
    // first releases its tables through destroy() and is then handed to the descriptor.
    if (copy && copy->copy_failed) {
        copy->destroy();
        descriptor.destroy(copy, system);
        return nullptr;
    }
    return copy;
}

void resource_server_u::load_units(owner_units_t& out, const owner_units_t& from,
                                   const unit_descriptor_t* wanted, const char* directory) {
    if (!copy_source) {
        load_unit_directory(out, wanted, string(directory));
        return;
    }
    for (const owner_ptr_t<unit_base_t>& unit : from) {
        // Empty entries are dropped, so the copy can be shorter: five entries with one null give
        // four.
        if (!unit.get())
            continue;
        owner_ptr_t<unit_base_t> copy(unit->clone());
        // The first failure ends this list, but load_all() still runs its remaining steps; the
        // units copied so far stay in out until clone() destroys the copy.
        if (!copy.get() || !out.grow_by(1)) {
            msg_error("[game] Unable to copy the units of %s.", directory);
            copy_failed = true;
            return;
        }
        out[out.count() - 1] = std::move(copy);
    }
}

void resource_server_u::destroy() {
    cities.clear();
    roads.clear();
    animated_models.clear();
    // The effects are plain pointers that the server does not own, so they are only forgotten.
    building_day_effect = building_night_effect = nullptr;
    building_add_env_day_effect = building_add_env_night_effect = nullptr;
    random_signs.clear();
    road_materials.clear();
    road_materials2.clear();
    sidewalk_materials.clear();
    acc_materials.clear();
    road_cracks.reset();
    road_looks.clear();
    decal_looks.clear();
    for (c_item_ptr_t& texture : road_transitions)
        texture.reset();
    terrain_materials.clear();
    road_blends.table.clear();
    road_blends.materials.clear();
    terrain_profiles.clear();
    stamps.clear();
    railing_models.clear();
    building_models.clear();
    building_schemes.clear();
    model_looks.clear();
    prefabs.clear();
    sign_models.clear();
    tr_light_models.clear();
    mover_models.clear();
    vegetation_models.clear();
    vegetation_schemes.clear();
    bus_stops.clear();
    unit_base_t::destroy();
}

namespace {

// Sorts by ascending id, with null entries counting as 0 like proxies. The sort is stable, so
// equal ids keep their loaded order: ids 7, proxy, 3 become proxy, 3, 7.
void sort_roads_by_id(owner_units_t& roads) {
    std::vector<unit_base_t*> order;
    // Ownership passes to the raw pointers for the length of the sort; the final loop must put
    // every one back into a slot, or its unit would leak.
    for (owner_ptr_t<unit_base_t>& road : roads)
        order.push_back(road.release());
    // A proxy kept by the directory loader has no id: it sorts as 0.
    auto id_of = [](const unit_base_t* unit) -> uint32_t {
        // The proxy flag is tested before the cast, so id is never read from a proxy.
        return unit && !(unit->flags & UNIT_FLAG_PROXY) ? static_cast<const road_data_u*>(unit)->id
                                                        : 0;
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](unit_base_t* a, unit_base_t* b) { return id_of(a) < id_of(b); });
    for (uint32_t k = 0; k < order.size(); ++k)
        roads[k] = order[k];
}

} // namespace

void resource_server_u::load_all() {
    msg_info("Loading resource server data ....");
    msg_info("Loading road data ....");
    load_roads("/def/world/road.def");
    for (uint32_t k = 0; k < 3; ++k) {
        char path[64];
        snprintf(path, sizeof path, "/material/road/trans%u.tobj", k);
        road_transitions[k] =
            mm_get_resource(MM_GET_NAMED, string(path), &r_texobj_u::descriptor, 0);
    }
    msg_info("Loading terrain data ....");
    load_terrains("/def/world/terrain.def");
    msg_info("Loading railing data ....");
    load_railings("/def/world/railing.def");
    msg_info("Loading building data ....");
    load_buildings("/def/world/building.def");
    msg_info("Loading model data ....");
    load_models("/def/world/model.def");
    msg_info("Loading prefab data ....");
    load_prefabs("/def/world/prefab.def");
    msg_info("Loading sign data ....");
    load_signs("/def/world/sign.def");
    msg_info("Loading traffic light data ....");
    load_tr_lights("/def/world/tr_light.def");
    msg_info("Loading city data ....");
    // Without a copy source the list itself is passed as from, merely to have something to bind;
    // load_units() does not look at it then.
    load_units(cities, copy_source ? copy_source->cities : cities, &city_data_u::descriptor,
               "/def/city");
    msg_info("Loading vegetation data ....");
    load_vegetation("/def/world/vegetation.def");
    msg_info("Loading stamp data ....");
    load_stamps("/def/world/stamp.def");
    msg_info("Loading movers data ....");
    load_movers("/def/world/mover.def");
    msg_info("Bus stop data ....");
    load_bus_stops("/def/world/bus_stop.def");
    load_units(roads, copy_source ? copy_source->roads : roads, &road_data_u::descriptor,
               "/def/road");
    // This must follow the load of "/def/road", because the sort only rearranges units already in
    // the list.
    sort_roads_by_id(roads);
    load_units(animated_models, copy_source ? copy_source->animated_models : animated_models,
               &animated_model_data_u::descriptor, "/def/models");
    building_day_effect = r_effect_man_get_effect("omb.building.day.fx");
    building_night_effect = r_effect_man_get_effect("omb.building.night.fx");
    building_add_env_day_effect = r_effect_man_get_effect("omb.building.add.env.day.fx");
    building_add_env_night_effect = r_effect_man_get_effect("omb.building.add.env.night.fx");
}

material_u* flare_lamp_material() {
    unit_t* unit = unit_find_by_name("flare.lamp");
    if (!unit || !unit->is_alive()) {
        msg_error("[game] The unit 'flare.lamp' is missing; lamp flares have no material.");
        return nullptr;
    }
    // The material list of a lamp flare is that of its look, the model instance it draws; a
    // model template of that name is its own look.
    unit_base_t* look = unit;
    // A lamp flare is replaced by its model, which may be null; a unit of another kind stays its
    // own look and must pass the template test below.
    if (unit->is_kind_of(&flare_lamp_u::descriptor))
        look = static_cast<flare_lamp_u*>(unit)->model.get();
    material_u* first = nullptr;
    if (look && look->is_kind_of(&model_template_u::descriptor)) {
        const auto* model = static_cast<const model_template_u*>(look);
        // Only entry 0 is considered. If its tie is null, first stays null and the error below is
        // reported, even when later entries hold a material.
        if (model->materials.count())
            first = model->materials[0].get();
    }
    if (!first) {
        msg_error("[game] The unit 'flare.lamp' lists no material; lamp flares have no "
                  "material.");
        return nullptr;
    }
    return first;
}

} // namespace kelvo

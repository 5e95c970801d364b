/*
 * Sets up, updates and tears down the state of a world: items, nodes, segments, item trees,
 * definitions, light timers and physics. init prepares the physics scene and the timers, while the
 * load methods fill the stores, partly through the replaceable world services. Each update runs
 * the listed items, then timers and cache, one step of relighting and the testables. Items and
 * nodes are referred to by array index, so numbering and trees must be redone when the arrays
 * change. destroy and the destructor share release_world, whose order respects what depends on
 * what.
 */
#include "world/base_ctrl.h"

#include "kernel/assert.h"
#include "kernel/cvar/cvar.h"
#include "kernel/math/bounds.h"
#include "kernel/msg.h"
#include "kernel/sys/sys.h"
#include "physics/ode/ode_server.h"
#include "physics/physics.h"
#include "segment/noise.h"
#include "segment/scatter.h"
#include "segment/segment_cache.h"
#include "units/unit_system.h"
#include "world/unit_directory.h"

namespace kelvo {
namespace {

world_services_t g_default_services;
// Borrowed and never deleted here. While it is null, world_get_services falls back to the default
// object, so callers always get a usable pointer.
world_services_t* g_services = nullptr;
world_queues_maker_t queues_maker = nullptr;

// The table is kept symmetric by writing both cells, so a lookup gives the same answer whichever
// group comes first.
void collide_set(physics_scene_t* scene, int32_t a, int32_t b, uint8_t on) {
    scene->collide[a][b] = on;
    scene->collide[b][a] = on;
}

// Clears row and column of group, then lets it collide with the groups of the list.
void collide_only(physics_scene_t* scene, int32_t group, int32_t first, int32_t last) {
    // The loop also clears the group against itself, so its members ignore each other unless the
    // group lies within first..last.
    for (int32_t g = 0; g < int32_t(PHYSICS_GROUPS); ++g)
        collide_set(scene, group, g, 0);
    for (int32_t g = first; g <= last; ++g)
        collide_set(scene, group, g, 1);
}

// The collision-group table of a world, changed from the all-colliding table of a new scene:
// the ray groups see only what they test, the player's body (7) only the ground (1).
void set_collision_groups(physics_scene_t* scene) {
    // Later calls overwrite cells set by earlier ones wherever two groups meet, so changing the
    // order of these calls can change the table.
    collide_only(scene, WORLD_RAY_GROUP_VEHICLES, 8, 14);
    // These loops switch off single pairs and leave the rest as they were: group 3 stops meeting 8
    // to 13, with 14 untouched, and group 2 stops meeting 3 to 5.
    for (int32_t g = 8; g <= 13; ++g)
        collide_set(scene, 3, g, 0);
    for (int32_t g = 3; g <= 5; ++g)
        collide_set(scene, 2, g, 0);
    collide_only(scene, 7, 1, 1);
    collide_only(scene, WORLD_RAY_GROUP_MISSIONS, 8, 14);
    collide_only(scene, WORLD_RAY_GROUP_TRAFFIC, 3, 4);
}

// One row of the load table: kind selects the array in definitions, and class_name is looked up at
// load time, so an unknown class costs only its own row.
struct definition_directory_t {
    world_def_kind_t kind;
    const char* directory;
    const char* class_name; // null: any unit
};

// Loading order of load_definition_units.
const definition_directory_t DEFINITION_DIRECTORIES[] = {
    {WORLD_DEF_CAMERA, "/def/camera", "base_camera"},
    {WORLD_DEF_BRAKES, "/def/vehicle/brakes", "brakes_data"},
    {WORLD_DEF_ENGINE, "/def/vehicle/engine", "engine_data"},
    {WORLD_DEF_TRANSMISSION, "/def/vehicle/transmission", "transmission_data"},
    {WORLD_DEF_CHASIS, "/def/vehicle/chasis", "chasis_data"},
    {WORLD_DEF_WHEEL, "/def/vehicle/wheel", "wheel_data"},
    {WORLD_DEF_SOUND, "/def/vehicle/sound", "sound_group_data"},
    {WORLD_DEF_ACCESSORY, "/def/vehicle/accessory", "accessory_data"},
    {WORLD_DEF_DRIVER, "/def/driver", "driver_data"},
    {WORLD_DEF_UNSORTED, "/unit/unsorted", nullptr},
};

} // namespace

uint64_t world_services_t::wall_time_us() {
    return sys_time_us();
}

// The caller keeps ownership, and the object must stay alive as long as it is installed. Passing
// null returns to the defaults.
void world_set_services(world_services_t* services) {
    g_services = services;
}

world_services_t* world_get_services() {
    return g_services ? g_services : &g_default_services;
}

// The maker is read in load_resource_server, so it has to be set before that call to have an
// effect.
void world_set_queues_maker(world_queues_maker_t maker) {
    queues_maker = maker;
}

// The lone end marker means this class adds no attributes of its own.
const unit_attribute_t base_ctrl_u::attributes[] = {
    {&base_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t base_ctrl_u::descriptor = unit_describe(
    "base_ctrl", "base_ctrl_u", nullptr, &controller_u::descriptor, base_ctrl_u::attributes);

base_ctrl_u* base_ctrl_current() {
    controller_u* current = controller_current();
    if (!current || !current->is_kind_of(&base_ctrl_u::descriptor))
        return nullptr;
    return static_cast<base_ctrl_u*>(current);
}

base_ctrl_u::base_ctrl_u(unit_system_t* system) : controller_u(system) {
    for (uint32_t i = 0; i < 3; ++i) {
        view_volumes[i] = kdop_empty();
        keep_volumes[i] = kdop_empty();
    }
    // The two caches are made here and not in init, so once release_world has dropped them, a
    // further init does not bring them back.
    segment_cache =
        static_cast<segment_cache_u*>(system->create_unit(&segment_cache_u::descriptor));
    segment_cache_cube =
        static_cast<segment_cache_cube_u*>(system->create_unit(&segment_cache_cube_u::descriptor));
    // Registers this world with the segment and environment code; the latest controller
    // constructed takes the place of an earlier one.
    segment_set_world(this);
    environment_set_world(this);
}

float base_ctrl_u::frame_step() {
    world_services_t* services = world_get_services();
    return services ? services->frame_step() : 0.0f;
}

// Changes nothing visible at once: it starts a pass that update works through segment by segment.
// A change in the middle of a pass starts again from segment 0, and setting the current value
// again is ignored.
void base_ctrl_u::set_night_lights(bool lamps) {
    if (night_lights == lamps)
        return;
    night_lights = lamps;
    relight_pass = true;
    relight_index = 0;
}

base_ctrl_u::~base_ctrl_u() {
    release_world();
    // The registration is withdrawn only if it is still this world's; a controller constructed
    // later may have taken it over and must keep it.
    if (segment_get_world() == this)
        segment_set_world(nullptr);
    if (environment_get_world() == this)
        environment_set_world(nullptr);
    controller_clear_current();
}

void base_ctrl_u::destroy() {
    release_world();
    controller_u::destroy();
}

unit_base_t* base_ctrl_u::clone() const {
    K_FATAL("Can not clone instance of abstract class base_ctrl_u.");
}

void base_ctrl_u::free_item_trees() {
    for (kdop_tree_t& tree : item_trees)
        kdop_tree_free(tree);
}

// Items and nodes go before the segment caches, the scene before its server. Safe to run twice
// (destroy, then the destructor).
void base_ctrl_u::release_world() {
    // Each step has to be harmless on a member that is already empty or null, because the whole
    // sequence can run a second time.
    testables.clear();
    missions.clear();
    definitions[WORLD_DEF_CAMERA].clear();
    camera.reset();
    second_camera.reset();
    if (holds_noise_tables)
        noise_tables_release();
    // Clearing the flag keeps a second run from giving up a hold on the noise tables that this
    // world no longer has.
    holds_noise_tables = false;
    kdop_tree_free(scatter_tree);
    free_item_trees();
    cut_plane_list.clear();
    active_items.clear();
    segments.clear();
    temporary_segment.reset();
    render_queues.reset();
    segment_cache_cube.reset();
    light_timer_6.reset();
    light_timer_4.reset();
    // Has to precede clearing the items, since it writes to the state of the items still listed.
    clear_update_list();
    items.clear();
    nodes.clear();
    resource_server.reset();
    // This is a plain pointer fetched in load_resource_server, so it is nulled together with the
    // server.
    flare_material = nullptr;
    segment_cache.reset();
    driveable_vehicles.reset();
    ai_vehicles.reset();
    for (owner_units_t& array : definitions)
        array.clear();
    physics_scene.reset();
    physics_server.reset();
}

bool base_ctrl_u::init() {
    world_services_t* services = world_get_services();
    // The list belongs to the services and can outlast a world, so it is filled only while empty;
    // a second world does not load the same units twice.
    if (owner_units_t* game_units = services->game_units(); game_units && !game_units->count()) {
        load_unit_directory(*game_units, nullptr, "/unit/hookup");
        load_unit_directory(*game_units, nullptr, "/unit/tree");
    }

    // The flag limits this world to one hold on the tables, even if init runs again, and matches
    // the single release in release_world.
    if (!holds_noise_tables)
        holds_noise_tables = noise_tables_acquire();
    scatter_tree_build(scatter_tree);

    unit_system_t* system = get_unit_system(system_index());
    light_timer_4 = static_cast<traffic_light_timer_u*>(
        system->create_unit(&traffic_light_timer_u::descriptor));
    // A timer that could not be made does not fail init; update tests for null as well.
    if (light_timer_4.get())
        light_timer_4->init(LIGHT_TIMER_OTHER_PHASES, LIGHT_TIMER_OTHER_GO, LIGHT_TIMER_CHANGE);
    light_timer_6 = static_cast<traffic_light_timer_u*>(
        system->create_unit(&traffic_light_timer_u::descriptor));
    if (light_timer_6.get())
        light_timer_6->init(LIGHT_TIMER_THREE_PHASES, LIGHT_TIMER_THREE_GO, LIGHT_TIMER_CHANGE);

    // One physics server exists at a time: an earlier one goes (after its scene) first.
    physics_scene.reset();
    physics_server.reset();
    physics_server.reset(ode_create_server());
    // A failure returns at once without undoing the earlier steps; release_world clears whatever
    // was made.
    if (!physics_server) {
        msg_error("[game] Unable to create the physics server.");
        return false;
    }
    physics_scene.reset(physics_server->create_scene(1.0f));
    if (!physics_scene) {
        msg_error("[game] Unable to create the physics scene.");
        return false;
    }
    physics_scene_t* scene = physics_scene.get();
    scene->set_step_rate(WORLD_STEP_RATE);
    scene->move_origin({0.0f, 0.0f, 0.0f});
    // Gravity is multiplied by the scene's inverse scale, so the scene must exist first and the
    // value must be set again if the scale changes.
    scene->set_gravity({0.0f, -WORLD_GRAVITY * scene->inv_scale, 0.0f});
    // Only the first character is compared, so 1 and 10 both switch the drawing on, while an empty
    // string does not.
    if (const cvar_t* colbox = cvar_find("g_colbox"); colbox && colbox->get_string()[0] == '1')
        scene->draw_mode = PHYSICS_DRAW_ALL;
    for (uint32_t i = 0; i < WORLD_MATERIAL_COUNT; ++i)
        scene->set_material(i, {0.0f, WORLD_MATERIAL_FRICTION[i], 0.0f});
    set_collision_groups(scene);
    return true;
}

void base_ctrl_u::load_definition_units() {
    unit_system_t* system = get_unit_system(system_index());
    for (const definition_directory_t& d : DEFINITION_DIRECTORIES) {
        const unit_descriptor_t* wanted = nullptr;
        if (d.class_name) {
            wanted = system->bank->find(d.class_name);
            // An unknown class must skip its directory: passing the null on would mean that units
            // of any class are accepted.
            if (!wanted) {
                msg_error("[game] No unit class %s for %s.", d.class_name, d.directory);
                continue;
            }
        }
        load_unit_directory(definitions[d.kind], wanted, d.directory);
    }
}

void base_ctrl_u::load_driveable_vehicles() {
    driveable_vehicles = world_get_services()->create_vehicle_storage("/vehicle/driveable");
}

void base_ctrl_u::load_missions() {
    world_get_services()->load_missions(missions, "/def/route");
}

void base_ctrl_u::load_ai_vehicles() {
    ai_vehicles = world_get_services()->create_vehicle_storage("/vehicle/ai");
}

void base_ctrl_u::load_resource_server() {
    // The old server is dropped before the new one is created, so the two never exist together.
    resource_server.reset();
    resource_server = static_cast<resource_server_u*>(
        get_unit_system(system_index())->create_unit(&resource_server_u::descriptor));
    flare_material = flare_lamp_material();
    // Queues that already exist are kept when the server is loaded again. Without a maker there
    // are none, and the two sprite methods below then do nothing.
    if (!render_queues && queues_maker)
        render_queues.reset(queues_maker(this));
}

void base_ctrl_u::queue_segment_sprites(array_t<sprite_item_t>& sprites) {
    if (render_queues)
        render_queues->queue_segment_sprites(sprites);
}

void base_ctrl_u::remove_segment_sprites(array_t<sprite_item_t>& sprites) {
    if (render_queues)
        render_queues->remove_segment_sprites(sprites);
}

void base_ctrl_u::update() {
    // An item listed by another's frame_update is reached in this walk too.
    for (uint32_t i = 0; i < update_list.count(); ++i) {
        // An item destroyed since it was listed leaves a null link, which is passed over.
        if (kdop_item_u* item = update_list[i].get()) {
            item->frame_update();
            // The flag marks an item as listed, so it has to go when the item leaves the list;
            // clear_update_list does the same for items that never got their turn.
            item->state &= ~ITEM_STATE_UPDATE_LIST;
        }
    }
    update_list.clear();

    world_services_t* services = world_get_services();
    const float dt = services->frame_step();
    if (light_timer_4.get())
        light_timer_4->update(dt);
    if (light_timer_6.get())
        light_timer_6->update(dt);
    services->scroll_uv(dt);

    if (segment_cache.get())
        segment_cache->update();
    activation_time = 0.0f;

    if (relight_pass) {
        relight_timer += dt;
        // After a second of waiting, one segment is looked at per frame. Only a switched segment
        // resets the timer, so unsuitable ones cost a frame each and not a second. If segments 0
        // and 1 do not qualify and 2 does, they are passed in three successive frames.
        if (relight_timer > 1.0f) {
            if (relight_index < segments.count()) {
                segment_t* s = segments[relight_index].get();
                // Exactly one of the shapes and cached flags must be set, and the active flag
                // clear; a segment in any other state is skipped by this pass.
                const uint32_t build =
                    s->flags & (SEGMENT_ACTIVE | SEGMENT_SHAPES | SEGMENT_CACHED);
                if (build == SEGMENT_SHAPES || build == SEGMENT_CACHED) {
                    segment_t::switch_day_night(s, !night_lights);
                    relight_timer = 0.0f;
                }
            }
            ++relight_index;
            // This also ends the pass when there are no segments, or when the array has shrunk
            // below the index.
            if (relight_index >= segments.count()) {
                relight_pass = false;
                relight_timer = 0.0f;
                relight_index = 0;
            }
        }
    }

    update_testables();
}

// By the segment: its item may have been destroyed before it.
void base_ctrl_u::segment_removed(segment_t* segment) {
    // Either cache may be gone already: release_world drops the cube cache before the items and
    // the main cache after the nodes.
    if (segment_cache.get())
        segment_cache->remove_segment(segment);
    if (segment_cache_cube.get())
        segment_cache_cube->detach_segment(segment);
}

// Segment items that are not of the indexed kind give -1, the same answer as null.
int32_t base_ctrl_u::item_index(segment_item_u* item) {
    if (!item || !item->is_kind_of(&kdop_item_u::descriptor))
        return -1;
    return item_index(static_cast<kdop_item_u*>(item));
}

segment_cache_u* base_ctrl_u::main_cache() {
    return segment_cache.get();
}

// Gives null until the resource server is loaded, and for an unknown selector, so callers have to
// check the result.
effect_u* base_ctrl_u::building_effect(uint32_t which) {
    const resource_server_u* server = resource_server.get();
    if (!server)
        return nullptr;
    switch (which) {
    case BUILDING_FX_DAY:
        return server->building_day_effect;
    case BUILDING_FX_NIGHT:
        return server->building_night_effect;
    case BUILDING_FX_ENV_DAY:
        return server->building_add_env_day_effect;
    case BUILDING_FX_ENV_NIGHT:
        return server->building_add_env_night_effect;
    default:
        return nullptr;
    }
}

// Returns the number stored in the item without searching the array. It is right only as long as
// number_items_and_nodes has run since the array last changed.
int32_t base_ctrl_u::item_index(kdop_item_u* item) {
    return item ? int32_t(item->map_index()) : -1;
}

int32_t base_ctrl_u::node_index(node_item_u* node) {
    return node ? int32_t(node->map_index()) : -1;
}

// Removal can shift other nodes without renumbering them, so stored node numbers may be stale
// until number_items_and_nodes runs. A node that is not in the array is ignored.
void base_ctrl_u::remove_node(node_item_u* node) {
    for (uint32_t i = 0; i < nodes.count(); ++i) {
        if (nodes[i].stored() == node) {
            nodes.remove(i);
            return;
        }
    }
}

// Tests against the keep volume, not the view volume, of the class. The class must be 0, 1 or 2.
bool base_ctrl_u::is_outside_view(const kdop_t& bounds, int32_t view_class) {
    K_ASSERT(view_class >= 0 && view_class < 3, "Index outside array boundaries.");
    return !kdop_overlap(bounds, keep_volumes[view_class]);
}

// The capacity reserved here is the pool's size: take_segment starts recycling when the count
// reaches it.
bool base_ctrl_u::reserve_segments(uint32_t capacity) {
    return segments.request_capacity(capacity);
}

// Hands out a new segment, and in a full pool first destroys the one at the end of the
// least-recently-used list. With a capacity of 2, the third call replaces that segment. Pointers
// to a recycled segment become invalid.
segment_t* base_ctrl_u::take_segment() {
    if (segments.count() >= segments.capacity()) {
        list_dyn_t<segment_t*>& lru = segment_lru_list();
        segment_t* oldest = lru.count() ? lru.value(lru.last()) : nullptr;
        // The count serves as the mark for not found, since no valid index equals it.
        uint32_t at = segments.count();
        for (uint32_t i = 0; oldest && i < segments.count(); ++i)
            if (segments[i].get() == oldest)
                at = i;
        // A solid segment (or none of this pool's) cannot make room.
        if (at == segments.count() || (oldest->flags & SEGMENT_SHAPES)) {
            msg_error("Segment pool exhausted !");
            return nullptr;
        }
        segments.remove(at);
    }
    auto_ptr_t<segment_t> segment(new (std::nothrow) segment_t(true));
    if (!segment)
        return nullptr;
    // The plain pointer is taken before the move, because the array then owns the segment and the
    // local pointer no longer does.
    segment_t* taken = segment.get();
    if (!segments.prepend_move(segments.count(), segment))
        return nullptr;
    return taken;
}

// The array owns the segment, so removing it destroys it and the caller's pointer must not be used
// again. An unknown pointer is ignored.
void base_ctrl_u::return_segment(segment_t* segment) {
    for (uint32_t i = 0; i < segments.count(); ++i) {
        if (segments[i].get() == segment) {
            segments.remove(i);
            return;
        }
    }
}

segment_t* base_ctrl_u::renew_segment(segment_t* old) {
    for (uint32_t i = 0; i < segments.count(); ++i) {
        if (segments[i].get() != old)
            continue;
        // The replacement is made before the old segment is dropped, and it takes the same index.
        // If allocation fails, the old one stays in place and the caller gets null.
        segment_t* fresh = new (std::nothrow) segment_t(true);
        if (fresh)
            segments[i].reset(fresh);
        return fresh;
    }
    return nullptr;
}

segment_t* base_ctrl_u::renew_temporary_segment() {
    // Here the old segment goes first, so a failed allocation leaves no temporary segment at all,
    // unlike renew_segment.
    temporary_segment.reset();
    temporary_segment.reset(new (std::nothrow) segment_t(false));
    return temporary_segment.get();
}

node_item_u* base_ctrl_u::find_or_add_node(array_t<owner_ptr_t<node_item_u>>& array,
                                           const vec3_t& position) {
    for (const owner_ptr_t<node_item_u>& held : array) {
        node_item_u* node = held.get();
        if (!node)
            continue;
        const float dx = node->position.x - position.x, dy = node->position.y - position.y,
                    dz = node->position.z - position.z;
        // Squared distances are compared, which saves the root. The first node within range is
        // returned, even if a later one is nearer.
        if (dx * dx + dy * dy + dz * dz < WORLD_NODE_SNAP_SQ)
            return node;
    }
    owner_ptr_t<node_item_u> node(
        static_cast<node_item_u*>(create_unit_default(&node_item_u::descriptor)));
    if (!node.get())
        return nullptr;
    node->position = position;
    node_item_u* added = node.get();
    // A node that finds no room is destroyed with its owner pointer.
    if (!array.prepend_move(array.count(), node))
        return nullptr;
    return added;
}

// Fills an empty slot but never enlarges the array, so nodes must be sized beforehand. A node made
// here gets no position yet.
node_item_u* base_ctrl_u::ensure_node_existence(uint32_t index) {
    if (index >= nodes.count()) {
        msg_error("[game] Attempt to index node out of bounds (ensure_node_existence()).");
        return nullptr;
    }
    if (!nodes[index].get()) {
        nodes[index] = static_cast<node_item_u*>(
            get_unit_system(system_index())->create_unit(&node_item_u::descriptor));
    }
    return nodes[index].get();
}

void base_ctrl_u::add_testable(testable_item_u* item) {
    if (!item || !testables.prepend_copy(testables.count(), link_ptr_t<testable_item_u>(item)))
        return;
    // Set only once the link is stored, so a failed insertion does not leave an item marked as
    // listed.
    item->in_test_list = true;
}

void base_ctrl_u::update_testables() {
    // Walking from the end keeps removals from disturbing the indices still to come: with three
    // entries the order is 2, 1, 0. Entries whose item is gone are removed along with those whose
    // test returns false.
    for (uint32_t i = testables.count(); i-- > 0;) {
        testable_item_u* item = testables[i].get();
        if (item && item->test())
            continue;
        if (item)
            item->in_test_list = false;
        testables.remove(i);
    }
}

void base_ctrl_u::clear_update_list() {
    for (const link_ptr_t<kdop_item_u>& link : update_list)
        if (kdop_item_u* item = link.stored())
            item->state &= ~ITEM_STATE_UPDATE_LIST;
    update_list.clear();
}

void base_ctrl_u::number_items_and_nodes() {
    // Numbers equal array positions, so an empty slot uses up its number: items in slots 0 and 2
    // get 0 and 2.
    for (uint32_t i = 0; i < items.count(); ++i)
        if (kdop_item_u* item = items[i].stored())
            item->set_map_index(i);
    for (uint32_t i = 0; i < nodes.count(); ++i)
        if (node_item_u* node = nodes[i].stored())
            node->set_map_index(i);
}

// Sorts the items into one tree per category and stores their array indices in it, so the trees
// must be rebuilt when items are reordered. Items with a category outside the range are in no
// tree.
void base_ctrl_u::build_item_trees() {
    kdop_tree_builder_t builders[ITEM_TREE_COUNT];
    // A few items per leaf: the walks test each item's bounds anyway, and the tree stays small.
    for (kdop_tree_builder_t& builder : builders)
        builder.max_leaf_items = ITEM_TREE_LEAF_ITEMS;
    for (uint32_t i = 0; i < items.count(); ++i) {
        const kdop_item_u* item = items[i].get();
        const int32_t category = item ? item->tree_category() : -1;
        if (category < 0 || category >= ITEM_TREE_COUNT)
            continue;
        const kdop_t& b = item->bounds;
        // The tree works with the first three extents of the bounds as a plain box, centred
        // halfway: a minimum of 2 and a maximum of 6 give 4.
        const vec3_t min = {b.min[0], b.min[1], b.min[2]}, max = {b.max[0], b.max[1], b.max[2]};
        const vec3_t centre = {(min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2};
        if (!builders[category].add_item(i, centre, min, max))
            msg_error("[game] Unable to add an item to the item tree.");
    }
    // A failed build is reported and the remaining categories are still built.
    for (int32_t category = 0; category < ITEM_TREE_COUNT; ++category)
        if (!builders[category].build(item_trees[category]))
            msg_error("[game] Unable to build item tree %d.", category);
}

// Empties the map but keeps the physics scene, definitions, vehicle stores and caches, which only
// release_world drops. The update list is again cleared before the items whose state it changes.
void base_ctrl_u::clear_map() {
    cut_plane_list.clear();
    active_items.clear();
    segments.clear();
    nodes.clear();
    clear_update_list();
    items.clear();
    testables.clear();
    free_item_trees();
}

} // namespace kelvo

// The world container: the loaded map with its items and nodes, the segment pool, the per-frame
// item work, the definition units, the world definitions, the two traffic-light timers and the
// physics scene. The game, menu and editor controllers derive from it and run its start-up:
// init, then load_definition_units, load_driveable_vehicles, load_missions, load_ai_vehicles
// and load_resource_server.
//
// What the world needs of later subsystems (the game process's frame step and unit array, the
// vehicle storages, the missions, the texture scrolling of the traffic) it reaches through
// world_services_t, which those subsystems register; without it these steps do nothing.
#pragma once

#include "effects/environment/environment.h"
#include "k3core/collections/arrays.h"
#include "k3core/collections/lists/lists_dyn.h"
#include "k3core/collections/pointers/pointers_auto.h"
#include "kernel/util/kdop_tree.h"
#include "segment/segment.h"
#include "segment/segment_cache.h"
#include "units/unit_ptr.h"
#include "world/controller.h"
#include "world/defs/resource_server.h"
#include "world/items/map_item.h"
#include "world/items/node_item.h"
#include "world/light_timer.h"

#include <cstdint>
#include <functional>

namespace kelvo {

class physics_server_t;
class projected_texture_u;
class physics_scene_t;

// Collision groups of the rays of the vehicles, the missions and the traffic.
enum : int32_t {
    WORLD_RAY_GROUP_VEHICLES = 15,
    WORLD_RAY_GROUP_MISSIONS = 16,
    WORLD_RAY_GROUP_TRAFFIC = 17,
};
// Contact materials 0-4 of a world: friction of each (no bounce).
inline constexpr uint32_t WORLD_MATERIAL_COUNT = 5;
inline constexpr float WORLD_MATERIAL_FRICTION[WORLD_MATERIAL_COUNT] = {0.0f, 80.0f, 30.0f, 10.0f,
                                                                        10.0f};
inline constexpr float WORLD_GRAVITY = 9.81f;
inline constexpr uint32_t WORLD_STEP_RATE = 30;
// Items a leaf of an item tree holds at most.
inline constexpr uint32_t ITEM_TREE_LEAF_ITEMS = 8;
// find_or_add_node takes a node closer than 0.1 m (squared distance below this).
inline constexpr float WORLD_NODE_SNAP_SQ = 0.01f;

// The definition arrays, in the order of their loading (camera first) and of the field list.
enum world_def_kind_t : uint32_t {
    WORLD_DEF_BRAKES = 0,
    WORLD_DEF_ENGINE,
    WORLD_DEF_TRANSMISSION,
    WORLD_DEF_CHASIS,
    WORLD_DEF_WHEEL,
    WORLD_DEF_SOUND,
    WORLD_DEF_ACCESSORY,
    WORLD_DEF_DRIVER,
    WORLD_DEF_CAMERA,
    WORLD_DEF_UNSORTED,
    WORLD_DEF_KINDS,
};

// What the world's start-up and update need of the game shell, the vehicles, the missions and
// the traffic. The game module registers one; each operation has a default for a world without.
class world_services_t {
  public:
    virtual ~world_services_t() = default;
    // The game process's frame step in seconds.
    virtual float frame_step() { return 0.0f; }
    // The wall clock in microseconds (the kernel's running time), for what counts real time
    // rather than capped frame steps.
    virtual uint64_t wall_time_us();
    // The game's own unit array ("/unit/hookup" and "/unit/tree" are loaded into it once), or
    // null.
    virtual owner_units_t* game_units() { return nullptr; }
    // A vehicle storage loaded from directory ("/vehicle/driveable", "/vehicle/ai"), or null.
    virtual unit_base_t* create_vehicle_storage(const char* directory) { return nullptr; }
    // The missions of directory, each told the file it came from, appended to out.
    virtual void load_missions(owner_units_t& out, const char* directory) {}
    // Advances the scrolling texture coordinates by dt.
    virtual void scroll_uv(float dt) {}
    // The game's freeze counter: while it is above 0 the visibility upkeep activates, switches
    // off and releases nothing.
    virtual int32_t freeze_count() { return 0; }
};

// The depths of the three view classes: (class + 1) x 300, never below min_view_depth.
float world_view_depth(int32_t view_class, float min_view_depth);
// The k-DOP around eye and the four far corners (+-half_width, +-half_height, -depth) of the
// camera space carried into the world by camera_to_world; its two diagonal extents are derived
// from its x and z extents.
kdop_t world_view_volume(const vec3_t& eye, const mat4_t& camera_to_world, float depth,
                         float half_width, float half_height);
// The millisecond clock of the activation budget: the CPU time-stamp counter.
double world_cpu_clock_ms();

// Null unregisters.
void world_set_services(world_services_t* services);
world_services_t* world_get_services();

class base_ctrl_u;

// The world's flare, sprite and leaf queues. World rendering holds their state and registers the
// maker; a world makes its queues when it loads its definitions and keeps them until its segments
// are gone. Without a maker the sprites of active segments are not drawn and nothing is held.
class world_queues_t {
  public:
    virtual ~world_queues_t() = default;
    // A segment switched on: its sprites join the sprite list and their queues.
    virtual void queue_segment_sprites(array_t<sprite_item_t>& sprites) = 0;
    // A segment switched off or destroyed while active: its sprites leave them.
    virtual void remove_segment_sprites(array_t<sprite_item_t>& sprites) = 0;
};
using world_queues_maker_t = world_queues_t* (*)(base_ctrl_u* world);
// Null unregisters.
void world_set_queues_maker(world_queues_maker_t maker);

// "base_ctrl" (abstract, no reflected attributes).
class base_ctrl_u : public controller_u, public segment_world_t, public environment_world_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    // Becomes the current controller and the segments' and the environment's world; creates the
    // two segment caches.
    explicit base_ctrl_u(unit_system_t* system);
    // Stops being the segments' and the environment's world and the current controller.
    ~base_ctrl_u() override;
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Releases everything the world holds, physics last.
    void destroy() override;
    // Fatal: "Can not clone instance of abstract class base_ctrl_u."
    unit_base_t* clone() const override;

    // Start-up: the unit directories of the game (once), the noise tables and the scatter tree
    // of the builders, the two light timers, the physics server and its scene with materials
    // and collision-group table. False when physics cannot be had.
    bool init() override;
    // Update list, light timers, texture scrolling, segment cache upkeep, relight pass,
    // testables.
    void update() override;
    void render() override {}

    // segment_world_t.
    void segment_removed(segment_t* segment) override;
    int32_t item_index(segment_item_u* item) override;
    segment_cache_u* main_cache() override;
    // Handed to render_queues; nothing without them.
    void queue_segment_sprites(array_t<sprite_item_t>& sprites) override;
    void remove_segment_sprites(array_t<sprite_item_t>& sprites) override;
    effect_u* building_effect(uint32_t which) override;

    // environment_world_t: the frame step of the world services; a change of the lamps
    // starts a relight pass from the first item.
    float frame_step() override;
    void set_night_lights(bool lamps) override;
    bool has_camera() override { return camera.get() != nullptr; }

    virtual unit_base_t* get_actor() { return nullptr; }
    virtual unit_base_t* get_player() { return nullptr; }
    // The 24-bit map index, -1 for null.
    virtual int32_t item_index(kdop_item_u* item);
    virtual int32_t node_index(node_item_u* node);
    // Takes the node out of the array (later nodes move down); nothing when absent.
    virtual void remove_node(node_item_u* node);
    virtual void traffic_add_road(kdop_item_u* item) {}
    virtual void traffic_remove_road(kdop_item_u* item) {}
    virtual void traffic_add_prefab(kdop_item_u* item) {}
    virtual void traffic_remove_prefab(kdop_item_u* item) {}
    virtual placement_t focus_placement() { return placement_t{}; }
    virtual quat_t focus_rotation() { return {1.0f, 0.0f, 0.0f, 0.0f}; }
    // True when bounds are separated from the keep volume of view_class on one axis.
    virtual bool is_outside_view(const kdop_t& bounds, int32_t view_class);
    // The position of the camera; a fixed default (the origin) while there is none. The
    // controllers that own cameras answer their camera's position.
    virtual vec3_t view_position() { return {0.0f, 0.0f, 0.0f}; }

    // Visibility (visibility.cpp).
    // The activation and keep volumes of the three view classes from the current viewport's
    // field of view and aspect, the camera matrix and view_position. Without a viewport the
    // volumes stay as they were.
    virtual void compute_view_kdops();
    // The same volumes enclosing eye in place of view_position.
    void compute_view_kdops_from(const vec3_t& eye);
    // The per-frame upkeep: view volumes, cut planes, the activation walks, the segment pool
    // (physics ageing, drawing, switching off, release), the segment cache, the active list.
    void update_world_visibility();
    // The activation walk of the object tree from node (its root for the whole tree).
    void activate_items_in_region(const kdop_node_t* node);
    // The items and segments inside the secondary view (depth 300 of the current viewport).
    void update_view_items();
    // The segments of the geometry items within 80 of point: each joins the near-field cache
    // and its item link is appended to out.
    void collect_segments_near(const vec3_t& point, array_t<link_ptr_t<segment_item_u>>& out);
    // precache on the geometry items around position, within the largest absolute coordinate
    // of the two corners; the time spent counts against the activation budget.
    void activate_items_near(const vec3_t& position, const vec3_t& corner_a,
                             const vec3_t& corner_b);
    // precache on every geometry item whose bounds overlap volume.
    void precache_items_in(const kdop_t& volume);
    // Calls visit with every item of the tree of category (ITEM_TREE_*) whose bounds overlap
    // volume; nothing for a category without a tree.
    void visit_items_in(int32_t category, const kdop_t& volume,
                        const std::function<void(kdop_item_u*)>& visit);
    // Hands the segment of every geometry item overlapping volume to the projected texture.
    void collect_item_segments(const kdop_t& volume, projected_texture_u* receiver);
    // True when a plane of cut_plane_list has every node of the item on its cut side.
    virtual bool cut_away_test(kdop_item_u* item);

    // The definition directories, each into its array.
    void load_definition_units();
    void load_driveable_vehicles();
    void load_missions();
    void load_ai_vehicles();
    // The world definitions, then the lamp-flare material, then the render queues of the
    // registered maker unless the world has them already.
    void load_resource_server();

    // Reserves the pool's capacity (the derived controller, once).
    bool reserve_segments(uint32_t capacity);
    // A new pooled segment; at capacity the least recently used one is returned first, unless
    // it is solid ("Segment pool exhausted !", null).
    segment_t* take_segment();
    // Destroys a pooled segment; nothing for one outside the pool.
    void return_segment(segment_t* segment);
    // A new segment (linked into the LRU list) in the pool slot of old, which is destroyed; null,
    // old kept, when old is not in the pool or no segment can be had.
    segment_t* renew_segment(segment_t* old);
    // The world's shared temporary segment made anew, outside the LRU list; the previous one is
    // destroyed. Items build into it to preview or to measure themselves without a pooled one.
    segment_t* renew_temporary_segment();

    // The node within 0.1 m of position, or a new node appended there; null when the array
    // cannot grow.
    static node_item_u* find_or_add_node(array_t<owner_ptr_t<node_item_u>>& array,
                                         const vec3_t& position);
    // The node at index of nodes, made first when the slot is empty or dead; null, with an
    // error, beyond the array.
    node_item_u* ensure_node_existence(uint32_t index);
    void add_testable(testable_item_u* item);
    void update_testables();
    // Clears bit 0x10 of every listed item and empties the update list.
    void clear_update_list();
    // Writes every item's and node's array position into its map index.
    void number_items_and_nodes();
    // Gives name to node and to the nodes joined to it through roads and two-node items, both
    // ways, up to larger prefabs and "State Border" prefabs. Each node visited gets the mark
    // NODE_PROPAGATE_MARK, which also ends a ring; the caller clears the marks before and after.
    static void propagate_road_name(node_item_u* node, uint8_t name);
    // Rebuilds the three item trees (the old buffers go first): every item goes into the tree of
    // its category as the box of its bounds with its array index; each leaf's five-axis extents
    // enclose its items' bounds.
    void build_item_trees();
    // Empties the map: lists, pool, nodes, items, update list, testables, trees.
    void clear_map();

    array_dyn_t<owner_ptr_t<kdop_item_u>> items;
    array_dyn_t<link_ptr_t<kdop_item_u>> update_list;
    array_dyn_t<owner_ptr_t<node_item_u>> nodes;
    kdop_tree_t item_trees[ITEM_TREE_COUNT];
    // The builders' scatter pattern, and whether this world holds a reference of the shared
    // noise tables.
    kdop_tree_t scatter_tree;
    bool holds_noise_tables = false;
    float min_view_depth = 300.0f;
    array_dyn_t<auto_ptr_t<segment_t>> segments;
    auto_ptr_t<segment_t> temporary_segment;
    list_dyn_t<link_ptr_t<kdop_item_u>> active_items;
    list_dyn_t<link_ptr_t<kdop_item_u>> cut_plane_list;
    owner_ptr_t<segment_cache_u> segment_cache;
    owner_ptr_t<segment_cache_cube_u> segment_cache_cube;
    owner_ptr_t<resource_server_u> resource_server;
    owner_units_t missions;
    vec3_t map_vector = {0.0f, 0.0f, 0.0f};
    bool night_lights = false;
    bool relight_pass = false;
    uint32_t relight_index = 0;
    float relight_timer = 0.0f;
    owner_ptr_t<unit_base_t> driveable_vehicles;
    owner_ptr_t<unit_base_t> ai_vehicles;
    owner_units_t definitions[WORLD_DEF_KINDS];
    array_dyn_t<link_ptr_t<testable_item_u>> testables;
    link_ptr_t<unit_base_t> camera;
    link_ptr_t<unit_base_t> second_camera;
    float activation_time = 0.0f;
    float activation_budget = 20.0f;
    auto_ptr_t<physics_server_t> physics_server;
    auto_ptr_t<physics_scene_t> physics_scene;
    kdop_t view_volumes[3];
    kdop_t keep_volumes[3];
    // The activation budget's clock; tests set their own.
    double (*activation_clock_ms)() = world_cpu_clock_ms;
    // The lamp-flare material the flare queue draws with (null: the queue draws nothing).
    material_u* flare_material = nullptr;
    float leaf_distance_sq = 600.0f * 600.0f;
    auto_ptr_t<world_queues_t> render_queues;
    owner_ptr_t<traffic_light_timer_u> light_timer_6;
    owner_ptr_t<traffic_light_timer_u> light_timer_4;

  private:
    // The activation walk of tree category (geometry or object) from node over the far volume.
    void activation_walk(const kdop_node_t* node, int32_t category);
    // activate (or precache) with its time counted in activation_time.
    void timed_activate(kdop_item_u* item, bool precache);
    // The segment pool's step of the upkeep.
    void update_segments(bool frozen);
    void update_active_items();
    void release_world();
    void free_item_trees();
};

// The current controller when it is a world container, else null.
base_ctrl_u* base_ctrl_current();

} // namespace kelvo

// Geometry segments: everything one map item contributes to the drawn and the solid world.
//
// A segment holds the item's triangles split into parts (one per material), the proto of each
// drawable part, its baked shadow maps, its vegetation sprites and its physics shapes. Builders
// fill it; the world container pools segments, activates, draws and drops them. Every per-part
// array and all vertex and index data live in one system-heap block laid out by
// `segment_t::alloc_parts`, so that every builder shares one layout computed from the types.
//
// The pooled segments are kept in one least-recently-used list (front: most recently used).
// Physics shapes, the expensive part, are dropped by `lru_check` 1.5 s after the last `touch`.
//
// The world container and the map items are later subsystems: the segment reaches them through
// `segment_world_t` (registered by the world container) and `segment_item_u` (the base of the
// items that own segments).
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/collections/lists/lists_dyn.h"
#include "kernel/math/math_types.h"
#include "render/draw/r_vertex_format.h"
#include "render/front/r_param_packet.h"
#include "units/unit_base.h"
#include "units/unit_ptr.h"

#include <cstddef>
#include <cstdint>

namespace kelvo {

class c_item_t;
class effect_u;
class physics_shape_t;
class segment_cache_u;
class segment_cache_base_u;
struct r_proto_t;
struct segment_t;
struct sprite_queue_t;
struct triangle_heap_t;

// The vertex of every segment, sprite queue and sector file.
struct pnct_vertex_t {
    float position[3]; // world space, metres
    float normal[3];
    uint32_t color; // alpha in the top byte, then red, green, blue
    float tex_coord[2];
};
static_assert(sizeof(pnct_vertex_t) == 36);
static_assert(offsetof(pnct_vertex_t, color) == 24);
static_assert(offsetof(pnct_vertex_t, tex_coord) == 28);

// Stride 36: position (slot 0), normal (slot 2), colour four normalised bytes (slot 3),
// texture coordinate (slot 8); the default accessor.
extern const r_vertex_format_t pnct_vertex_format;
// 16-bit indices with the default accessor.
extern const r_vertex_format_t index16_format;

// Parts above this many vertices cannot be addressed by 16-bit indices.
inline constexpr uint32_t SEGMENT_PART_VERTICES_MAX = 65535;
// Physics shapes are dropped when a segment was not touched for longer than this.
inline constexpr uint64_t SEGMENT_SHAPES_KEEP_US = 1500000;

enum segment_kind_t : int32_t {
    SEGMENT_ROAD = 0,
    SEGMENT_ROAD_TERRAIN = 1,
    SEGMENT_BUILDINGS = 2,
    SEGMENT_PREFAB = 3,
    SEGMENT_MODEL = 4,
};

enum : uint32_t {
    SEGMENT_ACTIVE = 0x1,        // drawn, sprites queued
    SEGMENT_SHAPES = 0x2,        // physics shapes built
    SEGMENT_CACHED = 0x4,        // in the main segment cache
    SEGMENT_NO_PROJECTORS = 0x8, // receives no projected textures
    SEGMENT_CRACKS = 0x10,       // the last part of a road segment is its cracks part
    SEGMENT_UNCACHEABLE = 0x20,  // left out of the segment caches (its parts pass a batch)
};

// Road segment parts: 0 to 3 the surface (shoulders or sidewalks, centre bands, carriageway),
// 4 the markings, 5 to 8 the strips (centre strip, visual railings, city kerbs), 9 and 10 the
// railing collision pieces, 11 the start patch (drawn through the extra proto), terrain strips
// and stamps from 12 on.
inline constexpr uint32_t SEGMENT_ROAD_SURFACE_PARTS = 4;
inline constexpr uint32_t SEGMENT_ROAD_STRIP_FIRST = 5;
inline constexpr uint32_t SEGMENT_ROAD_STRIP_END = 9;
inline constexpr uint32_t SEGMENT_ROAD_START_PATCH = 11;
inline constexpr uint32_t SEGMENT_ROAD_TERRAIN_FIRST = 12;

// Packet-list kinds of create_part_proto.
enum : int32_t {
    SEGMENT_PACKETS_DEFAULT = 0,
    SEGMENT_PACKETS_VEHICLE_LIGHT = 1,
    SEGMENT_PACKETS_SCENE_LIGHT = 2,
    SEGMENT_PACKETS_FULL = 3, // paint, texture coordinates, scene and vehicle light
};
inline constexpr int32_t SEGMENT_PACKET_KINDS = 4;

// A vegetation sprite placed on a segment.
struct sprite_item_t {
    vec3_t position; // world
    vec3_t normal;
    uint32_t vegetation_model; // index into the world definitions' vegetation models
    uint32_t color;
    sprite_queue_t* queue; // set while queued
};

// Item flags the walks and the projected textures read.
enum : uint32_t {
    SEGMENT_ITEM_CRACKS = 0x4000, // a road whose segment ends with its cracks part
    SEGMENT_ITEM_TERRAIN_ONLY = 0x10000,
    SEGMENT_ITEM_HALF_STEP = 0x1000000,
    SEGMENT_ITEM_NO_BOUNDARY = 0x8000000,
};

// The base of the map items that own a segment ("segment_item", abstract).
class segment_item_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit segment_item_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override;

    // The item's segment, or null.
    virtual segment_t* get_segment() = 0;
    // Told when its segment is switched on or off.
    virtual void set_segment_active(bool on) = 0;
    // The item's own per-frame drawing, after its segment was drawn.
    virtual void active_update() = 0;
    // Told when its segment is destroyed.
    virtual void deactivate() = 0;

    // What the editor's cross-section lines read. The item flags (SEGMENT_ITEM_*).
    virtual uint32_t item_flags() const { return 0; }
    // Road items: the step count of the road and of its terrain, and the cells of each side
    // (0 right, 1 left).
    virtual uint32_t step_count() const { return 0; }
    virtual uint32_t terrain_step_count() const { return 0; }
    virtual uint32_t side_cells(uint32_t side) const { return 0; }
    // Prefab items: the node count, the origin index and, for descriptor node n, its terrain
    // point count and its terrain quad count.
    virtual uint32_t node_count() const { return 0; }
    virtual uint32_t origin_node() const { return 0; }
    virtual void node_terrain(uint32_t node, uint32_t& points, uint32_t& quads) const {
        points = 0;
        quads = 0;
    }
};

// One shadow map attached to a segment: where it lies and its texels. An entry holds one fix
// on its image's data, so the texels stay where grid points, and one reference on its city
// item; destroying the entry releases both. Entries move but are never copied.
struct shadow_data_t {
    shadow_data_t() = default;
    shadow_data_t(shadow_data_t&& other) noexcept;
    shadow_data_t& operator=(shadow_data_t&& other) noexcept;
    shadow_data_t(const shadow_data_t&) = delete;
    shadow_data_t& operator=(const shadow_data_t&) = delete;
    ~shadow_data_t();

    float origin_x = 0.0f; // world x of the map's left edge
    float inverse_size_x = 0.0f;
    float origin_z = 0.0f; // world z of the map's near edge
    float inverse_size_z = 0.0f;
    uint32_t width = 512;
    uint32_t height = 512;
    const uint8_t* grid = nullptr; // width x height bytes, rows along z
    c_item_t* image = nullptr;     // the shadow-map image, fixed once while held
    link_ptr_t<segment_item_u> city;
};

// Building effects of the world definitions, in the order the day and night switch uses.
enum : uint32_t {
    BUILDING_FX_DAY = 0,
    BUILDING_FX_NIGHT = 1,
    BUILDING_FX_ENV_DAY = 2,
    BUILDING_FX_ENV_NIGHT = 3,
};

// What a segment needs of the world container, which registers itself while it exists.
class segment_world_t {
  public:
    virtual ~segment_world_t() = default;
    // The segment is going: its item leaves both segment caches.
    virtual void segment_removed(segment_t* segment) = 0;
    // The item's index in the world's item array (its "edge" number).
    virtual int32_t item_index(segment_item_u* item) = 0;
    virtual segment_cache_u* main_cache() = 0;
    // The sprites of a segment switched on, or switched off or destroyed while on.
    virtual void queue_segment_sprites(array_t<sprite_item_t>& sprites) = 0;
    virtual void remove_segment_sprites(array_t<sprite_item_t>& sprites) = 0;
    // One of the four building effects (BUILDING_FX_*), or null.
    virtual effect_u* building_effect(uint32_t which) = 0;
};

// The registered world container, or null.
void segment_set_world(segment_world_t* world);
segment_world_t* segment_get_world();

// The world's segment clock: one program-wide count of microseconds. Each advance adds the real
// time since the clock's previous reading of its time source; segments are stamped with it.
uint64_t segment_clock_advance();
uint64_t segment_clock_now();
// The time source in microseconds (null restores the kernel's time base); the next advance
// measures from the source's first reading.
using segment_clock_source_fn_t = uint64_t (*)();
void segment_clock_set_source(segment_clock_source_fn_t source);

// The packet list of a create_part_proto kind (the environment's lists; null until set). Kinds
// outside 0..3 give the default list.
void segment_set_packet_list(int32_t kind, r_packet_list_t* list);
r_packet_list_t* segment_packet_list(int32_t kind);

// Bytes the part arrays take for parts and markers marker vertices, padded so that vertex data
// may follow.
size_t segment_part_arrays_size(uint32_t parts, uint32_t markers);
// Bytes one part's data takes behind the arrays: its vertices, then its indices, padded so the
// next part's vertices are aligned.
size_t segment_part_data_size(uint32_t vertices, uint32_t indices);

struct segment_t {
    // Zeroed, empty; in_lru adds the segment at the front of the LRU list.
    explicit segment_t(bool in_lru);
    segment_t(const segment_t&) = delete;
    segment_t& operator=(const segment_t&) = delete;
    ~segment_t();

    // last use = now; to the front of the LRU list.
    void touch(uint64_t now);
    // touch with the advanced segment clock (what every precache does).
    void stamp();
    // With physics shapes: to the front while now <= last use + 1.5 s, else the shapes go.
    void lru_check(uint64_t now);
    // Queues the extra proto and, unless the cache draws them (draw_parts false on a cached
    // segment), every drawable part whose sphere is in view; then the item's active_update.
    void render(bool draw_parts);
    void set_active(bool on);
    // A proto of the part's material whose streams read the part's vertex and index pointers
    // and counts when drawn; null when the pool has none.
    r_proto_t* create_part_proto(int32_t part, c_item_t* material, int32_t packet_kind);

    // Lays out the part arrays at the start of block (segment_part_arrays_size bytes): index
    // counts, index pointers, centres, radii, vertex counts, vertex pointers (one more when
    // markers > 0), protos, then the marker vertices. Counts, centres and protos are zeroed.
    // Returns the bytes used.
    static size_t init_part_arrays(void* block, segment_t* segment, uint32_t parts,
                                   uint32_t markers);
    // Allocates the geometry block for parts with these vertex and index counts and markers
    // marker vertices, lays it out and hands out each part's vertices and indices (earlier
    // geometry is released first). False, logged, when parts is 0, a part has more than 65,535
    // vertices or the block cannot be had; the segment is then left without geometry.
    bool alloc_parts(uint32_t parts, const uint32_t* part_vertices, const uint32_t* part_indices,
                     uint32_t markers);
    // Releases the protos and frees the geometry block.
    void release_geometry();
    // Destroys the physics shapes and clears SEGMENT_SHAPES.
    void destroy_shapes();

    // Sector file "/map/<map>/<item index>.sbd": kind, part count, each part's vertex and index
    // counts (0 and 0 without a proto), then each proto part's vertices and indices. Written to
    // a temporary name and moved over the file once every write succeeded; false, logged, when
    // the segment has no parts or the file cannot be written.
    static bool save_sbd(uint32_t item_index, const char* map_name, const segment_t* segment);
    // Feeds the solid triangles of road, road-terrain and prefab segments to the partition.
    static void collect_solid_triangles(const segment_t* segment, triangle_heap_t& partition);
    // Switches the building effects of the segment's materials to day or night.
    static void switch_day_night(const segment_t* segment, bool day);
    // The editor's cross-section lines of road, road-terrain and prefab segments.
    static void draw_debug_lines(const segment_t* segment, segment_item_u* item);

    // Baked light (world_render/build/shadow_map.cpp). Empties the segment's shadow data, then
    // attaches the shadow map of every city of the current world's active items that holds a
    // node of the segment's item: at most one entry per city, in the order of the active list.
    static void attach_shadow_maps(segment_t* segment);
    // The shadow at a world point in [0.05, 1]: the first entry whose map covers the point
    // answers with its texels sampled bilinearly; 1 when no entry covers it.
    static float sample_shadow(const vec3_t& point, const segment_t* segment);
    // The shadow modulated by the noise table B (which must be acquired), at most 1.
    static float sample_light(const vec3_t& point, const segment_t* segment);
    // round(light x 255) in red, green and blue; alpha 0 (callers keep the alpha they had).
    static uint32_t light_grey(const segment_t* segment, const vec3_t& point);
    // The same grey with alpha 255.
    static uint32_t light_grey_opaque(const segment_t* segment, const vec3_t& position);
    // A model vertex colour lit at point: red, green and blue times 2 x light, held at 255;
    // alpha kept.
    static uint32_t light_model_colour(uint32_t colour, const segment_t* segment,
                                       const vec3_t& point);

    bool part_drawable(uint32_t part) const;
    // The part exists (any index may be asked) and has a proto.
    bool part_has_proto(uint32_t part) const;
    // The flags of the effect of the part's material; 0 without one. The part must have a proto.
    uint32_t part_effect_flags(uint32_t part) const;
    // The marker vertices (count markers), or null.
    pnct_vertex_t* markers() const;

    uint64_t last_use = 0;
    uint32_t flags = 0;
    int32_t kind = SEGMENT_ROAD;
    link_ptr_t<segment_item_u> item;
    vec3_t reference_point = {0.0f, 0.0f, 0.0f};
    vec3_t* part_centres = nullptr;
    float* part_radii = nullptr;
    uint32_t part_count = 0;
    r_proto_t** protos = nullptr;
    r_proto_t* extra_proto = nullptr;
    uint32_t* vertex_counts = nullptr;
    pnct_vertex_t** vertex_data = nullptr;
    uint32_t* index_counts = nullptr;
    uint16_t** index_data = nullptr;
    array_dyn_t<shadow_data_t> shadow_data;
    list_dyn_t<segment_t*>::node_t* lru_node = nullptr;
    array_dyn_t<auto_ptr_t<physics_shape_t>> shapes;
    void* block = nullptr;
    size_t block_size = 0;
    uint32_t marker_count = 0;
    array_dyn_t<sprite_item_t> sprites;
};

// The global LRU list of pooled segments.
list_dyn_t<segment_t*>& segment_lru_list();

} // namespace kelvo

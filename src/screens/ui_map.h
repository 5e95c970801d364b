// The HUD's mini-map: two views that draw flat coloured quads on the ground plane (y = 0) into
// their own rectangle, seen from `range` metres above the centre with a 70 degree perspective.
// `ui_map_u` (unit type "ui_map") draws the road network around the bus, rebuilt from the
// world's road and prefab items whenever the centre has moved more than 200 m;
// `ui_map_overlay_u` (unit type "ui_map_overlay") draws the running mission's markers and the
// bus arrow, rebuilt every frame. Both turn the map so that the bus heads up the view.
#pragma once

#include "k3core/collections/arrays.h"
#include "kernel/math/math_types.h"
#include "kernel/mm/c_item.h"
#include "render/draw/r_vertex_format.h"
#include "ui/core/ui_view.h"
#include "ui/widgets/ui_video.h"

#include <cstdint>

namespace kelvo {

class base_ctrl_u;
class kdop_item_u;
class node_item_u;
class prefab_item_u;
class road_item_u;
struct r_proto_t;

inline constexpr uint32_t MAP_SEGMENT_VERTICES = 4852;
inline constexpr uint32_t MAP_SEGMENT_INDICES = 7278;
// A batch takes quads while its vertex count + 4 stays within this.
inline constexpr uint32_t MAP_ROAD_VERTEX_LIMIT = 4851;
inline constexpr uint32_t MAP_OVERLAY_VERTEX_LIMIT = 4852;

inline constexpr uint32_t MAP_ROAD_COLOUR = 0xFF00FFFFu;
inline constexpr uint32_t MAP_DIM_ROAD_COLOUR = 0xFF3C372Au;
inline constexpr uint32_t MAP_STOP_COLOUR = 0xFF1010D0u;
inline constexpr uint32_t MAP_TARGET_COLOUR = 0xFF10D010u;
inline constexpr uint32_t MAP_ARROW_COLOUR = 0xFF30CE30u;
// The far-away value of a centre that forces the next rebuild.
inline constexpr float MAP_FAR_CENTRE = 666666.625f;

// One batch of map quads with the render item that draws it.
struct ui_map_segment_t {
    ui_map_segment_t();
    ~ui_map_segment_t();
    ui_map_segment_t(const ui_map_segment_t&) = delete;
    ui_map_segment_t& operator=(const ui_map_segment_t&) = delete;

    // The caller has written the four positions at the end of the vertex data; they get the
    // colour and the texture coordinates, and two triangles join them.
    void add_quad(uint32_t colour, const float uv[4][2]);

    ui::pct_vertex_t vertices[MAP_SEGMENT_VERTICES];
    uint16_t indices[MAP_SEGMENT_INDICES];
    uint32_t index_count = 0;
    uint32_t vertex_count = 0;
    r_draw_pair_t vertex_pair, index_pair;
    r_proto_t* proto = nullptr;
};

// The batches of one kind of quads, drawn with one material.
class ui_map_batches_t {
  public:
    explicit ui_map_batches_t(uint32_t vertex_limit) : limit(vertex_limit) {}

    // Adds a quad of the four corners (a batch that cannot be had drops it; false).
    bool add_quad(const vec3_t corners[4], uint32_t colour, const float uv[4][2]);
    void clear() { segments.clear(); }
    // Every batch's proto into the queue.
    void queue(r_queue_t& queue, c_item_t* material);
    uint32_t quad_count() const;

    array_dyn_t<auto_ptr_t<ui_map_segment_t>> segments;
    uint32_t limit;
};

// The left and right half widths of a road's map strip.
struct map_half_widths_t {
    float left = 0.0f, right = 0.0f;
};

class ui_map_u : public ui::view_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit ui_map_u(unit_system_t* system) : ui::view_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    bool init_layout() override;
    void render(r_context_t* target) override;

    // Stores both; rebuilds the road batches from the current world controller when the
    // centre is more than 200 m from the last build.
    void set_view(const vec3_t& centre, const quat_t& orientation);
    // The next set_view rebuilds.
    void invalidate_roads();
    // The road batches from the road and prefab items of the world within range of centre.
    void rebuild(base_ctrl_u* world);
    void add_road(road_item_u* road);
    void add_prefab(prefab_item_u* prefab);
    // The map strip's half widths of a road (the look's width, plus the sidewalks on a city
    // road).
    static map_half_widths_t half_widths(const road_item_u* road);

    ui_map_batches_t segments{MAP_ROAD_VERTEX_LIMIT};
    c_item_ptr_t material;
    vec3_t centre = {0.0f, 0.0f, 0.0f};
    vec3_t built_centre = {MAP_FAR_CENTRE, MAP_FAR_CENTRE, MAP_FAR_CENTRE};
    quat_t orientation = {1.0f, 0.0f, 0.0f, 0.0f};
    float range = 2000.0f;
};

// A mission marker: kind 0 (a stop), 2 (a target turned with the bus); its colour and place.
struct map_marker_t {
    int32_t kind;
    uint32_t colour;
    vec3_t point;
};
// The running mission's markers into out (at most max); their count. The mission side
// registers it; without one the overlay shows no markers.
using map_markers_fn = uint32_t (*)(map_marker_t* out, uint32_t max);
void ui_map_set_markers(map_markers_fn markers);
inline constexpr uint32_t MAP_MARKERS_MAX = 256;

class ui_map_overlay_u : public ui::view_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit ui_map_overlay_u(unit_system_t* system) : ui::view_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    bool init_layout() override;
    void render(r_context_t* target) override;

    // The markers, the camera orientation and the bus arrow for the player's place.
    void update(const vec3_t& position, const quat_t& player, float scale);
    // A marker of kind k at the point: a square near the centre, an arrow at the map's border
    // (kind 3) for a point c or more away.
    void add_marker(int32_t kind, uint32_t colour, const vec3_t& point);
    float marker_size() const { return range * 480.0f / 1000.0f; }

    ui_map_batches_t markers{MAP_OVERLAY_VERTEX_LIMIT};
    ui_map_batches_t arrows{MAP_OVERLAY_VERTEX_LIMIT};
    ui_map_batches_t routes{MAP_OVERLAY_VERTEX_LIMIT};
    c_item_ptr_t point_material, arrow_material;
    vec3_t centre = {0.0f, 0.0f, 0.0f};
    quat_t player_orientation = {1.0f, 0.0f, 0.0f, 0.0f};
    quat_t orientation = {1.0f, 0.0f, 0.0f, 0.0f};
    float range = 1000.0f;
};

} // namespace kelvo

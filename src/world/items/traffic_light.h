// Traffic lights and stamps.
//
// A junction prefab that uses traffic lights gets one `tr_light_item_u` per light record of its
// descriptor. A light shows the state of one group cell of the world's traffic-light timers: the
// three-node timer for T junctions (group = the light's descriptor node), the other timer for the
// rest (group = node & 1, so opposite nodes of a crossing share a group). Its model switches
// lamp parts by index, its flares read the same cell, and a dynamic light that something hits
// falls over and goes dark.
//
// Stamps are surface markings on the terrain cells of a road; the road keeps them in its record
// as 16-byte stamp records.
#pragma once

#include "k3core/collections/arrays.h"
#include "kernel/math/math_types.h"
#include "units/unit_ptr.h"
#include "units/units.h"

#include <cstdint>
#include <memory>

namespace kelvo {

class decal_mesh_t;
class file_t;
class model_object_u;
class physics_actor_t;
class physics_shape_t;
class road_item_u;
struct segment_t;
struct triangle_heap_t;

// ---- traffic lights ----

// Lamp sets of a light (3 for a light over three lanes) and the model parts of each state.
inline constexpr uint32_t TR_LIGHT_LAMP_SETS = 3;
inline constexpr uint32_t TR_LIGHT_STATES = 3;
// Indexed by state (0 stop, 1 go, 2 change) and lamp set.
inline constexpr uint32_t TR_LIGHT_LIT_PARTS[TR_LIGHT_STATES][TR_LIGHT_LAMP_SETS] = {
    {1, 7, 10}, {3, 9, 12}, {2, 8, 11}};
inline constexpr uint32_t TR_LIGHT_UNLIT_PARTS[TR_LIGHT_STATES][TR_LIGHT_LAMP_SETS] = {
    {4, 13, 16}, {6, 15, 18}, {5, 14, 17}};
// Physics of a light.
inline constexpr int32_t TR_LIGHT_GROUP = 6;
inline constexpr int32_t TR_LIGHT_MATERIAL = 3;
inline constexpr float TR_LIGHT_MASS = 200.0f;
inline constexpr vec3_t TR_LIGHT_MASS_OFFSET = {2.0f, 7.0f, 2.0f};
// The height of the mass box when the collision model has no shape.
inline constexpr float TR_LIGHT_DEFAULT_HEIGHT = 1.0f;
// Squared distances: full model, ground light, near ground colour.
inline constexpr float TR_LIGHT_MODEL_DISTANCE_SQ = 62500.0f;
inline constexpr float TR_LIGHT_GROUND_DISTANCE_SQ = 40000.0f;
inline constexpr float TR_LIGHT_NEAR_DISTANCE_SQ = 10000.0f;

// The ground-light pool by the number of lanes k (1 to 3) a light serves.
struct tr_light_ground_t {
    vec3_t sizes;
    vec3_t offset; // of the box centre, light space
    const char* material;
};
inline constexpr tr_light_ground_t TR_LIGHT_GROUND[3] = {
    {{20, 2, 20}, {7.5f, 0, 0}, "/material/decal/trlight1.mat"},
    {{20, 2, 20}, {12, 0, 0}, "/material/decal/trlight1.mat"},
    {{15, 2, 18}, {12, 0, 0}, "/material/decal/trlight3.mat"},
};

// The ground-light colour (red, green, blue, alpha bytes packed as 0xAABBGGRR) of a state at a
// squared distance below TR_LIGHT_GROUND_DISTANCE_SQ.
uint32_t tr_light_ground_color(int32_t state, float distance_sq);

// "tr_light_item" (nameless).
class tr_light_item_u : public unit_base_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit tr_light_item_u(unit_system_t* system);
    ~tr_light_item_u() override;
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    // A fresh light: nothing of the placed one is copied.
    unit_base_t* clone() const override;

    // Makes the light of traffic-light model m of the current world for k lanes (1 to 3) at
    // placement, showing the timer cell of descriptor node e of a prefab with n nodes, with a
    // ground light projected onto ground (may be null). A model index outside the table, or k
    // outside 1-3, logs an error and leaves the light without model and physics.
    void init(uint32_t m, const placement_t& at, uint32_t e, uint32_t n, uint32_t k,
              triangle_heap_t* ground);
    // Runs the hookups' handler and switches the lamp parts to the cell's state.
    void update();
    // Draws the model (or, far off, its hookups) and the ground light; a dynamic light that has
    // woken up falls over once and goes dark.
    void render();
    // Actor, model, shapes and ground light dropped.
    void release();
    // Back to placement: the actor's pose and the model's placement; a dynamic actor sleeps and
    // the light is upright again.
    void reset_placement();
    // Shows or hides the lit / unlit part of state for every lamp set.
    void show_state(int32_t state, bool on);

    physics_actor_t* actor = nullptr; // owned
    owner_ptr_t<model_object_u> model;
    array_dyn_t<physics_shape_t*> shapes; // owned
    std::unique_ptr<decal_mesh_t> ground_decal;
    bool knocked_over = false;
    const int32_t* state_cell = nullptr;
    int32_t shown_state = -1;
    uint32_t lamp_sets = 1;
    placement_t placement;
    bool dynamic = false;

  private:
    void set_part(uint32_t part, bool visible);
};

// ---- stamps ----

// The colour of a stamp's outline in the editor and how far above its cell it is drawn.
inline constexpr uint32_t STAMP_OUTLINE_COLOR = 0xff2010ff;
inline constexpr float STAMP_OUTLINE_RAISE = 0.2f;

// The 16-byte stamp record inside a road's record.
struct stamp_record_t {
    uint32_t material;
    uint32_t template_index;
    int32_t cell_along;
    int32_t cell_across;
};
static_assert(sizeof(stamp_record_t) == 16);

// "stamp_item" (nameless).
class stamp_item_u : public unit_base_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit stamp_item_u(unit_system_t* system) : unit_base_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    unit_base_t* clone() const override;

    // The 16-byte record; false on a short write / read (a short read leaves the stamp as it
    // was).
    virtual bool save(file_t* file);
    virtual bool load(file_t* file);
    // The four saved fields.
    virtual void copy_settings(const stamp_item_u* other);

    stamp_record_t record() const;
    void set_record(const stamp_record_t& r);
    // Whether template names an entry of the current world's stamp templates; the first time
    // it does not, one error names the stamp. A stamp outside the table is not painted and keeps
    // its index.
    bool template_usable();
    // The editor's outline of the stamp's cell on the road's built terrain, when it has that
    // cell.
    void draw_outline(road_item_u* road) const;

    // The four corners of terrain cell (along, across) of the road's segment, in the order
    // (j, k), (j + 1, k), (j + 1, k + 1), (j, k + 1) of the grid's lines j and columns k:
    // across k + 1 is column k of the right strip, -(k + 1) of the left one. False when the road
    // has no such cell (along outside its steps, across 0 or beyond its side's cells, the left
    // side of a terrain edge) or when the cell's vertices lie beyond the segment's terrain part.
    static bool cell_corners(const road_item_u* road, const segment_t* segment, int32_t along,
                             int32_t across, vec3_t corners[4]);

    int32_t template_index = -1;
    int32_t material = -1;
    int32_t cell_along = 0;
    int32_t cell_across = 0;
    int32_t part = 0; // render part of the road builder (run time only)
    bool template_reported = false;
};

} // namespace kelvo

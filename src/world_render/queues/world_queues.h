// The world's flare, sprite and leaf queues: small camera-facing geometry gathered every frame
// into a few sprite queues instead of being drawn one by one.
// - Flares (lamps, beacons, traffic lights, vehicle lamps) are queued by the flare hookups for
//   one frame and drawn as one batch with the world's flare material, in camera space.
// - Vegetation sprites live in their segments and are in the sprite list while the segment is
//   active; they are drawn back to front, one queue per first texture, turned about the vertical
//   axis to face the eye.
// - Tree leaves are queued by the leaf hookups for one frame when near enough, one queue per
//   first texture, turned to face the eye.
// A sprite or leaf joins the first queue whose material has the same first texture as its
// model's material 0. The controllers' render steps call world_render_sprites,
// world_render_leaves and world_render_flares once per view, in that order.
//
// Models are read through their piece 0 and material 0 only; a model without them is not drawn.
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/collections/pointers/pointers_auto.h"
#include "kernel/math/math_types.h"
#include "segment/segment.h"
#include "units/unit_ptr.h"
#include "world/base_ctrl.h"
#include "world_render/queues/sprite_queue.h"

#include <cstdint>

namespace kelvo {

class model_template_u;

// Flares farther than 400 m are not queued; from 300 m on they fade in squared distance.
inline constexpr float FLARE_DISTANCE_SQ = 160000.0f;
inline constexpr float FLARE_FADE_SQ = 90000.0f;
// The radius of the view test of sprites and leaves.
inline constexpr float SPRITE_CULL_RADIUS = 12.0f;

enum flare_type_t : int32_t {
    FLARE_ALL_AROUND = 0,
    FLARE_DIRECTIONAL = 1,
    FLARE_SIGNAL = 2,
};

struct flare_item_t {
    link_ptr_t<unit_base_t> model;
    vec3_t position; // camera space
    float scale;
    uint8_t alpha;
};

struct leaf_item_t {
    link_ptr_t<unit_base_t> model;
    vec3_t position; // world
    vec3_t normal;
    uint32_t color;
    sprite_queue_t* queue;
};

// The render-queue state of one world container.
class world_queue_state_t : public world_queues_t {
  public:
    // The flare queue with the world's flare material and the flare packet list (none without
    // a flare material).
    explicit world_queue_state_t(base_ctrl_u* world);
    void queue_segment_sprites(array_t<sprite_item_t>& sprites) override;
    void remove_segment_sprites(array_t<sprite_item_t>& sprites) override;

    base_ctrl_u* world;
    array_dyn_t<flare_item_t> flares;
    auto_ptr_t<sprite_queue_t> flare_queue;
    array_dyn_t<sprite_item_t*> sprites;
    array_dyn_t<auto_ptr_t<sprite_queue_t>> sprite_queues;
    bool sprites_sorted = false;
    vec3_t sort_point = {0.0f, 0.0f, 0.0f};
    array_dyn_t<auto_ptr_t<sprite_queue_t>> leaf_queues;
    array_dyn_t<leaf_item_t> leaves;
};

// The world's queue state; null for a null world or one without queues.
world_queue_state_t* world_queue_state(base_ctrl_u* world);

// The model as a template when it has a piece and a material 0, else null.
const model_template_u* sprite_model(unit_base_t* model);
// The intensity of a flare of type seen along to_eye (unit vector from the flare to the eye)
// at squared distance d2, with dir the flare's axis; 0 or less: not drawn.
float flare_intensity(int32_t type, const vec3_t& dir, const vec3_t& to_eye, float d2);

// Queues one flare for this frame; type as flare_type_t.
void world_queue_flare(unit_base_t* model, base_ctrl_u* world, const placement_t& placement,
                       int32_t type);
// Builds and queues the flare batch (the opposite winding when mirrored), then empties the list.
void world_render_flares(base_ctrl_u* world, bool mirrored);
void world_queue_segment_sprites(base_ctrl_u* world, array_t<sprite_item_t>& sprites);
void world_remove_segment_sprites(array_t<sprite_item_t>& sprites, base_ctrl_u* world);
// Back to front from eye: a full sort after a change, else bubble passes both ways.
void world_sort_sprites(base_ctrl_u* world, const vec3_t& eye);
// Every sprite queue rebuilt from the sprite list in its order.
void world_build_sprites(base_ctrl_u* world, const vec3_t& eye);
// Sort, build and queue the vegetation sprites.
void world_render_sprites(base_ctrl_u* world);
void world_queue_tree_leaves(base_ctrl_u* world, unit_base_t* leaf_model,
                             const placement_t& placement, uint32_t color);
// Builds and queues the leaf batches, then empties the leaf list.
void world_render_leaves(base_ctrl_u* world);

// Phase 0 installs the queues: the world's queue maker and the flare and leaf hooks of the
// game-support hookups (for the current world container); phase 1 removes both. True.
bool world_queues_apply(int32_t phase);

} // namespace kelvo

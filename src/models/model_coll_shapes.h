// Physics shapes from a model's collision primitives: one shape of a scene per primitive of a
// `model_coll_u`, in file order, with the primitive's physics material and surface value.
// With an actor the shapes are attached to it at the primitives' poses; without one they are
// fixed in the world at the placement (position, uniform scale, rotation) of the model.
//
// Planes cannot be attached to a body nor moved afterwards: a plane primitive becomes a plane
// fixed in the world, its equation carried through the placement (or, with an actor, through
// the actor's current step pose).
#pragma once

#include "models/model_coll.h"
#include "physics/physics.h"

namespace kelvo {

// The visitor that makes the shapes.
class collision_shape_builder_t : public collision_visitor_t {
  public:
    bool box(const uint32_t* extra, uint32_t material, float surface, const vec3_t* centre,
             const quat_t* orientation, const vec3_t* sides) override;
    bool capsule(const uint32_t* extra, uint32_t material, float surface, const vec3_t* centre,
                 const quat_t* orientation, float radius, float length) override;
    bool sphere(const uint32_t* extra, uint32_t material, float surface, const vec3_t* centre,
                float radius) override;
    bool plane(const uint32_t* extra, uint32_t material, float surface,
               const vec4_t* plane) override;
    bool mesh(uint32_t material, float surface, uint32_t vertex_count, uint32_t index_count,
              const vec3_t* vertices, const uint16_t* indices) override;

    physics_scene_t* scene = nullptr;
    physics_actor_t* actor = nullptr; // null: shapes fixed in the world
    vec3_t position = {0.0f, 0.0f, 0.0f};
    float scale = 1.0f;
    quat_t rotation = {1.0f, 0.0f, 0.0f, 0.0f};
    // The shapes made, in primitive order; the caller owns them.
    array_t<physics_shape_t*>* output = nullptr;

  private:
    // The world pose of a primitive placed by the placement (no actor).
    placement_t placed(const vec3_t& at, const quat_t& turn) const;
    // Material and surface set, then appended to the output; a shape that finds no room is
    // deleted (it leaves the scene with it).
    void finish(physics_shape_t* shape, uint32_t material, float surface);
};

// Appends one shape per primitive of collision to shapes, in primitive order: attached to actor
// at the primitives' poses, or fixed in the world at the model's origin when actor is null. A
// shape that does not fit into shapes is deleted. True when the walk succeeded.
bool physics_shapes_from_collision(physics_scene_t* scene, physics_actor_t* actor,
                                   array_t<physics_shape_t*>& shapes, model_coll_u* collision);

} // namespace kelvo

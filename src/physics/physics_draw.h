// What physics debug drawing needs of the render core: the model matrix stack and the debug
// line renderer. The render core fills the table at its start-up (`physics_set_draw_table`)
// and clears it (null) at shut-down; until then, and whenever it is null, debug drawing draws
// nothing. Lines are in world units, colours the line renderer's 32-bit values.
#pragma once

#include "kernel/math/math_types.h"

#include <cstdint>

namespace kelvo {

struct physics_draw_table_t {
    // Pushes an identity model matrix.
    void (*model_push_identity)();
    // Pushes a copy of the top model matrix.
    void (*model_push)();
    // Pops the top model matrix.
    void (*model_pop)();
    // Multiply the top model matrix by a translation, a rotation.
    void (*model_translate)(const vec3_t& offset);
    void (*model_rotate)(const quat_t& rotation);
    // One segment from a to b in the current model space.
    void (*line_add)(const vec3_t& a, const vec3_t& b, uint32_t colour);
};

// The table of the render core: its model matrix stack and its line renderer. The game sets it
// once the line renderer is initialised.
const physics_draw_table_t* physics_render_draw_table();

// The table is not copied: it must live until it is replaced or cleared.
void physics_set_draw_table(const physics_draw_table_t* table);
const physics_draw_table_t* physics_get_draw_table();

// Whether an object with its own mode is drawn when its scene passes force (the scene's mode).
bool physics_draw_wanted(int32_t force, int32_t own_mode);

// A triangle mesh in the current model space, vertices scaled by scale: each triangle's edges
// and, from its centroid, its unit normal x 1.5 with an arrow head. Backends call it from
// their debug_draw_mesh.
void physics_draw_mesh(const physics_draw_table_t* draw, const float* vertices,
                       uint32_t vertex_count, const uint32_t* indices, uint32_t index_count,
                       float scale);

} // namespace kelvo

// The model and camera matrix stacks. Each entry is a matrix and its inverse, kept in step by
// every operation; both stacks start with one (identity, identity) entry and never become
// empty. Code that places geometry pushes model transforms, each acting in the current model
// space (the new factor on the right: it acts first on the geometry). Views push a camera entry
// and write their camera matrix pair into it; whoever writes a camera top calls
// gfx_camera_changed so that the frustum and the eye position are computed anew.
#pragma once

#include "kernel/math/math_types.h"

#include <cstdint>

namespace kelvo {

inline constexpr uint32_t MSTACK_ENTRIES = 8;

struct mstack_t {
    struct entry_t {
        mat4_t matrix;
        mat4_t inverse;
    };

    // One (identity, identity) entry.
    mstack_t();
    // Copies the top pair into the next entry and makes it the top; with 8 entries in use a
    // fatal assertion.
    void push();
    // Drops the top; at the bottom entry a fatal assertion.
    void pop();
    void reset();
    void check_stack_overflow() const;

    entry_t& top_entry() { return *top; }
    const entry_t& top_entry() const { return *top; }
    uint32_t depth() const { return uint32_t(top - entries) + 1; }

    entry_t* top;
    entry_t entries[MSTACK_ENTRIES];
};

mstack_t& gfx_model_stack();
mstack_t& gfx_camera_stack();

void gfx_model_push();
// Push, then the new top becomes (identity, identity).
void gfx_model_push_identity();
void gfx_model_pop();
// top := top x T(v); inverse := T(-v) x inverse.
void gfx_model_translate(const vec3_t& v);
// Nothing when q.w is exactly 1; else top := top x R(q), inverse := transpose(R) x inverse.
void gfx_model_rotate(const quat_t& q);
// top := top x S(v); inverse := S(1 / v) x inverse.
void gfx_model_scale(const vec3_t& v);

void gfx_camera_push();
// Pops, then marks the frustum and the eye position stale.
void gfx_camera_pop();
void gfx_camera_changed();

// The eye in the current model space: the origin through the camera top's inverse and then
// the model top's inverse.
void gfx_get_eye_position(vec3_t& out);

// Both matrix stacks back to one identity entry, the viewport stack emptied, the frustum and
// the eye position stale.
void gfx_stacks_reset();

} // namespace kelvo

// What the scenarios that look at the world need: world points projected to picture pixels
// through the camera's view and the game viewport's projection (x right, y down from the top
// row), the bus set facing a direction, and the game's frames held still.
#pragma once

#include "harness/harness.h"
#include "kernel/math/math_types.h"
#include "kernel/math/matrix.h"
#include "render/front/r_viewport.h"

#include <algorithm>
#include <cfloat>

namespace kelvo::harness {

struct screen_box_t {
    float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
    bool behind = false; // a point lay behind the camera
    void add(float x, float y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
};

// World points to picture pixels through the camera's view and the viewport's projection.
class projector_t {
  public:
    projector_t(const placement_t& camera, const viewport_t& viewport, uint32_t height)
        : view(placement_inverse_matrix(camera)), viewport(viewport), height(float(height)) {
        viewport.get_projection(projection);
    }

    // False for a point behind the camera.
    bool project(const vec3_t& p, float& x, float& y) const {
        const float in[4] = {p.x, p.y, p.z, 1.0f};
        float eye[4], clip[4];
        apply(view, in, eye);
        apply(projection, eye, clip);
        if (!(clip[3] > 0.0f))
            return false;
        const float nx = clip[0] / clip[3], ny = clip[1] / clip[3];
        x = viewport.left + (nx + 1.0f) * 0.5f * (viewport.right - viewport.left);
        const float up = viewport.bottom + (ny + 1.0f) * 0.5f * (viewport.top - viewport.bottom);
        y = height - up;
        return true;
    }

    void add(screen_box_t& box, const vec3_t& p) const {
        float x = 0.0f, y = 0.0f;
        if (project(p, x, y))
            box.add(x, y);
        else
            box.behind = true;
    }

  private:
    // Row-major matrix times column vector.
    static void apply(const mat4_t& m, const float (&in)[4], float (&out)[4]) {
        for (uint32_t r = 0; r < 4; ++r)
            out[r] = m[4 * r] * in[0] + m[4 * r + 1] * in[1] + m[4 * r + 2] * in[2] +
                     m[4 * r + 3] * in[3];
    }

    mat4_t view;
    mat4_t projection;
    viewport_t viewport;
    float height;
};

// The forward axis (0, 0, -1) of q, flattened and normalised.
vec3_t flat_forward(const quat_t& q);
// The turn about the up axis that points the forward axis (0, 0, -1) along the flat dir.
quat_t heading_to(const vec3_t& dir);
// Holds the game's frames still (on) or lets them run again: nothing moves while held.
void pause(harness_t& h, bool on);

} // namespace kelvo::harness

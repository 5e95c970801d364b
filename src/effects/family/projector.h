// Projector maths: what a projected light or shadow needs of a projector box and a camera (a
// texture matrix for eye-space texture generation, the screen rectangle the volume covers, a
// direction, the volume's world corners), the screen rectangle of any clip-space box, and the
// camera rotation of each face of a reflection cube map. Matrices are stored row by row and act
// on column vectors; in a product A x B, B applies first.
#pragma once

#include "kernel/math/math_types.h"
#include "render/front/r_viewport.h"

#include <cstdint>

namespace kelvo {

class pp_frustum_camera_u;

// A projector (owned by the caller). A box projector maps its unit box (-1..1 on each axis,
// scaled, rotated and placed) to texture space; any other projector uses projection.
struct projector_t {
    vec3_t position = {0.0f, 0.0f, 0.0f};
    vec3_t scale = {1.0f, 1.0f, 1.0f};
    quat_t orientation = {1.0f, 0.0f, 0.0f, 0.0f};
    bool box = true;
    mat4_t projection = identity();

    static mat4_t identity() {
        mat4_t m;
        m.set_diagonal(1.0f);
        return m;
    }
};

// The camera a projector is seen with.
struct projector_camera_t {
    placement_t placement;
    viewport_t viewport;
};

// Screen rectangles: y grows upwards (top >= bottom).
struct screen_rect_t {
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
};

struct projector_view_t {
    vec3_t corners[8] = {};
    screen_rect_t rect;
    vec3_t direction = {0.0f, 0.0f, 0.0f};
    mat4_t texture_matrix = projector_t::identity();
};

// The viewport rectangle (left, right, top, bottom) covered by the cube (-1, -1, -1) .. (1, 1, 1)
// taken through clip: only its part in front of the near plane counts; (0, 0, 0, 0) when none
// of it is in front or it lies off screen.
void project_box_to_screen_rect(const float viewport_rect[4], const mat4_t& clip,
                                screen_rect_t& out);
// The placement (from matrix_inv) and viewport (0 .. width, 0 .. height, with the camera's
// distances, field of view and aspect) of a frustum camera packet.
void projector_camera_from_frustum(const pp_frustum_camera_u& camera, projector_camera_t& out);
// The texture matrix, rect, direction and corners of the projector seen by the camera.
void projector_setup(const projector_t& projector, projector_view_t& out,
                     const projector_camera_t& camera);
// bias x world-to-projector x eye-to-world, rows 1 and 2 swapped (s, t, r from the box's x,
// z, y).
void projector_texture_matrix(const projector_t& projector, projector_view_t& out,
                              const placement_t& camera);
// (0.001, -1, 0.001) turned by the camera's view rotation, normalised.
void projector_direction(const placement_t& camera, vec3_t& out);
// The camera orientation for cube face 1..6 (any other value is face 6).
void cube_face_orientation(uint32_t face, quat_t& out);

} // namespace kelvo

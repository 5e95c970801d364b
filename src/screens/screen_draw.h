// Drawing helpers of the game screens' own views: protos over vertices of position, colour and
// texture coordinates (ui::pct_vertex_t) with 16-bit indices, both read through draw pairs that
// the owner rewrites before each draw.
#pragma once

#include "kernel/math/math_types.h"
#include "render/draw/r_proto.h"
#include "render/draw/r_vertex_format.h"
#include "render/front/r_viewport.h"
#include "ui/markup/kmt_buffer.h"

namespace kelvo {

namespace ui {
class window_u;
}

// A triangle-list proto over the two draw pairs (indices may be null: then the fixed quad 0, 1,
// 2, 2, 1, 3) with the material and the packet list; null when it cannot be made.
r_proto_t* screen_make_proto(const r_draw_pair_t* vertices, const r_draw_pair_t* indices,
                             c_item_t* material, r_packet_list_t* packets);
// The material resource at path when the file exists, else null (nothing is logged).
c_item_ptr_t screen_load_material(const char* path);
// Drops the proto and clears the pointer.
void screen_release_proto(r_proto_t*& proto);
// A 3D view inside a UI view's rectangle: the constructor saves the current viewport and the
// camera packets and the camera stack's top, pushes a viewport for the rectangle (in output
// pixels) made from the current one with the given depth range and field of view and sets the
// camera packets for it; the destructor pops it and restores what it saved.
class screen_view_scope_t {
  public:
    screen_view_scope_t(r_context_t* context, const kmt_rect_t& pixels, bool mirror, float z_near,
                        float z_far, float fov_deg);
    ~screen_view_scope_t();
    screen_view_scope_t(const screen_view_scope_t&) = delete;
    screen_view_scope_t& operator=(const screen_view_scope_t&) = delete;

    const viewport_t& viewport() const { return view; }

  private:
    struct camera_state_t {
        mat4_t matrix, matrix_inv;
        float width, height, z_near, z_far, fov_deg, aspect;
    };
    r_context_t* context;
    viewport_t view;
    bool had_viewport = false;
    viewport_t previous;
    camera_state_t cameras[3] = {};
    mat4_t camera_top, camera_top_inverse;
};

// Draws the proto at once into target, or queues it among the window's UI items without one.
void screen_draw_proto(ui::window_u* window, r_proto_t* proto, r_context_t* target);

} // namespace kelvo

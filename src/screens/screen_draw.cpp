/*
 * Builds and draws small protos for the screens' own views and sets up a temporary 3D view inside
 * a rectangle. A proto is made once over draw pairs and released through screen_release_proto;
 * each draw either goes straight to a context or waits in a window's item list.
 * screen_view_scope_t changes the viewport and camera state shared by the renderer and puts it
 * back at the end of its scope, so scopes must end in the reverse order of their start.
 */
#include "screens/screen_draw.h"

#include "effects/packets/rpp_packets.h"
#include "kernel/resource/resource.h"
#include "render/formats/material/r_material.h"
#include "render/front/r_context.h"
#include "render/front/r_matrix.h"
#include "ufs/ufs.h"
#include "ui/core/ui_view.h"
#include "ui/widgets/ui_video.h"

namespace kelvo {
namespace {

using ui::pct_vertex_t;

constexpr r_vertex_element_t index_elements[] = {
    {r_element_word(0, R_ELEM_SHORT1), R_ATTR_POSITION},
};
const r_vertex_format_t vertex_format = {uint32_t(sizeof(pct_vertex_t)), 3, ui::pct_vertex_elements,
                                         &r_draw_pair_accessor};
// The two index formats differ only in their accessor. This one reads through a draw pair, the
// fixed one reads the plain array quad_indices.
const r_vertex_format_t index_format = {uint32_t(sizeof(uint16_t)), 1, index_elements,
                                        &r_draw_pair_accessor};
const r_vertex_format_t fixed_index_format = {uint32_t(sizeof(uint16_t)), 1, index_elements,
                                              &r_default_accessor};
// Two triangles that share the edge between vertices 1 and 2, so the fixed quad needs four
// vertices in the pair.
constexpr uint16_t quad_indices[6] = {0, 1, 2, 2, 1, 3};

} // namespace

r_proto_t* screen_make_proto(const r_draw_pair_t* vertices, const r_draw_pair_t* indices,
                             c_item_t* material, r_packet_list_t* packets) {
    r_proto_t* proto = gfx_proto_create();
    if (!proto)
        return nullptr;
    proto->primitive = PRIM_TRIANGLES;
    const buffer_ref_t index_ref =
        indices ? buffer_ref_t(&index_format, nullptr, indices, 0xFFFFFFFFu)
                : buffer_ref_t(&fixed_index_format, nullptr, quad_indices, 6);
    // If either buffer cannot be attached, the half-built proto is released and the caller gets
    // null.
    if (!proto->add_buffer_ref(buffer_ref_t(&vertex_format, nullptr, vertices, 0xFFFFFFFFu)) ||
        !proto->indices.prepend_copy(0, index_ref)) {
        gfx_proto_release(proto);
        return nullptr;
    }
    proto->set_material(material);
    proto->packets = packets;
    return proto;
}

c_item_ptr_t screen_load_material(const char* path) {
    c_item_ptr_t material;
    const string name(path ? path : "");
    if (!path || !*path || !fs_file_exists(name))
        return material;
    c_item_t* item =
        mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, name, &material_u::descriptor, 0);
    // The smart pointer takes the item before the reference from the lookup is dropped, so the
    // item is held throughout.
    material = item;
    if (item)
        item->drop_reference();
    return material;
}

void screen_release_proto(r_proto_t*& proto) {
    if (proto)
        gfx_proto_release(proto);
    // The caller's pointer is cleared, so a second call does nothing.
    proto = nullptr;
}

void screen_draw_proto(ui::window_u* window, r_proto_t* proto, r_context_t* target) {
    if (!proto)
        return;
    if (!target) {
        if (window)
            gfx_queue_proto_in(proto, &window->render_items);
        return;
    }
    // The immediate path uses a queue of its own and releases its protos after drawing, so nothing
    // stays queued.
    r_queue_t queue;
    gfx_queue_proto_in(proto, &queue);
    target->draw_render_items(&queue);
    gfx_release_protos(&queue);
}

namespace {

// The constructor and the destructor both go through this mapping, so slot i of cameras belongs to
// the same camera when saving and restoring.
pp_frustum_camera_u* saved_camera(uint32_t i) {
    return i == 0 ? rpp_camera.get() : i == 1 ? rpp_sky_camera.get() : rpp_map_camera.get();
}

} // namespace

screen_view_scope_t::screen_view_scope_t(r_context_t* target, const kmt_rect_t& pixels, bool mirror,
                                         float z_near, float z_far, float fov_deg)
    : context(target) {
    had_viewport = gfx_view_depth() > 0;
    if (had_viewport) {
        previous = gfx_view_get();
        // Starting from the current viewport keeps the fields that are not set below.
        view = previous;
    }
    for (uint32_t i = 0; i < 3; ++i)
        if (const pp_frustum_camera_u* c = saved_camera(i))
            cameras[i] = {c->matrix, c->matrix_inv, c->width,   c->height,
                          c->z_near, c->z_far,      c->fov_deg, c->aspect};
    camera_top = gfx_camera_stack().top_entry().matrix;
    camera_top_inverse = gfx_camera_stack().top_entry().inverse;

    view.left = pixels.left;
    view.right = pixels.right;
    view.top = pixels.top;
    view.bottom = pixels.bottom;
    view.mirror = mirror ? 1 : 0;
    view.z_near = z_near;
    view.z_far = z_far;
    view.fov_deg = fov_deg;
    view.aspect = 0.0f;
    view.scissor = 0;
    gfx_view_push(view);
    rpp_set_viewport(view, context);
}

screen_view_scope_t::~screen_view_scope_t() {
    gfx_view_pop();
    for (uint32_t i = 0; i < 3; ++i)
        if (pp_frustum_camera_u* c = saved_camera(i)) {
            const camera_state_t& s = cameras[i];
            c->matrix = s.matrix;
            c->matrix_inv = s.matrix_inv;
            c->width = s.width;
            c->height = s.height;
            c->z_near = s.z_near;
            c->z_far = s.z_far;
            c->fov_deg = s.fov_deg;
            c->aspect = s.aspect;
        }
    gfx_camera_stack().top_entry().matrix = camera_top;
    gfx_camera_stack().top_entry().inverse = camera_top_inverse;
    // Announced after the matrices are written back, so that whatever follows the camera sees the
    // restored values.
    gfx_camera_changed();
    // Without an earlier viewport there is nothing to hand back to the context.
    if (had_viewport && context)
        context->set_viewport(previous);
}

} // namespace kelvo

/*
 * Collects coloured line segments in a linked list of vertex pages and draws them with one shared
 * proto. Points are moved by the top model matrix when they are added, so later changes to that
 * matrix do not affect them. lines_draw shows the proto one page after another and then frees them
 * all, so lines must be added again for each draw. lines_init has to run before lines_set_camera
 * and lines_draw.
 */
#include "render/lines/lines.h"

#include "kernel/assert.h"
#include "kernel/math/math_kernel.h"
#include "kernel/msg.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/formats/rfx/r_effect_man.h"
#include "render/front/r_context.h"
#include "render/front/r_matrix.h"
#include "units/unit_system.h"

#include <algorithm>
#include <new>

namespace kelvo {
namespace {

// count stays even because vertices arrive in pairs, one pair per segment. This needs an even
// LINE_PAGE_VERTICES, or a segment would be split between pages.
struct line_page_t {
    line_page_t* next = nullptr;
    uint32_t count = 0;
    gfx_line_vertex_t vertices[LINE_PAGE_VERTICES];
};
static_assert(sizeof(line_page_t) < 65536);

constexpr r_vertex_element_t line_elements[] = {
    {r_element_word(0, R_ELEM_FLOAT3), R_ATTR_POSITION},
    {r_element_word(12, R_ELEM_UBYTE4, true), R_ATTR_COLOR},
};

line_page_t* first_page = nullptr;
line_page_t* last_page = nullptr;
// The proto's buffer reference holds the address of this pair, so rewriting the pair switches
// pages without touching the proto or the queue.
r_draw_pair_t draw_pair = {nullptr, 0};
r_queue_t line_queue;
r_proto_t* line_proto = nullptr;
r_packet_list_t line_packets;
owner_ptr_t<parameter_packet_u> default_camera;
owner_ptr_t<parameter_packet_u> identity_model;

void free_pages() {
    while (first_page) {
        line_page_t* page = first_page;
        first_page = page->next;
        delete page;
    }
    last_page = nullptr;
}

// The cast is unchecked: d must describe a class derived from parameter_packet_u.
parameter_packet_u* create_packet(const unit_descriptor_t* d) {
    return static_cast<parameter_packet_u*>(create_unit_default(d));
}

} // namespace

const r_vertex_format_t gfx_line_vertex_format = {sizeof(gfx_line_vertex_t), 2, line_elements,
                                                  &r_draw_pair_accessor};

void lines_init() {
    line_proto = gfx_proto_create();
    K_ASSERT(line_proto, "Can not create the line proto!");
    line_proto->primitive = PRIM_LINES;
    line_proto->add_buffer_ref(
        buffer_ref_t(&gfx_line_vertex_format, nullptr, &draw_pair, 0xFFFFFFFF));
    c_item_t* material = create_material();
    effect_u* effect = r_effect_man_get_effect(LINE_EFFECT);
    K_ASSERT(effect && effect->is_alive(), "Can not create the line effect!");
    {
        // The block ends the lock before the material is handed to the proto.
        material_lock_t locked(material);
        if (material_t* m = locked.data())
            m->effect = effect;
    }
    line_proto->set_material(material);
    if (material)
        material->drop_reference(); // the proto holds its own
    default_camera = create_packet(&pp_frustum_camera_u::descriptor);
    identity_model = create_packet(&pp_model_identity_u::descriptor);
    // Order matters: in the empty list the camera becomes entry 0 and the model entry 1, and
    // lines_set_camera later overwrites the entry at R_PACKET_CAMERA. The model is the identity
    // because the stored vertices are already transformed.
    line_packets.prepend_copy(line_packets.count(), default_camera.get());
    line_packets.prepend_copy(line_packets.count(), identity_model.get());
    line_proto->packets = &line_packets;
    gfx_queue_proto_in(line_proto, &line_queue);
    gfx_proto_release(line_proto); // the queue keeps it for the run
}

void lines_done() {
    gfx_release_protos(&line_queue);
    line_proto = nullptr;
    line_packets.clear();
    default_camera = nullptr;
    identity_model = nullptr;
    free_pages();
}

void lines_set_camera(parameter_packet_u* packet) {
    line_packets[R_PACKET_CAMERA] = packet ? packet : default_camera.get();
}

void lines_add_strip(const vec3_t* points, uint32_t n, uint32_t color) {
    // Fewer than two points make no segment, and n = 0 would wrap the unsigned count below.
    if (n < 2)
        return;
    // Inner points are stored twice: 5 points make 4 segments and 8 vertices.
    uint32_t remaining = 2 * (n - 1);
    const mat4_t& model = gfx_model_stack().top_entry().matrix;
    while (remaining != 0) {
        if (!last_page || last_page->count == LINE_PAGE_VERTICES) {
            auto* page = new (std::nothrow) line_page_t;
            if (!page) {
                msg_error("[line] Failed to allocate page for line vertices.");
                // Segments already stored from this strip stay and will be drawn; the rest are
                // lost.
                return;
            }
            (last_page ? last_page->next : first_page) = page;
            last_page = page;
        }
        // If the page has room for 2 of 8 vertices, this pass writes one segment and the next puts
        // the other 6 on a new page, starting from the second point.
        const uint32_t c = std::min(remaining, LINE_PAGE_VERTICES - last_page->count);
        gfx_line_vertex_t* out = last_page->vertices + last_page->count;
        for (uint32_t s = 0; s < c / 2; ++s, ++points) {
            out[2 * s] = {points[0], color};
            out[2 * s + 1] = {points[1], color};
        }
        // Works in place, stepping by whole vertices so that the colours between the positions are
        // left alone.
        math_kernel.mat4_transform_points(model, out, sizeof(gfx_line_vertex_t), out,
                                          sizeof(gfx_line_vertex_t), c);
        last_page->count += c;
        remaining -= c;
    }
}

void lines_add(const vec3_t& a, const vec3_t& b, uint32_t color) {
    const vec3_t points[2] = {a, b};
    lines_add_strip(points, 2, color);
}

void lines_draw(r_context_t* context) {
    for (line_page_t* page = first_page; page; page = page->next) {
        // The draw must be finished with the pair when it returns, as the next pass overwrites it.
        draw_pair = {page->vertices, page->count};
        context->draw_render_items(&line_queue);
    }
    // Cleared so that the proto does not keep pointing at freed vertices.
    draw_pair = {nullptr, 0};
    free_pages();
}

uint32_t lines_page_count() {
    uint32_t n = 0;
    for (line_page_t* page = first_page; page; page = page->next)
        ++n;
    return n;
}

r_proto_t* lines_proto() {
    return line_proto;
}

} // namespace kelvo

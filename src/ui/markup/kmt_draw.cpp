// Drawing item buffers: the module's start and stop, the draw-time clip stack, quad clipping,
// kmt_draw and the packets of all 2D drawing.
#include "kernel/msg.h"
#include "render/draw/r_proto.h"
#include "render/front/gfx_buffer.h"
#include "ui/core/ui_space.h"
#include "ui/markup/kmt_bin_buffer.h"
#include "ui/markup/kmt_local.h"
#include "units/unit_system.h"

#include <cstring>
#include <memory>
#include <vector>

namespace kelvo {

namespace {

kmt_clip_state_t clip;
kmt_clip_state_t clip_stack[KMT_STACK_DEPTH];
uint32_t clip_depth = 0;

// The fonts of one kmt_draw, each held until its batch is flushed.
std::vector<std::unique_ptr<kmt_hold_t>> draw_fonts;

struct ortho_packets_t {
    owner_ptr_t<parameter_packet_u> camera[2];
    owner_ptr_t<parameter_packet_u> identity;
    r_packet_list_t lists[2];
};
std::unique_ptr<ortho_packets_t> ortho;

bool ortho_alive() {
    return ortho && ortho->camera[0].get() && ortho->camera[1].get() && ortho->identity.get();
}

bool ortho_make() {
    ortho.reset();
    if (!get_default_unit_system())
        return false;
    auto made = std::make_unique<ortho_packets_t>();
    for (auto& camera : made->camera) {
        auto* c =
            static_cast<pp_ortho_camera_u*>(create_unit_default(&pp_ortho_camera_u::descriptor));
        if (!c)
            return false;
        c->set_placement(placement_t{});
        camera = c;
    }
    made->identity =
        static_cast<parameter_packet_u*>(create_unit_default(&pp_model_identity_u::descriptor));
    if (!made->identity.get())
        return false;
    for (uint32_t i = 0; i < 2; ++i) {
        made->lists[i].prepend_copy(0, made->camera[i].get());
        made->lists[i].prepend_copy(1, made->identity.get());
    }
    ortho = std::move(made);
    return true;
}

void draw_quad_direct(c_item_t* material, const kmt_rect_t& q, const kmt_rect_t& t, uint32_t color,
                      r_queue_t* queue) {
    r_packet_list_t* packets = kmt_ortho_packets();
    const p2ct_vertex_t v[4] = {
        {q.left, q.bottom, color, t.left, t.bottom},
        {q.left, q.top, color, t.left, t.top},
        {q.right, q.top, color, t.right, t.top},
        {q.right, q.bottom, color, t.right, t.bottom},
    };
    gfx_buffer_t* buffer =
        gfx_buffer_create(uint32_t(sizeof v), GFX_BUFFER_SYSTEM_MEMORY | GFX_BUFFER_VERTEX);
    void* memory = buffer && buffer->storage ? buffer->storage->open() : nullptr;
    r_proto_t* proto = memory ? gfx_proto_create() : nullptr;
    if (!proto) {
        gfx_buffer_destroy(buffer);
        return;
    }
    std::memcpy(memory, v, sizeof v);
    buffer->storage->close();
    proto->primitive = PRIM_TRIANGLE_FAN;
    proto->add_buffer_ref(buffer_ref_t(&kmt_quad_vertex_format, buffer, nullptr, 4));
    proto->set_material(material);
    proto->packets = packets;
    gfx_queue_proto_in(proto, queue);
    gfx_proto_release(proto);
}

// Cuts the right and bottom of q at right and bottom, the texture in proportion.
void cut_right_bottom(kmt_rect_t& q, kmt_rect_t& t, float right, float bottom) {
    if (q.right > right && q.right > q.left) {
        const float keep = (right - q.left) / (q.right - q.left);
        t.right = t.left + (t.right - t.left) * keep;
        q.right = right;
    }
    if (q.bottom < bottom && q.top > q.bottom) {
        const float keep = (q.top - bottom) / (q.top - q.bottom);
        t.bottom = t.top + (t.bottom - t.top) * keep;
        q.bottom = bottom;
    }
}

} // namespace

bool kmt_init() {
    clip = kmt_clip_state_t{};
    clip_depth = 0;
    kmt_layout_init();
    return kmt_global_buffer().create(KMT_GLOBAL_BUFFER_SIZE);
}

void kmt_shutdown() {
    draw_fonts.clear();
    kmt_layout_shutdown();
    kmt_global_buffer().release();
    ortho.reset();
}

const kmt_clip_state_t& kmt_clip_state() {
    return clip;
}

void kmt_push_clip(const kmt_rect_t& rect, bool force) {
    const ui_space_t& space = ui_space();
    if (clip_depth < KMT_STACK_DEPTH)
        clip_stack[clip_depth++] = clip;
    const kmt_rect_t base = clip.active ? clip.rect : kmt_rect_t{0, space.width, space.height, 0};
    kmt_rect_t r;
    r.left = rect.left > base.left ? rect.left : base.left;
    r.right = rect.right < base.right ? rect.right : base.right;
    r.top = rect.top < base.top ? rect.top : base.top;
    r.bottom = rect.bottom > base.bottom ? rect.bottom : base.bottom;
    clip.rect = r;
    clip.non_empty = r.left < r.right && r.top > r.bottom;
    clip.active = force || rect.left > 0 || rect.right < space.width || rect.bottom > 0 ||
                  rect.top < space.height;
}

void kmt_pop_clip() {
    if (clip_depth > 0)
        clip = clip_stack[--clip_depth];
}

bool kmt_clip_quad(kmt_rect_t& q, const kmt_rect_t& c, kmt_rect_t& t, bool horizontally) {
    if (q.top < c.bottom || q.bottom > c.top)
        return false;
    if (horizontally && (q.right < c.left || q.left > c.right))
        return false;
    const float width = q.right - q.left;
    const float height = q.top - q.bottom;
    if (horizontally && width > 0) {
        const float span = t.right - t.left;
        if (q.left < c.left) {
            t.left += span * (c.left - q.left) / width;
        }
        if (q.right > c.right) {
            t.right -= span * (q.right - c.right) / width;
        }
        q.left = q.left < c.left ? c.left : q.left;
        q.right = q.right > c.right ? c.right : q.right;
    }
    if (height > 0) {
        const float span = t.bottom - t.top;
        if (q.top > c.top)
            t.top += span * (q.top - c.top) / height;
        if (q.bottom < c.bottom)
            t.bottom -= span * (c.bottom - q.bottom) / height;
        q.top = q.top > c.top ? c.top : q.top;
        q.bottom = q.bottom < c.bottom ? c.bottom : q.bottom;
    }
    return true;
}

void kmt_draw(kmt_buffer_t& buffer, r_queue_t* queue, float dx, float dy) {
    if (!buffer.start || buffer.end == buffer.start || (clip.active && !clip.non_empty))
        return;
    bool inside = true;
    if (clip.active) {
        uint8_t* saved = buffer.iter;
        buffer.rewind();
        kmt_rect_t box = buffer.bounding_box();
        buffer.iter = saved;
        box = {box.left + dx, box.right + dx, box.top + dy, box.bottom + dy};
        const kmt_rect_t& c = clip.rect;
        if (box.right < c.left || box.left > c.right || box.top < c.bottom || box.bottom > c.top)
            return;
        inside = box.left >= c.left && box.right <= c.right && box.top <= c.top &&
                 box.bottom >= c.bottom;
    }
    const bool cut = clip.active && !inside;
    r_packet_list_t* packets = kmt_ortho_packets();
    font_set_packets(packets);
    kmt_hold_t* current = nullptr;
    kmt_hold_t material;
    for (uint8_t* p = buffer.start; p < buffer.end;
         p = kmt_buffer_t::after(kmt_buffer_t::item_at(p))) {
        const kmt_item_t* item = kmt_buffer_t::item_at(p);
        if (const char* name = item->name()) {
            current = nullptr;
            for (auto& font : draw_fonts)
                if (font->holds(name))
                    current = font.get();
            if (!current) {
                auto hold = std::make_unique<kmt_hold_t>();
                hold->set(name);
                if (hold->font()) {
                    draw_fonts.push_back(std::move(hold));
                    current = draw_fonts.back().get();
                } else {
                    material.set(name);
                    current = &material;
                }
            }
        }
        if (item->hidden() || !current)
            continue;
        kmt_rect_t q = item->quad;
        kmt_rect_t t = item->tex;
        if (!item->is_image()) {
            q = {q.left + dx, q.right + dx, q.top + dy, q.bottom + dy};
            if (cut && !kmt_clip_quad(q, clip.rect, t, true))
                continue;
            font_t* f = current->font();
            if (!f) {
                msg_info("[kmt] cannot load font %s. Character '%c' skipped.", current->name(),
                         '?');
                continue;
            }
            f->add_glyph(queue, uint32_t(item->page), font_rect_t{q.left, q.right, q.top, q.bottom},
                         item->color, font_rect_t{t.left, t.right, t.top, t.bottom});
            continue;
        }
        if (!current->material())
            continue;
        if (cut) {
            cut_right_bottom(q, t, item->cell.right, item->cell.bottom);
            q = {q.left + dx, q.right + dx, q.top + dy, q.bottom + dy};
            if (!kmt_clip_quad(q, clip.rect, t, true))
                continue;
        } else {
            q = {q.left + dx, q.right + dx, q.top + dy, q.bottom + dy};
        }
        draw_quad_direct(current->item(), q, t, item->color, queue);
    }
    for (auto& font : draw_fonts)
        if (font_t* f = font->font())
            f->flush(queue);
    draw_fonts.clear();
    font_set_packets(nullptr);
}

void kmt_draw_reset(kmt_buffer_t& buffer, r_queue_t* queue, float dx, float dy) {
    kmt_draw(buffer, queue, dx, dy);
    kmt_reset_state();
}

r_packet_list_t* kmt_ortho_packets() {
    if (!ortho_alive() && !ortho_make())
        return nullptr;
    const ui_space_t& space = ui_space();
    const uint32_t which = space.keep_aspect ? 1 : 0;
    auto* camera = static_cast<pp_ortho_camera_u*>(ortho->camera[which].get());
    camera->width = space.width;
    camera->height = space.height;
    camera->z_near = -1.0f;
    camera->z_far = 1.0f;
    return &ortho->lists[which];
}

} // namespace kelvo

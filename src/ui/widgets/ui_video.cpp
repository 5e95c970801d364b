/*
 * Draws a video and an optional mask as two protos that share one quad. rebuild writes the quad's
 * four vertices into the widget and opens, keeps or replaces the stream; the protos point back at
 * the widget, so a new quad shows up without remaking them. init_layout has to create the protos
 * first, because on_change and open_stream hang the materials on them. After that, rectangle and
 * content changes and recache requests lead back to rebuild, and render queues the protos that
 * have a material.
 */
#include "ui/widgets/ui_video.h"

#include "kernel/resource/resource.h"
#include "media/video_texture.h"
#include "render/draw/r_proto.h"
#include "render/draw/r_vertex_format.h"
#include "render/formats/material/r_material.h"
#include "render/formats/rfx/r_effect_man.h"
#include "render/front/r_context.h"
#include "ufs/ufs.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_widget_util.h"
#include "ui/markup/kmt.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kelvo::ui {

using namespace widget_util;

const r_vertex_element_t pct_vertex_elements[3] = {
    {r_element_word(offsetof(pct_vertex_t, x), R_ELEM_FLOAT3), R_ATTR_POSITION},
    {r_element_word(offsetof(pct_vertex_t, color), R_ELEM_UBYTE4, true), R_ATTR_COLOR},
    {r_element_word(offsetof(pct_vertex_t, u), R_ELEM_FLOAT2), R_ATTR_TEXCOORD0},
};

namespace {

// The same entries in two orders, by value and alphabetically by name; a new mode needs a line in
// both tables and a higher count in keep_domain.
constexpr unit_enum_item_t keep_by_value[] = {
    {0, "none"}, {1, "left"}, {2, "center"}, {3, "right"}};
constexpr unit_enum_item_t keep_by_name[] = {{2, "center"}, {1, "left"}, {0, "none"}, {3, "right"}};
constexpr unit_enum_domain_t keep_domain = {1, 4, keep_by_value, keep_by_name};

constexpr uint32_t WHITE = 0xFFFFFFFFu;
constexpr const char* VIDEO_EFFECT = "yuv2rgb";

// The quad's vertices are read from the widget (the reference's data) each time it is drawn.
r_data_span_t video_vertex_accessor(const buffer_ref_t& ref) {
    const auto* video = static_cast<const video_u*>(ref.data);
    if (!video)
        return {0, 0};
    return {reinterpret_cast<uintptr_t>(video->vertices.data()), video->vertices.count()};
}

constexpr r_vertex_element_t index_elements[] = {
    {r_element_word(0, R_ELEM_SHORT1), R_ATTR_POSITION},
};
const r_vertex_format_t vertex_format = {uint32_t(sizeof(pct_vertex_t)), 3, pct_vertex_elements,
                                         &video_vertex_accessor};
const r_vertex_format_t index_format = {uint32_t(sizeof(uint16_t)), 1, index_elements,
                                        &r_default_accessor};
// Two triangles over the vertex order of rebuild (top left, top right, bottom left, bottom right);
// they share the edge 1-2 and turn the same way.
constexpr uint16_t quad_indices[6] = {0, 1, 2, 2, 1, 3};

void set_alpha(c_item_t* material, float alpha) {
    material_lock_t locked(material);
    if (material_t* m = locked.data()) {
        float* aux = m->color[MATERIAL_AUX_FIRST];
        aux[0] = alpha;
        aux[1] = aux[2] = aux[3] = 0.0f;
    }
}

// Without a target the proto joins the window's render items for later; with one it is drawn at
// once through a local queue, which is then released.
void queue_proto(window_u* w, r_proto_t* proto, r_context_t* target) {
    if (!target) {
        if (w)
            gfx_queue_proto_in(proto, &w->render_items);
        return;
    }
    r_queue_t queue;
    gfx_queue_proto_in(proto, &queue);
    target->draw_render_items(&queue);
    gfx_release_protos(&queue);
}

// The vertex reference holds the widget's own address, so the widget must stay in place for as
// long as the proto can be drawn. If a buffer cannot be added, the proto is released and the
// result is null.
r_proto_t* make_proto(video_u* video) {
    r_proto_t* proto = gfx_proto_create();
    if (!proto)
        return nullptr;
    proto->primitive = PRIM_TRIANGLES;
    if (!proto->add_buffer_ref(buffer_ref_t(&vertex_format, nullptr, video, 0xFFFFFFFFu)) ||
        !proto->indices.prepend_copy(0, buffer_ref_t(&index_format, nullptr, quad_indices, 6))) {
        gfx_proto_release(proto);
        return nullptr;
    }
    return proto;
}

} // namespace

const unit_attribute_t video_u::attributes[] = {
    UI_WIDGET_ATTR(video_u, video_stream, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(video_u, mask, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(video_u, opacity, UAT_FLOAT, nullptr),
    UI_WIDGET_ATTR(video_u, keep_aspect, UAT_ENUM, &keep_domain),
    UI_WIDGET_END(video_u),
};
const unit_descriptor_t video_u::descriptor = unit_describe(
    "ui::video", "ui::video_u", &unit_create<video_u>, &view_u::descriptor, video_u::attributes);

video_u::video_u(unit_system_t* system) : view_u(system) {}

video_u::~video_u() {
    release_contents();
}

void video_u::destroy() {
    release_contents();
    destroy_attributes(&descriptor);
    view_u::destroy();
}

const unit_descriptor_t* video_u::get_descriptor() const {
    return &descriptor;
}

// The material goes before the stream because its texture slots refer to the stream's planes.
void video_u::close_stream() {
    video_material.reset();
    stream.reset();
    stream_path.clear();
}

// Runs from both destroy and the destructor; the pointers are cleared, so a second run finds
// nothing to release.
void video_u::release_contents() {
    mask_material.reset();
    for (r_proto_t** proto : {&video_proto, &mask_proto})
        if (*proto) {
            gfx_proto_release(*proto);
            *proto = nullptr;
        }
    close_stream();
}

bool video_u::init_layout() {
    for (r_proto_t** proto : {&video_proto, &mask_proto})
        if (!*proto)
            *proto = make_proto(this);
    on_change(CHANGE_CONTENT);
    return view_u::init_layout();
}

float video_u::alpha() const {
    const float a = opacity * 0.01f;
    // std::clamp would let a NaN through, so it is caught first. An opacity of 50 gives 0.5 and
    // 150 gives 1.
    return std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 1.0f);
}

void video_u::render(r_context_t* target) {
    if (!is_visible())
        return;
    window_u* w = root_window();
    if (mask_material.get() && mask_proto)
        queue_proto(w, mask_proto, target);
    if (video_material.get() && video_proto)
        queue_proto(w, video_proto, target);
}

void video_u::on_change(uint32_t flags) {
    view_u::on_change(flags);
    if (!(flags & (CHANGE_RECT | CHANGE_CONTENT)))
        return;
    const string mask_path(mask.c_str());
    if (!is_empty(mask) && fs_file_exists(mask_path)) {
        c_item_t* item =
            mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, mask_path, &material_u::descriptor, 0);
        // mask_material takes its own reference, so the one that came with the lookup is dropped.
        // A failed lookup leaves both the pointer and the proto's material null, and render skips
        // the mask.
        mask_material = item;
        if (item)
            item->drop_reference();
        if (mask_proto) {
            mask_proto->set_material(item);
            mask_proto->packets = kmt_ortho_packets();
        }
    } else {
        mask_material.reset();
        if (mask_proto)
            mask_proto->set_material(nullptr);
    }
    rebuild();
}

void video_u::invalidate(uint32_t flags) {
    if (flags & INVALIDATE_RECACHE)
        rebuild();
    view_u::invalidate(flags);
}

bool video_u::open_stream(float a) {
    // The new stream stays local until its planes and material exist; an early return discards it
    // and leaves the members alone.
    auto opened = std::make_unique<video_texture_t>(video_stream.c_str());
    for (uint32_t i = 0; i < 3; ++i)
        if (!opened->plane(i))
            return false;
    c_item_t* material = create_material();
    if (!material)
        return false;
    effect_u* effect = r_effect_man_get_effect(VIDEO_EFFECT);
    {
        // The inner scope ends the lock before set_alpha locks the same material again.
        material_lock_t locked(material);
        if (material_t* m = locked.data()) {
            m->effect = effect;
            for (uint32_t i = 0; i < 3; ++i)
                m->texture[i] = opened->plane(i);
        }
    }
    set_alpha(material, a);
    video_material = material;
    material->drop_reference();
    stream = std::move(opened);
    stream_path = video_stream.c_str();
    if (video_proto) {
        video_proto->packets = kmt_ortho_packets();
        video_proto->set_material(material);
    }
    return true;
}

void video_u::rebuild() {
    vertices.clear();
    float left = coords_l, right = coords_r;
    const float sw = float(screen_width()), sh = float(screen_height());
    if (keep_aspect != VIDEO_KEEP_NONE && sw > 0.0f && sh > 0.0f &&
        std::fabs(sw / sh - 4.0f / 3.0f) > 0.1f) {
        // The part of the width to give up. On 1920x1080, 4:3 needs 1440 of 1920 pixels, so d is a
        // quarter of the width: 256 of 1024 units, or 128 from each side when centred. Ratios
        // within 0.1 of 4:3, such as 5:4, keep the full rectangle.
        const float d = (1.0f - sh * 4.0f / 3.0f / sw) * std::fabs(coords_l - coords_r);
        if (keep_aspect == VIDEO_KEEP_LEFT) {
            right -= d;
        } else if (keep_aspect == VIDEO_KEEP_CENTER) {
            left += d * 0.5f;
            right -= d * 0.5f;
        } else if (keep_aspect == VIDEO_KEEP_RIGHT) {
            left += d;
        }
    }
    const pct_vertex_t quad[4] = {
        {left, coords_t, 0.0f, WHITE, 0.0f, 0.0f},
        {right, coords_t, 0.0f, WHITE, 1.0f, 0.0f},
        {left, coords_b, 0.0f, WHITE, 0.0f, 1.0f},
        {right, coords_b, 0.0f, WHITE, 1.0f, 1.0f},
    };
    for (const pct_vertex_t& v : quad)
        vertices.prepend_copy(vertices.count(), v);

    if (is_empty(video_stream) || !fs_file_exists(string(video_stream.c_str())))
        return; // a stream already playing keeps playing
    const float a = alpha();
    if (stream) {
        // The same path only gets the new opacity, so a resize does not restart the video.
        if (stream_path == video_stream.c_str()) {
            set_alpha(video_material.get(), a);
            return;
        }
        close_stream();
    }
    // After a failure stream is null, so the next rebuild tries again; the proto lets go of the
    // old material meanwhile.
    if (!open_stream(a)) {
        close_stream();
        if (video_proto)
            video_proto->set_material(nullptr);
    }
}

} // namespace kelvo::ui

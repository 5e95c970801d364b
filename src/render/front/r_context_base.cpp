/*
 * Implements what drivers share: it turns a render-state record into context operations, cuts
 * surface copies to the clip rectangle and manages render item lists. gfx_create_render_items
 * gathers the passes of a proto's effect, and create_render_items_for lets the driver build an
 * item for each and links the list into the context. The proto and its list point at each other
 * while the list is linked, and the release functions rely on that.
 */
#include "kernel/assert.h"
#include "kernel/mm/c_item.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/formats/state/r_state.h"
#include "render/formats/texobj/r_texture.h"
#include "render/front/r_context.h"
#include "render/front/r_device.h"

#include <climits>
#include <new>

namespace kelvo {

r_context_base_t::r_context_base_t(r_device_t* owner) : device(owner) {}

r_context_base_t::~r_context_base_t() {
    // Lists still built when the context goes: the driver's operations are gone with the
    // derived part, so the items are freed through their own destructors and the protos forget
    // their lists.
    while (lists_first) {
        render_item_list_t* list = lists_first;
        // Read before the list is freed, since its memory goes back to the pool below.
        lists_first = list->next;
        if (list->proto)
            list->proto->render_items = nullptr;
        for (render_item_t* item : list->items)
            delete item;
        // The list was made by placement new in pool storage, so its destructor has to be called
        // by hand before the memory is returned.
        list->~render_item_list_t();
        item_list_pool.free(list);
    }
    lists_last = nullptr;
}

void r_context_base_t::apply_state_block(c_item_t* state) {
    if (const r_state_t* record = r_state_of(state))
        apply_state_record(*record);
}

void r_context_base_t::apply_state_record(const r_state_t& s) {
    // The off case is sent explicitly, because an earlier block may have left the test enabled.
    if (s.alpha_test)
        gfx_alpha_func(cmp_mode_t(s.alpha_func), s.alpha_ref);
    else
        gfx_disable(ENABLE_ALPHA_TEST);

    if (s.blend) {
        bool constant_blend = false;
        uint32_t src = s.blend_src;
        uint32_t dst = s.blend_dst;
        // A failed query counts as no support. A source of BLEND_CONST_ALPHA with a destination of
        // BLEND_ONE_MINUS_CONST_ALPHA then becomes one and zero, so the surface is drawn opaque.
        if (!query(R_QUERY_CONSTANT_BLEND, &constant_blend) || !constant_blend) {
            // Without constant blending the constant factors fall back to one (10, 11) and
            // zero (12, 13).
            auto remap = [](uint32_t factor) -> uint32_t {
                if (factor == BLEND_CONST_COLOR || factor == BLEND_CONST_ALPHA)
                    return BLEND_ONE;
                if (factor == BLEND_ONE_MINUS_CONST_COLOR || factor == BLEND_ONE_MINUS_CONST_ALPHA)
                    return BLEND_ZERO;
                return factor;
            };
            src = remap(src);
            dst = remap(dst);
        }
        gfx_blend_func(blend_mode_t(src), blend_mode_t(dst));
    } else {
        gfx_disable(ENABLE_BLEND);
    }

    gfx_color_mask(s.color_mask[0] != 0, s.color_mask[1] != 0, s.color_mask[2] != 0,
                   s.color_mask[3] != 0);

    if (s.cull)
        gfx_cull_mode(cull_mode_t(s.cull_face));
    else
        gfx_disable(ENABLE_CULL_FACE);

    if (s.depth_test) {
        gfx_depth_func(cmp_mode_t(s.depth_func));
        // Sent only with the depth test on; a block without the test sends no new write mask.
        gfx_depth_mask(s.depth_write != 0);
        // The arguments are units, then factor. With the usual smaller-is-nearer depth, negative
        // values pull the surface towards the viewer, so a layer on coplanar geometry passes the
        // test.
        if (s.polygon_offset)
            gfx_depth_offset(-5.0f, -1.0f);
        else
            gfx_disable(ENABLE_POLYGON_OFFSET);
    } else {
        // The polygon offset stays as the previous block left it.
        gfx_disable(ENABLE_DEPTH_TEST);
    }

    if (s.alpha_to_coverage)
        gfx_enable(ENABLE_ALPHA_TO_COVERAGE);
}

void r_context_base_t::surface_copy(c_item_t* texture, r_surface_type_t surface, int32_t x,
                                    int32_t y) {
    uint32_t width = 0;
    uint32_t height = 0;
    // A texture whose size cannot be told is not copied to.
    if (gfx_texture_size(texture, width, height))
        surface_copy_sized(texture, surface, x, y, width, height);
}

void r_context_base_t::surface_copy_sized(c_item_t* texture, r_surface_type_t surface, int32_t x,
                                          int32_t y, uint32_t width, uint32_t height) {
    // The order is left, right, top, bottom, with top the larger y. A 256 x 128 texture at (600,
    // 400) gives {600, 856, 528, 400}; a 640 x 480 clip cuts it to {600, 640, 480, 400}, which is
    // 40 x 80 pixels.
    rectangle_t<int> frame = {x, x + int(width), y + int(height), y};
    // Touching edges intersect with zero width or height: nothing is left to copy.
    if (frame.intersect(clip) && frame.right > frame.left && frame.top > frame.bottom)
        surface_copy_rect(texture, surface, 0, 0, frame);
}

void r_context_base_t::gfx_surface_copy_stretch(c_item_t*, r_surface_type_t,
                                                const rectangle_t<int>&, const rectangle_t<int>&) {
    K_FATAL("Not implemented.");
}

void r_context_base_t::gfx_create_render_items(r_proto_t* proto) {
    if (!proto || proto->render_items)
        return;
    // The lock lasts to the end of the function, so the material data and the effect reached
    // through it are used only while it is held.
    material_lock_t locked(proto->material.get());
    const material_t* m = locked.data();
    const effect_u* effect = m ? m->effect.get() : nullptr;
    if (!effect)
        return;
    array_dyn_t<link_ptr_t<unit_t>> passes;
    if (!passes.request_capacity(uint32_t(effect->passes.size())))
        return;
    for (const owner_ptr_t<effect_pass_u>& pass : effect->passes)
        passes.prepend_copy(passes.count(), link_ptr_t<unit_t>(pass.get()));
    create_render_items_for(proto, passes);
}

void r_context_base_t::create_render_items_for(r_proto_t* proto,
                                               const array_t<link_ptr_t<unit_t>>& passes) {
    void* storage = item_list_pool.alloc();
    // The proto keeps a null list here, so a later call can try again.
    if (!storage)
        return;
    auto* list = new (storage) render_item_list_t;
    list->proto = proto;
    list->items.request_capacity(passes.count());
    for (const link_ptr_t<unit_t>& pass : passes) {
        render_item_t* item = create_render_item();
        // build_pipeline_setup receives nothing but the item, so pass and proto have to be set
        // before it is called.
        item->pass = pass;
        item->proto = proto;
        if (!build_pipeline_setup(item))
            K_FATAL("Failed to build pipeline setup!");
        list->items.prepend_copy(list->items.count(), item);
    }
    // For the first list prev stays null and both ends of the chain point at it; later ones are
    // hung behind lists_last.
    list->prev = lists_last;
    if (lists_last)
        lists_last->next = list;
    else
        lists_first = list;
    lists_last = list;
    proto->render_items = list;
}

void r_context_base_t::release_render_items(r_proto_t* proto) {
    // The list must come from this context. Unlinking changes either a neighbour's link or, at an
    // end of the chain, the context's own pointer, so removing the sole list leaves lists_first
    // and lists_last null.
    render_item_list_t* list = proto->render_items;
    if (!list)
        return;
    (list->prev ? list->prev->next : lists_first) = list->next;
    (list->next ? list->next->prev : lists_last) = list->prev;
    for (render_item_t* item : list->items) {
        // The setup goes first, because the item that holds it does not outlive the next call.
        release_pipeline_setup(item);
        destroy_render_item(item);
    }
    list->~render_item_list_t();
    item_list_pool.free(list);
    proto->render_items = nullptr;
}

void r_context_base_t::release_all_render_items() {
    // Each call unlinks the head, which is what ends the loop; it needs the head's proto to point
    // back at its list, as release_render_items returns early for a proto without one.
    while (lists_first)
        release_render_items(lists_first->proto);
}

bool r_context_base_t::make_current() {
    // Only the device's pointer changes, with no graphics API call; gfx_hw_load and gfx_hw_free
    // then go to this context.
    device->current_context = this;
    return true;
}

void r_context_base_t::set_clip_size(uint32_t width, uint32_t height) {
    // The clip starts out empty, so surface copies have nothing to copy until it is set.
    clip = {0, int(width), int(height), 0};
}

} // namespace kelvo

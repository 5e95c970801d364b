// The world's visibility upkeep and spatial queries: the view and keep volumes of the three view
// classes, the activation walks over the item trees with their per-frame time budget, the cut
// planes, the segment pool's ageing, drawing and release, and the queries other subsystems make
// around a point, a vehicle or a volume.
#include "world/base_ctrl.h"

#include "effects/projected/projected_texture.h"
#include "kernel/cpu/cpu.h"
#include "kernel/cpu/cpu_detect.h"
#include "kernel/math/bounds.h"
#include "kernel/math/math_kernel.h"
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"

#include <cmath>

namespace kelvo {
namespace {

// Half-extents of the activation volumes' vertical range.
constexpr float VIEW_VOLUME_HALF_HEIGHT = 500.0f;
// The keep volume is this much wider and higher than the activation volume.
constexpr float KEEP_VOLUME_SCALE = 1.31f;
// Inactive segments without physics farther than 2000 are released.
constexpr float RELEASE_DISTANCE_SQ = 2000.0f * 2000.0f;
// Depth of the secondary view and half-size of the box around a reflection point.
constexpr float SECONDARY_VIEW_DEPTH = 300.0f;
// Half-size of the box that collect_segments_near searches, which is thus 160 wide along x, y and
// z.
constexpr float NEAR_SEGMENT_RANGE = 80.0f;

// Visits the item indices of every leaf reached through nodes whose extents overlap volume,
// left before right. The stack is explicit: a tree's depth follows the map's data.
template <class F>
void walk_tree(const kdop_node_t* root, const kdop_t& volume, F&& visit) {
    array_dyn_t<const kdop_node_t*> stack;
    // Inserting at index 0 of the empty array, and at count() further down, is a push at the end,
    // where the loop also pops.
    if (!root || !stack.prepend_copy(0, root))
        return;
    while (stack.count() != 0) {
        const kdop_node_t* node = stack[stack.count() - 1];
        stack.remove(stack.count() - 1);
        // A node outside the volume drops its whole subtree.
        if (!kdop_overlap(node->bounds, volume))
            continue;
        if (!kdop_is_leaf(node)) {
            // Right is pushed first so that left is popped first. If the stack cannot grow, the
            // walk ends and the remaining leaves are not visited.
            if (!stack.prepend_copy(stack.count(), node->right) ||
                !stack.prepend_copy(stack.count(), node->left))
                return;
            continue;
        }
        const uint16_t count = kdop_leaf_count(node);
        const uint32_t* values = kdop_leaf_values(node);
        for (uint16_t i = 0; i < count; ++i)
            visit(values[i]);
    }
}

using item_array_t = array_dyn_t<owner_ptr_t<kdop_item_u>>;

// The item of a tree's leaf value: null for an index past the array or an empty slot (the
// trees keep the indices they were built with).
kdop_item_u* tree_item(item_array_t& items, uint32_t index) {
    return index < items.count() ? items[index].get() : nullptr;
}

// Visits every item of the tree whose bounds overlap volume.
template <class F>
void walk_items(item_array_t& items, const kdop_node_t* root, const kdop_t& volume, F&& visit) {
    // A leaf's extents can reach the volume while one of its items does not, so each item's own
    // bounds are tested as well.
    walk_tree(root, volume, [&](uint32_t index) {
        kdop_item_u* item = tree_item(items, index);
        if (item && kdop_overlap(item->bounds, volume))
            visit(item);
    });
}

// The view class of an item as an index of the volume arrays.
int32_t volume_class(const kdop_item_u* item) {
    // Clamped because the volume arrays have three entries: -1 becomes 0 and 5 becomes 2.
    const int32_t c = item->view_class();
    return c < 0 ? 0 : c > 2 ? 2 : c;
}

// The map item that owns a segment, or null.
kdop_item_u* segment_map_item(segment_t* segment) {
    // An owner that is no map item has no bounds to test, so callers treat its segment like one
    // without an owner.
    segment_item_u* item = segment->item.get();
    if (!item || !item->is_kind_of(&kdop_item_u::descriptor))
        return nullptr;
    return static_cast<kdop_item_u*>(item);
}

// The field of view (degrees) and width / height ratio of the current viewport; false without
// a viewport or with a ratio that is no positive number.
bool current_view(float& fov_deg, float& aspect) {
    if (gfx_view_depth() == 0)
        return false;
    const viewport_t& view = gfx_view_get();
    fov_deg = view.fov_deg;
    // A stored ratio of 0 means that it follows from the rectangle: 16 wide and 9 high gives about
    // 1.78. A rectangle without height gives an infinity or NaN, which the check below refuses.
    aspect = view.aspect != 0.0f ? view.aspect
                                 : (view.right - view.left) / (view.top - view.bottom);
    return std::isfinite(aspect) && aspect > 0.0f && std::isfinite(fov_deg);
}

// Half the extent of the view at depth 1: 90 degrees gives 1, so at depth 300 the view reaches 300
// to each side.
float half_tan_deg(float fov_deg) {
    return std::tan(fov_deg * 0.5f * 3.14159265358979f / 180.0f);
}

} // namespace

// Classes 0, 1 and 2 reach 300, 600 and 900, raised to the minimum where that is larger: a minimum
// of 500 gives 500, 600 and 900.
float world_view_depth(int32_t view_class, float min_view_depth) {
    const float depth = float(view_class + 1) * 300.0f;
    return depth < min_view_depth ? min_view_depth : depth;
}

// Bounds the pyramid between the eye and a far rectangle. The rectangle is laid out in camera
// space, where the view runs along negative z, and then moved to world space; the eye is already
// in world space and need not be the matrix's own position.
kdop_t world_view_volume(const vec3_t& eye, const mat4_t& camera_to_world, float depth,
                         float half_width, float half_height) {
    const vec3_t corners[4] = {{half_width, half_height, -depth},
                               {-half_width, half_height, -depth},
                               {-half_width, -half_height, -depth},
                               {half_width, -half_height, -depth}};
    vec3_t world[4];
    math_kernel.mat4_transform_points(camera_to_world, world, sizeof(vec3_t), corners,
                                      sizeof(vec3_t), 4);
    kdop_t volume = kdop_empty();
    kdop_grow(volume, eye);
    for (const vec3_t& corner : world)
        kdop_grow(volume, corner);
    kdop_derive_diagonals(volume);
    return volume;
}

double world_cpu_clock_ms() {
    const uint32_t mhz = cpu_get_mhz();
    // Megahertz times 1000 is ticks per millisecond: at 3000 MHz, three million ticks make 1 ms.
    // An unknown speed of 0 counts as 1 MHz to avoid dividing by zero.
    return double(cpu_ticks_now()) / (double(mhz ? mhz : 1) * 1000.0);
}

void base_ctrl_u::compute_view_kdops() {
    compute_view_kdops_from(view_position());
}

void base_ctrl_u::compute_view_kdops_from(const vec3_t& eye) {
    float fov_deg, aspect;
    // Without a usable viewport the volumes keep their previous values.
    if (!current_view(fov_deg, aspect))
        return;
    const mat4_t& camera_to_world = gfx_camera_stack().top_entry().inverse;
    const float t = half_tan_deg(fov_deg);
    for (int32_t c = 0; c < 3; ++c) {
        const float depth = world_view_depth(c, min_view_depth);
        // At 90 degrees, a ratio of 1.5 and depth 300, w is 450 and h is 225; the keep volume then
        // uses 589.5 and 294.75.
        const float w = depth * t * aspect, h = 0.75f * depth * t;
        view_volumes[c] = world_view_volume(eye, camera_to_world, depth, w, h);
        keep_volumes[c] = world_view_volume(eye, camera_to_world, depth, w * KEEP_VOLUME_SCALE,
                                            h * KEEP_VOLUME_SCALE);
        // The computed vertical range is replaced after the volume is built, so neither the eye's
        // height nor the camera's pitch limits it. The height h still counts where a tilted far
        // rectangle spreads over x and z.
        for (kdop_t* volume : {&view_volumes[c], &keep_volumes[c]}) {
            volume->min[1] = -VIEW_VOLUME_HALF_HEIGHT;
            volume->max[1] = VIEW_VOLUME_HALF_HEIGHT;
        }
    }
}

// The order matters: the volumes feed every walk, and the cut planes must be gathered before the
// active items are tested against them. While frozen, nothing new is activated and the last cut
// planes stay, but the volumes are still refreshed and segments in view are still drawn.
void base_ctrl_u::update_world_visibility() {
    const bool frozen = world_get_services()->freeze_count() > 0;
    compute_view_kdops();

    if (!frozen && item_trees[ITEM_TREE_CUT].root) {
        cut_plane_list.clear();
        // The deepest volume is used, since a plane may cut items of any view class.
        walk_items(items, item_trees[ITEM_TREE_CUT].root, view_volumes[2], [&](kdop_item_u* plane) {
            plane->activate(false);
            cut_plane_list.push_back(link_ptr_t<kdop_item_u>(plane));
        });
    }
    if (!frozen && item_trees[ITEM_TREE_ACTIVE].root)
        activate_items_in_region(item_trees[ITEM_TREE_ACTIVE].root);
    if (item_trees[ITEM_TREE_GEOMETRY].root) {
        if (!frozen)
            activation_walk(item_trees[ITEM_TREE_GEOMETRY].root, ITEM_TREE_GEOMETRY);
        update_segments(frozen);
    }
    if (segment_cache_u* cache = segment_cache.get()) {
        cache->recreate_buffers();
        cache->refill();
        cache->queue_batches();
    }
    update_active_items();
}

void base_ctrl_u::activate_items_in_region(const kdop_node_t* node) {
    activation_walk(node, ITEM_TREE_ACTIVE);
}

// Walks the tree with the deepest volume, then holds each item to the volume of its own class. In
// the ACTIVE tree a city is held to the deepest volume whatever its class, and cut planes do not
// apply to it.
void base_ctrl_u::activation_walk(const kdop_node_t* node, int32_t category) {
    const bool objects = category == ITEM_TREE_ACTIVE;
    walk_tree(node, view_volumes[2], [&](uint32_t index) {
        kdop_item_u* item = tree_item(items, index);
        if (!item)
            return;
        const bool city = objects && item->type_id() == KDOP_ITEM_CITY;
        const kdop_t& volume = city ? view_volumes[2] : view_volumes[volume_class(item)];
        if (!kdop_overlap(item->bounds, volume))
            return;
        if (objects && !city && cut_away_test(item))
            return;
        timed_activate(item, false);
        // Items already listed are activated again on each walk, but the flag keeps them from
        // being listed twice. It is set only after a successful push, so a failed one is tried
        // again on the next walk.
        if (objects && !(item->state & ITEM_STATE_ACTIVE)) {
            if (active_items.push_back(link_ptr_t<kdop_item_u>(item)))
                item->state |= ITEM_STATE_ACTIVE;
        }
    });
}

// The budget is compared before the call, so one call's cost counts only for later ones. With a
// budget of 2 ms and 1.9 spent, an activation of 3 ms is still told false, and the next is told
// true. Precaching adds to the same sum but is not told of the budget.
void base_ctrl_u::timed_activate(kdop_item_u* item, bool precache) {
    const double start = activation_clock_ms();
    if (precache)
        item->precache();
    else
        item->activate(activation_time > activation_budget);
    activation_time += float(activation_clock_ms() - start);
}

void base_ctrl_u::update_segments(bool frozen) {
    const uint64_t now = segment_clock_advance();
    const vec3_t eye = view_position();
    array_dyn_t<segment_t*> released;
    for (uint32_t i = 0; i < segments.count(); ++i) {
        segment_t* segment = segments[i].get();
        // Ageing comes first, so the flags are tested below as lru_check leaves them.
        if (segment->flags & SEGMENT_SHAPES)
            segment->lru_check(now);
        kdop_item_u* item = segment_map_item(segment);
        if (segment->flags & SEGMENT_ACTIVE) {
            // An active segment without a map item counts as out of view. While frozen, a segment
            // out of view is neither drawn nor switched off.
            if (item && !is_outside_view(item->bounds, volume_class(item)))
                segment->render(false);
            else if (!frozen)
                segment->set_active(false);
            // A segment switched off just now is not considered for release before the next call.
            continue;
        }
        if (frozen || !segment->item.get() || (segment->flags & SEGMENT_SHAPES))
            continue;
        const vec3_t d = {segment->reference_point.x - eye.x, segment->reference_point.y - eye.y,
                          segment->reference_point.z - eye.z};
        // Squared distances avoid a root. A segment off by (1200, 0, 1600) is exactly 2000 away
        // and stays, as only a greater distance releases it.
        if (d.x * d.x + d.y * d.y + d.z * d.z > RELEASE_DISTANCE_SQ)
            released.prepend_copy(released.count(), segment);
    }
    // Release waits until the loop over segments has ended, so that whatever return_segment does
    // to that array cannot disturb its index.
    for (uint32_t i = released.count(); i-- > 0;)
        return_segment(released[i]);
}

// Leaving the view takes two passes: the first only marks the item, and the next deactivates it
// and drops it from the list. In between, update_view_items may clear the mark for an item that
// its own view still shows.
void base_ctrl_u::update_active_items() {
    using link_t = list_dyn_t<link_ptr_t<kdop_item_u>>::link_t;
    for (link_t* link = active_items.first(); link != active_items.end();) {
        kdop_item_u* item = active_items.value(link).get();
        if (!item) {
            // The erased link can no longer be followed, so the walk goes on from the one erase
            // returns.
            link = active_items.erase(link)->next;
            continue;
        }
        // This flag outranks both the mark and the view test, so such an item is updated wherever
        // it stands.
        if (item->state & ITEM_STATE_KEEP_ACTIVE) {
            item->active_update();
        } else if (item->state & ITEM_STATE_DEACTIVATE) {
            item->deactivate();
            // With the active flag cleared, a later walk can list the item again.
            item->state &= ~(ITEM_STATE_ACTIVE | ITEM_STATE_DEACTIVATE);
            link = active_items.erase(link)->next;
            continue;
        } else if (is_outside_view(item->bounds, volume_class(item))) {
            item->state |= ITEM_STATE_DEACTIVATE;
        } else {
            item->active_update();
        }
        link = link->next;
    }
}

bool base_ctrl_u::cut_away_test(kdop_item_u* item) {
    using link_t = list_dyn_t<link_ptr_t<kdop_item_u>>::link_t;
    const uint32_t count = item->node_count();
    for (link_t* link = cut_plane_list.first(); link != cut_plane_list.end(); link = link->next) {
        const kdop_item_u* plane = cut_plane_list.value(link).get();
        if (!plane)
            continue;
        // A missing node cannot lie on the cut side: the plane does not cut the item.
        bool cut = true;
        for (uint32_t i = 0; i < count && cut; ++i) {
            const node_item_u* node = item->get_node(i);
            // The item is cut only if each node gives a negative product with the same plane. With
            // a cut side of -1, nodes at 3 and 5 give -3 and -5 and are cut away; nodes at 3 and
            // -1 give -3 and 1, so the item stays. A node on the plane gives 0 and also keeps it.
            cut = node && plane->cut_side() * plane->side_of(node->position) < 0;
        }
        if (cut)
            return true;
    }
    return false;
}

// Serves a second view with the camera and viewport current at the call. It uses one volume for
// all classes, without cut planes or the time budget, and leaves the stored view and keep volumes
// alone.
void base_ctrl_u::update_view_items() {
    float fov_deg, aspect;
    if (!current_view(fov_deg, aspect))
        return;
    vec3_t eye;
    gfx_get_eye_position(eye);
    const float w = SECONDARY_VIEW_DEPTH * half_tan_deg(fov_deg);
    // The half-height follows from the width: 90 degrees and a ratio of 1.5 give 300 by 200. The
    // vertical range is not widened here as it is for the main volumes.
    const kdop_t volume = world_view_volume(eye, gfx_camera_stack().top_entry().inverse,
                                            SECONDARY_VIEW_DEPTH, w, w / aspect);
    if (world_get_services()->freeze_count() <= 0) {
        walk_items(items, item_trees[ITEM_TREE_ACTIVE].root, volume, [&](kdop_item_u* item) {
            item->activate(false);
            if (!(item->state & ITEM_STATE_ACTIVE) &&
                active_items.push_back(link_ptr_t<kdop_item_u>(item)))
                item->state |= ITEM_STATE_ACTIVE;
        });
        walk_items(items, item_trees[ITEM_TREE_GEOMETRY].root, volume,
                   [](kdop_item_u* item) { item->activate(false); });
    }
    for (uint32_t i = 0; i < segments.count(); ++i) {
        segment_t* segment = segments[i].get();
        const kdop_item_u* item = segment_map_item(segment);
        // The active flag is not asked for: overlap with this volume is enough to draw.
        if (item && kdop_overlap(item->bounds, volume))
            segment->render(false);
    }
    // Segments held by the main cache draw only through its batches.
    if (segment_cache_u* cache = segment_cache.get())
        cache->queue_batches();
    using link_t = list_dyn_t<link_ptr_t<kdop_item_u>>::link_t;
    for (link_t* link = active_items.first(); link != active_items.end(); link = link->next) {
        kdop_item_u* item = active_items.value(link).get();
        if (item && kdop_overlap(item->bounds, volume)) {
            // Clearing the mark saves an item that is out of the main view but inside this one
            // from being deactivated by the next update_active_items.
            item->state &= ~ITEM_STATE_DEACTIVATE;
            item->active_update();
        }
    }
}

// Appends to out without clearing it. Activation runs before the scan, so that segments it adds
// are found as well.
void base_ctrl_u::collect_segments_near(const vec3_t& point,
                                        array_t<link_ptr_t<segment_item_u>>& out) {
    const kdop_t box =
        kdop_box(point, {NEAR_SEGMENT_RANGE, NEAR_SEGMENT_RANGE, NEAR_SEGMENT_RANGE});
    walk_items(items, item_trees[ITEM_TREE_GEOMETRY].root, box,
               [](kdop_item_u* item) { item->activate(false); });
    for (uint32_t i = 0; i < segments.count(); ++i) {
        segment_t* segment = segments[i].get();
        kdop_item_u* item = segment_map_item(segment);
        if (!item || !kdop_overlap(item->bounds, box))
            continue;
        if (segment_cache_cube.get())
            segment_cache_cube->touch_item(segment);
        // The link names the owning item, not the segment, so an item that owns two segments is
        // listed twice.
        out.prepend_copy(out.count(), link_ptr_t<segment_item_u>(item));
    }
}

// Despite the name, the items are precached, not activated, and the time is charged to the
// activation budget. The largest absolute coordinate of both corners becomes the half-size on all
// axes: (-2, 0, -5) and (3, 1, 4) give 5.
void base_ctrl_u::activate_items_near(const vec3_t& position, const vec3_t& corner_a,
                                      const vec3_t& corner_b) {
    float r = 0.0f;
    for (float v : {corner_a.x, corner_a.y, corner_a.z, corner_b.x, corner_b.y, corner_b.z})
        r = std::fabs(v) > r ? std::fabs(v) : r;
    const kdop_t box = kdop_box(position, {r, r, r});
    walk_items(items, item_trees[ITEM_TREE_GEOMETRY].root, box,
               [&](kdop_item_u* item) { timed_activate(item, true); });
}

// Unlike activate_items_near, this is not timed and leaves activation_time unchanged.
void base_ctrl_u::precache_items_in(const kdop_t& volume) {
    walk_items(items, item_trees[ITEM_TREE_GEOMETRY].root, volume,
               [](kdop_item_u* item) { item->precache(); });
}

void base_ctrl_u::visit_items_in(int32_t category, const kdop_t& volume,
                                 const std::function<void(kdop_item_u*)>& visit) {
    // The category indexes item_trees directly, so one out of range visits nothing. A tree without
    // a root also visits nothing.
    if (category < 0 || category >= int32_t(ITEM_TREE_COUNT))
        return;
    walk_items(items, item_trees[category].root, volume, visit);
}

// Nothing is activated here: an item that returns no segment at this moment is passed over. The
// receiver must not be null once an item has one.
void base_ctrl_u::collect_item_segments(const kdop_t& volume, projected_texture_u* receiver) {
    walk_items(items, item_trees[ITEM_TREE_GEOMETRY].root, volume, [&](kdop_item_u* item) {
        if (segment_t* segment = item->get_segment())
            receiver->add_target(segment);
    });
}

} // namespace kelvo

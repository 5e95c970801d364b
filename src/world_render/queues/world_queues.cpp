/*
 * Collects flares, vegetation sprites and tree leaves and draws them through sprite queues. Flares
 * and leaves are recorded anew through hooks, turned into vertices by their render functions and
 * then forgotten. Segment sprites are listed by pointer when a segment is queued and stay listed
 * until it is removed; drawing them sorts the list by distance, rebuilds the visible quads and
 * queues the protos. In all three cases the needed counts of a queue must be raised before its
 * reset, because reset sizes the arrays from them. The shared state hangs on the world's
 * render_queues, and most functions do nothing when it is absent.
 */
#include "world_render/queues/world_queues.h"

#include "effects/packets/rpp_packets.h"
#include "effects/particles/flare_hookups.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "models/model_desc.h"
#include "models/model_template.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"

#include <algorithm>
#include <cmath>

namespace kelvo {

namespace {

// 1 / (160,000 - 90,000): the fade factor past 300 m.
const float flare_fade_scale = 1.0f / (FLARE_DISTANCE_SQ - FLARE_FADE_SQ);
const vec3_t forward = {0.0f, 0.0f, -1.0f};
// Bubble passes over the sprites before a full sort takes over.
constexpr uint32_t SPRITE_SORT_PASSES_MAX = 8;

// m applied to the point p (row-major, translation in the last column).
vec3_t transform_point(const mat4_t& m, const vec3_t& p) {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3],
            m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

// The material item of the model's material 0.
c_item_t* model_material(const model_template_u* model) {
    // Indexes material 0 without a check, so the model must have passed sprite_model first.
    material_u* material = model->materials[0].get();
    return material ? material->item : nullptr;
}

// The first texture of a material; null for a material without one.
c_item_t* first_texture(c_item_t* material) {
    material_lock_t locked(material);
    return locked.data() ? locked.data()->texture[0].get() : nullptr;
}

// The first queue of the list that draws the model's first texture, or a new one with the model's
// material and the default packet list appended; null when the model has no material or no
// queue can be had.
sprite_queue_t* find_or_make_queue(array_dyn_t<auto_ptr_t<sprite_queue_t>>& queues,
                                   const model_template_u* model) {
    c_item_t* material = model_material(model);
    if (!material)
        return nullptr;
    // Queues are matched by texture, not by material item, so models with different materials but
    // the same first texture share a queue and are drawn with the material of whichever came
    // first.
    c_item_t* texture = first_texture(material);
    for (auto_ptr_t<sprite_queue_t>& queue : queues)
        if (first_texture(queue->material()) == texture)
            return queue.get();
    auto_ptr_t<sprite_queue_t> made(new sprite_queue_t(material));
    made->set_packets(&rpp_list_default);
    // The list takes over the queue and holds it by pointer, so the returned address survives
    // growth of the list and can be kept in sprites and leaves.
    auto_ptr_t<sprite_queue_t>* slot = queues.prepend_move(queues.count(), made);
    return slot ? slot->get() : nullptr;
}

// count - amount, never below 0: a model whose counts changed since it was queued cannot take a
// needed count round.
uint32_t lower(uint32_t count, uint32_t amount) {
    return count > amount ? count - amount : 0;
}

// The vegetation model of a sprite, its instance made first when it has none; null for an index
// outside the table or a model that cannot be had.
const model_template_u* vegetation_model(base_ctrl_u* world, uint32_t index) {
    resource_server_u* server = world->resource_server.get();
    if (!server || index >= server->vegetation_models.count())
        return nullptr;
    // The instance is stored in the table entry, so it is made once and shared by the sprites that
    // name this index.
    vegetation_model_t& entry = server->vegetation_models[index];
    if (!entry.instance.get() && entry.model.get())
        entry.instance = entry.model->create_instance(0, 0, true);
    return sprite_model(entry.instance.get());
}

// The geometry of the model's piece 0 written to out from position, facing and colour by place:
// place(model position) -> world position.
template <typename place_t>
void write_vertices(pnct_vertex_t* out, const model_template_u* model, const vec3_t& normal,
                    uint32_t color, place_t place) {
    // The callers get room for exactly the vertex count of piece 0, so this loop must not write
    // more than that.
    const vec3_t* positions = model->positions[0];
    const vec2_t* texcoords = model->texcoords[0];
    for (uint32_t k = 0; k < model->vertex_counts[0]; ++k) {
        const vec3_t p = place(positions[k]);
        out[k].position[0] = p.x;
        out[k].position[1] = p.y;
        out[k].position[2] = p.z;
        out[k].normal[0] = normal.x;
        out[k].normal[1] = normal.y;
        out[k].normal[2] = normal.z;
        out[k].color = color;
        out[k].tex_coord[0] = texcoords[k].x;
        out[k].tex_coord[1] = texcoords[k].y;
    }
}

void write_indices(uint16_t* out, const model_template_u* model, uint16_t base) {
    // The model's indices start at 0 for its own first vertex. Adding base moves them to where
    // append placed the copy within its batch: index 2 with base 600 becomes 602.
    const uint16_t* in = model->indices[0];
    for (uint32_t i = 0; i < model->index_counts[0]; ++i)
        out[i] = uint16_t(in[i] + base);
}

float squared_distance(const vec3_t& a, const vec3_t& b) {
    const vec3_t d = a - b;
    return vec3_dot(d, d);
}

// The flare and leaf hooks of the game-support hookups, for the current world container.
void hook_flare(unit_base_t* model, placement_node_t* node, int32_t type) {
    world_queue_flare(model, base_ctrl_current(), node->world(), type);
}
// The hook's integer carries the leaf colour, passed on bit for bit as an unsigned value.
void hook_tree_leaves(unit_base_t* model, placement_node_t* node, int32_t value) {
    world_queue_tree_leaves(base_ctrl_current(), model, node->world(), uint32_t(value));
}
const fx_world_queues_t hooks = {&hook_flare, &hook_tree_leaves};

world_queues_t* make_queue_state(base_ctrl_u* world) {
    return new world_queue_state_t(world);
}

} // namespace

world_queue_state_t::world_queue_state_t(base_ctrl_u* world) : world(world) {
    // Without a flare material there is no flare queue, and the flare functions then return early.
    if (world->flare_material && world->flare_material->item) {
        flare_queue.reset(new sprite_queue_t(world->flare_material->item));
        flare_queue->set_packets(&rpp_list_eye);
    }
}

void world_queue_state_t::queue_segment_sprites(array_t<sprite_item_t>& segment_sprites) {
    world_queue_segment_sprites(world, segment_sprites);
}

void world_queue_state_t::remove_segment_sprites(array_t<sprite_item_t>& segment_sprites) {
    world_remove_segment_sprites(segment_sprites, world);
}

world_queue_state_t* world_queue_state(base_ctrl_u* world) {
    // The cast is unchecked: render_queues must hold the type that make_queue_state creates.
    return world ? static_cast<world_queue_state_t*>(world->render_queues.get()) : nullptr;
}

// Gatekeeper for the code here that reads piece 0 and material 0: it returns null unless the model
// is alive, is a model template and has both. It is called again at draw time, since a model may
// have changed after it was recorded.
const model_template_u* sprite_model(unit_base_t* model) {
    if (!model || !model->is_alive() || !model->is_kind_of(&model_template_u::descriptor))
        return nullptr;
    const auto* t = static_cast<const model_template_u*>(model);
    if (t->piece_count == 0 || t->materials.count() == 0 || !t->materials[0].get())
        return nullptr;
    return t;
}

// A directional flare reaches full strength at a dot product of 0.2 and has half of it at 0.1. A
// signal flare uses the dot product as it is, so the result can be negative and the caller must
// drop it; other types start at 1. Past the fade distance the value falls linearly in squared
// distance: 125,000 gives 35,000 / 70,000 = 0.5.
float flare_intensity(int32_t type, const vec3_t& dir, const vec3_t& to_eye, float d2) {
    float i = 1.0f;
    if (type == FLARE_DIRECTIONAL)
        i = std::clamp(5.0f * vec3_dot(dir, to_eye), 0.0f, 1.0f);
    else if (type == FLARE_SIGNAL)
        i = vec3_dot(dir, to_eye);
    if (d2 > FLARE_FADE_SQ)
        i *= (FLARE_DISTANCE_SQ - d2) * flare_fade_scale;
    return i;
}

// Records one flare for the next world_render_flares. Flares that are too far away or face away
// are dropped before they raise the needed counts.
void world_queue_flare(unit_base_t* model, base_ctrl_u* world, const placement_t& placement,
                       int32_t type) {
    world_queue_state_t* state = world_queue_state(world);
    const model_template_u* look = sprite_model(model);
    if (!state || !state->flare_queue || !look || !rpp_camera.get())
        return;
    vec3_t eye;
    gfx_get_eye_position(eye);
    vec3_t v = eye - placement.position;
    const float d2 = vec3_dot(v, v);
    if (d2 > FLARE_DISTANCE_SQ)
        return;
    // From here v is the unit direction from the flare to the eye, as flare_intensity and the
    // half-unit shift below expect.
    v = v * (1.0f / std::sqrt(d2));
    const vec3_t dir = quat_rotate_vec3(forward, placement.orientation);
    const float i = flare_intensity(type, dir, v, d2);
    // The negated comparison drops a NaN intensity along with zero and negative ones.
    if (!(i > 0.0f))
        return;
    flare_item_t* flare = state->flares.prepend_copy(state->flares.count(), flare_item_t{});
    if (!flare)
        return;
    flare->model = model;
    flare->scale = 1.0f;
    // The cast truncates, so the factor lies just above 255: an intensity of 1 gives 255 and 0.5
    // gives 127.
    flare->alpha = uint8_t(int32_t(i * 255.49f));
    // The flare is moved half a unit toward the eye and stored in the space of the camera matrix.
    // The render pass can then add the model's vertices without a rotation, and the quad keeps
    // facing the camera.
    flare->position = transform_point(rpp_camera->matrix, placement.position + v * 0.5f);
    // Counted after the record is stored, so a flare that found no room in the list reserves none
    // in the arrays.
    state->flare_queue->vertices_needed += look->vertex_counts[0];
    state->flare_queue->indices_needed += look->index_counts[0];
}

// Draws the recorded flares and empties the list, so flares have to be queued again before the
// next call. With mirrored set, the winding of the triangles is reversed.
void world_render_flares(base_ctrl_u* world, bool mirrored) {
    world_queue_state_t* state = world_queue_state(world);
    if (!state || !state->flare_queue)
        return;
    sprite_queue_t& queue = *state->flare_queue;
    if (queue.vertices_needed) {
        queue.reset();
        for (const flare_item_t& flare : state->flares) {
            const model_template_u* look = sprite_model(flare.model.get());
            if (!look)
                continue;
            uint16_t* indices = nullptr;
            uint16_t base = 0;
            pnct_vertex_t* out =
                queue.append(look->vertex_counts[0], look->index_counts[0], indices, base);
            if (!out)
                continue;
            // The intensity replaces the top byte of the model's vertex colour; the lower 24 bits
            // are kept.
            const uint32_t alpha = uint32_t(flare.alpha) << 24;
            for (uint32_t k = 0; k < look->vertex_counts[0]; ++k) {
                const vec3_t& p = look->positions[0][k];
                out[k].position[0] = flare.position.x + flare.scale * p.x;
                out[k].position[1] = flare.position.y + flare.scale * p.y;
                out[k].position[2] = flare.position.z + flare.scale * p.z;
                out[k].color = (look->colors[0][k] & 0x00FFFFFFu) | alpha;
                out[k].tex_coord[0] = look->texcoords[0][k].x;
                out[k].tex_coord[1] = look->texcoords[0][k].y;
            }
            const uint16_t* in = look->indices[0];
            const uint32_t n = look->index_counts[0];
            uint32_t t = 0;
            // Mirroring swaps the last two indices of a triangle: 4, 5, 6 with base 10 becomes 14,
            // 16, 15 instead of 14, 15, 16. Indices left over after the last whole triangle are
            // copied in order.
            for (; t + 3 <= n; t += 3) {
                indices[t] = uint16_t(in[t] + base);
                indices[t + 1] = uint16_t(in[mirrored ? t + 2 : t + 1] + base);
                indices[t + 2] = uint16_t(in[mirrored ? t + 1 : t + 2] + base);
            }
            for (; t < n; ++t)
                indices[t] = uint16_t(in[t] + base);
        }
        queue.queue_protos();
    }
    state->flares.clear();
    // Just the needed counts go back to 0. The used counts stay, because the queued protos read
    // them at draw time.
    queue.vertices_needed = 0;
    queue.indices_needed = 0;
}

// Lists the sprites of a segment for drawing. The list keeps pointers into the given array, so the
// array must not move or be freed before world_remove_segment_sprites has been called with it.
void world_queue_segment_sprites(base_ctrl_u* world, array_t<sprite_item_t>& sprites) {
    world_queue_state_t* state = world_queue_state(world);
    if (!state)
        return;
    bool bad_index = false;
    for (sprite_item_t& sprite : sprites) {
        // A sprite skipped below keeps this null, which the build and remove steps take to mean
        // that it has no share in any queue.
        sprite.queue = nullptr;
        const model_template_u* model = vegetation_model(world, sprite.vegetation_model);
        if (!model) {
            resource_server_u* server = world->resource_server.get();
            // An index outside the table is reported once after the loop, however many sprites
            // have one; a model that is merely unavailable is skipped silently.
            bad_index |= !server || sprite.vegetation_model >= server->vegetation_models.count();
            continue;
        }
        sprite_queue_t* queue = find_or_make_queue(state->sprite_queues, model);
        if (!queue || !state->sprites.prepend_copy(state->sprites.count(), &sprite))
            continue;
        // These counts last as long as the sprite is listed and are not cleared per frame, unlike
        // those of flares and leaves. The queue therefore has room for all its sprites even when
        // few are visible.
        queue->vertices_needed += model->vertex_counts[0];
        queue->indices_needed += model->index_counts[0];
        queue->users += 1;
        sprite.queue = queue;
        state->sprites_sorted = false;
    }
    if (bad_index)
        msg_error("[world] A vegetation sprite names a model outside the vegetation models; it "
                  "is not drawn.");
}

// Undoes world_queue_segment_sprites for one segment: it takes back the needed counts and users,
// unlists the sprites and frees queues left without users.
void world_remove_segment_sprites(array_t<sprite_item_t>& sprites, base_ctrl_u* world) {
    world_queue_state_t* state = world_queue_state(world);
    if (!state)
        return;
    const sprite_item_t* first = sprites.data();
    const sprite_item_t* end = first + sprites.count();
    // One stable pass: the entries of other segments move down over the removed ones.
    array_dyn_t<sprite_item_t*>& list = state->sprites;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.count(); ++i) {
        sprite_item_t* sprite = list[i];
        // Membership is decided by address: an entry belongs to this segment if it points into the
        // given array. The write position kept never passes i, so no unread entry is overwritten.
        if (sprite < first || sprite >= end) {
            list[kept++] = sprite;
            continue;
        }
        if (sprite_queue_t* queue = sprite->queue) {
            queue->users = lower(queue->users, 1);
            if (const model_template_u* model = vegetation_model(world, sprite->vegetation_model)) {
                queue->vertices_needed = lower(queue->vertices_needed, model->vertex_counts[0]);
                queue->indices_needed = lower(queue->indices_needed, model->index_counts[0]);
            }
            sprite->queue = nullptr;
        }
        state->sprites_sorted = false;
    }
    list.resize(kept);
    // Walking backward keeps the indices still to be visited valid when a queue is removed. The
    // sprites counted out above already have a null queue, so they hold no pointer to a freed one.
    for (uint32_t q = state->sprite_queues.count(); q-- > 0;)
        if (state->sprite_queues[q]->users == 0)
            state->sprite_queues.remove(q);
}

// Orders the list from farthest to nearest, so that sprites sharing a queue are written back to
// front. A changed list gets a full sort; otherwise the order of the last call is repaired.
void world_sort_sprites(base_ctrl_u* world, const vec3_t& eye) {
    world_queue_state_t* state = world_queue_state(world);
    if (!state)
        return;
    array_dyn_t<sprite_item_t*>& list = state->sprites;
    auto farther = [&eye](const sprite_item_t* a, const sprite_item_t* b) {
        return squared_distance(a->position, eye) > squared_distance(b->position, eye);
    };
    if (!state->sprites_sorted) {
        state->sort_point = eye;
        std::sort(list.begin(), list.end(), farther);
        state->sprites_sorted = true;
        return;
    }
    // Also keeps count - 1 from underflowing on an empty list.
    if (list.count() < 2)
        return;
    // Bidirectional bubble passes; each shrinks the range at its far end. They keep a list that
    // a small move of the eye left nearly sorted in order at linear cost; when the eye jumps
    // (a teleport, a camera change) a few passes do not finish, and a full sort takes over.
    uint32_t low = 0, high = list.count() - 1;
    bool forward_pass = true;
    for (uint32_t pass = 0; low < high; ++pass) {
        // By now four forward and four backward passes have settled four entries at each end, so
        // 100 entries leave 4 to 95 to sort. The end iterator is exclusive, hence high + 1.
        if (pass == SPRITE_SORT_PASSES_MAX) {
            std::stable_sort(list.begin() + low, list.begin() + high + 1, farther);
            break;
        }
        bool swapped = false;
        if (forward_pass) {
            // A forward pass carries the nearest sprite of the range to its end, so high can drop
            // by one. Equal distances are not swapped, which lets the early exit work.
            for (uint32_t i = low; i < high; ++i)
                if (farther(list[i + 1], list[i])) {
                    std::swap(list[i], list[i + 1]);
                    swapped = true;
                }
            --high;
        } else {
            // A backward pass carries the farthest sprite to the front of the range, so low can
            // rise by one.
            for (uint32_t i = high; i > low; --i)
                if (farther(list[i], list[i - 1])) {
                    std::swap(list[i], list[i - 1]);
                    swapped = true;
                }
            ++low;
        }
        // A pass without a swap has compared all neighbours in the range, so the range is in
        // order.
        if (!swapped)
            break;
        forward_pass = !forward_pass;
    }
}

// Writes the visible sprites into their queues in list order, so world_sort_sprites has to run
// first. The protos are queued separately afterwards.
void world_build_sprites(base_ctrl_u* world, const vec3_t& eye) {
    world_queue_state_t* state = world_queue_state(world);
    if (!state)
        return;
    for (auto_ptr_t<sprite_queue_t>& queue : state->sprite_queues)
        queue->reset();
    for (sprite_item_t* sprite : state->sprites) {
        sprite_queue_t* queue = sprite->queue;
        const vec3_t& p = sprite->position;
        if (!queue || !gfx_view_sphere_visible({p, SPRITE_CULL_RADIUS}, nullptr))
            continue;
        const float dx = p.x - eye.x, dz = p.z - eye.z;
        // Distance on the ground plane, ignoring height. Sprites closer than 1 are left out, which
        // also keeps the division below away from zero; the negated test drops NaN as well.
        const float d = std::sqrt(dx * dx + dz * dz);
        if (!(d >= 1.0f))
            continue;
        const float ux = dx / d, uz = dz / d;
        const model_template_u* model = vegetation_model(world, sprite->vegetation_model);
        if (!model)
            continue;
        uint16_t* indices = nullptr;
        uint16_t base = 0;
        pnct_vertex_t* out =
            queue->append(model->vertex_counts[0], model->index_counts[0], indices, base);
        if (!out)
            continue;
        // The quad turns about the vertical axis. Model x runs along (uz, 0, -ux), at right angles
        // to the ground direction from the eye, and model y stays upright; model z is not used.
        // For a sprite straight ahead along +z, ux is 0 and uz is 1, so a vertex at x = 2 lands at
        // p.x + 2.
        write_vertices(out, model, sprite->normal, sprite->color, [&](const vec3_t& m) {
            return vec3_t{p.x + m.x * uz, p.y + m.y, p.z - m.x * ux};
        });
        write_indices(indices, model, base);
    }
}

// The order matters: sorting fixes the write order, building resets and fills the queues, and
// queuing the protos relies on the batches that building left.
void world_render_sprites(base_ctrl_u* world) {
    world_queue_state_t* state = world_queue_state(world);
    if (!state || !state->sprites.count())
        return;
    vec3_t eye;
    gfx_get_eye_position(eye);
    world_sort_sprites(world, eye);
    world_build_sprites(world, eye);
    for (auto_ptr_t<sprite_queue_t>& queue : state->sprite_queues)
        queue->queue_protos();
}

// Records one tree's leaves for the next world_render_leaves. Distance and visibility are tested
// first, so a culled tree neither makes a queue nor reserves room.
void world_queue_tree_leaves(base_ctrl_u* world, unit_base_t* leaf_model,
                             const placement_t& placement, uint32_t color) {
    world_queue_state_t* state = world_queue_state(world);
    const model_template_u* model = sprite_model(leaf_model);
    if (!state || !model)
        return;
    vec3_t eye;
    gfx_get_eye_position(eye);
    if (squared_distance(placement.position, eye) >= world->leaf_distance_sq)
        return;
    if (!gfx_view_sphere_visible({placement.position, SPRITE_CULL_RADIUS}, nullptr))
        return;
    sprite_queue_t* queue = find_or_make_queue(state->leaf_queues, model);
    if (!queue)
        return;
    leaf_item_t* leaf = state->leaves.prepend_copy(state->leaves.count(), leaf_item_t{});
    if (!leaf)
        return;
    queue->vertices_needed += model->vertex_counts[0];
    queue->indices_needed += model->index_counts[0];
    leaf->model = leaf_model;
    leaf->position = placement.position;
    // The facing comes from the placement's orientation and is used as the vertex normal; the quad
    // itself is turned toward the eye when drawn.
    leaf->normal = quat_rotate_vec3(forward, placement.orientation);
    leaf->color = color;
    leaf->queue = queue;
}

// Builds and queues the leaves recorded since the last call, then clears the records. The leaf
// queues themselves are kept for reuse, so their arrays and protos need not be made again.
void world_render_leaves(base_ctrl_u* world) {
    world_queue_state_t* state = world_queue_state(world);
    if (!state)
        return;
    // Must come after all leaves are recorded and before the first append, as it sizes the arrays
    // from the needed counts.
    for (auto_ptr_t<sprite_queue_t>& queue : state->leaf_queues)
        queue->reset();
    vec3_t eye;
    gfx_get_eye_position(eye);
    for (const leaf_item_t& leaf : state->leaves) {
        const model_template_u* model = sprite_model(leaf.model.get());
        if (!model || !leaf.queue)
            continue;
        uint16_t* indices = nullptr;
        uint16_t base = 0;
        pnct_vertex_t* out =
            leaf.queue->append(model->vertex_counts[0], model->index_counts[0], indices, base);
        if (!out)
            continue;
        // Leaves turn fully toward the eye, up and down as well as sideways, and use all three
        // model coordinates, unlike the upright segment sprites.
        const quat_t r = quat_from_euler_deg(vec3_to_euler_deg(eye - leaf.position));
        write_vertices(out, model, leaf.normal, leaf.color,
                       [&](const vec3_t& m) { return leaf.position + quat_rotate_vec3(m, r); });
        write_indices(indices, model, base);
    }
    for (auto_ptr_t<sprite_queue_t>& queue : state->leaf_queues) {
        queue->queue_protos();
        // Cleared for the next round of recording; the used counts are left for the protos to read
        // when drawn.
        queue->vertices_needed = 0;
        queue->indices_needed = 0;
    }
    state->leaves.clear();
}

// Phase 0 registers the maker of the queue state and then the hooks that feed it; any other phase
// withdraws them in reverse order.
bool world_queues_apply(int32_t phase) {
    if (phase == 0) {
        world_set_queues_maker(&make_queue_state);
        fx_set_world_queues(&hooks);
    } else {
        fx_set_world_queues(nullptr);
        world_set_queues_maker(nullptr);
    }
    return true;
}

} // namespace kelvo

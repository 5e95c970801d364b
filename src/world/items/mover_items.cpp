/*
 * Implements two kinds of map item built on path nodes: one carries a model, and perhaps a looped
 * sound, along a chain of nodes, and the other tells on which side of an upright cut between two
 * nodes a point lies. For the first, loading or editing fills the node and length lists, rebuild
 * derives node directions and then segment lengths from them, and the frame update turns elapsed
 * time into a placement that is pushed to the model. The model exists apart from the path state,
 * so it can be dropped and made again without losing the position. For the second, rebuild turns
 * the two nodes into three line equations, which must be current before a side is asked for.
 */
#include "world/items/mover_items.h"

#include "effects/packets/rpp_packets.h"
#include "effects/particles/flare_hookups.h"
#include "kernel/assert.h"
#include "kernel/math/bounds.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "kernel/util/bezier.h"
#include "models/model_anim.h"
#include "models/model_desc.h"
#include "models/model_geom.h"
#include "render/front/r_matrix.h"
#include "render/lines/lines.h"
#include "ufs/ufs.h"
#include "units/unit_system.h"
#include "world/base_ctrl.h"
#include "world/defs/resource_server.h"
#include "world/defs/world_tables.h"
#include "world/items/record_fields.h"
#include "world/map_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kelvo {
namespace {

// Whether count values of size bytes fit in what is left of the file.
bool fits_in_file(file_t* file, uint32_t count, uint64_t size) {
    // A position past the end counts as nothing left instead of wrapping around. The product is
    // taken in 64 bits, so a huge count times the size cannot overflow into a small number that
    // passes.
    const uint64_t total = file->get_size();
    const uint64_t left = total > file->position ? total - file->position : 0;
    return uint64_t(count) * size <= left;
}

// A node index of a record: negative skips (true, null), else the node of the map at index +
// node_base, made when its slot is empty; false outside the map.
bool load_node(int32_t index, uint32_t node_base, node_item_u*& out) {
    out = nullptr;
    if (index < 0)
        return true;
    base_ctrl_u* world = base_ctrl_current();
    // The sum is made in 64 bits so that an index and base which together exceed 32 bits are
    // refused, not wrapped round to some low, unrelated node.
    const uint64_t at = uint64_t(index) + node_base;
    out = world && at <= UINT32_MAX ? world->ensure_node_existence(uint32_t(at)) : nullptr;
    return out != nullptr;
}

// Without a world the index is -1, which load_node reads back as a skipped node.
int32_t saved_node_index(const node_item_u* node) {
    base_ctrl_u* world = base_ctrl_current();
    return world ? world->node_index(const_cast<node_item_u*>(node)) : -1;
}

vec3_t sub(const vec3_t& a, const vec3_t& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
vec3_t add_scaled(const vec3_t& a, const vec3_t& d, float s) {
    return {a.x + d.x * s, a.y + d.y * s, a.z + d.z * s};
}

// The world's camera position (its fixed default while there is none).
vec3_t camera_position(base_ctrl_u* world) {
    return world ? world->view_position() : vec3_t{0.0f, 0.0f, 0.0f};
}

float distance_sq(const vec3_t& a, const vec3_t& b) {
    const vec3_t d = sub(a, b);
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// Makes a new item of the same class in the unit system that holds the given one. No state is
// copied here; copy_settings carries the settings over. Null when that system can't be found.
template <typename T>
unit_base_t* clone_item(const T* item) {
    unit_system_t* system = get_unit_system(item->system_index());
    return system ? system->create_unit(&T::descriptor) : nullptr;
}

} // namespace

const unit_attribute_t mover_item_u::attributes[] = {
    {&mover_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t mover_item_u::descriptor =
    unit_describe("mover_item", "mover_item_u", &unit_create<mover_item_u>,
                  &testable_item_u::descriptor, mover_item_u::attributes);

const unit_attribute_t cut_plane_item_u::attributes[] = {
    {&cut_plane_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t cut_plane_item_u::descriptor =
    unit_describe("cut_plane_item", "cut_plane_item_u", &unit_create<cut_plane_item_u>,
                  &kdop_item_u::descriptor, cut_plane_item_u::attributes);

void register_mover_item_classes() {
    register_item_class(KDOP_ITEM_MOVER, &mover_item_u::descriptor);
    register_item_class(KDOP_ITEM_CUT_PLANE, &cut_plane_item_u::descriptor);
}

// Centre and radius are written only on success, so a caller that goes on after false must have
// set its own values or not use them.
bool model_bounding_sphere(model_object_u* object, vec3_t& centre, float& radius) {
    model_geom_u* geom = object ? object->model_geom.get() : nullptr;
    if (!geom || !geom->header())
        return false;
    const sphere_t sphere = geom->get_bounding_sphere(-1);
    centre = sphere.centre;
    radius = sphere.radius;
    return true;
}

// Mover.

mover_item_u::mover_item_u(unit_system_t* system) : testable_item_u(system) {
    map_flags = MOVER_DEFAULT_FLAGS;
}

void mover_item_u::destroy() {
    release_model();
    nodes.clear();
    lengths.clear();
    kdop_item_u::destroy();
}

unit_base_t* mover_item_u::clone() const {
    return clone_item(this);
}

// The record order must match load: index, speed, wait, lengths with their count, nodes with
// theirs. Each call stands left of "&& ok", so later fields are still written after one has
// failed, and the result remembers the failure.
bool mover_item_u::save(file_t* file) {
    bool ok = write_record_field(file, uint32_t(type_id()));
    ok = kdop_item_u::save(file) && ok;
    ok = write_record_field(file, mover_index) && ok;
    ok = write_record_field(file, speed) && ok;
    ok = write_record_field(file, end_wait) && ok;
    ok = write_record_field(file, lengths.count()) && ok;
    for (const float length : lengths)
        ok = write_record_field(file, length) && ok;
    ok = write_record_field(file, nodes.count()) && ok;
    for (const link_ptr_t<node_item_u>& node : nodes)
        ok = write_record_field(file, saved_node_index(node.get())) && ok;
    return ok;
}

// Counts are checked against the rest of the file before the lists grow, so a damaged count fails
// early without a huge allocation. On false, whatever was read up to then stays in the item.
bool mover_item_u::load(file_t* file, uint32_t node_base) {
    if (!kdop_item_u::load(file, node_base) || !read_record_value(file, mover_index) ||
        !read_record_value(file, speed) || !read_record_value(file, end_wait))
        return false;
    uint32_t count = 0;
    if (!read_record_value(file, count) || !fits_in_file(file, count, sizeof(float)) ||
        !lengths.grow_by(count))
        return false;
    // grow_by put the new entries at the end, so reading starts at the old count: with 2 lengths
    // present and 3 read, slots 2 to 4 are filled.
    for (uint32_t i = lengths.count() - count; i < lengths.count(); ++i)
        if (!read_record_value(file, lengths[i]))
            return false;
    if (!read_record_value(file, count) || !fits_in_file(file, count, sizeof(int32_t)))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t index = -1;
        node_item_u* node = nullptr;
        if (!read_record_value(file, index) || !load_node(index, node_base, node))
            return false;
        // Inserting before index count() appends. Negative indices are left out and later nodes
        // close up, so the list can be shorter than the saved count; after_map_load then fits the
        // number of lengths to it.
        if (node && !nodes.prepend_copy(nodes.count(), link_ptr_t<node_item_u>(node)))
            return false;
    }
    return true;
}

// The slot must exist; set_node, by contrast, grows the list as needed.
node_item_u* mover_item_u::get_node(uint32_t slot) {
    K_ASSERT(slot < nodes.count(), "Index outside array boundaries.");
    return nodes[slot].get();
}

// Setting slot 5 of a list of 3 grows it by 3 first. Lengths are not touched here, so a segment
// added this way has none until after_map_load adds it.
void mover_item_u::set_node(uint32_t slot, node_item_u* node) {
    if (slot >= nodes.count() && !nodes.grow_by(slot + 1 - nodes.count()))
        return;
    nodes[slot] = node;
}

// Appends the given node and at once a second one beside it, so that the new mover has a segment
// to run on. The second argument is not used.
void mover_item_u::link_nodes(node_item_u* first, node_item_u*) {
    if (!first || !nodes.prepend_copy(nodes.count(), link_ptr_t<node_item_u>(first)))
        return;
    first->node_flags |= NODE_LINKED;
    first->forward_item = this;
    append_mover_node();
}

void mover_item_u::append_mover_node() {
    K_ASSERT(nodes.count() != 0, "A mover without nodes.");
    base_ctrl_u* world = base_ctrl_current();
    const node_item_u* last = nodes[nodes.count() - 1].get();
    if (!world || !last)
        return;
    // The new node is asked for one step along +x from the last one. The search may hand back a
    // node that already stands there.
    const vec3_t at = add_scaled(last->position, {1.0f, 0.0f, 0.0f}, MOVER_APPEND_STEP);
    node_item_u* node = base_ctrl_u::find_or_add_node(world->nodes, at);
    if (!node || !nodes.prepend_copy(nodes.count(), link_ptr_t<node_item_u>(node)))
        return;
    node->forward_item = this;
    // Nodes must stay one ahead of lengths, so when the length of the new segment can't be stored
    // the node is taken off the list again.
    if (!lengths.prepend_copy(lengths.count(), MOVER_APPEND_STEP))
        nodes.remove(nodes.count() - 1);
}

// A path keeps at least two nodes, that is one segment: with 3 nodes this leaves 2, with 2 it does
// nothing. The world is told first, while the slot still holds the node.
void mover_item_u::remove_mover_node() {
    if (nodes.count() < 3)
        return;
    if (base_ctrl_u* world = base_ctrl_current())
        world->remove_node(nodes[nodes.count() - 1].get());
    nodes.remove(nodes.count() - 1);
    if (lengths.count() != 0)
        lengths.remove(lengths.count() - 1);
}

// Looked up afresh on each call, so a changed mover_index takes effect at once. Callers must
// expect null: no world, no resource server, or an index beyond the table.
const mover_model_t* mover_item_u::table_entry() const {
    const base_ctrl_u* world = base_ctrl_current();
    const resource_server_u* server = world ? world->resource_server.get() : nullptr;
    if (!server || mover_index >= server->mover_models.count())
        return nullptr;
    return &server->mover_models[mover_index];
}

bool mover_item_u::model_object_alive() const {
    return model_object.get() != nullptr;
}

void mover_item_u::release_model() {
    model_object.reset();
    sound.reset();
}

// Drops the old model and sound first, so a failure at a later step leaves the mover without a
// model, not with the wrong one.
void mover_item_u::make_model_object() {
    release_model();
    const mover_model_t* entry = table_entry();
    model_desc_u* desc = entry ? entry->model.get() : nullptr;
    if (!desc)
        return;
    // The owner pointer destroys the object if it turns out not to be a model object; release()
    // hands it over once the kind is known, which also makes the cast valid.
    owner_ptr_t<unit_base_t> made(desc->create_object(0, 0, nullptr, false));
    if (!made.get() || !made->is_kind_of(&model_object_u::descriptor))
        return;
    model_object = static_cast<model_object_u*>(made.release());
    model_object_u* object = model_object.get();
    auto* list = new r_packet_list_t;
    init_default_model_packets(list);
    object->set_parameter_packets(list, rpp_new_model_packet(list));
    if (model_anim_u* animation = entry->animation.get()) {
        const int32_t at = object->add_anim(animation, 1.0f);
        if (at >= 0)
            object->loop_anim_forever(uint32_t(at));
    }
    apply_placement();

    base_ctrl_u* world = base_ctrl_current();
    model_class_map_t classes;
    classes.insert(&flare_lamp_u::descriptor,
                   world ? static_cast<void*>(&world->night_lights) : nullptr);
    // The map pairs a hookup class with the object it works on: the world's night lights for the
    // one, this mover for the other.
    classes.insert(&flare_blink_u::descriptor, static_cast<void*>(this));
    object->create_hookups(classes);

    // An entry without a sound name is valid; the sound was already reset by release_model, so the
    // mover just runs silent.
    if (entry->sound.length() == 0)
        return;
    sound = snd_create_sound(entry->sound.c_str(), SND_POSITIONAL | SND_LOOPED, MOVER_SOUND_GROUP);
    if (sound_u* s = sound.get()) {
        // The table value is scaled by 30, so an entry of 2 gives a minimum distance of 60.
        s->params.min_distance = entry->sound_distance * 30.0f;
        s->params.max_distance = MOVER_SOUND_MAX_DISTANCE;
        s->set_position(placement.position);
        s->play();
    }
}

// The placement lives in the item, not in the model, so it can change while there is no model and
// is applied once one is made.
void mover_item_u::apply_placement() {
    if (model_object_u* object = model_object.get())
        object->get_placement_node()->set_local(placement);
}

// Changes only the stored placement; apply_placement must follow if a model is already there. The
// heading needs a second node, so a path of one node keeps the orientation it has.
void mover_item_u::place_at_start() {
    if (nodes.count() == 0 || !nodes[0].get())
        return;
    placement.position = nodes[0]->position;
    if ((map_flags & MOVER_FOLLOW_DIR) && nodes.count() > 1 && nodes[1].get())
        placement.orientation =
            quat_from_direction(sub(nodes[1]->position, nodes[0]->position));
}

// The steps depend on each other: the bounds need the model's radius, and the lengths need the
// finished node directions. Run it after nodes, flags or the model index change.
void mover_item_u::rebuild() {
    bounds = kdop_empty();
    for (const link_ptr_t<node_item_u>& node : nodes)
        if (node.get())
            kdop_grow(bounds, node->position);
    if (!model_object_alive())
        make_model_object();
    vec3_t centre;
    float radius = 0.0f;
    // Room for the model on each side of the path: a radius of 4 widens the bounds by 8. Without a
    // model 5 is used.
    kdop_widen(bounds, model_bounding_sphere(model_object.get(), centre, radius) ? 2.0f * radius
                                                                                 : 5.0f);

    // A node's direction is the sum of its segments' directions; a node whose segments are
    // empty or cancel keeps its direction, so that the map saves a unit direction for it.
    std::vector<vec3_t> kept;
    kept.reserve(nodes.count());
    for (const link_ptr_t<node_item_u>& node : nodes)
        kept.push_back(node.get() ? node->direction : vec3_t{1.0f, 0.0f, 0.0f});
    for (link_ptr_t<node_item_u>& node : nodes)
        if (node.get())
            node->direction = {0.0f, 0.0f, 0.0f};
    // For nodes at (0,0,0), (10,0,0) and (10,0,10) the middle one sums (1,0,0) and (0,0,1), which
    // normalizes to about (0.71,0,0.71), so the curve passes it smoothly. The end nodes take the
    // direction of their only segment.
    for (uint32_t i = 0; i + 1 < nodes.count(); ++i) {
        node_item_u* a = nodes[i].get();
        node_item_u* b = nodes[i + 1].get();
        if (!a || !b)
            continue;
        vec3_t d = sub(b->position, a->position);
        if (!vec3_normalize_safe(d))
            continue;
        a->direction = add_scaled(a->direction, d, 1.0f);
        b->direction = add_scaled(b->direction, d, 1.0f);
    }
    for (uint32_t i = 0; i < nodes.count(); ++i)
        if (node_item_u* node = nodes[i].get(); node && !vec3_normalize_safe(node->direction))
            node->direction = kept[i];

    // Must come after the directions are normalized, because they shape the curve being measured.
    for (uint32_t i = 0; i < lengths.count() && i + 1 < nodes.count(); ++i) {
        node_item_u* a = nodes[i].get();
        node_item_u* b = nodes[i + 1].get();
        if (a && b)
            lengths[i] = curve_length(b->direction, a->direction, a->position, b->position);
    }

    // Clears a heading left over from when the mover still followed its path.
    if (!(map_flags & MOVER_FOLLOW_DIR))
        placement.orientation = quat_identity();
    // A live model made from another table entry, or whose entry is gone, is replaced here.
    const mover_model_t* entry = table_entry();
    if (model_object_alive() && (!entry || model_object->model_desc.get() != entry->model.get()))
        make_model_object();
    if (!model_object_alive()) {
        make_model_object();
        if (nodes.count() != 0 && nodes[0].get())
            placement.position = nodes[0]->position;
        apply_placement();
    }
    // advance returns at once at speed 0, so a standing mover would not follow its moved first
    // node without this. A moving one keeps its place on the path.
    if (speed == 0.0f) {
        place_at_start();
        apply_placement();
    }
}

void mover_item_u::after_map_load() {
    // One length per segment: extra ones go, missing ones are measured from their nodes.
    const uint32_t segments = nodes.count() > 0 ? nodes.count() - 1 : 0;
    const uint32_t had = lengths.count();
    if (had > segments) {
        lengths.resize(segments);
    } else if (had < segments && lengths.grow_by(segments - had)) {
        // The highest i is segments - 1, so i + 1 is at most the last node. Four nodes with one
        // stored length get lengths 1 and 2 here. A segment lacking a node gets 0.
        for (uint32_t i = had; i < segments; ++i) {
            node_item_u* a = nodes[i].get();
            node_item_u* b = nodes[i + 1].get();
            lengths[i] = a && b ? curve_length(b->direction, a->direction, a->position, b->position)
                                : 0.0f;
        }
    }
    base_ctrl_u* world = base_ctrl_current();
    const resource_server_u* server = world ? world->resource_server.get() : nullptr;
    if (server) {
        char name[32];
        std::snprintf(name, sizeof name, "Mover item %u", map_index());
        // table_entry tests the range again on each lookup, so an index outside the table ends in
        // a mover without a model.
        world_index_valid(mover_index, server->mover_models.count(), name, "mover");
    }
    place_at_start();
}

// The model is made on first need and kept while the mover stays active.
void mover_item_u::activate(bool) {
    request_frame_update(this);
    if (!model_object_alive())
        make_model_object();
}

void mover_item_u::active_update() {
    model_object_u* object = model_object.get();
    if (object && object->is_in_view())
        object->draw();
}

// Progress, parameter and placement are kept, so after the next activation the mover goes on from
// where it stopped.
void mover_item_u::deactivate() {
    release_model();
}

// The type check makes the cast below valid. Lengths are appended, so the target should have none
// yet, like a fresh clone. Nodes are not copied and have to be linked separately.
void mover_item_u::copy_settings(kdop_item_u* other) {
    if (!other || other->type_id() != type_id())
        return;
    auto* from = static_cast<mover_item_u*>(other);
    for (const float length : from->lengths)
        lengths.prepend_copy(lengths.count(), length);
    mover_index = from->mover_index;
    speed = from->speed;
    end_wait = from->end_wait;
    map_flags = from->map_flags;
    view_distance = from->view_distance;
}

// Counterpart of frame_update, with the same distance limit: beyond it the keep-active flag is
// dropped and false returned. Distances are compared squared, which saves a root.
bool mover_item_u::test() {
    if (distance_sq(camera_position(base_ctrl_current()), placement.position) >
        MOVER_TEST_DISTANCE_SQ) {
        state &= ~ITEM_STATE_KEEP_ACTIVE;
        return false;
    }
    return true;
}

void mover_item_u::frame_update() {
    base_ctrl_u* world = base_ctrl_current();
    // in_test_list keeps the mover from being added again on each frame while it is near.
    if (world && !in_test_list &&
        distance_sq(camera_position(world), placement.position) <= MOVER_TEST_DISTANCE_SQ) {
        state |= ITEM_STATE_KEEP_ACTIVE;
        world->add_testable(this);
    }
    model_object_u* object = model_object.get();
    // Without a model the path state stands still too, since advance is not reached.
    if (!object)
        return;
    const float dt = world_get_services()->frame_step();
    object->advance_anims(dt);
    object->update_deformation();
    object->handler();
    advance(dt);
}

// param has two meanings: the fraction of the current segment, 0 to 1, or, while MOVER_WAITING is
// set, the time left to wait. progress packs the segment index together with the waiting and
// backwards flags.
void mover_item_u::advance(float dt) {
    if (speed == 0.0f || lengths.count() == 0 || nodes.count() < 2)
        return;
    if (progress & MOVER_WAITING) {
        param -= dt;
        if (param > 0.0f)
            return;
        progress &= ~MOVER_WAITING;
        // The wait used up param, so travel restarts at the end of the segment that matches the
        // direction: 1 going backwards, 0 going forwards.
        param = (progress & MOVER_BACKWARDS) ? 1.0f : 0.0f;
    }
    uint32_t segment = progress & MOVER_SEGMENT_MASK;
    const uint32_t last = lengths.count() - 1;
    // The path may have become shorter since the last frame; an index beyond it starts over.
    if (segment > last)
        segment = 0;
    // Time becomes a fraction of the segment: 0.1 at speed 20 on a length of 50 gives 0.04. The
    // lower limit keeps an empty segment from dividing by zero.
    const float step = dt * speed / std::max(lengths[segment], MOVER_MIN_LENGTH);
    bool wait = false;
    if (progress & MOVER_BACKWARDS) {
        param -= step;
        if (param < 0.0f) {
            // The overshoot carries over: 0.02 less 0.05 is -0.03, which becomes 0.97 on the
            // segment before. On the first segment the mover turns round instead, and 1 - 0.97
            // puts it at 0.03 going forwards.
            param += 1.0f;
            if (segment > 0) {
                --segment;
            } else {
                progress &= ~MOVER_BACKWARDS;
                param = 1.0f - param;
                wait = end_wait > 0.0f;
            }
        }
    } else {
        param += step;
        if (param > 1.0f) {
            // Going forwards, 1.03 becomes 0.03 on the next segment. After the last one a bouncing
            // mover turns back at 0.97 of the same segment, while any other starts again at the
            // first node.
            param -= 1.0f;
            if (segment == last) {
                if (map_flags & MOVER_BOUNCE) {
                    param = 1.0f - param;
                    progress |= MOVER_BACKWARDS;
                } else {
                    segment = 0;
                }
                wait = end_wait > 0.0f;
            } else {
                ++segment;
            }
        }
    }
    // A step longer than a whole segment (a very short one) stays on the path.
    param = std::clamp(param, 0.0f, 1.0f);
    // Replaces only the index bits, so a direction flag changed above survives.
    progress = (progress & ~MOVER_SEGMENT_MASK) | segment;
    if (wait) {
        // The turn or restart is already recorded, so param is free to hold the wait. Returning
        // here leaves the model where the frame before put it until the wait is over.
        param = end_wait;
        progress |= MOVER_WAITING;
        return;
    }

    const node_item_u* a = nodes[segment].get();
    const node_item_u* b = segment + 1 < nodes.count() ? nodes[segment + 1].get() : nullptr;
    if (!a || !b)
        return;
    vec3_t tangent;
    if (map_flags & MOVER_CURVED) {
        // The curve handles are a third of the segment length along each node's direction, 10 for
        // a length of 30. They are passed as offsets, hence the scaling from zero;
        // draw_editor_lines builds the points itself.
        const float third = lengths[segment] / 3.0f;
        bezier_eval(a->position, add_scaled({0, 0, 0}, a->direction, third), b->position,
                    add_scaled({0, 0, 0}, b->direction, third), param, &placement.position,
                    &tangent);
    } else {
        // The tangent is the whole chord, so scaling it by param gives the point directly: a
        // quarter of the way from x 0 to x 40 is x 10.
        tangent = sub(b->position, a->position);
        placement.position = add_scaled(a->position, tangent, param);
    }
    if (map_flags & MOVER_FOLLOW_DIR) {
        // The tangent points from the first node to the last; it is turned round so that the model
        // faces the way it travels.
        if (progress & MOVER_BACKWARDS)
            tangent = {-tangent.x, -tangent.y, -tangent.z};
        placement.orientation = quat_from_direction(tangent);
    }
    apply_placement();
    if (sound_u* s = sound.get())
        s->set_position(placement.position);
}

void mover_item_u::draw_editor_lines() {
    const uint32_t count = nodes.count();
    for (uint32_t i = 0; i + 1 < count; ++i) {
        const node_item_u* a = nodes[i].get();
        const node_item_u* b = nodes[i + 1].get();
        if (!a || !b)
            continue;
        if (!(map_flags & MOVER_CURVED)) {
            lines_add(a->position, b->position, MOVER_LINE_COLOR);
            continue;
        }
        lines_add(a->position, add_scaled(a->position, a->direction, 3.0f),
                  MOVER_DIRECTION_COLOR);
        // A segment without a stored length gets handles of zero, which draws it as a straight
        // line.
        const float third = i < lengths.count() ? lengths[i] / 3.0f : 0.0f;
        const vec3_t c1 = add_scaled(a->position, a->direction, third);
        // Negative, because this control point lies before the end node, against its direction.
        const vec3_t c2 = add_scaled(b->position, b->direction, -third);
        vec3_t from = a->position;
        for (uint32_t k = 1; k <= 16; ++k) {
            const vec3_t to = bezier_point(a->position, c1, c2, b->position, float(k) / 16.0f);
            lines_add(from, to, MOVER_LINE_COLOR);
            from = to;
        }
    }
    // The loop marks the direction at the start node of each segment, so the last node needs its
    // own mark.
    if ((map_flags & MOVER_CURVED) && count != 0 && nodes[count - 1].get()) {
        const node_item_u* end = nodes[count - 1].get();
        lines_add(end->position, add_scaled(end->position, end->direction, 3.0f),
                  MOVER_DIRECTION_COLOR);
    }
}

// Cut plane.

void cut_plane_item_u::destroy() {
    // The slots are a fixed array, so they are emptied in place and not removed.
    for (link_ptr_t<node_item_u>& node : nodes)
        node.reset();
    kdop_item_u::destroy();
}

unit_base_t* cut_plane_item_u::clone() const {
    return clone_item(this);
}

// No count is stored: every slot is written, and load reads as many indices back in the same
// order.
bool cut_plane_item_u::save(file_t* file) {
    bool ok = write_record_field(file, uint32_t(type_id()));
    ok = kdop_item_u::save(file) && ok;
    for (const link_ptr_t<node_item_u>& node : nodes)
        ok = write_record_field(file, saved_node_index(node.get())) && ok;
    return ok;
}

bool cut_plane_item_u::load(file_t* file, uint32_t node_base) {
    if (!kdop_item_u::load(file, node_base))
        return false;
    for (link_ptr_t<node_item_u>& slot : nodes) {
        int32_t index = -1;
        node_item_u* node = nullptr;
        if (!read_record_value(file, index) || !load_node(index, node_base, node))
            return false;
        // A skipped index leaves its slot alone, so the second node stays in slot 1 even when the
        // first is missing.
        if (node)
            slot = node;
    }
    return true;
}

node_item_u* cut_plane_item_u::get_node(uint32_t slot) {
    return slot < 2 ? nodes[slot].get() : nullptr;
}

void cut_plane_item_u::set_node(uint32_t slot, node_item_u* node) {
    if (slot < 2)
        nodes[slot] = node;
}

// Takes the given node as A and makes B itself, 5 units off in x and z; the second argument is not
// used. If B can't be made the item keeps A alone.
void cut_plane_item_u::link_nodes(node_item_u* first, node_item_u*) {
    base_ctrl_u* world = base_ctrl_current();
    if (!first || !world)
        return;
    nodes[0] = first;
    first->node_flags |= NODE_LINKED;
    first->forward_item = this;
    // Made far away so that no node near A is taken for B, then moved beside A.
    node_item_u* b = base_ctrl_u::find_or_add_node(
        world->nodes, {6666666496.0f, 666666663936.0f, 666666663936.0f});
    if (!b)
        return;
    b->position = {first->position.x + 5.0f, first->position.y, first->position.z + 5.0f};
    b->forward_item = this;
    nodes[1] = b;
}

void cut_plane_item_u::rebuild() {
    bounds = kdop_empty();
    for (const link_ptr_t<node_item_u>& node : nodes)
        if (node.get())
            kdop_grow(bounds, node->position);
    kdop_widen(bounds, 5.0f);
    // side_of reads only the stored lines, so they must be computed again whenever a node moves.
    compute_lines();
}

void cut_plane_item_u::compute_lines() {
    const node_item_u* a = nodes[0].get();
    const node_item_u* b = nodes[1].get();
    // Zeroed first, so a cut with a missing node, or with both nodes at one spot in x and z, keeps
    // zero lines. side_of then gives 1 for any finite point.
    side_line = start_line = end_line = {0.0f, 0.0f, 0.0f};
    if (!a || !b)
        return;
    const float dx = b->position.x - a->position.x, dz = b->position.z - a->position.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    // Written as a negated test so that a NaN length is turned away as well as zero.
    if (!(length > 0.0f))
        return;
    const float nx = dx / length, nz = dz / length;
    const vec3_t& pa = a->position;
    const vec3_t& pb = b->position;
    // Each line holds (a, b, c) for a*x + b*z + c; height plays no part. With A at the origin and
    // B at x 10, the side value is z, the start value x and the end value 10 - x.
    side_line = {-nz, nx, nz * pa.x - nx * pa.z};
    start_line = {nx, nz, -(nx * pa.x + nz * pa.z)};
    end_line = {-nx, -nz, nx * pb.x + nz * pb.z};
}

// With that cut, x 4 and z 3 gives 1, z -3 gives -1, and x 12 gives 0 because it lies past B.
// Points exactly on a border count as inside, and points on the cut line as side 1.
int32_t cut_plane_item_u::side_of(const vec3_t& p) const {
    auto at = [&](const vec3_t& line) { return line.x * p.x + line.y * p.z + line.z; };
    if (at(start_line) < 0.0f || at(end_line) < 0.0f)
        return 0;
    return at(side_line) >= 0.0f ? 1 : -1;
}

void cut_plane_item_u::draw_editor_lines() {
    if (nodes[0].get() && nodes[1].get())
        lines_add(nodes[0]->position, nodes[1]->position, CUT_PLANE_LINE_COLOR);
}

// Records the side the eye is on at activation; it is not updated here between activations.
void cut_plane_item_u::activate(bool) {
    vec3_t eye;
    gfx_get_eye_position(eye);
    camera_side = side_of(eye);
}

// The nodes and the lines made from them are not copied; the target needs its own nodes and a
// rebuild.
void cut_plane_item_u::copy_settings(kdop_item_u* other) {
    if (!other || other->type_id() != type_id())
        return;
    map_flags = other->map_flags;
    view_distance = other->view_distance;
}

} // namespace kelvo

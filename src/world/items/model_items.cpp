/*
 * Loads, saves, edits, activates and updates two kinds of placed map item, and holds the node-list
 * and record helpers they use. The static kind turns a model table row into geometry: activation,
 * precaching or a rebuild gets a segment from the current world and has the registered builder
 * fill it. The animated kind makes a model object on activation, then tests later activations
 * against its trigger nodes to start the animation. Both depend on the current world, so most
 * operations check for it first. Save and load must handle fields in the same order, because a
 * record carries no field names here.
 */
#include "world/items/model_items.h"

#include "effects/packets/rpp_packets.h"
#include "effects/particles/particles.h"
#include "kernel/assert.h"
#include "kernel/math/matrix.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "models/model_desc.h"
#include "models/model_duplicate.h"
#include "models/model_template.h"
#include "models/model_object.h"
#include "render/lines/lines.h"
#include "segment/segment.h"
#include "units/unit_system.h"
#include "world/base_ctrl.h"
#include "world/game_data.h"
#include "world/map_file.h"

#include "k3core/strings/strings_dyn.h"

#include <cmath>
#include <new>

namespace kelvo {
namespace {

// Stands in until a builder is registered, so model_item_get_builder() never returns null and its
// callers need no check.
model_item_builder_t g_default_builder;
model_item_builder_t* g_builder = nullptr;

// New nodes are made here first, where no node stands, and then moved to their place, so that
// find_or_add_node does not hand back a node that already stands there.
constexpr vec3_t NEW_NODE_PLACE = {6666666496.0f, 666666663936.0f, 666666663936.0f};
// Where node_chain_append puts a new node from the one it follows.
constexpr vec3_t CHAIN_NODE_STEP = {10.0f, 0.0f, 0.0f};

// Whether unit's own class is cls or derives from it. Unit proxies pass every class test of
// the units, so one is never taken for the class it stands in for.
bool is_of_class(const unit_base_t* unit, const unit_descriptor_t* cls) {
    if (!unit || (unit->flags & UNIT_FLAG_PROXY))
        return false;
    // Compares descriptor addresses up the parent chain, so a class matches itself and its
    // descendants but not its own parents.
    for (const unit_descriptor_t* d = unit->get_descriptor(); d; d = d->parent)
        if (d == cls)
            return true;
    return false;
}

// The animated-model data named "anim_model.<token>"; a unit of another class is none.
animated_model_data_u* find_anim_model_data(token_t token) {
    unit_t* unit = find_unit_by_token(token, "anim_model");
    return is_of_class(unit, &animated_model_data_u::descriptor)
               ? static_cast<animated_model_data_u*>(unit)
               : nullptr;
}

} // namespace

// Keeps the bare pointer without taking ownership, so the builder must outlive its registration or
// be replaced with null first.
void model_item_set_builder(model_item_builder_t* builder) {
    g_builder = builder;
}

model_item_builder_t* model_item_get_builder() {
    return g_builder ? g_builder : &g_default_builder;
}

node_item_u* add_item_node(kdop_item_u* item, const vec3_t& position) {
    base_ctrl_u* world = base_ctrl_current();
    node_item_u* node =
        world ? base_ctrl_u::find_or_add_node(world->nodes, NEW_NODE_PLACE) : nullptr;
    if (!node)
        return nullptr;
    // The node's final position is written only once the node exists. NODE_LINKED is not set here;
    // a caller that needs the flag, as node_chain_start does for the head, sets it itself.
    node->position = position;
    node->forward_item = item;
    return node;
}

void turn_node_heading(node_item_u* node, float degrees) {
    // The angles come back as heading, pitch and roll. Roll is passed as 0 because a direction
    // vector cannot hold it.
    const vec3_t angles = vec3_to_euler_deg(node->direction);
    node->direction = euler_deg_forward({angles.x + degrees, angles.y, 0.0f});
}

bool write_node_index(file_t* file, node_item_u* node) {
    base_ctrl_u* world = base_ctrl_current();
    // Without a world the index is -1, stored as 0xFFFFFFFF. resolve_node_index reads that back as
    // negative, which means no node rather than an error.
    const int32_t index = world ? world->node_index(node) : -1;
    return write_record_field(file, uint32_t(index));
}

bool resolve_node_index(uint32_t index, uint32_t node_base, node_item_u*& found) {
    found = nullptr;
    if (int32_t(index) < 0)
        return true;
    base_ctrl_u* world = base_ctrl_current();
    // The sum is made in 64 bits so that it cannot wrap to a wrong low slot. Index 2147483647 with
    // base 2147483649 gives 4294967296, which is above UINT32_MAX and is refused; in 32 bits it
    // would have become slot 0.
    const uint64_t at = uint64_t(index) + node_base;
    found = world && at <= UINT32_MAX ? world->ensure_node_existence(uint32_t(at)) : nullptr;
    return found != nullptr;
}

bool write_item_head(kdop_item_u* item, file_t* file) {
    const bool ok = write_record_field(file, uint32_t(item->type_id()));
    // The qualified call writes just the base record. A virtual call would enter the item's own
    // save(), which calls this function again without end. The base record is written even when
    // the type id failed.
    return item->kdop_item_u::save(file) && ok;
}

model_hookup_u* clone_free_hookup(const string& name) {
    unit_t* found = name.length() ? unit_find_by_name(name) : nullptr;
    if (!found || !found->is_alive())
        return nullptr;
    // The class tests come before the clone, so a refused unit leaves no copy to delete. Both
    // excluded classes are ruled out explicitly, along with classes derived from them.
    if (!is_of_class(found, &model_hookup_u::descriptor) ||
        is_of_class(found, &model_template_u::descriptor) ||
        is_of_class(found, &model_duplicate_u::descriptor))
        return nullptr;
    unit_base_t* copy = found->clone();
    return copy ? static_cast<model_hookup_u*>(copy) : nullptr;
}

void set_kept_active(kdop_item_u* item, bool on) {
    if (on)
        item->state |= ITEM_STATE_KEEP_ACTIVE;
    else
        item->state &= ~ITEM_STATE_KEEP_ACTIVE;
}

bool save_node_chain(file_t* file, const node_chain_t& chain) {
    // The count includes empty places, which are written as -1, so the reader finds as many
    // indices as the count says. Loading drops them: A, none, B is saved with count 3 and comes
    // back as A, B, with B moved from place 2 to place 1.
    bool ok = write_record_field(file, chain.count());
    for (const link_ptr_t<node_item_u>& held : chain)
        ok = write_node_index(file, held.get()) && ok;
    return ok;
}

bool load_node_chain(file_t* file, uint32_t node_base, node_chain_t& chain) {
    uint32_t count = 0;
    if (!read_item_field(file, count))
        return false;
    bool ok = true;
    // The count from the file sizes nothing in advance; the chain grows by one per index read, and
    // the first unreadable index ends the loop.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        if (!read_item_field(file, index))
            return false;
        node_item_u* found = nullptr;
        const bool resolved = resolve_node_index(index, node_base, found);
        if (int32_t(index) < 0)
            continue;
        // Inserting before place count() appends, which keeps the nodes in file order.
        if (!chain.prepend_copy(chain.count(), link_ptr_t<node_item_u>(found)))
            return false;
        // An index that cannot be resolved makes the result false but does not stop the loop, so
        // the remaining indices are still consumed and the file position stays in step with the
        // record.
        ok = resolved && ok;
    }
    return ok;
}

void node_chain_set(node_chain_t& chain, uint32_t slot, node_item_u* node) {
    // UINT32_MAX is refused because slot + 1 would wrap to 0 and empty the chain. Slot 4 on a
    // chain of two resizes it to five, leaving places 2 and 3 empty.
    if (slot >= chain.count() && (slot == UINT32_MAX || !chain.resize(slot + 1)))
        return;
    chain[slot] = node;
}

bool node_chain_start(node_chain_t& chain, kdop_item_u* item, node_item_u* first) {
    if (!first || !chain.prepend_copy(chain.count(), link_ptr_t<node_item_u>(first)))
        return false;
    // The marks go to whatever node holds place 0, which is first only if the chain was empty
    // before the call.
    if (node_item_u* head = chain[0].get()) {
        head->node_flags |= NODE_LINKED;
        head->forward_item = item;
    }
    return true;
}

int64_t node_chain_find(const node_chain_t& chain, const node_item_u* node) {
    // The test of node in the loop condition makes a null search return -1 even when the chain has
    // empty places.
    for (uint32_t i = 0; node && i < chain.count(); ++i)
        if (chain[i].get() == node)
            return i;
    return -1;
}

void node_chain_append(node_chain_t& chain, kdop_item_u* item, node_item_u* reference) {
    // A null reference is not found either, so it selects the append at the end. With reference at
    // place 1 of four nodes, the new node takes place 2 and the old places 2 and 3 move to 3 and
    // 4.
    const int64_t at = node_chain_find(chain, reference);
    vec3_t from = {0.0f, 0.0f, 0.0f};
    if (at >= 0) {
        from = reference->position;
    } else if (const node_item_u* last = chain[chain.count() - 1].get()) {
        from = last->position;
    }
    // If the last place is empty, from is still the origin and the node lands at (10, 0, 0). After
    // a last node at (100, 0, 50) it lands at (110, 0, 50).
    node_item_u* added = add_item_node(item, from + CHAIN_NODE_STEP);
    if (added)
        chain.prepend_copy(at >= 0 ? uint32_t(at) + 1 : chain.count(),
                           link_ptr_t<node_item_u>(added));
}

void node_chain_remove(node_chain_t& chain, node_item_u* node) {
    // At least two nodes remain after a removal, so an animated model keeps its standing place and
    // one trigger.
    if (chain.count() < 3)
        return;
    const int64_t at = node ? node_chain_find(chain, node) : int64_t(chain.count()) - 1;
    if (at < 0)
        return;
    // The world must drop the node first, while the chain still holds its pointer; chain.remove()
    // then closes the gap and shifts later places down. Without a world just the chain entry goes.
    if (base_ctrl_u* world = base_ctrl_current())
        world->remove_node(chain[uint32_t(at)].stored());
    chain.remove(uint32_t(at));
}

void node_chain_turn(const node_chain_t& chain, node_item_u* node, float degrees) {
    if (node_chain_find(chain, node) >= 0)
        turn_node_heading(node, degrees);
}

void draw_node_chain(const node_chain_t& chain, uint32_t color) {
    for (uint32_t i = 0; i < chain.count(); ++i) {
        const node_item_u* node = chain[i].get();
        if (!node)
            continue;
        // An empty place breaks the line on both sides, since neither neighbour is joined across
        // it. The last node has no successor and gets just its direction line.
        if (i + 1 < chain.count())
            if (const node_item_u* next = chain[i + 1].get())
                lines_add(node->position, next->position, color);
        lines_add(node->position, node->position + node->direction * NODE_DIRECTION_LINE, color);
    }
}

const unit_attribute_t model_item_u::attributes[] = {
    {&model_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t model_item_u::descriptor =
    unit_describe("model_item", "model_item_u", &unit_create<model_item_u>,
                  &kdop_item_u::descriptor, model_item_u::attributes);

const unit_attribute_t animated_model_item_u::attributes[] = {
    {&animated_model_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t animated_model_item_u::descriptor = unit_describe(
    "animated_model_item", "animated_model_item_u", &unit_create<animated_model_item_u>,
    &kdop_item_u::descriptor, animated_model_item_u::attributes);

void register_model_item_classes() {
    // The id given here must equal the class's type_id(), because write_item_head puts that value
    // at the start of the record.
    register_item_class(KDOP_ITEM_MODEL, &model_item_u::descriptor);
    register_item_class(KDOP_ITEM_ANIMATED_MODEL, &animated_model_item_u::descriptor);
}

// --- model_item_u

void model_item_u::destroy() {
    // The segment belongs to the world's pool, so it is handed back, not deleted. Without a world
    // there is no pool to return it to and the pointer is simply dropped.
    if (segment) {
        if (base_ctrl_u* world = base_ctrl_current())
            world->return_segment(segment);
        segment = nullptr;
    }
    node.reset();
    hookups.clear();
    kdop_item_u::destroy();
}

unit_base_t* model_item_u::clone() const {
    return clone_item(this);
}

bool model_item_u::save(file_t* file) {
    const bool ok = write_item_head(this, file);
    return save_fields(file) && ok;
}

bool model_item_u::save_fields(file_t* file) {
    // Each write stands to the left of "&& ok", so an earlier failure does not skip later fields.
    // The order here must match load_fields.
    bool ok = write_record_field(file, model_index);
    ok = write_record_field(file, look) && ok;
    ok = write_node_index(file, node.get()) && ok;
    ok = write_record_field(file, rotation) && ok;
    return write_record_field(file, scale) && ok;
}

bool model_item_u::load(file_t* file, uint32_t node_base) {
    const bool ok = kdop_item_u::load(file, node_base);
    return load_fields(file, node_base) && ok;
}

bool model_item_u::load_fields(file_t* file, uint32_t node_base) {
    bool ok = read_item_field(file, model_index);
    ok = read_item_field(file, look) && ok;
    uint32_t index = 0;
    const bool index_read = read_item_field(file, index);
    // Rotation comes before scale, as in save_fields. These are read before the node index is
    // acted on, so a bad index does not leave them unread. An unreadable scale component becomes
    // 0, not the default 1.
    float* floats[6] = {&rotation.x, &rotation.y, &rotation.z, &scale.x, &scale.y, &scale.z};
    for (float* value : floats)
        ok = read_item_field(file, *value) && ok;
    bad_model_reported = false;
    if (!index_read)
        return false;
    node_item_u* found = nullptr;
    if (!resolve_node_index(index, node_base, found))
        return false;
    // A record without a node leaves the current node link as it was and does not make the load
    // fail.
    if (found)
        node = found;
    return ok;
}

int32_t model_item_u::view_class() const {
    if (view_distance != 0)
        return kdop_item_u::view_class();
    base_ctrl_u* world = base_ctrl_current();
    const resource_server_u* server = world ? world->resource_server.get() : nullptr;
    // A model index outside the table quietly gives class 0 here; the error message is left to
    // model_look(), since this const method cannot set the reported flag.
    if (!server || model_index >= server->model_looks.count())
        return 0;
    return server->model_looks[model_index].view_class;
}

const model_look_t* model_item_u::model_look() {
    base_ctrl_u* world = base_ctrl_current();
    const resource_server_u* server = world ? world->resource_server.get() : nullptr;
    const uint32_t size = server ? server->model_looks.count() : 0;
    if (model_index < size)
        return &server->model_looks[model_index];
    // The flag limits the message to one per item until load_fields(), cycle_variant() or
    // copy_settings() clears it, so a changed index can be reported again.
    if (!bad_model_reported) {
        bad_model_reported = true;
        msg_error("[game] Model item %u names model %u outside the model table (%u models).",
                  map_index(), model_index, size);
    }
    return nullptr;
}

float model_item_u::compute_placement(mat4_t& m, mat4_t* n) const {
    // The quaternion takes heading, pitch, roll, hence the order y, x, z. rotation_forward() uses
    // the same order, and the two must agree for the node to point the way the model is turned.
    const mat4_t r = quat_to_mat4(quat_from_euler_deg({rotation.y, rotation.x, rotation.z}));
    const node_item_u* at = node.get();
    const vec3_t position = at ? at->position : vec3_t{0.0f, 0.0f, 0.0f};
    const float s[3] = {scale.x, scale.y, scale.z};
    const float t[3] = {position.x, position.y, position.z};
    m = r;
    for (uint32_t row = 0; row < 3; ++row) {
        // Scaling the columns makes the product R x S, so scale acts along the model's own axes
        // before it is turned. The matrices are stored by rows, with the translation at elements
        // 3, 7 and 11; the last row comes from the copy of r.
        for (uint32_t column = 0; column < 3; ++column)
            m[row * 4 + column] = r[row * 4 + column] * s[column];
        m[row * 4 + 3] = t[row];
    }
    if (n) {
        *n = r;
        for (uint32_t row = 0; row < 3; ++row)
            (*n)[row * 4 + 3] = t[row];
    }
    // This is the length of the scale vector, not a mean factor: an unscaled model gives about
    // 1.732, not 1.
    return std::sqrt(scale.x * scale.x + scale.y * scale.y + scale.z * scale.z);
}

vec3_t model_item_u::rotation_forward() const {
    return euler_deg_forward({rotation.y, rotation.x, rotation.z});
}

void model_item_u::link_nodes(node_item_u* first, node_item_u*) {
    // A null first clears the item's node; the second node is ignored because this item stands on
    // one.
    node = first;
    if (first) {
        first->node_flags |= NODE_LINKED;
        first->forward_item = this;
    }
}

bool model_item_u::build_into(segment_t* target, bool preview) {
    // The table check comes first, so the builder is never called from here for an index without a
    // row. A null target returns before the check and so reports nothing.
    if (!target || !model_look())
        return false;
    return model_item_get_builder()->build_model_item(target, this, preview);
}

void model_item_u::draw_preview() {
    base_ctrl_u* world = base_ctrl_current();
    segment_t* temporary = world ? world->renew_temporary_segment() : nullptr;
    // A missing world or temporary segment makes build_into() return false, so render() is never
    // reached with null.
    if (build_into(temporary, true))
        temporary->render(true);
}

void model_item_u::cycle_variant(bool forward) {
    base_ctrl_u* world = base_ctrl_current();
    const resource_server_u* server = world ? world->resource_server.get() : nullptr;
    const uint64_t size = server ? server->model_looks.count() : 0;
    if (size == 0)
        return;
    // Going back adds size - 1 instead of subtracting, which avoids going below zero: with 5 rows,
    // row 0 becomes (0 + 4) % 5 = 4. The modulo also brings an outside index into the table: 12
    // going forward becomes 13 % 5 = 3.
    model_index = uint32_t((uint64_t(model_index) + (forward ? 1 : size - 1)) % size);
    bad_model_reported = false;
}

void model_item_u::rotate(float dx, float dy, float dz, node_item_u* target) {
    // The deltas arrive as heading, pitch, roll, so dx goes to Y and dy to X. The rotation changes
    // even when target is not the item's node; just the direction update depends on it.
    rotation.x += dy;
    rotation.y += dx;
    rotation.z += dz;
    if (target && target == node.get())
        target->direction = rotation_forward();
}

void model_item_u::rebuild() {
    base_ctrl_u* world = base_ctrl_current();
    if (!world)
        return;
    if (!segment) {
        segment_t* temporary = world->renew_temporary_segment();
        if (!temporary)
            return;
        build_into(temporary, true);
        // The bounds are fitted whatever the build returned, and the item keeps no hold on the
        // temporary segment.
        fit_bounds_to_segment(this, temporary);
        return;
    }
    // The old segment's end deactivates the item, which forgets it.
    segment_t* fresh = world->renew_segment(segment);
    if (!fresh)
        return;
    // The segment is stored before the build and stays with the item even if the build fails,
    // unlike in activate(), which returns a segment it could not fill.
    segment = fresh;
    build_into(fresh, false);
    fit_bounds_to_segment(this, fresh);
}

void model_item_u::activate(bool over_budget) {
    request_frame_update(this);
    base_ctrl_u* world = base_ctrl_current();
    if (!world)
        return;
    if (!segment) {
        // Budget and cut-away hold back just the taking of a new segment; an item that already has
        // one goes on to the code below.
        if (over_budget || world->cut_away_test(this))
            return;
        segment_t* taken = world->take_segment();
        if (!taken)
            return;
        // Returning the segment on failure keeps an item with a bad model index from holding one.
        // The next activation tries again.
        if (!build_into(taken, false)) {
            world->return_segment(taken);
            return;
        }
        segment = taken;
        taken->set_active(true);
        return;
    }
    const bool cut = world->cut_away_test(this);
    // Being cut away and being active are opposites, so equal values mean the segment is in the
    // wrong state: cut and active switches it off, not cut and inactive switches it on. Otherwise
    // set_active() is not called.
    if (cut == ((segment->flags & SEGMENT_ACTIVE) != 0))
        segment->set_active(!cut);
    // To the front of the LRU list; the time of last use stays.
    segment->touch(segment->last_use);
}

bool model_item_u::build_segment(segment_t* target) {
    return build_into(target, false);
}

void model_item_u::precache() {
    base_ctrl_u* world = base_ctrl_current();
    if (!world)
        return;
    // Unlike activate(), this skips the budget and cut-away tests and does not switch the segment
    // on.
    if (!segment) {
        segment_t* taken = world->take_segment();
        if (!taken)
            return;
        if (!build_into(taken, false)) {
            world->return_segment(taken);
            return;
        }
        segment = taken;
    }
    // Shapes are made once per segment; the builder marks them made. If that fails, the segment
    // stays with the item but is not stamped, and the next precache tries again.
    if (!(segment->flags & SEGMENT_SHAPES) &&
        !model_item_get_builder()->create_model_item_shapes(segment, this))
        return;
    segment->stamp();
}

void model_item_u::set_particle_emission(bool on) {
    for (const owner_ptr_t<model_hookup_u>& hookup : hookups)
        if (model_hookup_u* h = hookup.get(); is_of_class(h, &particle_set_u::descriptor))
            static_cast<particle_set_u*>(h)->emitting = on;
}

void model_item_u::segment_switched(bool on) {
    set_particle_emission(on);
}

void model_item_u::frame_update() {
    for (const owner_ptr_t<model_hookup_u>& hookup : hookups)
        if (model_hookup_u* h = hookup.get())
            h->handler();
}

void model_item_u::active_update() {
    // An item missing from the update list asks for its place again and silences its particle
    // sets. They emit again only after another set_particle_emission(true), such as the one from
    // segment_switched().
    if (!(state & ITEM_STATE_UPDATE_LIST)) {
        request_frame_update(this);
        set_particle_emission(false);
    }
    for (const owner_ptr_t<model_hookup_u>& hookup : hookups)
        if (model_hookup_u* h = hookup.get())
            h->draw();
}

float model_item_u::light_factor(const vec3_t& point) {
    return segment ? model_item_get_builder()->sample_shadow(segment, point) : 1.0f;
}

void model_item_u::copy_settings(kdop_item_u* other) {
    // The type test is what makes the cast below valid.
    if (!other || other->type_id() != type_id())
        return;
    auto* model = static_cast<model_item_u*>(other);
    // The node and the segment are not copied. Geometry already built keeps its old look until the
    // item is rebuilt.
    model_index = model->model_index;
    look = model->look;
    rotation = model->rotation;
    scale = model->scale;
    map_flags = model->map_flags;
    view_distance = model->view_distance;
    bad_model_reported = false;
}

// --- animated_model_item_u

animated_model_item_u::~animated_model_item_u() = default;

void animated_model_item_u::destroy() {
    release_anim_model();
    data.reset();
    nodes.clear();
    kdop_item_u::destroy();
}

unit_base_t* animated_model_item_u::clone() const {
    return clone_item(this);
}

bool animated_model_item_u::save(file_t* file) {
    bool ok = write_item_head(this, file);
    token_t token{0};
    // Without data the token is expected to stay at its initial 0, but it is written regardless,
    // since load() reads a token before the node count.
    ok = save_unit_token(data.get(), token) && ok;
    ok = write_record_field(file, token.value) && ok;
    return save_node_chain(file, nodes) && ok;
}

bool animated_model_item_u::load(file_t* file, uint32_t node_base) {
    bool ok = kdop_item_u::load(file, node_base);
    token_t token{0};
    ok = read_item_field(file, token.value) && ok;
    data = find_anim_model_data(token);
    // The destroyed bit is masked out, so a token with nothing else set counts as naming no model
    // and gives no error. A missing unit is reported without failing the load; make_model_object()
    // then simply makes nothing.
    if ((token.value & ~TOKEN_DESTROYED_BIT) != 0 && !data.get()) {
        string_dyn_t<> text;
        token_to_string(text, token);
        msg_error("Cannot find given model %s", text.c_str());
    }
    // A nonzero count is no guarantee of a node: a record with two indices of -1 reads well and
    // still leaves the chain empty, which is refused below.
    const bool chain_read = load_node_chain(file, node_base, nodes);
    // Every operation stands on node 0.
    if (chain_read && nodes.count() == 0) {
        msg_error("[game] Animated model %u has no nodes.", map_index());
        return false;
    }
    return chain_read && ok;
}

void animated_model_item_u::link_nodes(node_item_u* first, node_item_u*) {
    // The append waits for a successful start because it reads the last place, which does not
    // exist on an empty chain.
    if (node_chain_start(nodes, this, first))
        append_anim_node();
}

void animated_model_item_u::rebuild() {
    node_item_u* first = nodes.count() ? nodes[0].get() : nullptr;
    if (!first)
        return;
    set_bounds_around(this, first->position, POINT_ITEM_RADIUS);
    // An existing object is moved rather than remade, so its packets and animation state carry on.
    if (model_object_u* object = model_object.get())
        object->node.set_local({first->position, quat_identity()});
    else
        make_model_object();
}

void animated_model_item_u::draw_editor_lines() {
    draw_node_chain(nodes, NODE_CHAIN_LINE_COLOR);
}

void animated_model_item_u::frame_update() {
    if (model_object_u* object = model_object.get()) {
        // Animation time moves on before the deformation, so the mesh is posed for the current
        // step.
        object->advance_anims(world_get_services()->frame_step());
        object->update_deformation();
    }
}

void animated_model_item_u::activate(bool) {
    request_frame_update(this);
    // The activation that makes the object does no trigger test; that starts with a later one. The
    // budget argument is ignored.
    if (!model_object.get())
        make_model_object();
    else if (!played)
        trigger_test();
}

void animated_model_item_u::active_update() {
    model_object_u* object = model_object.get();
    if (object && object->is_in_view())
        object->draw();
}

void animated_model_item_u::copy_settings(kdop_item_u* other) {
    if (other && other->type_id() == type_id())
        map_flags = other->map_flags;
}

void animated_model_item_u::release_anim_model() {
    model_object.reset();
    scene_light.reset();
    // The index belongs to the object just dropped, and -1 makes trigger_test() stop early. The
    // played flag is left alone, so a one-shot animation that has run does not run again when the
    // object is remade.
    anim_index = -1;
}

void animated_model_item_u::make_model_object() {
    animated_model_data_u* shown = data.get();
    node_item_u* first = nodes.count() ? nodes[0].get() : nullptr;
    model_desc_u* desc = shown ? shown->model.get() : nullptr;
    // Checked before the release, so missing data or a missing first node leaves the current
    // object in place.
    if (!desc || !first)
        return;
    // A dead object and its packets go first.
    release_anim_model();
    unit_base_t* made = desc->create_object(0, 0, nullptr, false);
    if (made && !made->is_kind_of(&model_object_u::descriptor)) {
        // The temporary owner deletes an object of the wrong class at the end of this block; the
        // null then leads to the same error as a failed creation.
        owner_ptr_t<unit_base_t> refused(made);
        made = nullptr;
    }
    if (!made) {
        msg_error("Unable to create the model object for the %s", shown->name.c_str());
        return;
    }
    model_object = static_cast<model_object_u*>(made);
    model_object_u* object = model_object.get();
    // If this allocation fails, the object is kept and goes on without parameter packets or a
    // scene light.
    if (auto* packets = new (std::nothrow) r_packet_list_t) {
        init_default_model_packets(packets);
        scene_light = rpp_new_scene_light(packets);
        object->set_parameter_packets(packets, rpp_new_model_packet(packets));
    }
    object->node.set_local(
        {first->position, quat_from_euler_deg(vec3_to_euler_deg(first->direction))});
    // Data without an animation, or one that could not be added, leaves a negative index: the
    // model still shows but is never triggered.
    if (model_anim_u* animation = shown->animation.get()) {
        anim_index = object->add_anim(animation, 1.0f);
        if (anim_index >= 0)
            object->rewind_anim(uint32_t(anim_index));
    }
}

void animated_model_item_u::trigger_test() {
    const animated_model_data_u* shown = data.get();
    model_object_u* object = model_object.get();
    if (!shown || !object || anim_index < 0)
        return;
    const uint32_t state_index = uint32_t(anim_index);
    // Starting from the paused state alone keeps a running animation from being rewound on every
    // activation while the vehicle stays near.
    if (!(object->get_anim_flags(state_index) & MODEL_ANIM_PAUSED))
        return;
    base_ctrl_u* world = base_ctrl_current();
    if (!world || !world->get_player())
        return;
    // The game controller's focus is the player's vehicle.
    const vec3_t vehicle = world->focus_placement().position;
    // Counting starts at 1 because node 0 is the standing place, not a trigger. Squared distances
    // are compared and the limit itself is outside: with a squared trigger distance of 400, a
    // vehicle 12 and 16 away along two axes gives 144 + 256 = 400 and does not trigger.
    for (uint32_t i = 1; i < nodes.count(); ++i) {
        const node_item_u* trigger = nodes[i].get();
        if (!trigger || vec3_distance_sq(trigger->position, vehicle) >= shown->trigger_distance_sq)
            continue;
        // Resuming comes last, once the rewind and end frame are set. The return below ends the
        // search at the first node in range, so one call starts the animation at most once.
        object->rewind_anim(state_index);
        object->set_anim_end_frame(state_index, -1);
        object->resume_anim(state_index);
        // This stops activate() from testing again. Without one_shot the tests go on, and the
        // animation can restart once it is paused again.
        if (shown->one_shot)
            played = true;
        return;
    }
}

} // namespace kelvo

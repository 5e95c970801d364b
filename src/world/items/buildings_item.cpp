/*
 * Lays out a row of buildings between two nodes and manages the segment that shows it.
 * compute_layout() draws models, looks and variations from a seeded generator until their lengths
 * fill the row, and keeps them as packed numbers with a stretch factor. The registered builder
 * turns that layout into a segment, either one from the world's pool or a single preview shared by
 * rows that hold none. Nodes and length must be set before the layout is computed, while loading
 * restores a saved layout without drawing again. Without a world or a builder, no segment is
 * built.
 */
#include "world/items/buildings_item.h"

#include "effects/particles/flare_hookups.h"
#include "k3core/collections/pointers/pointers_auto.h"
#include "kernel/msg.h"
#include "kernel/util/random.h"
#include "models/model_desc.h"
#include "models/model_geom.h"
#include "models/model_template.h"
#include "ufs/ufs.h"
#include "units/unit_system.h"
#include "world/base_ctrl.h"
#include "world/defs/resource_server.h"
#include "world/defs/world_tables.h"
#include "world/items/model_items.h"
#include "world/items/record_fields.h"
#include "world/map_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace kelvo {
namespace {

// Not owned, and null until one is set; the code that uses it checks for that.
buildings_builder_t* g_builder = nullptr;

// The editor's preview of a row that has no pooled segment: one for all rows, replaced by the
// next such rebuild and freed with the row it shows. It names no item, so that freeing it does
// not deactivate the row.
auto_ptr_t<segment_t> g_temporary;
// Tells destroy() whether the preview shows the row being destroyed, so that another row's preview
// is left alone.
const buildings_item_u* g_temporary_row = nullptr;

// Reads a count and that many values into out, replacing what it held (an editor's template
// loads into a live item); a count the rest of the file cannot hold fails before out changes.
bool read_values(file_t* file, array_dyn_t<uint32_t>& out) {
    uint32_t count = 0;
    if (!read_record_value(file, count))
        return false;
    const uint64_t size = file->get_size();
    // A position past the end counts as nothing left, since the unsigned subtraction would wrap.
    // The byte size is computed in 64 bits: a count of 0x40000001 needs 0x100000004 bytes, which
    // in 32 bits would shrink to 4 and pass.
    const uint64_t left = size > file->position ? size - file->position : 0;
    if (uint64_t(count) * sizeof(uint32_t) > left)
        return false;
    out.clear();
    if (!out.grow_by(count))
        return false;
    // A failed read leaves out partly filled, and load() fails with it.
    for (uint32_t i = 0; i < count; ++i)
        if (!read_record_value(file, out[i]))
            return false;
    return true;
}

bool write_values(file_t* file, const array_dyn_t<uint32_t>& values) {
    bool ok = write_record_field(file, values.count());
    for (const uint32_t value : values)
        ok = write_record_field(file, value) && ok;
    return ok;
}

// The world's cut test (false without a world).
bool cut_away(kdop_item_u* item) {
    base_ctrl_u* world = base_ctrl_current();
    return world && world->cut_away_test(item);
}

bool is_buildings_of_scheme(const kdop_item_u* other, uint32_t scheme) {
    // The type id is tested before the cast, which is valid for a buildings item alone.
    return other && other->type_id() == KDOP_ITEM_BUILDINGS &&
           static_cast<const buildings_item_u*>(other)->scheme == scheme;
}

// The look count of a building model's descriptor; 0 without one.
uint32_t look_count(const building_model_t& model) {
    model_desc_u* desc = model.model.get();
    return desc ? desc->get_look_count() : 0;
}

void put_byte(uint32_t& value, uint32_t byte, uint32_t k) {
    // Replaces byte k and keeps the other three; k must be 0 to 3. Value 0x12C with byte 5 and k 1
    // becomes 0x52C.
    value = (value & ~(0xFFu << (8 * k))) | (byte & 0xFF) << (8 * k);
}

} // namespace

void buildings_set_builder(buildings_builder_t* builder) {
    g_builder = builder;
}

buildings_builder_t* buildings_get_builder() {
    return g_builder;
}

const unit_attribute_t buildings_item_u::attributes[] = {
    {&buildings_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t buildings_item_u::descriptor =
    unit_describe("buildings_item", "buildings_item_u", &unit_create<buildings_item_u>,
                  &kdop_item_u::descriptor, buildings_item_u::attributes);

void register_buildings_item_classes() {
    register_item_class(KDOP_ITEM_BUILDINGS, &buildings_item_u::descriptor);
}

void buildings_item_u::destroy() {
    if (g_temporary_row == this) {
        g_temporary.reset();
        g_temporary_row = nullptr;
    }
    if (segment) {
        // The segment came from the world's pool, so it is handed back rather than deleted.
        if (base_ctrl_u* world = base_ctrl_current())
            world->return_segment(segment);
        segment = nullptr;
    }
    for (link_ptr_t<node_item_u>& node : nodes)
        node.reset();
    hookups.clear();
    kdop_item_u::destroy();
}

unit_base_t* buildings_item_u::clone() const {
    // Creates a bare row in the same unit system. copy_settings() brings over the layout, but not
    // the nodes.
    unit_system_t* system = get_unit_system(system_index());
    return system ? system->create_unit(&descriptor) : nullptr;
}

node_item_u* buildings_item_u::get_node(uint32_t slot) {
    return slot < 4 ? nodes[slot].get() : nullptr;
}

void buildings_item_u::set_node(uint32_t slot, node_item_u* node) {
    if (slot < 4)
        nodes[slot] = node;
}

bool buildings_item_u::save(file_t* file) {
    bool ok = write_record_field(file, uint32_t(type_id()));
    ok = kdop_item_u::save(file) && ok;
    ok = write_record_field(file, scheme) && ok;
    base_ctrl_u* world = base_ctrl_current();
    for (const link_ptr_t<node_item_u>& node : nodes) {
        // Nodes are stored by index, with -1 when there is no world; load() takes a negative index
        // as no node.
        const int32_t index = world ? world->node_index(node.get()) : -1;
        ok = write_record_field(file, index) && ok;
    }
    ok = write_record_field(file, length) && ok;
    ok = write_record_field(file, first_model) && ok;
    ok = write_record_field(file, first_look) && ok;
    ok = write_record_field(file, seed) && ok;
    ok = write_record_field(file, stretch) && ok;
    ok = write_values(file, models) && ok;
    return write_values(file, variations) && ok;
}

bool buildings_item_u::load(file_t* file, uint32_t node_base) {
    if (!kdop_item_u::load(file, node_base) || !read_record_value(file, scheme))
        return false;
    base_ctrl_u* world = base_ctrl_current();
    for (link_ptr_t<node_item_u>& node : nodes) {
        int32_t index = -1;
        if (!read_record_value(file, index))
            return false;
        if (index < 0)
            continue;
        // Added in 64 bits because the sum can pass the 32-bit range: index 0x7FFFFFFF with base
        // 0x80000001 gives 0x100000000, which is refused instead of wrapping to node 0.
        const uint64_t at = uint64_t(index) + node_base;
        node_item_u* found =
            world && at <= UINT32_MAX ? world->ensure_node_existence(uint32_t(at)) : nullptr;
        if (!found)
            return false;
        node = found;
    }
    // The reads follow the order of save(). The stored layout is taken as it is; rebuild()
    // computes a new one only when the curve's length differs from the stored length by more than
    // the epsilon.
    return read_record_value(file, length) && read_record_value(file, first_model) &&
           read_record_value(file, first_look) && read_record_value(file, seed) && read_record_value(file, stretch) &&
           read_values(file, models) && read_values(file, variations);
}

void buildings_item_u::link_nodes(node_item_u* first, node_item_u* last) {
    base_ctrl_u* world = base_ctrl_current();
    if (!world || !first || !last)
        return;
    nodes[0] = first;
    nodes[1] = last;
    // Rows linked at different item counts start from different seeds. The seed is saved with the
    // row, so a later compute_layout() can repeat its draws.
    seed = world->items.count() + 1;
    for (uint32_t side = 0; side < 2; ++side) {
        const vec3_t& at = nodes[side]->position;
        // Each end gets a second node, one unit further on every axis: an end at (10, 0, 5) gives
        // (11, 1, 6). Slots 2 and 3 belong to ends 0 and 1. If no node comes back, the slot keeps
        // its value and linking goes on.
        node_item_u* node =
            base_ctrl_u::find_or_add_node(world->nodes, {at.x + 1.0f, at.y + 1.0f, at.z + 1.0f});
        if (!node)
            continue;
        node->node_flags |= NODE_KEEP_DIRECTION;
        node->forward_item = this;
        nodes[2 + side] = node;
    }
    // The length has to be set first, because compute_layout() fills the row up to it.
    length = link_edge_nodes(first, this, last);
    compute_layout();
}

uint32_t buildings_item_u::look_byte_count(uint32_t building_model) const {
    const base_ctrl_u* world = base_ctrl_current();
    const resource_server_u* server = world ? world->resource_server.get() : nullptr;
    // Without a server, or with an index outside the table, the map flag decides, so the answer is
    // always 1, 2 or 3.
    if (server && building_model < server->building_models.count() &&
        server->building_models[building_model].five_parts)
        return 1;
    return (map_flags & BUILDINGS_NO_ACC) ? 2 : 3;
}

void buildings_item_u::compute_layout() {
    // Reset first, so that the early returns below leave an empty row with stretch 1 instead of a
    // stale layout.
    models.clear();
    variations.clear();
    stretch = 1.0f;
    base_ctrl_u* world = base_ctrl_current();
    resource_server_u* server = world ? world->resource_server.get() : nullptr;
    if (!server)
        return;
    char name[48];
    std::snprintf(name, sizeof name, "Buildings item %u", map_index());
    array_dyn_t<building_model_t>& table = server->building_models;
    if (!world_index_valid(scheme, server->building_schemes.count(), name, "building scheme"))
        return;
    const array_dyn_t<uint32_t>& list = server->building_schemes[scheme].models;
    if (list.count() == 0) {
        msg_error("[game] %s uses building scheme %u, which lists no building model; it stays "
                  "inert.",
                  name, scheme);
        return;
    }
    // Every listed model is checked up front, so the loop below can index the table directly.
    for (const uint32_t model : list)
        if (!world_index_valid(model, table.count(), name, "building model"))
            return;
    if (first_model != BUILDINGS_NO_FIRST_MODEL &&
        !world_index_valid(uint32_t(first_model), table.count(), name, "building model"))
        return;

    mt19937_t random;
    // Repeating a row from its seed depends on the order of draws: models first, then looks, then
    // variations. Adding or moving a draw changes the values that follow it.
    random.seed(seed);
    // The first model in the scheme's list decides for the whole row whether it is continuous and
    // how many look bytes it has, whichever models are drawn.
    const uint32_t first = list[0];
    const bool continuous = table[first].six_parts;
    const uint32_t look_bytes = look_byte_count(first);
    bool joined_start = false, joined_end = false;
    if (continuous) {
        // A row of the same scheme beyond an end counts as a continuation, so the building at that
        // end is measured by centre_length instead of value_a.
        joined_start = nodes[0].get() && is_buildings_of_scheme(nodes[0]->backward_item.get(), scheme);
        joined_end = nodes[1].get() && is_buildings_of_scheme(nodes[1]->forward_item.get(), scheme);
    }

    // The chosen model of each building (byte 0 of models holds only its low 8 bits).
    array_dyn_t<uint32_t> chosen;
    float total = 0.0f;
    while (total < length) {
        if (models.count() == BUILDINGS_ROW_MAX) {
            msg_error("[game] %s: the row is cut at %u buildings.", name, BUILDINGS_ROW_MAX);
            break;
        }
        const bool first_building = models.count() == 0;
        uint32_t m;
        // The fixed first model applies only when neither the row nor that model is six_parts. It
        // uses up no random draw.
        if (!continuous && first_building && first_model != BUILDINGS_NO_FIRST_MODEL &&
            !table[uint32_t(first_model)].six_parts)
            m = uint32_t(first_model);
        else
            m = list[random.next_below(list.count())];
        building_model_t& model = table[m];
        // Done before the look count is asked for, which is 0 while the model has no descriptor.
        if (g_builder)
            g_builder->load_model(model);
        float p = model.value_a;
        bool last = false;
        if (continuous) {
            if (first_building) {
                p = joined_start ? model.centre_length : model.value_a;
            } else if (!joined_end && total + std::max(model.value_a, model.centre_length) > length) {
                // Closes an open end once the longer of the two lengths no longer fits. With
                // length 100, value_a 20 and centre_length 30 for each building, the total runs
                // 20, 50, 80; 80 + 30 passes 100, so the last one counts 20 and the row ends at
                // exactly 100.
                p = model.value_a;
                last = true;
            } else {
                p = model.centre_length;
            }
        }
        // A building that adds no length would never end the row.
        if (!(p > 0.0f)) {
            // The negated test also catches a NaN length. The total has not been touched yet, so
            // the buildings already placed still get a correct stretch.
            msg_error("[game] %s: building model %u has no length; the row ends before it.", name,
                      m);
            break;
        }
        total += p;
        // The excess is weighed against the building that causes it. With length 100, a total of
        // 90 and p 20, the excess is 10: if BUILDINGS_OVERSHOOT is 0.5 or more the building stays
        // and stretch is 100 / 110; below that it is dropped and stretch is 100 / 90.
        if (total > length && total - length > BUILDINGS_OVERSHOOT * p) {
            total -= p;
            break;
        }
        if (!models.prepend_copy(models.count(), m) || !chosen.prepend_copy(chosen.count(), m)) {
            // Both lists must keep the same count, as the look pass uses one index for both; a
            // model without its entry in chosen is dropped again.
            models.resize(chosen.count());
            break;
        }
        if (last)
            break;
    }

    if (!continuous) {
        // Byte 0 holds the model, so looks start at byte 1. Each look byte is filled for the whole
        // row before the next one, which is part of the draw order.
        for (uint32_t k = 1; k <= look_bytes; ++k) {
            for (uint32_t i = 0; i < models.count(); ++i) {
                const building_model_t& model = table[chosen[i]];
                uint32_t value;
                // The fixed look of the first building comes first, then the model's own param; a
                // look is drawn only when neither applies.
                if (i == 0 && first_model != BUILDINGS_NO_FIRST_MODEL)
                    value = first_look;
                else if (model.param_given)
                    value = uint32_t(model.param);
                else
                    value = random.next_below(look_count(model));
                put_byte(models[i], value, k);
            }
        }
        if (variations.grow_by(models.count())) {
            for (uint32_t& v : variations)
                v = 0;
            // Byte k of a variation is drawn below ranges[k]: bytes 0 and 1 run from 0 to 3, byte
            // 2 from 0 to 4. Bytes past look_bytes stay 0.
            static const uint32_t ranges[3] = {4, 4, 5};
            for (uint32_t k = 0; k < look_bytes && k < 3; ++k)
                for (uint32_t i = 0; i < variations.count(); ++i)
                    put_byte(variations[i], random.next_below(ranges[k]), k);
        }
    }
    // An empty row keeps stretch 1.
    if (total > 0.0f)
        stretch = length / total;
}

void buildings_item_u::rebuild() {
    // Gives the row a new attempt after an earlier refusal; with the flag still set,
    // take_and_build() would not ask for a segment.
    state &= ~ITEM_STATE_REFUSED;
    node_item_u* start = nodes[0].get();
    node_item_u* end = nodes[1].get();
    if (start && end) {
        const float now =
            curve_length(end->direction, start->direction, start->position, end->position);
        const float old = length;
        length = now;
        // A smaller change updates the length but keeps the chosen buildings and their stretch.
        if (std::fabs(now - old) > BUILDINGS_LENGTH_EPSILON)
            compute_layout();
    }
    base_ctrl_u* world = base_ctrl_current();
    if (!world)
        return;
    if (!segment) {
        // This frees the preview of whichever row had it before. The builder is called directly,
        // because build_segment() would name this row as the segment's item.
        g_temporary.reset(new (std::nothrow) segment_t(false));
        g_temporary_row = g_temporary.get() ? this : nullptr;
        const bool built = g_temporary.get() && g_builder &&
                           g_builder->build(g_temporary.get(), this, true);
        fit_bounds_to_segment(this, built ? g_temporary.get() : nullptr);
        return;
    }
    // A pooled segment is replaced by a new one built from the new layout.
    world->return_segment(segment);
    // Cleared before the new attempt, so that a failure leaves no pointer to the returned segment;
    // the bounds are then fitted without one.
    segment = nullptr;
    take_and_build();
    fit_bounds_to_segment(this, segment);
}

bool buildings_item_u::take_and_build() {
    base_ctrl_u* world = base_ctrl_current();
    // Callers make sure the row holds no segment, since the pointer is overwritten below. An empty
    // pool or a missing world sets no flag, so a later call may succeed.
    segment_t* taken = world && !(state & ITEM_STATE_REFUSED) ? world->take_segment() : nullptr;
    if (!taken)
        return false;
    segment = taken;
    // This also fails when no builder is set. That is not a refusal, so the flag stays clear and
    // the row can be tried again.
    if (build_segment(taken))
        return true;
    // The builder refused the row's data (and said why): it is not tried again.
    if (g_builder)
        state |= ITEM_STATE_REFUSED;
    segment = nullptr;
    world->return_segment(taken);
    return false;
}

void buildings_item_u::activate(bool over_budget) {
    if (!segment) {
        // The budget holds back new segments only; a row that already has one is shown or hidden
        // below by the cut test alone.
        if (over_budget || cut_away(this) || !take_and_build())
            return;
        segment->set_active(true);
        return;
    }
    segment->set_active(!cut_away(this));
    segment->touch(segment->last_use);
}

bool buildings_item_u::build_segment(segment_t* target) {
    if (!target || !g_builder)
        return false;
    // Set before the build, so that the builder already finds the row named in the segment.
    target->item = this;
    return g_builder->build(target, this, false);
}

void buildings_item_u::precache() {
    // Neither the budget nor the cut test applies here, and a segment taken this way is not made
    // active.
    if (!segment && !take_and_build())
        return;
    // Shapes are created only if the segment has none. When that fails, the row keeps its segment
    // but it is not stamped.
    if (!(segment->flags & SEGMENT_SHAPES) &&
        !(g_builder && g_builder->create_shapes(segment, this)))
        return;
    segment->stamp();
}

// Runs the hookups' handlers; drawing them is a separate pass in active_update().
void buildings_item_u::frame_update() {
    for (owner_ptr_t<model_hookup_u>& hookup : hookups)
        if (hookup.get())
            hookup->handler();
}

void buildings_item_u::active_update() {
    for (owner_ptr_t<model_hookup_u>& hookup : hookups)
        if (hookup.get())
            hookup->draw();
}

void buildings_item_u::copy_settings(kdop_item_u* other) {
    if (!other || other->type_id() != type_id())
        return;
    auto* from = static_cast<buildings_item_u*>(other);
    scheme = from->scheme;
    length = from->length;
    first_model = from->first_model;
    first_look = from->first_look;
    seed = from->seed;
    // The finished layout is copied rather than computed again, so the same buildings appear
    // without new draws. Nodes, segment and hookups remain this row's own.
    models.clear();
    variations.clear();
    if (models.grow_by(from->models.count()))
        for (uint32_t i = 0; i < from->models.count(); ++i)
            models[i] = from->models[i];
    if (variations.grow_by(from->variations.count()))
        for (uint32_t i = 0; i < from->variations.count(); ++i)
            variations[i] = from->variations[i];
    stretch = from->stretch;
    map_flags = from->map_flags;
    view_distance = from->view_distance;
}

void buildings_item_u::add_building_hookup(const building_model_t& model, uint32_t locator,
                                           const placement_t& placement, int32_t leaf_value) {
    model_desc_u* desc = model.model.get();
    // The locator count comes from the geometry header, so the geometry must be loaded first. A
    // locator at or past the count adds nothing.
    if (!desc || !desc->ensure_geometry())
        return;
    model_geom_u* geom = desc->geometry.get();
    const model_geom_header_t* header = geom ? geom->header() : nullptr;
    if (!header || locator >= header->locator_count)
        return;
    owner_ptr_t<model_hookup_u> copy(clone_free_hookup(geom->get_locator_name(locator)));
    if (!copy.get())
        return;
    base_ctrl_u* world = base_ctrl_current();
    model_class_map_t classes;
    // The map gives each hookup class its own data. For tree_leaf_u this is a plain number carried
    // in a pointer, not an address to follow.
    classes.insert(&tree_leaf_u::descriptor,
                   reinterpret_cast<void*>(static_cast<intptr_t>(leaf_value)));
    classes.insert(&flare_lamp_u::descriptor,
                   world ? static_cast<void*>(&world->night_lights) : nullptr);
    // This entry points to the row itself; destroy() clears the hookups while the row still
    // exists.
    classes.insert(&flare_blink_u::descriptor, static_cast<void*>(this));
    copy->setup_hookup(nullptr, placement, classes);
    // Added at the end only after setup, so the update passes meet finished hookups.
    hookups.prepend_move(hookups.count(), std::move(copy));
}

} // namespace kelvo

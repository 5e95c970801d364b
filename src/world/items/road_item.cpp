/*
 * Keeps a road that runs between two nodes: its map record, the segment built for it, the signs
 * and models along it, and the vehicles that drive on it. A segment is obtained in activate,
 * precache or rebuild, then switched on, decorated and handed to the traffic; deactivate undoes
 * this. The segment pointer is the shared state: deactivate does nothing without it, and
 * decorations take their ground from it, so it is set before they are placed. Decorations and
 * vehicles both derive their curve from the nodes and the length. A vehicle that passes the end
 * goes through the node into the next road or prefab, with a limit on the joins crossed at once.
 */
#include "world/items/road_item.h"

#include "effects/decals/decal.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "kernel/util/bezier.h"
#include "kernel/util/random.h"
#include "kernel/util/triangle_subheap.h"
#include "models/model_object.h"
#include "ufs/ufs.h"
#include "units/unit_system.h"
#include "world/base_ctrl.h"
#include "world/defs/world_tables.h"
#include "world/items/prefab_item.h"
#include "world/items/record_fields.h"
#include "world/items/sign_item.h"
#include "world/map_file.h"

#include "k3core/strings/strings_local.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kelvo {
namespace {

// A new stamp of the default unit system, or null.
stamp_item_u* new_stamp() {
    unit_system_t* system = get_default_unit_system();
    return system ? static_cast<stamp_item_u*>(system->create_unit(&stamp_item_u::descriptor))
                  : nullptr;
}

// Base record, look, shader, two node indices, two sides, centre shader, length, road index,
// sign count and stamp count.
static_assert(KDOP_ITEM_RECORD_SIZE + 4 * sizeof(int32_t) + 2 * sizeof(road_side_t) +
                  sizeof(int16_t) + sizeof(float) + sizeof(int32_t) + 2 * sizeof(uint32_t) ==
              ROAD_RECORD_SIZE);

// Side models of one run along a side: at most this many (a spacing or length from data cannot
// make the loop long).
constexpr uint32_t ROAD_SIDE_RUN_MAX = 2048;
// A side-model spacing below this many centimetres is taken as ROAD_SIDE_SPACING_DEFAULT.
constexpr int16_t ROAD_SIDE_SPACING_MIN = 10;
constexpr int16_t ROAD_SIDE_SPACING_DEFAULT = 100;
// The seed of a road's random signs is its item index times this factor plus the base: item 10
// gives 10 * 17 + 6069 = 6239. Changing either number moves the random signs of existing maps.
constexpr uint32_t RANDOM_SIGN_SEED_FACTOR = 17;
constexpr uint32_t RANDOM_SIGN_SEED_BASE = 6069;
// Metres added beyond the half width of the road look, so that a random sign stands clear of the
// carriageway.
constexpr float RANDOM_SIGN_MARGIN = 1.8f;
// The lane change reaches at least this far ahead (metres).
constexpr float LANE_CHANGE_MIN = 50.0f;
// Held as a bare pointer and read again at each build, so the registered builder has to outlive
// the roads' use of it.
road_builder_t* g_builder = nullptr;
// Limits the warning about a missing builder to one, since roads may ask for a build again and
// again.
bool g_builder_missing_said = false;

vec3_t add(const vec3_t& a, const vec3_t& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
vec3_t scale(const vec3_t& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}

// A live road item, or null.
road_item_u* as_road(kdop_item_u* item) {
    // Both tests come before the static cast: the type id alone is only a number the item reports,
    // while is_kind_of confirms the class.
    if (!item || item->type_id() != KDOP_ITEM_ROAD || !item->is_kind_of(&road_item_u::descriptor))
        return nullptr;
    return static_cast<road_item_u*>(item);
}

// A live prefab item, or null.
prefab_item_u* as_prefab(kdop_item_u* item) {
    if (!item || item->type_id() != KDOP_ITEM_PREFAB ||
        !item->is_kind_of(&prefab_item_u::descriptor))
        return nullptr;
    return static_cast<prefab_item_u*>(item);
}

// "Road %d", the road's map index.
struct road_name_t {
    // 32 characters hold every 24-bit index.
    explicit road_name_t(const road_item_u* road) { text.format("Road %u", road->map_index()); }
    const char* c_str() const { return text.c_str(); }
    string_local_t<32> text;
};

sign_item_u* new_sign(const road_item_u* road) {
    unit_system_t* system = get_unit_system(road->system_index());
    return system ? static_cast<sign_item_u*>(system->create_unit(&sign_item_u::descriptor))
                  : nullptr;
}

// Inserts at index count(), which is the end of the array. A null sign gives false, so callers can
// pass the result of new_sign unchecked, and after success the array owns the sign while the
// caller's raw pointer stays usable.
bool append_sign(array_dyn_t<owner_ptr_t<sign_item_u>>& array, sign_item_u* sign) {
    if (!sign)
        return false;
    owner_ptr_t<sign_item_u> held(sign);
    return array.prepend_move(array.count(), held);
}

// The sidewalk size bits of one side say 0 m.
bool no_sidewalk(uint32_t flags, uint32_t mask) {
    // The whole mask has to be set: a side with only some of its sidewalk bits set does have a
    // sidewalk.
    return (flags & mask) == mask;
}

// Sidewalk definitions 7 and above 9 carry no random signs.
bool sidewalk_refuses_signs(int16_t sidewalk) {
    return sidewalk == 7 || sidewalk > 9;
}

resource_server_u* world_server() {
    base_ctrl_u* world = base_ctrl_current();
    return world ? world->resource_server.get() : nullptr;
}

} // namespace

void road_set_builder(road_builder_t* builder) {
    g_builder = builder;
}

const unit_attribute_t road_item_u::attributes[] = {
    {&road_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t road_item_u::descriptor =
    unit_describe("road_item", "road_item_u", &unit_create<road_item_u>, &kdop_item_u::descriptor,
                  road_item_u::attributes);

void register_road_item_classes() {
    register_item_class(KDOP_ITEM_ROAD, &road_item_u::descriptor);
}

road_item_u::road_item_u(unit_system_t* system) : kdop_item_u(system) {}

void road_item_u::destroy() {
    // The segment's destructor deactivates this road (segment_t), which releases what the build
    // made and clears the pointer.
    if (segment_t* held = segment) {
        // Giving the segment back normally reaches deactivate through the segment's destructor.
        // The check after it covers the case where that did not happen, for instance without a
        // world, so the road still leaves with its decorations released. This has to run before
        // the signs are cleared, because releasing walks over them.
        if (base_ctrl_u* world = base_ctrl_current())
            world->return_segment(held);
        if (segment == held)
            deactivate();
    }
    segment = nullptr;
    start_node.reset();
    end_node.reset();
    signs.clear();
    side_models.clear();
    random_signs.clear();
    stamps.clear();
    decals.clear();
    kdop_item_u::destroy();
}

// Gives a fresh road in the same unit system with default values; the settings are not carried
// over here, that is what copy_settings does.
unit_base_t* road_item_u::clone() const {
    unit_system_t* system = get_unit_system(system_index());
    return system ? system->create_unit(&descriptor) : nullptr;
}

bool road_item_u::save(file_t* file) {
    base_ctrl_u* world = base_ctrl_current();
    // The type goes out first, but load does not read it: it begins at the base record, so the
    // type must already have been consumed. In the lines below the write stands left of the && so
    // that it still runs after an earlier failure, and ok only remembers that one occurred.
    bool ok = write_record_field(file, uint32_t(type_id()));
    ok = kdop_item_u::save(file) && ok;
    ok = write_record_field(file, look) && ok;
    ok = write_record_field(file, road_shader) && ok;
    // Nodes are stored as world indices. Without a world -1 is written, which load takes as "leave
    // the slot alone".
    ok = write_record_field(file, world ? world->node_index(start_node.get()) : -1) && ok;
    ok = write_record_field(file, world ? world->node_index(end_node.get()) : -1) && ok;
    ok = write_record_field(file, right) && ok;
    ok = write_record_field(file, left) && ok;
    ok = write_record_field(file, center_shader) && ok;
    ok = write_record_field(file, length) && ok;
    ok = write_record_field(file, road_index) && ok;
    ok = write_record_field(file, signs.count()) && ok;
    // The count is already written, so an empty entry cannot be skipped silently: it makes the
    // save fail.
    for (const owner_ptr_t<sign_item_u>& sign : signs)
        ok = (sign.get() && sign_item_u::save(sign.get(), file)) && ok;
    ok = write_record_field(file, stamps.count()) && ok;
    for (const owner_ptr_t<stamp_item_u>& stamp : stamps)
        ok = (stamp.get() && stamp->save(file)) && ok;
    return ok;
}

bool road_item_u::load(file_t* file, uint32_t node_base) {
    if (!kdop_item_u::load(file, node_base))
        return false;
    int32_t node_indices[2];
    if (!read_record_field(file, look) || !read_record_field(file, road_shader) ||
        !read_record_field(file, node_indices[0]) || !read_record_field(file, node_indices[1]) ||
        !read_record_field(file, right) || !read_record_field(file, left) ||
        !read_record_field(file, center_shader) || !read_record_field(file, length) ||
        !read_record_field(file, road_index))
        return false;

    // A node that does not resolve makes the load fail but does not end it. The signs and stamps
    // are still read, so the file position moves on past the record's variable part.
    bool ok = true;
    base_ctrl_u* world = base_ctrl_current();
    for (uint32_t slot = 0; slot < 2; ++slot) {
        // A negative index leaves the slot as it is.
        if (node_indices[slot] < 0)
            continue;
        // The sum is made in 64 bits so that a large index plus node_base cannot wrap round to a
        // small, valid-looking index; anything above UINT32_MAX counts as unresolved.
        const uint64_t at = uint64_t(node_indices[slot]) + node_base;
        node_item_u* node =
            world && at <= UINT32_MAX ? world->ensure_node_existence(uint32_t(at)) : nullptr;
        if (node)
            set_node(slot, node);
        else
            ok = false;
    }

    // One record at a time: a count past the file ends at the first record that is not there.
    // The signs and stamps read replace the ones held (an editor's template loads into a live
    // road).
    uint32_t count = 0;
    if (!read_record_field(file, count))
        return false;
    signs.clear();
    for (uint32_t i = 0; i < count; ++i) {
        sign_item_u* sign = new_sign(this);
        if (!sign)
            return false;
        // The owner takes the sign before the read, so a record that breaks off does not leave the
        // new unit without an owner.
        owner_ptr_t<sign_item_u> held(sign);
        if (!sign_item_u::load(sign, file) || !signs.prepend_move(signs.count(), held))
            return false;
    }
    if (!read_record_field(file, count))
        return false;
    stamps.clear();
    for (uint32_t i = 0; i < count; ++i) {
        owner_ptr_t<stamp_item_u> stamp(new_stamp());
        if (!stamp.get() || !stamp->load(file) || !stamps.prepend_move(stamps.count(), stamp))
            return false;
    }
    return ok;
}

uint32_t road_item_u::step_count() const {
    const bool half = (map_flags & ROAD_HALF_STEP) != 0;
    // Steps are 15 m long, or 5 m with ROAD_HALF_STEP, and a road shorter than half a step has
    // none. A 42 m road gives 42 / 15 = 2.8, so 3 steps, or 8.4, so 9 half steps. The negated
    // comparison also sends a NaN length to 0, and the result is capped before the cast because
    // converting a double that is too large is undefined.
    if (!(length >= (half ? 2.5f : 7.5f)))
        return 0;
    const double steps = std::ceil(double(length * (half ? 0.2f : 1.0f / 15.0f)));
    return steps >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(steps);
}

uint32_t road_item_u::terrain_step_count() const {
    // Length of a terrain quad in metres; bit 0x400 wins when both bits are set. A 42 m road has 3
    // steps of 16 m (2.625 rounded up), 4 of 12 m or 11 of 4 m.
    const float quad = (map_flags & 0x400) ? 16.0f : (map_flags & 0x800) ? 12.0f : 4.0f;
    if (!(length >= quad * 0.5f))
        return 0;
    const double steps = std::ceil(double(length * (1.0f / quad)));
    return steps >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(steps);
}

uint32_t road_item_u::side_cells(uint32_t side) const {
    const int32_t quads = side == 0 ? right.quad_count : left.quad_count;
    // Negative counts are caught before the cast, which would otherwise turn them into huge values
    // that end up as ROAD_QUADS_MAX.
    return quads <= 0 ? 0 : std::min(uint32_t(quads), ROAD_QUADS_MAX);
}

node_item_u* road_item_u::get_node(uint32_t slot) {
    return slot == 0 ? start_node.get() : slot == 1 ? end_node.get() : nullptr;
}

void road_item_u::set_node(uint32_t slot, node_item_u* node) {
    if (slot == 0)
        start_node = node;
    else if (slot == 1)
        end_node = node;
}

void road_item_u::link_nodes(node_item_u* first, node_item_u* last) {
    start_node = first;
    end_node = last;
    // The length is only recomputed when both nodes are there; with one missing the road keeps its
    // old length, and curve refuses to answer.
    if (first && last)
        length = link_edge_nodes(first, this, last);
}

bool road_item_u::curve(vec3_t& start, vec3_t& start_tangent, vec3_t& end,
                        vec3_t& end_tangent) const {
    const node_item_u* s = start_node.get();
    const node_item_u* e = end_node.get();
    if (!s || !e)
        return false;
    // A tangent is the node's direction scaled to a third of the length, 30 m for a 90 m road.
    // ai_precache_vehicle uses the same scaling, so signs and vehicles follow the same curve;
    // change both together.
    const float c = length / 3.0f;
    start = s->position;
    end = e->position;
    start_tangent = scale(s->direction, c);
    end_tangent = scale(e->direction, c);
    return true;
}

void road_item_u::get_mid_point(vec3_t& point, vec3_t& direction) const {
    vec3_t s, st, e, et;
    point = {0.0f, 0.0f, 0.0f};
    direction = {0.0f, 0.0f, 0.0f};
    if (curve(s, st, e, et))
        bezier_eval(s, st, e, et, 0.5f, &point, &direction);
}

bool road_item_u::is_tunnel() const {
    return right.railing == ROAD_TUNNEL_RAILING || left.railing == ROAD_TUNNEL_RAILING;
}

// Null stands for no road, no world or a look outside the table, including -1. Callers go on with
// it: the traffic then treats the road as two-way with a zero centre width.
const road_look_t* road_item_u::get_road_look(const road_item_u* road) {
    const resource_server_u* server = world_server();
    if (!road || !server || road->look < 0 || uint32_t(road->look) >= server->road_looks.count())
        return nullptr;
    return &server->road_looks[uint32_t(road->look)];
}

bool road_item_u::look_usable() const {
    // Look -1 is "none", which is no error: a terrain edge builds its terrain alone, a road
    // without a look has nothing to build.
    if (look == -1)
        return is_terrain_edge();
    const resource_server_u* server = world_server();
    const uint32_t count = server ? server->road_looks.count() : 0;
    // The cast turns a look below -1 into a huge index, so the one range check against the table
    // size rejects it as well.
    return world_index_valid(uint32_t(look), count, road_name_t(this).c_str(),
                             "the road look table");
}

bool road_item_u::build_segment(segment_t* target) {
    if (!target || !look_usable())
        return false;
    if (!g_builder) {
        if (!g_builder_missing_said) {
            g_builder_missing_said = true;
            msg_warning("[game] No road builder is registered: roads are not built.");
        }
        return false;
    }
    // The kind is set before the builder runs, so the builder already finds it on the segment.
    target->kind = is_terrain_edge() ? SEGMENT_ROAD_TERRAIN : SEGMENT_ROAD;
    return g_builder->build(target, this, false);
}

segment_t* road_item_u::take_built_segment() {
    base_ctrl_u* world = base_ctrl_current();
    // A road whose data was refused once gets no further segment until rebuild clears the flag;
    // otherwise the same failing build would be repeated at each activation.
    segment_t* taken = world && !(state & ITEM_STATE_REFUSED) ? world->take_segment() : nullptr;
    if (!taken)
        return nullptr;
    taken->item = this;
    // The road holds its segment while it is built: the builder welds the neighbours' seams to it.
    segment = taken;
    if (!build_segment(taken)) {
        // The road's data was refused (and the reason said): it is not tried again.
        if (g_builder)
            state |= ITEM_STATE_REFUSED;
        // The item link goes first: giving the segment back must not deactivate this road.
        segment = nullptr;
        taken->item.reset();
        world->return_segment(taken);
        return nullptr;
    }
    return taken;
}

void road_item_u::add_to_traffic() {
    base_ctrl_u* world = base_ctrl_current();
    if (!world || is_terrain_edge())
        return;
    // Vehicles need the lane data of the look, so a road without one is reported and left out.
    // Terrain edges return earlier, without a message, since they carry no traffic.
    if (!get_road_look(this)) {
        msg_error("[game] %s has no road look; it is kept out of traffic.",
                  road_name_t(this).c_str());
        return;
    }
    world->traffic_add_road(this);
}

void road_item_u::activate(bool over_budget) {
    request_frame_update(this);
    const bool cut = switch_by_cut_planes(this, segment);
    // A missing segment is only built while there is budget left and the cut planes do not hide
    // the road. A segment already held is switched by the cut planes even when over budget.
    if (!segment && !over_budget && !cut)
        build_new_segment();
}

bool road_item_u::build_new_segment() {
    // take_built_segment has already stored the segment by the time it returns, because the
    // builder needs it there; the assignment repeats that on success and leaves null on failure.
    segment = take_built_segment();
    if (!segment)
        return false;
    switch_on_built();
    return true;
}

// Expects segment to hold a finished build. Both build_new_segment and rebuild end here, so a new
// segment gets the same treatment whichever way it came about.
void road_item_u::switch_on_built() {
    segment->set_active(true);
    if (!is_terrain_edge())
        place_decorations();
    add_to_traffic();
}

void road_item_u::precache() {
    if (!segment && !build_new_segment())
        return;
    // The flag is set only after create_shapes succeeds, so shapes are made once per segment and a
    // failed attempt is repeated at the next call.
    if (!(segment->flags & SEGMENT_SHAPES)) {
        if (!g_builder || !g_builder->create_shapes(segment, this))
            return;
        segment->flags |= SEGMENT_SHAPES;
    }
    segment->stamp();
}

void road_item_u::deactivate() {
    // This makes a second call harmless, which matters because destroy, a segment's destructor and
    // other callers can all lead here. Clearing the pointer at the end is what ends the active
    // state.
    if (!segment)
        return;
    if (!is_terrain_edge())
        if (base_ctrl_u* world = base_ctrl_current())
            world->traffic_remove_road(this);
    release_decorations();
    decals.clear();
    segment = nullptr;
}

void road_item_u::rebuild() {
    // A rebuild follows a change of the road, so data refused before gets another chance.
    state &= ~ITEM_STATE_REFUSED;
    vec3_t s, st, e, et;
    if (curve(s, st, e, et))
        length = curve_length(end_node->direction, start_node->direction, s, e);
    base_ctrl_u* world = base_ctrl_current();
    if (segment && world) {
        // The segment count serves as "not found": if the road's segment is not in the world's
        // list, or no new one can be allocated, the code falls through to the temporary build
        // below, which only refreshes the bounds.
        uint32_t slot = world->segments.count();
        for (uint32_t i = 0; i < world->segments.count(); ++i)
            if (world->segments[i].get() == segment)
                slot = i;
        auto_ptr_t<segment_t> fresh(new (std::nothrow) segment_t(true));
        if (slot < world->segments.count() && fresh) {
            segment_t* built = fresh.get();
            built->item = this;
            // The old segment's destructor deactivates this road.
            world->segments[slot] = static_cast<auto_ptr_t<segment_t>&&>(fresh);
            // Has to follow the swap: destroying the old segment runs deactivate, which sets this
            // pointer to null and releases the decorations. Set earlier, the new segment would be
            // forgotten again.
            segment = built;
            if (build_segment(built)) {
                switch_on_built();
                fit_bounds_to_segment(this, segment);
            } else {
                if (g_builder)
                    state |= ITEM_STATE_REFUSED;
                // As in take_built_segment, both links are cut before the segment goes back, so
                // that its return does not deactivate this road.
                segment = nullptr;
                built->item.reset();
                world->return_segment(built);
            }
            return;
        }
    }
    // Built only to measure the bounds: it is not stored in the road, not switched on and gets no
    // decorations or traffic.
    segment_t temporary(false);
    if (build_segment(&temporary))
        fit_bounds_to_segment(this, &temporary);
}

void road_item_u::frame_update() {
    // Only map signs and side models have their model objects handled here; random signs are left
    // to active_update.
    for (auto* array : {&signs, &side_models})
        for (const owner_ptr_t<sign_item_u>& sign : *array)
            if (sign.get() && sign->model_object.get())
                sign->model_object->handler();
}

void road_item_u::active_update() {
    for (auto* array : {&signs, &side_models, &random_signs})
        for (const owner_ptr_t<sign_item_u>& sign : *array)
            if (sign.get())
                sign_item_u::render(sign.get());
    for (const auto& decal : decals)
        if (decal.get() && decal->vertices.count())
            queue_faded_decal(decal.get(), world_camera_distance_sq(decal->vertices[0].position));
}

void road_item_u::segment_switched(bool on) {
    if (on)
        return;
    for (auto* array : {&signs, &side_models, &random_signs})
        for (const owner_ptr_t<sign_item_u>& sign : *array)
            if (sign.get())
                sign_item_u::reset_placement(sign.get());
}

bool road_item_u::is_segment_active() {
    return segment && (segment->flags & SEGMENT_ACTIVE);
}

void road_item_u::release_decorations() {
    // The road's own signs are part of the map and stay, losing only what placing them made. Side
    // models and random signs are derived from the settings, so they are dropped and created anew
    // by the next place_decorations.
    for (const owner_ptr_t<sign_item_u>& sign : signs)
        if (sign.get())
            sign_item_u::release_placed(sign.get());
    side_models.clear();
    random_signs.clear();
}

void road_item_u::place_random_signs() {
    // One unsuitable side is enough to keep random signs off both sides of the road.
    if (!(map_flags & ROAD_CITY) || (map_flags & ROAD_NO_RANDOM_SIGN) ||
        no_sidewalk(map_flags, ROAD_SIDEWALK_LEFT) || no_sidewalk(map_flags, ROAD_SIDEWALK_RIGHT) ||
        sidewalk_refuses_signs(right.sidewalk) || sidewalk_refuses_signs(left.sidewalk))
        return;
    const resource_server_u* server = world_server();
    // No random sign models: no random signs.
    if (!server || server->random_signs.count() == 0)
        return;
    vec3_t s, st, e, et;
    if (!curve(s, st, e, et))
        return;
    base_ctrl_u* world = base_ctrl_current();
    lcg_random_t random;
    // Seeding from the item index gives a road the same signs each time it is built. The order of
    // the draws below (model, place, side, distance) is part of that: adding or moving one changes
    // the signs that follow.
    random.x = uint32_t(world->item_index(this)) * RANDOM_SIGN_SEED_FACTOR + RANDOM_SIGN_SEED_BASE;
    const road_look_t* road_look = get_road_look(this);
    const float w = (road_look ? road_look->centre_half_width + road_look->side_width : 0.0f) +
                    RANDOM_SIGN_MARGIN;
    // Three to five signs per road.
    const uint32_t count = random.next_below(3) + 3;
    const road_name_t name(this);
    for (uint32_t i = 0; i < count; ++i) {
        sign_item_u* sign = new_sign(this);
        if (!append_sign(random_signs, sign))
            return;
        sign->model = server->random_signs[random.next_below(server->random_signs.count())];
        sign->position_coef = random.next_float();
        const bool on_right = random.next_below(2) == 1;
        // Adds up to 2 m at random to the distance w from the middle; the sign of side_offset then
        // says which side, positive for right.
        const float offset = w + 2.0f * random.next_float();
        sign->side_offset = on_right ? offset : -offset;
        sign->height = float((on_right ? right : left).height_offset) * 0.01f;
        sign_item_u::place(sign, s, st, e, et, nullptr, is_tunnel(), name.c_str());
    }
}

void road_item_u::place_side_models(const road_side_t& side, float offset_sign,
                                    uint32_t shift_flag) {
    if (side.model == -1)
        return;
    const int16_t spacing = side.model_distance < ROAD_SIDE_SPACING_MIN ? ROAD_SIDE_SPACING_DEFAULT
                                                                        : side.model_distance;
    // Spacing, offset and height are held in centimetres and converted to metres here. A spacing
    // of 400 gives d = 4, while one of 5 lies below the minimum and is taken as 100, so 1 m.
    const float d = float(spacing) * 0.01f;
    const float m = offset_sign * float(side.model_offset) * 0.01f;
    // The sign of the offset picks the height, not the side the settings belong to: a negative
    // offset on the right side moves the models across to the left, where the left height applies.
    const float h = float((m >= 0.0f ? right : left).height_offset) * 0.01f;
    const float shift = (map_flags & shift_flag) ? d / 2 : 0.0f;
    auto add_at = [&](float g) {
        sign_item_u* sign = new_sign(this);
        if (!append_sign(side_models, sign))
            return false;
        sign->model = uint32_t(int32_t(side.model));
        sign->position_coef = g / length;
        sign->side_offset = m;
        sign->height = h;
        return true;
    };
    uint32_t n = 0;
    // Models are laid out from the middle of the road in both directions, first towards the start,
    // then towards the end. With length 10 and d = 4 they stand at 5 and 1, then at 9; with the
    // shift of d / 2 at 3, then at 7. Both ends are excluded, so a road of length 0 gets none and
    // g / length never divides by zero.
    for (float g = length / 2 - shift; g > 0.0f && n < ROAD_SIDE_RUN_MAX; g -= d, ++n)
        if (!add_at(g))
            return;
    n = 0;
    for (float g = length / 2 + d - shift; g < length && n < ROAD_SIDE_RUN_MAX; g += d, ++n)
        if (!add_at(g))
            return;
}

void road_item_u::place_decorations() {
    if (is_terrain_edge())
        return;
    vec3_t s, st, e, et;
    if (!curve(s, st, e, et))
        return;
    // Random signs come before the early return because they are placed without ground; they may
    // be the only decorations the road has.
    if (!is_tunnel())
        place_random_signs();
    if (signs.count() == 0 && right.model == -1 && left.model == -1)
        return;

    // The ground of the decals: this road's segment and its two neighbours' (a neighbouring road
    // without a segment is built into a temporary one for this).
    triangle_heap_t ground;
    segment_t::collect_solid_triangles(segment, ground);
    segment_t temporary_end(false), temporary_start(false);
    segment_t* temporaries[2] = {&temporary_end, &temporary_start};
    // Both nodes exist here, since curve has just succeeded with them.
    kdop_item_u* neighbours[2] = {end_node->forward_item.get(), start_node->backward_item.get()};
    for (uint32_t i = 0; i < 2; ++i) {
        kdop_item_u* next = neighbours[i];
        // A road can be its own neighbour when it closes a loop; its triangles have already been
        // collected.
        if (!next || next == this)
            continue;
        if (segment_t* built = next->get_segment()) {
            segment_t::collect_solid_triangles(built, ground);
        } else if (road_item_u* road = as_road(next); road && !road->is_terrain_edge()) {
            // This calls only the neighbour's build, so the neighbour's own segment pointer,
            // traffic and decorations stay as they are. A neighbour that is no road and has no
            // segment adds no ground.
            if (road->build_segment(temporaries[i]))
                segment_t::collect_solid_triangles(temporaries[i], ground);
        }
    }

    const bool tunnel = is_tunnel();
    const road_name_t name(this);
    for (const owner_ptr_t<sign_item_u>& sign : signs)
        if (sign.get())
            sign_item_u::place(sign.get(), s, st, e, et, &ground, tunnel, name.c_str());
    place_side_models(right, 1.0f, ROAD_SHIFT_RIGHT_MODELS);
    place_side_models(left, -1.0f, ROAD_SHIFT_LEFT_MODELS);
    for (const owner_ptr_t<sign_item_u>& sign : side_models)
        if (sign.get())
            sign_item_u::place(sign.get(), s, st, e, et, &ground, tunnel, name.c_str());
}

void road_item_u::copy_settings(kdop_item_u* other_item) {
    if (!other_item || other_item == this || other_item->type_id() != type_id() ||
        !other_item->is_kind_of(&descriptor))
        return;
    auto* other = static_cast<road_item_u*>(other_item);
    // With this state set, only the fields and flag groups marked in the other road are taken, and
    // length, signs and stamps stay untouched. Without it, the second half of the method copies
    // the settings as a whole.
    if (other->state & ITEM_STATE_COPY_SETTINGS) {
        const uint32_t mask = other->state;
        if (mask & ROAD_COPY_LOOK)
            look = other->look;
        if (mask & ROAD_COPY_ROAD_SHADER)
            road_shader = other->road_shader;
        auto copy_side = [](road_side_t& to, const road_side_t& from, uint32_t bits) {
            if (bits & 0x1)
                to.railing = from.railing;
            if (bits & 0x2)
                to.railing_offset = from.railing_offset;
            if (bits & 0x4)
                to.model = from.model;
            if (bits & 0x8)
                to.model_offset = from.model_offset;
            if (bits & 0x10)
                to.model_distance = from.model_distance;
            if (bits & 0x20)
                to.terrain_shader = from.terrain_shader;
            if (bits & 0x40)
                to.quad_count = from.quad_count;
            if (bits & 0x80)
                to.terrain_profile = from.terrain_profile;
            if (bits & 0x100)
                to.profile_coef = from.profile_coef;
            if (bits & 0x200)
                to.vegetation = from.vegetation;
            if (bits & 0x400)
                to.sidewalk = from.sidewalk;
            if (bits & 0x800)
                to.height_offset = from.height_offset;
        };
        // Dividing by the side's first bit moves its twelve copy bits down to 0x1 to 0x800, so one
        // lambda serves both sides. Bits above them come along but are not tested.
        copy_side(right, other->right, mask / ROAD_COPY_RIGHT_FIRST);
        copy_side(left, other->left, mask / ROAD_COPY_LEFT_FIRST);
        if (mask & ROAD_COPY_CENTER_SHADER)
            center_shader = other->center_shader;
        if (mask & ROAD_COPY_VIEW_DISTANCE)
            view_distance = other->view_distance;
        const uint32_t groups[] = {ROAD_NOISE_LEFT,
                                   ROAD_NOISE_RIGHT,
                                   ROAD_TRANSITION_LEFT,
                                   ROAD_TRANSITION_RIGHT,
                                   ROAD_SIDEWALK_LEFT,
                                   ROAD_SIDEWALK_RIGHT,
                                   ROAD_KIND};
        for (uint32_t group : groups)
            if ((other->changed_flag_groups & group) == group)
                map_flags = (map_flags & ~group) | (other->map_flags & group);
        return;
    }
    // The nodes and road_index are not copied: they say where this road lies in the network, not
    // how it looks.
    look = other->look;
    road_shader = other->road_shader;
    right = other->right;
    left = other->left;
    center_shader = other->center_shader;
    length = other->length;
    map_flags = other->map_flags;
    view_distance = other->view_distance;
    stamps.clear();
    for (const owner_ptr_t<stamp_item_u>& stamp : other->stamps) {
        owner_ptr_t<stamp_item_u> copy(new_stamp());
        if (!copy.get())
            break;
        copy->copy_settings(stamp.get());
        if (!stamps.prepend_move(stamps.count(), copy))
            break;
    }
    // Asked after map_flags has been taken over. A terrain edge keeps the signs it holds, since it
    // does not place decorations.
    if (is_terrain_edge())
        return;
    signs.clear();
    for (const owner_ptr_t<sign_item_u>& sign : other->signs) {
        sign_item_u* copy = sign.get() ? new_sign(this) : nullptr;
        if (!append_sign(signs, copy))
            continue;
        sign_item_u::copy(copy, sign.get());
    }
}

void road_item_u::ai_fill_vehicle_offsets(traffic_vehicle_t* vehicle) {
    node_item_u* start = start_node.get();
    road_item_u* previous = start ? as_road(start->backward_item.get()) : nullptr;
    const road_look_t* q = get_road_look(this);
    const float q_centre = q ? q->centre_half_width : 0.0f;
    const bool forward = vehicle->lane > 0;
    // Widths and heights blend from the previous road's values at the start node to this road's at
    // the end node. With centre half widths of 2 before and 3 here, a forward vehicle begins at 2
    // with a delta of 1. A backward one drives the same blend in reverse, beginning at 3 with a
    // delta of -1.
    if (previous) {
        const road_look_t* p = get_road_look(previous);
        const float p_centre = p ? p->centre_half_width : 0.0f;
        if (forward) {
            vehicle->offset_base = p_centre;
            vehicle->offset_delta = q_centre - p_centre;
            vehicle->height_base = float(previous->right.height_offset);
            vehicle->height_delta = float(right.height_offset - previous->right.height_offset);
        } else {
            vehicle->offset_base = q_centre;
            vehicle->offset_delta = p_centre - q_centre;
            vehicle->height_base = float(left.height_offset);
            vehicle->height_delta = float(previous->left.height_offset - left.height_offset);
        }
    } else {
        vehicle->offset_base = q_centre;
        vehicle->offset_delta = 0.0f;
        vehicle->height_base = float(forward ? right.height_offset : left.height_offset);
        vehicle->height_delta = 0.0f;
    }
    const float w = ROAD_LANE_WIDTH;
    const int32_t lane = vehicle->lane;
    // A road without look counts as two-way with one lane per direction.
    if (q && q->one_way) {
        const int32_t n = q->lanes;
        // Lanes of a one-way road are counted from one edge across the middle: with two lanes,
        // lane 1 lies at -w/2 and lane 2 at +w/2 from the base. Otherwise the distance grows
        // outwards from the centre by the lane's magnitude, so lanes 2 and -2 both get 1.5 w.
        vehicle->offset_base += float(lane) * w - w / 2 - w * float(n / 2 + (n % 2 != 0 ? 1 : 0));
    } else {
        vehicle->offset_base += float(std::abs(lane)) * w - w / 2;
    }
}

void road_item_u::ai_precache_vehicle(traffic_vehicle_t* vehicle) {
    node_item_u* s = start_node.get();
    node_item_u* e = end_node.get();
    if (!s || !e) {
        vehicle->stopped = 1;
        return;
    }
    const float c = length / 3.0f;
    // The lane's sign gives the direction of travel. A backward vehicle gets the ends swapped and
    // the tangents negated, so its distance still grows from 0 and a positive lane offset stays on
    // the same hand of its travel.
    const bool forward = vehicle->lane > 0;
    if (forward) {
        vehicle->curve_start = s->position;
        vehicle->curve_end = e->position;
        vehicle->start_tangent = scale(s->direction, c);
        vehicle->end_tangent = scale(e->direction, c);
    } else {
        vehicle->curve_start = e->position;
        vehicle->curve_end = s->position;
        vehicle->start_tangent = scale(e->direction, -c);
        vehicle->end_tangent = scale(s->direction, -c);
    }
    vehicle->length = length;
    vehicle->blinking = 0;
    // During a lane change the blinkers are left as they are; ai_change_lane relies on this by
    // setting the flag before it calls here.
    if (!vehicle->changing_lane) {
        vehicle->blinker_left = 0;
        vehicle->blinker_right = 0;
    }

    node_item_u* arrival = forward ? e : s;
    prefab_item_u* next = as_prefab(forward ? e->forward_item.get() : s->backward_item.get());
    if (next && (next->map_flags & PREFAB_TRAFFIC_LIGHTS)) {
        // The light belongs to the curve the vehicle will enter by. An entry that does not exist
        // gives curve -1, for which get_curve answers null.
        const prefab_desc_curve_t* curve = next->get_curve(next->lane_curve(arrival, vehicle->lane));
        if (!curve)
            return;
        base_ctrl_u* world = base_ctrl_current();
        const uint32_t nodes = next->node_count();
        // The node count of the prefab chooses the shared timer: three nodes use light_timer_6,
        // four use light_timer_4, and other counts get no light group.
        if (world && nodes == 3) {
            vehicle->light_group = curve->light_group;
            vehicle->light_timer = world->light_timer_6.get();
        } else if (world && nodes == 4) {
            vehicle->light_group = curve->light_group;
            vehicle->light_timer = world->light_timer_4.get();
        } else {
            vehicle->light_group = -1;
        }
        return;
    }
    vehicle->light_group = -1;
    vehicle->light_timer.reset();
}

void road_item_u::ai_advance_vehicle(traffic_vehicle_t* vehicle, float dt) {
    vehicle->distance += vehicle->speed * dt;
    advance_past_end(vehicle, 0);
}

// Evaluates the vehicle's place on this road, or carries it over the end into the next item.
// depth counts the joins one advance has crossed.
void road_item_u::advance_past_end(traffic_vehicle_t* vehicle, uint32_t depth) {
    float remaining = 0.0f;
    if (vehicle->follow_curve(remaining)) {
        // The tangent turned a quarter circle in the ground plane. Its height part is left out, so
        // the lane offset moves the vehicle sideways only, and the height offset is added
        // separately.
        const vec3_t side = {-vehicle->tangent.z, 0.0f, vehicle->tangent.x};
        vehicle->position =
            add(vehicle->position, scale(side, vehicle->lane_offset_at(vehicle->t)));
        vehicle->position.y += vehicle->height_offset_at(vehicle->t);
        return;
    }
    // Bounds the recursion when several items in a row are too short to hold the distance covered,
    // or form a ring; the vehicle stops instead.
    if (depth >= TRAFFIC_ADVANCE_STEPS_MAX) {
        vehicle->stopped = 1;
        return;
    }
    traffic_queue_hooks_t* queue = traffic_get_queue_hooks();

    if (vehicle->changing_lane) {
        // During a lane change, distance counts along the temporary curve. Here it goes back to a
        // distance along the road, to the point ai_change_lane chose. The flag is cleared before
        // the road's curve is restored so that ai_precache_vehicle switches the blinkers off.
        vehicle->distance = vehicle->lane_change_end;
        vehicle->changing_lane = 0;
        ai_fill_vehicle_offsets(vehicle);
        ai_precache_vehicle(vehicle);
        // What remains is time, not distance, hence the factor: 0.05 s left at 20 m/s carries the
        // vehicle 1 m past the end of the change.
        vehicle->distance += vehicle->speed * remaining;
        advance_past_end(vehicle, depth + 1);
        queue->end_lane_change(vehicle);
        return;
    }

    const bool forward = vehicle->lane > 0;
    node_item_u* passed = forward ? end_node.get() : start_node.get();
    kdop_item_u* next = !passed   ? nullptr
                        : forward ? passed->forward_item.get()
                                  : passed->backward_item.get();
    vehicle->passed_node = passed;
    if (road_item_u* road = as_road(next)) {
        vehicle->start_on(road, vehicle->lane, remaining);
        road->advance_past_end(vehicle, depth + 1);
        return;
    }
    prefab_item_u* prefab = as_prefab(next);
    // A road is entered whether or not it has a segment, but a prefab needs one; without it, or
    // without an entry curve for the lane, the vehicle stops at the node. On a prefab, the curve
    // index takes the place of the lane number.
    const int32_t curve =
        prefab && prefab->get_segment() ? prefab->lane_curve(passed, vehicle->lane) : -1;
    if (curve >= 0) {
        // Both queue calls come before start_on, while the vehicle is still set up for this road.
        queue->leave_item(vehicle);
        queue->enter_prefab(prefab, vehicle, curve);
        vehicle->start_on(prefab, curve, remaining);
        prefab->advance_past_end(vehicle, depth + 1);
        return;
    }
    vehicle->stopped = 1;
}

void road_item_u::ai_update_next_curves(traffic_vehicle_t* vehicle) {
    // Refilled from nothing at each call. Only a prefab at the end of the road gives a route;
    // before another road or an open end it stays empty. On a road merging is left empty as well.
    vehicle->route.clear();
    vehicle->merging.clear();
    const bool forward = vehicle->lane > 0;
    node_item_u* arrival = forward ? end_node.get() : start_node.get();
    prefab_item_u* next = as_prefab(!arrival  ? nullptr
                                    : forward ? arrival->forward_item.get()
                                              : arrival->backward_item.get());
    const int32_t curve = next ? next->lane_curve(arrival, vehicle->lane) : -1;
    if (curve < 0)
        return;
    driveable_item_t entry;
    entry.item = next;
    entry.lane = curve;
    // The entry curve goes in first because plan_route appends only what follows it, and checks
    // new steps against those already in the route.
    if (!vehicle->route.prepend_copy(vehicle->route.count(), entry))
        return;
    next->plan_route(vehicle, curve);
}

void road_item_u::ai_change_lane(traffic_vehicle_t* vehicle, int32_t new_lane) {
    vehicle->changing_lane = 1;
    // The vehicle's own fields are used below to work out the target point, so its present place,
    // tangent and lane are kept here and put back afterwards.
    const vec3_t position = vehicle->position;
    const quat_t rotation = vehicle->rotation;
    const vec3_t tangent = vehicle->tangent;
    const int32_t lane = vehicle->lane;

    // One second of travel ahead, but at least LANE_CHANGE_MIN and not past the end of the road.
    // From distance 100 at speed 20, the change ends at 150 on a 400 m road and at 130 on a 130 m
    // road.
    const float ahead = vehicle->speed > LANE_CHANGE_MIN ? vehicle->speed : LANE_CHANGE_MIN;
    const float end = vehicle->distance + ahead < length ? vehicle->distance + ahead : length;
    vehicle->distance = end;
    vehicle->lane_change_end = end;

    // The point and tangent at the end distance on the new lane, without crossing the end.
    vehicle->lane = new_lane;
    ai_fill_vehicle_offsets(vehicle);
    ai_precache_vehicle(vehicle);
    const float speed = vehicle->speed;
    vehicle->speed = 0.0f;
    vehicle->changing_lane = 0;
    // Avoids dividing by a length near zero. Such a road ends the change at its curve end with the
    // present tangent and no lane offset.
    const bool has_length = vehicle->length >= TRAFFIC_LENGTH_MIN;
    vehicle->t = has_length ? vehicle->distance / vehicle->length : 1.0f;
    vec3_t new_point = vehicle->curve_end, new_tangent = vehicle->tangent;
    if (has_length) {
        bezier_eval(vehicle->curve_start, vehicle->start_tangent, vehicle->curve_end,
                    vehicle->end_tangent, vehicle->t <= 1.0f ? vehicle->t : 1.0f, &new_point,
                    &new_tangent);
        const vec3_t side = {-new_tangent.z, 0.0f, new_tangent.x};
        // The lane and height offsets of the new lane go into the target point itself, which is
        // why the vehicle's offsets are set to zero further down.
        new_point = add(new_point, scale(side, vehicle->lane_offset_at(vehicle->t)));
        new_point.y += vehicle->height_offset_at(vehicle->t);
    }
    vehicle->speed = speed;
    vehicle->changing_lane = 1;

    vehicle->position = position;
    vehicle->rotation = rotation;
    vehicle->lane = lane;
    // From here the vehicle follows a curve of its own, from where it is now to the point on the
    // new lane, until advance_past_end sees its end and returns it to the road.
    vehicle->curve_start = position;
    vehicle->start_tangent = tangent;
    vehicle->curve_end = new_point;
    vehicle->end_tangent = new_tangent;
    const float dx = new_point.x - position.x, dy = new_point.y - position.y,
                dz = new_point.z - position.z;
    // The straight distance serves as the length of the short curve: 50 m ahead and 3 m across
    // give about 50.1 m, and tangents of about 16.7 m after the scaling by a third.
    vehicle->length = std::sqrt(dx * dx + dy * dy + dz * dz);
    vehicle->start_tangent = scale(vehicle->start_tangent, vehicle->length / 3.0f);
    vehicle->end_tangent = scale(vehicle->end_tangent, vehicle->length / 3.0f);
    vehicle->distance = 0.0f;
    vehicle->t = 0.0f;
    // The curve already runs between final positions, start and end; offsets left over from the
    // road would be added a second time.
    vehicle->offset_base = 0.0f;
    vehicle->offset_delta = 0.0f;
    vehicle->height_base = 0.0f;
    vehicle->height_delta = 0.0f;
    // Drops the light that ai_precache_vehicle may have set above. The call at the end of the lane
    // change looks it up again.
    vehicle->light_group = -1;
    vehicle->light_timer.reset();
}

} // namespace kelvo

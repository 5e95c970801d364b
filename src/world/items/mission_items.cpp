/*
 * Gives three map items tied to missions their record reading and writing, editor handling and
 * shown state, and holds the host they ask about the game. A load reads its fields in the order
 * save wrote them, starting at the base record, so the type id must already have been consumed.
 * Missions go to the file as tokens and come back as links to the units found by name. Node
 * positions then drive the bounds and the placing of an optional model, so nodes must be linked or
 * loaded before a rebuild. The mission model instead builds on the model item and gates it by one
 * decision about the running mission.
 */
#include "world/items/mission_items.h"

#include "kernel/assert.h"
#include "kernel/math/bounds.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "models/model_object.h"
#include "render/lines/lines.h"
#include "units/unit_system.h"
#include "world/base_ctrl.h"
#include "world/map_file.h"

#include "k3core/strings/strings_dyn.h"

namespace kelvo {
namespace {

mission_item_host_t g_default_host;
// Null means that g_default_host answers. The pointer is only stored, never freed here, so a
// registered host must stay alive until another one or null replaces it.
mission_item_host_t* g_host = nullptr;

// Where the mission point's handles stand beside node 0.
constexpr vec3_t HANDLE_OFFSETS[2] = {{5.0f, 0.0f, 5.0f}, {5.0f, 0.0f, -5.0f}};

// A token with nothing but the destroyed bit set counts as none too, so the loaders do not report
// a missing mission for it.
bool is_none(token_t token) {
    return (token.value & ~TOKEN_DESTROYED_BIT) == 0;
}

// Logs format with the token's text.
void report_token(const char* format, token_t token) {
    string_dyn_t<> text;
    token_to_string(text, token);
    msg_error(format, text.c_str());
}

// The token is written even when save_unit_token fails. The write stands left of && so that a
// false ok cannot skip it; a skipped field would shift everything after it in the file.
bool save_mission_token(file_t* file, const unit_base_t* mission) {
    token_t token{0};
    const bool ok = save_unit_token(mission, token);
    return write_record_field(file, token.value) && ok;
}

} // namespace

void mission_items_set_host(mission_item_host_t* host) {
    g_host = host;
}

mission_item_host_t* mission_items_get_host() {
    // Never null, which is why callers use the result without a check.
    return g_host ? g_host : &g_default_host;
}

const unit_attribute_t mission_item_u::attributes[] = {
    {&mission_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
// The null in place of a create function goes with the class being abstract; the concrete classes
// below pass unit_create.
const unit_descriptor_t mission_item_u::descriptor =
    unit_describe("mission_item", "mission_item_u", nullptr, &kdop_item_u::descriptor,
                  mission_item_u::attributes);

const unit_attribute_t mission_point_item_u::attributes[] = {
    {&mission_point_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t mission_point_item_u::descriptor =
    unit_describe("mission_point_item", "mission_point_item_u", &unit_create<mission_point_item_u>,
                  &mission_item_u::descriptor, mission_point_item_u::attributes);

const unit_attribute_t quest_point_item_u::attributes[] = {
    {&quest_point_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t quest_point_item_u::descriptor =
    unit_describe("quest_point_item", "quest_point_item_u", &unit_create<quest_point_item_u>,
                  &mission_item_u::descriptor, quest_point_item_u::attributes);

const unit_attribute_t mission_model_item_u::attributes[] = {
    {&mission_model_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
// The parent is the model item, not mission_item_u, so is_shown, show_in_game and the owned model
// of that class play no part here.
const unit_descriptor_t mission_model_item_u::descriptor =
    unit_describe("mission_model_item", "mission_model_item_u", &unit_create<mission_model_item_u>,
                  &model_item_u::descriptor, mission_model_item_u::attributes);

void register_mission_item_classes() {
    register_item_class(KDOP_ITEM_MISSION_POINT, &mission_point_item_u::descriptor);
    register_item_class(KDOP_ITEM_QUEST_POINT, &quest_point_item_u::descriptor);
    register_item_class(KDOP_ITEM_MISSION_MODEL, &mission_model_item_u::descriptor);
}

// --- mission_item_u

mission_item_u::mission_item_u(unit_system_t* system) : kdop_item_u(system) {}
// Defined here, where model_object.h is included: the header only forward-declares the type that
// the owner pointer holds.
mission_item_u::~mission_item_u() = default;

// Derived classes drop their own links first and then call this, so release runs from the most
// derived class down to the base.
void mission_item_u::destroy() {
    model.reset();
    kdop_item_u::destroy();
}

unit_base_t* mission_item_u::clone() const {
    K_FATAL("Can not clone instance of abstract class mission_item_u.");
}

void mission_item_u::frame_update() {
    if (model_object_u* object = model.get()) {
        // Animations advance first so that the deformation works from this frame's pose. Without a
        // model the item does nothing.
        object->advance_anims(world_get_services()->frame_step());
        object->update_deformation();
    }
}

void mission_item_u::deactivate() {
    // The model is released, not just hidden. activate only requests a frame update, so it does
    // not bring the model back.
    model.reset();
}

bool mission_item_u::is_shown() {
    mission_item_host_t* host = mission_items_get_host();
    // Tested first, so outside a game neither show_in_game nor a running mission can hide the
    // item.
    if (!host->game_controller_current())
        return true;
    return show_in_game && !host->mission_running();
}

// Does nothing when the model or the node is missing, so callers may pass an empty link's null.
// The node's heading is not taken over.
void mission_item_u::place_model(const node_item_u* node) {
    model_object_u* object = model.get();
    if (object && node)
        object->node.set_local({node->position, quat_identity()});
}

// --- mission_point_item_u

void mission_point_item_u::destroy() {
    for (link_ptr_t<node_item_u>& held : nodes)
        held.reset();
    mission_item_u::destroy();
}

unit_base_t* mission_point_item_u::clone() const {
    return clone_item(this);
}

// The point has no record of its own for writing: it is written as it is read, so that a map
// holding one stays readable and its later records stay in place.
bool mission_point_item_u::save(file_t* file) {
    // Each write stands left of && so that all fields are attempted after a failure and the record
    // keeps its layout.
    bool ok = write_item_head(this, file);
    ok = write_record_field(file, uint64_t(0)) && ok;
    for (const link_ptr_t<node_item_u>& held : nodes)
        ok = write_node_index(file, held.get()) && ok;
    return ok;
}

bool mission_point_item_u::load(file_t* file, uint32_t node_base) {
    bool ok = kdop_item_u::load(file, node_base);
    uint64_t reference = 0;
    ok = read_item_field(file, reference) && ok;
    for (link_ptr_t<node_item_u>& held : nodes) {
        uint32_t index = 0;
        // A failed read ends the load at once, while an index that does not resolve only makes the
        // result false: the remaining indices still have to be consumed.
        if (!read_item_field(file, index))
            return false;
        // Reset on each pass, so an unresolved index cannot pick up the previous slot's node. Such
        // a slot keeps the link it had.
        node_item_u* found = nullptr;
        ok = resolve_node_index(index, node_base, found) && ok;
        if (found)
            held = found;
    }
    return ok;
}

node_item_u* mission_point_item_u::get_node(uint32_t slot) {
    K_ASSERT(slot < MISSION_POINT_NODES, "Index outside array boundaries.");
    return nodes[slot].get();
}

void mission_point_item_u::set_node(uint32_t slot, node_item_u* target) {
    K_ASSERT(slot < MISSION_POINT_NODES, "Index outside array boundaries.");
    nodes[slot] = target;
}

// The second node is ignored. With first at (100, 0, 200) the handles are made at (105, 0, 205)
// and (105, 0, 195). Without first nothing changes.
void mission_point_item_u::link_nodes(node_item_u* first, node_item_u*) {
    if (!first)
        return;
    nodes[0] = first;
    first->node_flags |= NODE_LINKED;
    first->forward_item = this;
    for (uint32_t i = 0; i < 2; ++i)
        nodes[1 + i] = add_item_node(this, first->position + HANDLE_OFFSETS[i]);
}

// Only dx is used. The bounds depend on node 0's position alone, so turning a handle leaves them
// valid.
void mission_point_item_u::rotate(float dx, float, float, node_item_u* target) {
    if (target && (target == nodes[1].get() || target == nodes[2].get()))
        turn_node_heading(target, dx);
}

void mission_point_item_u::rebuild() {
    const node_item_u* point = nodes[0].get();
    if (!point)
        return;
    // The handles do not count towards the bounds. Without node 0 the old bounds and model
    // placement stay as they were.
    set_bounds_around(this, point->position, POINT_ITEM_RADIUS);
    place_model(point);
}

void mission_point_item_u::draw_editor_lines() {
    const node_item_u* point = nodes[0].get();
    const uint32_t colors[2] = {MISSION_POINT_LINE_COLOR_1, MISSION_POINT_LINE_COLOR_2};
    for (uint32_t i = 0; i < 2; ++i) {
        const node_item_u* handle = nodes[1 + i].get();
        if (!point || !handle)
            continue;
        // Two lines per handle: from node 0 to the handle, then from the handle along its own
        // direction.
        lines_add(point->position, handle->position, colors[i]);
        lines_add(handle->position, handle->position + handle->direction * NODE_DIRECTION_LINE,
                  colors[i]);
    }
}

void mission_point_item_u::copy_settings(kdop_item_u* other) {
    // The nodes are not copied, since they give each point its own place in the world.
    if (!other || other->type_id() != type_id())
        return;
    map_flags = other->map_flags;
    view_distance = other->view_distance;
}

// --- quest_point_item_u

void quest_point_item_u::destroy() {
    nodes.clear();
    mission.reset();
    mission_item_u::destroy();
}

unit_base_t* quest_point_item_u::clone() const {
    return clone_item(this);
}

bool quest_point_item_u::save(file_t* file) {
    // The count test keeps an empty path away from the fatal assertion, and the node test avoids
    // bounds around the origin when node 0 is gone. The live item's bounds change too, not just
    // the record's.
    if (nodes.count() && nodes[0].get())
        set_bounds_around_first();
    bool ok = write_item_head(this, file);
    ok = save_mission_token(file, mission.get()) && ok;
    return save_node_chain(file, nodes) && ok;
}

bool quest_point_item_u::load(file_t* file, uint32_t node_base) {
    bool ok = kdop_item_u::load(file, node_base);
    token_t token{0};
    ok = read_item_field(file, token.value) && ok;
    unit_t* found_mission = find_unit_by_token(token, "mission");
    // A token of none is accepted and leaves the quest without a mission. An unknown one ends the
    // load before the node chain is read, with the mission and nodes held so far untouched.
    if (!is_none(token) && !found_mission) {
        report_token("Cannot find given quest %s", token);
        return false;
    }
    mission = found_mission;
    // Kept apart from ok so that a chain that failed to read is not also reported as an empty
    // path, while an earlier failure still reaches the result.
    const bool chain_read = load_node_chain(file, node_base, nodes);
    // Every operation but this one stands on node 0.
    if (chain_read && nodes.count() == 0) {
        msg_error("[game] Quest point %u has no nodes.", map_index());
        return false;
    }
    return chain_read && ok;
}

void quest_point_item_u::link_nodes(node_item_u* first, node_item_u*) {
    // The second node is added only when the chain accepted first. With no reference it is placed
    // from the last node, here first itself: first at x = 100 gives a second node at x = 110.
    if (node_chain_start(nodes, this, first))
        append_quest_node(this, nullptr);
}

void quest_point_item_u::set_bounds_over_nodes() {
    K_ASSERT(nodes.count() > 0, "Index outside array boundaries.");
    // Starting from empty bounds lets the first node define them; widening comes last so it
    // applies once to the whole path. Nodes at x = 0 and x = 10 with a radius of 5 give -5 to 15
    // along x. Emptied links are skipped.
    bounds = kdop_empty();
    for (const link_ptr_t<node_item_u>& held : nodes)
        if (const node_item_u* node = held.get())
            kdop_grow(bounds, node->position);
    kdop_widen(bounds, POINT_ITEM_RADIUS);
}

void quest_point_item_u::set_bounds_around_first() {
    K_ASSERT(nodes.count() > 0, "Index outside array boundaries.");
    const node_item_u* first = nodes[0].get();
    // An emptied link to node 0 falls back to the origin; only an empty path is fatal.
    set_bounds_around(this, first ? first->position : vec3_t{0.0f, 0.0f, 0.0f}, POINT_ITEM_RADIUS);
}

void quest_point_item_u::rebuild() {
    // Comes first because its assertion also guards the access to nodes[0] below.
    set_bounds_over_nodes();
    place_model(nodes[0].get());
}

void quest_point_item_u::draw_editor_lines() {
    draw_node_chain(nodes, NODE_CHAIN_LINE_COLOR);
}

void quest_point_item_u::copy_settings(kdop_item_u* other) {
    // The equal type id is what makes the cast below valid. The path itself stays each item's own.
    if (!other || other->type_id() != type_id())
        return;
    auto* quest = static_cast<quest_point_item_u*>(other);
    map_flags = quest->map_flags;
    mission = quest->mission.get();
}

// Replaces the bounds read from the record, so the node links must be resolved by now. load
// refuses an empty path, which the assertions in both branches rely on.
void quest_point_item_u::after_map_load() {
    if (mission_items_get_host()->editor_mode())
        set_bounds_over_nodes();
    else
        set_bounds_around_first();
}

void append_quest_node(quest_point_item_u* quest, node_item_u* reference) {
    node_chain_append(quest->nodes, quest, reference);
}

void remove_quest_node(quest_point_item_u* quest, node_item_u* node) {
    node_chain_remove(quest->nodes, node);
}

// --- mission_model_item_u

void mission_model_item_u::destroy() {
    missions.clear();
    model_item_u::destroy();
}

unit_base_t* mission_model_item_u::clone() const {
    return clone_item(this);
}

bool mission_model_item_u::save(file_t* file) {
    bool ok = model_item_u::save(file);
    // The count matches the tokens that follow because every link writes one, even a link whose
    // mission is gone.
    ok = write_record_field(file, missions.count()) && ok;
    for (const link_ptr_t<unit_base_t>& held : missions)
        ok = save_mission_token(file, held.get()) && ok;
    return ok;
}

bool mission_model_item_u::load(file_t* file, uint32_t node_base) {
    bool ok = model_item_u::load(file, node_base);
    uint32_t count = 0;
    // Without a count the list cannot be walked, so the load stops here, before the held missions
    // are cleared.
    if (!read_item_field(file, count))
        return false;
    // A template outside a map holds no mission by design.
    if (count == 0 && node_base != ITEM_NO_NODE_BASE)
        msg_warning("[mission_model] There is no assigned mission to item #%u.", map_index());
    // The missions read replace the ones held (an editor's template loads into a live item).
    missions.clear();
    for (uint32_t i = 0; i < count; ++i) {
        token_t token{0};
        // A record cut short ends here; the rest of the count is never read.
        if (!read_item_field(file, token.value))
            return false;
        unit_t* found = find_unit_by_token(token, "mission");
        // Unlike in the quest point, an unknown mission does not stop the reading: it marks the
        // load as failed and takes an empty link. Three tokens with the second unknown give three
        // links, the middle one empty, and a result of false.
        if (!is_none(token) && !found) {
            report_token("Cannot find given mission %s", token);
            ok = false;
        }
        // A token of 0 (a mission that was gone at the save) keeps its empty place.
        if (!missions.prepend_copy(missions.count(), link_ptr_t<unit_base_t>(found)))
            return false;
    }
    return ok;
}

void mission_model_item_u::check_shown() {
    // Set before any return, so the decision is final on every path. Nothing here clears it again:
    // an item first activated or precached before its mission runs stays hidden when that mission
    // starts later.
    check_done = true;
    mission_item_host_t* host = mission_items_get_host();
    // Leaves shown at its initial true.
    if (host->editor_mode())
        return;
    shown = false;
    if (!host->mission_running())
        return;
    const unit_base_t* running = host->running_mission();
    // The test of running matters because emptied links yield null: without it, a null running
    // mission would match such a link and show the item.
    for (const link_ptr_t<unit_base_t>& held : missions)
        if (running && held.get() == running)
            shown = true;
}

void mission_model_item_u::activate(bool over_budget) {
    // Either activate or precache may come first, so both make the decision when it is still open.
    // Later calls only read shown.
    if (!check_done)
        check_shown();
    if (shown)
        model_item_u::activate(over_budget);
}

void mission_model_item_u::precache() {
    if (!check_done)
        check_shown();
    if (shown)
        model_item_u::precache();
}

void mission_model_item_u::copy_settings(kdop_item_u* other) {
    if (!other || other->type_id() != type_id())
        return;
    model_item_u::copy_settings(other);
    auto* model = static_cast<mission_model_item_u*>(other);
    // Cleared first because the block is appended to what the list holds. shown and check_done are
    // not copied, so this item keeps or makes its own decision.
    missions.clear();
    missions.append_block_copy(model->missions);
}

} // namespace kelvo

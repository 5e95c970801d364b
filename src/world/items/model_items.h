// Model items: static scenery placed on one road-network node (`model_item_u`, type 4) and
// animated models that play their animation when the player's vehicle comes near one of their
// trigger nodes (`animated_model_item_u`, type 15).
//
// A model item names a row of the world's model table (the resource server's model looks) and
// lives through a geometry segment of the world's pool: the world-rendering builder, reached
// through `model_item_builder_t`, fills the segment, its physics shapes and the item's hookups.
// A model index outside the table is reported once per item (with its map index) and leaves the
// item without geometry; the index is kept, so a re-save loses nothing.
//
// An animated model owns its model object and scene-light packet from its first activation to
// its deactivation. Node 0 is where it stands; nodes 1 and later are trigger points. Its data is
// an `animated_model_data_u` unit named "anim_model.<token>".
#pragma once

#include "k3core/collections/arrays.h"
#include "kernel/math/math_types.h"
#include "models/model_hookup.h"
#include "units/unit_ptr.h"
#include "units/unit_system.h"
#include "world/game_data.h"
#include "world/items/map_item.h"
#include "world/items/node_item.h"
#include "world/items/record_fields.h"

#include <cstdint>

namespace kelvo {

class model_object_u;
class pp_scene_light_u;
struct model_look_t;
struct segment_t;

class model_item_u;

// What a model item needs of the world-rendering builder, which registers itself at start-up.
// Without it a model item gets no geometry (builds fail and the segment goes back to the pool)
// and its light factor is 1.
class model_item_builder_t {
  public:
    virtual ~model_item_builder_t() = default;
    // Fills segment (kind 4) with the item's geometry and remakes its hookups; preview builds a
    // detached segment (no item link, no cache). False when nothing could be built.
    virtual bool build_model_item(segment_t* segment, model_item_u* item, bool preview) {
        return false;
    }
    // Makes the physics shapes of a built segment and marks them made; false on failure.
    virtual bool create_model_item_shapes(segment_t* segment, model_item_u* item) { return false; }
    // The light factor at point from the segment's shadow maps, 1 where none covers it.
    virtual float sample_shadow(const segment_t* segment, const vec3_t& point) { return 1.0f; }
};

// Null restores the builder that builds nothing.
void model_item_set_builder(model_item_builder_t* builder);
model_item_builder_t* model_item_get_builder();

// Node lines of the animated models and quest points.
inline constexpr uint32_t NODE_CHAIN_LINE_COLOR = 0xFF77F77F;
// Length of the direction line drawn at each node.
inline constexpr float NODE_DIRECTION_LINE = 10.0f;
// The half size of the bounds of the point-like items (animated models, mission and quest
// points) around a node.
inline constexpr float POINT_ITEM_RADIUS = 5.0f;

// A new node of the world at position: made far away (so that it merges with no node already
// there) and then moved, with item as its forward item. Null without a world or room.
node_item_u* add_item_node(kdop_item_u* item, const vec3_t& position);
// Turns the node's direction about the vertical: its heading grows by degrees, its pitch stays.
void turn_node_heading(node_item_u* node, float degrees);
// The node's index as a record writes it (-1 for none).
bool write_node_index(file_t* file, node_item_u* node);
// Resolves a node index of a record: negative is none (true, found null); otherwise the node of
// the current world at index + node_base, made when the slot is empty. False beyond the array.
bool resolve_node_index(uint32_t index, uint32_t node_base, node_item_u*& found);
// A new item of the class of item in its unit system (clone of a concrete item class).
template <typename T>
unit_base_t* clone_item(const T* item) {
    unit_system_t* system = get_unit_system(item->system_index());
    return system ? system->create_unit(&T::descriptor) : nullptr;
}
// The type id and the base record that begin an item's record.
bool write_item_head(kdop_item_u* item, file_t* file);
// A copy of the live unit named name when its class can hang as a hookup on no owner model (a
// hookup class other than the model classes, which need an owner or refuse hookup use); null
// for an empty name, a missing or dead unit or another class. The caller owns the copy.
model_hookup_u* clone_free_hookup(const string& name);
// Sets or clears the kept-active state bit (the editor's selection of chain items).
void set_kept_active(kdop_item_u* item, bool on);

// Node chains: the growable node lists of animated models and quest points. Node 0 is where the
// item stands (node flag 0x1, the item its forward item); the item is the forward item of the
// nodes it adds.
using node_chain_t = array_dyn_t<link_ptr_t<node_item_u>>;
// The count and the node indices.
bool save_node_chain(file_t* file, const node_chain_t& chain);
// Reads the count and the node indices: a negative index takes no place, one outside the node
// array an empty place and fails. False when the record is cut short (the rest of its count is
// never read).
bool load_node_chain(file_t* file, uint32_t node_base, node_chain_t& chain);
// Grows the chain with empty places up to slot, then stores node there.
void node_chain_set(node_chain_t& chain, uint32_t slot, node_item_u* node);
// Appends first as node 0 of item; false when it was not appended.
bool node_chain_start(node_chain_t& chain, kdop_item_u* item, node_item_u* first);
// The first place holding node; -1 for none.
int64_t node_chain_find(const node_chain_t& chain, const node_item_u* node);
// A new node 10 m along x from reference, right after it, when reference is on the chain; else
// 10 m along x from the last node, at the end (fatal on an empty chain).
void node_chain_append(node_chain_t& chain, kdop_item_u* item, node_item_u* reference);
// With three nodes or more, node (the last one for null; nothing when it is not on the chain)
// leaves the world and the chain.
void node_chain_remove(node_chain_t& chain, node_item_u* node);
// Turns the heading of node when it is on the chain.
void node_chain_turn(const node_chain_t& chain, node_item_u* node, float degrees);
// For every node, a line to the next one and a line along its direction, in colour.
void draw_node_chain(const node_chain_t& chain, uint32_t color);
// One field of an item record; an unreadable value is stored as 0.
template <typename T>
bool read_item_field(file_t* file, T& value) {
    if (read_record_field(file, value))
        return true;
    value = T{};
    return false;
}

// "model_item" ("Model", type 4).
class model_item_u : public kdop_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit model_item_u(unit_system_t* system) : kdop_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // The segment back to the pool, the node released, the hookups deleted.
    void destroy() override;
    unit_base_t* clone() const override;

    // Type id, base record, model index, look, node index, rotation, scale.
    bool save(file_t* file) override;
    bool load(file_t* file, uint32_t node_base) override;
    kdop_item_type_t type_id() const override { return KDOP_ITEM_MODEL; }
    const char* display_name() const override { return "Model"; }
    int32_t tree_category() const override { return ITEM_TREE_GEOMETRY; }
    // view_distance - 1 when set, else the model's default view class (0 without one).
    int32_t view_class() const override;
    uint32_t node_count() const override { return 1; }
    node_item_u* get_node(uint32_t) override { return node.get(); }
    void set_node(uint32_t, node_item_u* target) override { node = target; }
    // first becomes the item's node (flag 0x1 set, this item its forward item).
    void link_nodes(node_item_u* first, node_item_u* last) override;
    segment_t* get_segment() override { return segment; }
    // Builds into the world's temporary segment in preview mode and queues it for drawing.
    void draw_preview() override;
    // The next or previous row of the model table, wrapping; nothing with an empty table.
    void cycle_variant(bool forward) override;
    // Angle deltas (heading, pitch, roll) onto the Y, X and Z rotations; the item's own node
    // then points along the new rotation.
    void rotate(float dx, float dy, float dz, node_item_u* target) override;
    // Without a segment: a preview build only to fit the bounds. With one: a fresh pooled
    // segment in its place, built and fitted.
    void rebuild() override;
    void activate(bool over_budget) override;
    bool build_segment(segment_t* target) override;
    void precache() override;
    // Forgets the segment (the pool owns it).
    void deactivate() override { segment = nullptr; }
    // Switches the emission of its particle-set hookups.
    void segment_switched(bool on) override;
    void frame_update() override;
    void active_update() override;
    float light_factor(const vec3_t& point) override;
    // The property dialog (item_dialogs.h), and what its result asks of the item.
    int32_t property_dialog(bool flag) override;
    void copy_settings(kdop_item_u* other) override;

    // The item's row of the world's model table; null (reported once) outside it.
    const model_look_t* model_look();
    // The placement of the model: m = T(node position) x R x S and, when n is given,
    // n = T(node position) x R, with R the rotation of quat_from_euler_deg(rotation y, x, z)
    // and S the diagonal scale; returns the scale vector's length. The origin without a node.
    float compute_placement(mat4_t& m, mat4_t* n) const;
    // The direction of the node for the current rotation: (0, 0, -1) turned by heading Y,
    // pitch X and roll Z.
    vec3_t rotation_forward() const;
    // Switches the emission of every particle-set hookup.
    void set_particle_emission(bool on);

    uint32_t model_index = 0;
    uint32_t look = 0;
    link_ptr_t<node_item_u> node;
    vec3_t rotation = {0.0f, 0.0f, 0.0f};
    vec3_t scale = {1.0f, 1.0f, 1.0f};
    segment_t* segment = nullptr; // not owned
    array_dyn_t<owner_ptr_t<model_hookup_u>> hookups;
    // The model index outside the table has been reported.
    bool bad_model_reported = false;

  protected:
    // The record after the type id.
    bool save_fields(file_t* file);
    bool load_fields(file_t* file, uint32_t node_base);
    // The builder's build of target, refused for a model index outside the table.
    bool build_into(segment_t* target, bool preview);
};

// "animated_model_item" ("Animated Model", type 15).
class animated_model_item_u : public kdop_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit animated_model_item_u(unit_system_t* system) : kdop_item_u(system) {}
    ~animated_model_item_u() override;
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    unit_base_t* clone() const override;

    // Type id, base record, data token, node count, node indices. A record without any node
    // fails its load ("[game] Animated model %u has no nodes."): every operation stands on
    // node 0.
    bool save(file_t* file) override;
    bool load(file_t* file, uint32_t node_base) override;
    kdop_item_type_t type_id() const override { return KDOP_ITEM_ANIMATED_MODEL; }
    const char* display_name() const override { return "Animated Model"; }
    int32_t tree_category() const override { return ITEM_TREE_ACTIVE; }
    uint32_t node_count() const override { return nodes.count(); }
    // A slot outside the nodes is a fatal assertion.
    node_item_u* get_node(uint32_t slot) override { return nodes[slot].get(); }
    void set_node(uint32_t slot, node_item_u* target) override {
        node_chain_set(nodes, slot, target);
    }
    // Appends first (flag 0x1, this item its forward item) and one trigger node beside it.
    void link_nodes(node_item_u* first, node_item_u* last) override;
    // The property dialog (item_dialogs.h); -1 for the editor's template.
    int32_t property_dialog(bool flag) override;
    void rotate(float dx, float, float, node_item_u* target) override {
        node_chain_turn(nodes, target, dx);
    }
    // Bounds around node 0; the model object made, or placed at node 0 without rotation.
    void rebuild() override;
    void draw_editor_lines() override;
    void set_selected(bool selected, node_item_u*) override { set_kept_active(this, selected); }
    // Advances the object's animations by the game's frame step and deforms it.
    void frame_update() override;
    // Makes the object when it is missing, else runs the trigger test until it has played.
    void activate(bool over_budget) override;
    void deactivate() override { release_anim_model(); }
    void active_update() override;
    void copy_settings(kdop_item_u* other) override;

    // Drops the model object and the scene light; the next activation makes them again.
    void release_anim_model();
    // A node 10 m along x from the last one, appended (fatal without nodes).
    void append_anim_node() { node_chain_append(nodes, this, nullptr); }
    // With three nodes or more, the last one leaves the world and the item.
    void remove_anim_node() { node_chain_remove(nodes, nullptr); }
    // The object of the data's model at node 0, with its packets and the rewound animation.
    void make_model_object();
    // Starts the animation when the player's vehicle is within the trigger distance of a
    // trigger node.
    void trigger_test();

    node_chain_t nodes;
    link_ptr_t<animated_model_data_u> data;
    owner_ptr_t<model_object_u> model_object;
    owner_ptr_t<pp_scene_light_u> scene_light;
    int32_t anim_index = -1;
    bool played = false;
};

// Registers both classes with the item factory (types 4 and 15, map_file.h).
void register_model_item_classes();

} // namespace kelvo

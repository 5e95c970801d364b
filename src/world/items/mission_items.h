// Mission items: the map items that tie a map to its missions.
//
// - `quest_point_item_u` (type 13): a path of road-network nodes belonging to one mission, which
//   the mission follows (the helicopter route of the prison mission). A quest point always has
//   node 0: a record without nodes fails its load ("[game] Quest point %u has no nodes.").
// - `mission_point_item_u` (type 5): an older point with three nodes. It is loaded and written
//   back in the record format it is read in, with its ignored reference written as 0.
// - `mission_model_item_u` (type 16): a model item that exists only during the missions listed
//   in it (always in the editor); it decides once, at its first activation or precache.
//
// Missions are units named "mission.<token>". What these items read of the game shell (the
// editor mode, whether a game controller runs, its mission manager) comes through
// `mission_item_host_t`, which the game controller registers.
#pragma once

#include "k3core/collections/arrays.h"
#include "units/unit_ptr.h"
#include "world/items/map_item.h"
#include "world/items/model_items.h"
#include "world/items/node_item.h"

#include <cstdint>

namespace kelvo {

class model_object_u;

// What the mission items need of the game shell and the game controller's mission manager.
// Without a registered host: not the editor, no game controller, no mission running.
class mission_item_host_t {
  public:
    virtual ~mission_item_host_t() = default;
    // The game process runs the map editor (its mode 2).
    virtual bool editor_mode() { return false; }
    // The current world controller is a game controller (or derives from one).
    virtual bool game_controller_current() { return false; }
    // The mission manager has a mission controller whose mission has not finished.
    virtual bool mission_running() { return false; }
    // That running controller's mission; null when none runs.
    virtual unit_base_t* running_mission() { return nullptr; }
};

// Null restores the host without a game.
void mission_items_set_host(mission_item_host_t* host);
mission_item_host_t* mission_items_get_host();

inline constexpr uint32_t MISSION_POINT_NODES = 3;
inline constexpr uint32_t MISSION_POINT_LINE_COLOR_1 = 0xFF00FFEF;
inline constexpr uint32_t MISSION_POINT_LINE_COLOR_2 = 0xFF2020EF;

// "mission_item" (abstract).
class mission_item_u : public kdop_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit mission_item_u(unit_system_t* system);
    ~mission_item_u() override;
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    // Fatal: "Can not clone instance of abstract class mission_item_u."
    unit_base_t* clone() const override;

    // Advances the model's animations by the game's frame step and deforms it.
    void frame_update() override;
    void activate(bool over_budget) override { request_frame_update(this); }
    void deactivate() override;
    bool is_mission_item() const override { return true; }

    // Hooks of the missions that no mission uses: nothing, false, nothing.
    virtual void mission_hook_a() {}
    virtual bool mission_query_b() { return false; }
    // True outside a game; in a game, false when the item is hidden from it or while a
    // mission runs.
    virtual bool is_shown();
    virtual void mission_hook_d() {}

    bool show_in_game = true;
    // An optional model: never made here, but animated, placed and freed when set.
    owner_ptr_t<model_object_u> model;

  protected:
    // Places the model at node without rotation.
    void place_model(const node_item_u* node);
};

// "mission_point_item" ("Generic Mission Point", type 5).
class mission_point_item_u : public mission_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit mission_point_item_u(unit_system_t* system) : mission_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    unit_base_t* clone() const override;

    // Type id 5, base record, 8 bytes of an old reference (read and ignored, written as 0), the
    // three node indices.
    bool save(file_t* file) override;
    bool load(file_t* file, uint32_t node_base) override;
    kdop_item_type_t type_id() const override { return KDOP_ITEM_MISSION_POINT; }
    const char* display_name() const override { return "Generic Mission Point"; }
    int32_t tree_category() const override { return ITEM_TREE_ACTIVE; }
    uint32_t node_count() const override { return MISSION_POINT_NODES; }
    // A slot above 2 is a fatal assertion.
    node_item_u* get_node(uint32_t slot) override;
    void set_node(uint32_t slot, node_item_u* target) override;
    // first becomes node 0; the two handles are made beside it.
    void link_nodes(node_item_u* first, node_item_u* last) override;
    // Turns the heading of handle 1 or 2; node 0 is not turned.
    void rotate(float dx, float dy, float dz, node_item_u* target) override;
    void rebuild() override;
    void draw_editor_lines() override;
    // The property dialog (item_dialogs.h), and what its result asks of the item.
    int32_t property_dialog(bool flag) override;
    void copy_settings(kdop_item_u* other) override;

    link_ptr_t<node_item_u> nodes[MISSION_POINT_NODES];
};

// "quest_point_item" ("Quest Point", type 13).
class quest_point_item_u : public mission_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit quest_point_item_u(unit_system_t* system) : mission_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    unit_base_t* clone() const override;

    // Type id, base record (the bounds first set around node 0), mission token, node count,
    // node indices.
    bool save(file_t* file) override;
    bool load(file_t* file, uint32_t node_base) override;
    kdop_item_type_t type_id() const override { return KDOP_ITEM_QUEST_POINT; }
    const char* display_name() const override { return "Quest Point"; }
    int32_t tree_category() const override { return ITEM_TREE_ACTIVE; }
    uint32_t node_count() const override { return nodes.count(); }
    // A slot outside the path is a fatal assertion.
    node_item_u* get_node(uint32_t slot) override { return nodes[slot].get(); }
    void set_node(uint32_t slot, node_item_u* target) override {
        node_chain_set(nodes, slot, target);
    }
    // Appends first (flag 0x1, this point its forward item) and one node beside it.
    void link_nodes(node_item_u* first, node_item_u* last) override;
    // The property dialog (item_dialogs.h), which chooses the mission and edits the path through
    // append_quest_node and remove_quest_node; -1 for the editor's template.
    int32_t property_dialog(bool flag) override;
    void rotate(float dx, float, float, node_item_u* target) override {
        node_chain_turn(nodes, target, dx);
    }
    // Bounds over all nodes; the model placed at node 0.
    void rebuild() override;
    void draw_editor_lines() override;
    void set_selected(bool selected, node_item_u*) override { set_kept_active(this, selected); }
    // The flags, and other's mission while it lives.
    void copy_settings(kdop_item_u* other) override;
    // Bounds over all nodes in the editor, else around node 0.
    void after_map_load() override;

    // Every node's position, widened by 5 (fatal without nodes).
    void set_bounds_over_nodes();
    // Bounds around node 0 (fatal without nodes).
    void set_bounds_around_first();

    node_chain_t nodes;
    link_ptr_t<unit_base_t> mission;
};

// Adds a node to the path: 10 m along x from reference (inserted right after it when it is on
// the path, else appended), or from the last node without a reference (fatal without nodes).
void append_quest_node(quest_point_item_u* quest, node_item_u* reference);
// With more than two nodes: the node (the last one without one) leaves the world and the path;
// nothing for a node not on the path.
void remove_quest_node(quest_point_item_u* quest, node_item_u* node);

// "mission_model_item" ("Mission Model", type 16).
class mission_model_item_u : public model_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit mission_model_item_u(unit_system_t* system) : model_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    unit_base_t* clone() const override;

    // The model item's record with type id 16, then the mission count and the mission tokens.
    // A record without missions loads with a warning; a mission that is not there fails it.
    bool save(file_t* file) override;
    bool load(file_t* file, uint32_t node_base) override;
    kdop_item_type_t type_id() const override { return KDOP_ITEM_MISSION_MODEL; }
    const char* display_name() const override { return "Mission Model"; }
    // Both run the model item's only while the model is shown.
    void activate(bool over_budget) override;
    void precache() override;
    // The property dialog (item_dialogs.h), and what its result asks of the item.
    int32_t property_dialog(bool flag) override;
    // The model item's settings and other's missions.
    void copy_settings(kdop_item_u* other) override;

    // Once per item: shown in the editor; in a game only during one of its missions.
    void check_shown();

    array_dyn_t<link_ptr_t<unit_base_t>> missions;
    bool shown = true;
    bool check_done = false;
};

// Registers the three classes with the item factory (types 5, 13 and 16, map_file.h).
void register_mission_item_classes();

} // namespace kelvo

// Bus stops: a map item standing on one road-network node. It shows a stop model with an
// "active" or "inactive" look, a marker telling whether it is the stop the bus is heading for,
// groups of waiting figures, and holds static physics shapes made from the stop's collision
// model. Its appearance comes from an entry of the world's bus-stop table; missions switch its
// looks, marker and figures, and name it by its uid.
#pragma once

#include "k3core/collections/arrays.h"
#include "units/unit_ptr.h"
#include "world/items/map_item.h"
#include "world/items/node_item.h"

#include <cstdint>

namespace kelvo {

class model_object_u;
class physics_actor_t;
class physics_shape_t;
struct bus_stop_data_t;

inline constexpr int32_t BUS_STOP_GROUP = 8;
inline constexpr int32_t BUS_STOP_MATERIAL = 3;
inline constexpr float BUS_STOP_BOUNDS = 16.0f;
inline constexpr uint32_t BUS_STOP_NO_UID = 0xFFFFFFFF;
inline constexpr uint32_t BUS_STOP_FIGURE_GROUPS = 3;

// The class of waiting figures for n waiting passengers: 0 for none, 1 for 1-3, 2 for 4-7, 3
// for more.
int32_t bus_stop_figure_class(uint32_t waiting);

// Whether the game runs its editor, where every stop shows its current-stop marker. The game
// shell registers it; without it the game is not in its editor.
void bus_stop_set_editor_query(bool (*in_editor)());

// "bus_stop_item" ("Bus Stop", type 14).
class bus_stop_item_u : public kdop_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit bus_stop_item_u(unit_system_t* system) : kdop_item_u(system) {}
    ~bus_stop_item_u() override;
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // The node link, every scene object, the shapes and the actor, then the base.
    void destroy() override;
    unit_base_t* clone() const override;

    // Type 14, base record, u16 model index, u32 uid, u32 node index.
    bool save(file_t* file) override;
    // A negative node index loads without a node; one outside the node array fails.
    bool load(file_t* file, uint32_t node_base) override;
    kdop_item_type_t type_id() const override { return KDOP_ITEM_BUS_STOP; }
    const char* display_name() const override { return "Bus Stop"; }
    int32_t tree_category() const override { return ITEM_TREE_ACTIVE; }
    uint32_t node_count() const override { return 1; }
    node_item_u* get_node(uint32_t) override { return node.get(); }
    void set_node(uint32_t, node_item_u* target) override { node = target; }
    // first carries the stop (flag 0x1, this stop its forward item); last is not used.
    void link_nodes(node_item_u* first, node_item_u* last) override;
    // Turns the stop's own node's direction by dx (heading) and dy (pitch) degrees.
    void rotate(float dx, float dy, float dz, node_item_u* node) override;
    // Bounds around the node, the scene objects built when the stop model is missing, placed.
    void rebuild() override;
    // Builds the scene objects once (state bit 0x40).
    void activate(bool over_budget) override;
    // Everything but the passenger model goes.
    void deactivate() override;
    void active_update() override;
    // The flags of another stop.
    // The property dialog (item_dialogs.h), and what its result asks of the item.
    int32_t property_dialog(bool flag) override;
    void copy_settings(kdop_item_u* other) override;

    void set_active(bool on);
    void set_current(bool on);
    // The waiting-passengers model of path (none for a path that does not load), all figures
    // hidden.
    void set_passenger_model(const char* path);
    void set_waiting_passengers(uint32_t waiting);
    // The entry's plate radius; 1.0 with "get_plate_radius(): Attempt to query radius of
    // non-checkpoint plate." for a plate radius of 0.
    float get_plate_radius();

    // The stop model, shapes and marker made from the definition entry; nothing without a node
    // or an entry (one error each).
    void build();
    void place();

    link_ptr_t<node_item_u> node;
    uint16_t model_index = 0;
    uint32_t uid = BUS_STOP_NO_UID;
    float model_offset = 0.0f;
    owner_ptr_t<model_object_u> stop_model;
    owner_ptr_t<model_object_u> passenger_model;
    owner_ptr_t<model_object_u> marker_model;
    physics_actor_t* actor = nullptr; // owned
    array_dyn_t<physics_shape_t*> shapes; // owned
    int32_t figure_class = -1;
    bool active = false;
    bool current = false;

  private:
    // The definition entry; null (reported once) when model_index lies outside the table.
    const bus_stop_data_t* entry();
    void release_physics();
    bool entry_reported = false;
    bool node_reported = false;
};

// Registers the stop with the item factory (type 14, map_file.h).
void register_bus_stop_item_classes();

} // namespace kelvo

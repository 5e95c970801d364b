// The buildings item: an edge of the road network along which a row of building models stands.
// The item lays the row out (which models, in which order, with which look and variation bytes,
// stretched to the edge's length) from a seeded Mersenne twister, so one seed always gives the
// same row; the geometry of the row is built by the buildings builder of world rendering, which
// registers itself here.
#pragma once

#include "k3core/collections/arrays.h"
#include "models/model_hookup.h"
#include "units/unit_ptr.h"
#include "world/items/map_item.h"
#include "world/items/node_item.h"

#include <cstdint>

namespace kelvo {

class buildings_item_u;
class resource_server_u;
struct building_model_t;

// flags bit "No Acc": two look bytes per building instead of three.
inline constexpr uint32_t BUILDINGS_NO_ACC = 0x1;
inline constexpr int32_t BUILDINGS_NO_FIRST_MODEL = -1;
// A row holds at most this many buildings ("[game] Buildings item %u: the row is cut at %u
// buildings." beyond).
inline constexpr uint32_t BUILDINGS_ROW_MAX = 4096;
// The overshoot past the edge's end that a last building may have, as a share of its length.
inline constexpr float BUILDINGS_OVERSHOOT = 0.65f;
// Layout is recomputed when the edge's length changes by more than this.
inline constexpr float BUILDINGS_LENGTH_EPSILON = 0.01f;

// What the world-rendering subsystem does for buildings rows; it registers one at start-up.
// Without it rows have their layout but no geometry.
class buildings_builder_t {
  public:
    virtual ~buildings_builder_t() = default;
    // Creates the model instance of a building model and measures its lengths.
    virtual void load_model(building_model_t& model) = 0;
    // Builds the row into segment (temporary: the editor's preview segment); false on failure.
    virtual bool build(segment_t* segment, buildings_item_u* item, bool temporary) = 0;
    // The physics shapes of a built segment; false on failure.
    virtual bool create_shapes(segment_t* segment, buildings_item_u* item) = 0;
};
// Null unregisters.
void buildings_set_builder(buildings_builder_t* builder);
buildings_builder_t* buildings_get_builder();

// Registers the item with the item factory (type 1, map_file.h).
void register_buildings_item_classes();

// "buildings_item" ("Buildings", type 1).
class buildings_item_u : public kdop_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit buildings_item_u(unit_system_t* system) : kdop_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Returns the segment to the pool, releases the nodes and the hookups.
    void destroy() override;
    unit_base_t* clone() const override;

    // Type id, base record, scheme, four node indices, length, first model, first look, seed,
    // stretch, the counted models and variations.
    bool save(file_t* file) override;
    // Node indices of 0 or more name nodes of the map (outside it: the load fails); counts the
    // rest of the file cannot hold fail the load before anything is read into the arrays.
    bool load(file_t* file, uint32_t node_base) override;
    kdop_item_type_t type_id() const override { return KDOP_ITEM_BUILDINGS; }
    const char* display_name() const override { return "Buildings"; }
    int32_t tree_category() const override { return ITEM_TREE_GEOMETRY; }
    uint32_t node_count() const override { return 4; }
    node_item_u* get_node(uint32_t slot) override;
    void set_node(uint32_t slot, node_item_u* node) override;
    // Start and end node, a new seed, the two side nodes, the length, then the layout.
    void link_nodes(node_item_u* first, node_item_u* last) override;
    segment_t* get_segment() override { return segment; }
    // The length from the nodes (a change above 0.01 lays the row out again), then the
    // geometry into the pooled segment (or the world's preview segment) and the bounds.
    void rebuild() override;
    void activate(bool over_budget) override;
    bool build_segment(segment_t* target) override;
    void precache() override;
    void deactivate() override { segment = nullptr; }
    void frame_update() override;
    void active_update() override;
    // The property dialog (item_dialogs.h), and what its result asks of the item.
    int32_t property_dialog(bool flag) override;
    void copy_settings(kdop_item_u* other) override;

    // 1 for a five-part building model, else 2 with BUILDINGS_NO_ACC set, else 3.
    uint32_t look_byte_count(uint32_t building_model) const;
    // Lays the row out from the world's definitions (see the file comment). A scheme or first
    // model outside its table, an empty scheme or a building that adds no length gives one
    // error naming the item; the row then stays empty (stretch 1) or ends there.
    void compute_layout();
    // A copy of the live hookup unit named by the building model's locator, set up at placement
    // with the leaf value, the world's night lights and this item as its classes' values.
    void add_building_hookup(const building_model_t& model, uint32_t locator,
                             const placement_t& placement, int32_t leaf_value);

    uint32_t scheme = 0;
    link_ptr_t<node_item_u> nodes[4];
    float length = 0.0f;
    int32_t first_model = BUILDINGS_NO_FIRST_MODEL;
    uint32_t first_look = 0;
    uint32_t seed = 0;
    array_dyn_t<uint32_t> models;
    array_dyn_t<uint32_t> variations;
    float stretch = 1.0f;
    array_dyn_t<owner_ptr_t<model_hookup_u>> hookups;
    segment_t* segment = nullptr; // the pool owns it

  private:
    // Takes a pooled segment and builds into it; returns it on failure.
    bool take_and_build();
};

} // namespace kelvo

// Movers and cut planes.
//
// A mover carries a model of the world's mover table along a path of road-network nodes at a
// set speed, on straight or curved segments, starting over or bouncing back at the end, with an
// optional wait at the ends, an optional looping animation and an optional looped 3D sound that
// follows it. While the camera is within 400 m the mover stays in the world's testable list,
// which keeps it active.
//
// A cut plane is a vertical wall between two nodes: it tells on which side of it a point lies,
// and the world hides what lies wholly on the other side than the camera.
#pragma once

#include "k3core/collections/arrays.h"
#include "models/model_object.h"
#include "sound/sound.h"
#include "units/unit_ptr.h"
#include "world/items/map_item.h"
#include "world/items/node_item.h"

#include <cstdint>

namespace kelvo {

struct mover_model_t;

// Mover flag bits (map_flags).
enum : uint32_t {
    MOVER_CURVED = 0x01,      // "Use curved path"
    MOVER_DAY = 0x02,         // "Active during day" (kept for the editor)
    MOVER_NIGHT = 0x04,       // "Active during night" (kept for the editor)
    MOVER_BOUNCE = 0x08,      // "Bounce at end"
    MOVER_FOLLOW_DIR = 0x10,  // "Follow dir"
};
inline constexpr uint32_t MOVER_DEFAULT_FLAGS = MOVER_DAY | MOVER_NIGHT;
// Bits of mover_item_u::progress.
inline constexpr uint32_t MOVER_SEGMENT_MASK = 0x0FFFFFFF;
inline constexpr uint32_t MOVER_WAITING = 0x10000000;
inline constexpr uint32_t MOVER_BACKWARDS = 0x20000000;
// The camera distance within which a mover stays in the testable list (squared, 400 m).
inline constexpr float MOVER_TEST_DISTANCE_SQ = 160000.0f;
// A segment length below this (0 included) moves as if it were this long.
inline constexpr float MOVER_MIN_LENGTH = 0.001f;
inline constexpr float MOVER_APPEND_STEP = 10.0f;
inline constexpr int32_t MOVER_SOUND_GROUP = 10;
inline constexpr float MOVER_SOUND_MAX_DISTANCE = 400.0f;
inline constexpr uint32_t MOVER_LINE_COLOR = 0xFFF7777F;
inline constexpr uint32_t MOVER_DIRECTION_COLOR = 0xFFFFFFFF;
inline constexpr uint32_t CUT_PLANE_LINE_COLOR = 0xFF00EFFF;

// Registers movers and cut planes with the item factory (types 8 and 7, map_file.h).
void register_mover_item_classes();

// The centre and radius of the bounding sphere of a model object's whole geometry; false (and
// nothing written) without a geometry.
bool model_bounding_sphere(model_object_u* object, vec3_t& centre, float& radius);

// "mover_item" ("Mover", type 8).
class mover_item_u : public testable_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit mover_item_u(unit_system_t* system);
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Releases the model object, the sound and the nodes.
    void destroy() override;
    unit_base_t* clone() const override;

    // Type id, base record, mover index, speed, end wait, the counted lengths, the counted node
    // indices. A node index outside the map fails the load, a negative one is skipped; counts
    // the rest of the file cannot hold fail the load.
    bool save(file_t* file) override;
    bool load(file_t* file, uint32_t node_base) override;
    kdop_item_type_t type_id() const override { return KDOP_ITEM_MOVER; }
    const char* display_name() const override { return "Mover"; }
    int32_t tree_category() const override { return ITEM_TREE_ACTIVE; }
    uint32_t node_count() const override { return nodes.count(); }
    // Fatal outside the path.
    node_item_u* get_node(uint32_t slot) override;
    // Grows the path with empty places up to slot.
    void set_node(uint32_t slot, node_item_u* node) override;
    // first starts the path (flag 0x1, this mover its forward item), then one node is appended.
    void link_nodes(node_item_u* first, node_item_u* last) override;
    // Bounds, node directions, lengths, the model object and the still placement.
    void rebuild() override;
    void draw_editor_lines() override;
    // Camera test, the model object's animation and handler, then the motion by the game
    // process's frame step.
    void frame_update() override;
    void activate(bool over_budget) override;
    void active_update() override;
    void deactivate() override;
    // The property dialog (item_dialogs.h), and what its result asks of the item.
    int32_t property_dialog(bool flag) override;
    void copy_settings(kdop_item_u* other) override;
    // Lengths brought to one per segment (missing ones measured), then the start placement. A
    // mover index outside the mover table: one error, the mover stays without a model.
    void after_map_load() override;
    // False (state bit 0x04 cleared) once the camera is farther than 400 m.
    bool test() override;

    // Moves by dt seconds along the path and places the model object and the sound.
    void advance(float dt);
    // A node 10 m along x from the last one with a length of 10; fatal without nodes.
    void append_mover_node();
    // With three nodes or more the last node leaves the world and the path; nothing otherwise.
    void remove_mover_node();
    // The model object (and the sound) of the mover table's entry, made again.
    void make_model_object();

    array_dyn_t<link_ptr_t<node_item_u>> nodes;
    array_dyn_t<float> lengths;
    uint16_t mover_index = 0;
    float speed = 1.0f;
    float end_wait = 0.0f;
    uint32_t progress = 0;
    float param = 0.0f;
    owner_ptr_t<model_object_u> model_object;
    placement_t placement;
    owner_ptr_t<sound_u> sound;

  private:
    // Position = node 0, and with "Follow dir" the rotation towards node 1.
    void place_at_start();
    void apply_placement();
    // The entry of the mover table, or null outside it.
    const mover_model_t* table_entry() const;
    bool model_object_alive() const;
    void release_model();
};

// "cut_plane_item" ("Cut plane", type 7).
class cut_plane_item_u : public kdop_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit cut_plane_item_u(unit_system_t* system) : kdop_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    unit_base_t* clone() const override;

    // Type id, base record, the indices of node A and node B.
    bool save(file_t* file) override;
    bool load(file_t* file, uint32_t node_base) override;
    kdop_item_type_t type_id() const override { return KDOP_ITEM_CUT_PLANE; }
    const char* display_name() const override { return "Cut plane"; }
    int32_t tree_category() const override { return ITEM_TREE_CUT; }
    uint32_t node_count() const override { return 2; }
    node_item_u* get_node(uint32_t slot) override;
    void set_node(uint32_t slot, node_item_u* node) override;
    // first becomes node A; node B is a new node at A + (5, 0, 5).
    void link_nodes(node_item_u* first, node_item_u* last) override;
    int32_t property_dialog(bool) override { return -1; }
    // Bounds over both nodes grown by 5, then the lines.
    void rebuild() override;
    void after_map_load() override { compute_lines(); }
    void draw_editor_lines() override;
    // Remembers the side of the current eye position.
    void activate(bool over_budget) override;
    void copy_settings(kdop_item_u* other) override;
    int32_t cut_side() const override { return camera_side; }
    // 0 outside the strip between A and B, else 1 on the line or its positive side, -1 on the
    // other (x and z only).
    int32_t side_of(const vec3_t& point) const override;
    // The three lines from the nodes' x and z; a wall of no length gives lines of 0.
    void compute_lines();

    link_ptr_t<node_item_u> nodes[2];
    vec3_t side_line = {0.0f, 0.0f, 0.0f};
    vec3_t start_line = {0.0f, 0.0f, 0.0f};
    vec3_t end_line = {0.0f, 0.0f, 0.0f};
    int32_t camera_side = -1;
};

} // namespace kelvo

// Signs: roadside objects placed along a road's curve (traffic and direction signs, lamps,
// bollards), each an entry of the world's sign model table. A sign is a plain unit that its road
// owns: the road's saved signs, its side models and its random street signs (road_item.h). A
// placed sign carries a model object, a static or dynamic physics actor with shapes from the
// sign model's collision, and up to three boards of road and place names, a compass direction
// and an arrow, which the sign overlays (model hookups at the model's locators) show.
//
// A sign whose model index lies outside the sign model table stays inert: no model, no physics;
// its index is kept so that the road saves back unchanged.
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/collections/pointers/pointers_auto.h"
#include "kernel/math/math_types.h"
#include "kernel/util/placement_node.h"
#include "models/model_hookup.h"
#include "units/unit_ptr.h"
#include "world/game_data.h"

#include <cstdint>

namespace kelvo {

class decal_mesh_t;
class file_t;
class kdop_item_u;
class model_object_u;
class physics_actor_t;
class physics_shape_t;
class road_item_u;
struct triangle_heap_t;

// Sign flag bits.
enum : uint32_t {
    SIGN_ARROW_BITS = 2,      // board b's arrow: bits 2b, 2b + 1 (0 none, 1 left, 2 right,
                              // 3 straight)
    SIGN_DIRECTION_SHIFT = 8, // board b's compass direction: bits 8 + 4b .. 11 + 4b (0 none,
                              // 1 north, 2 east, 3 south, 4 west)
    SIGN_FOLLOW_ROAD = 0x1000000,
};

inline constexpr uint32_t SIGN_BOARDS = 3;
inline constexpr uint32_t SIGN_RECORD_SIZE = 96;
// Collision group and physics material of sign shapes, mass of a dynamic sign.
inline constexpr int32_t SIGN_COLLISION_GROUP = 6;
inline constexpr int32_t SIGN_MATERIAL = 3;
inline constexpr float SIGN_MASS = 200.0f;
// The height taken for a collision model without primitives.
inline constexpr float SIGN_DEFAULT_HEIGHT = 2.0f;
// Squared distances from the camera: beyond the first a far-hookups sign shows only its lamp
// flares; light pools and road decals fade out between the second and the third.
inline constexpr float SIGN_FAR_HOOKUPS_SQ = 250.0f * 250.0f;
inline constexpr float DECAL_FADE_SQ = 200.0f * 200.0f;
inline constexpr float DECAL_HIDDEN_SQ = 300.0f * 300.0f;

// The squared distance from the world's camera (its view position) to point.
float world_camera_distance_sq(const vec3_t& point);
// Queues a light pool or road decal seen from squared distance d2: nothing from
// DECAL_HIDDEN_SQ on; beyond DECAL_FADE_SQ its vertices turn a grey that darkens to black.
void queue_faded_decal(decal_mesh_t* decal, float d2);
// A ground decal's proto takes the material and the default packet list: the decal's vertices
// lie in the world, drawn as the segments' parts are. Without both nothing can draw it. The
// decal is one that was built (a decal without a proto stays as it is).
void dress_ground_decal(decal_mesh_t* decal, c_item_t* material);

// "sign_item" (nameless).
class sign_item_u : public unit_base_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit sign_item_u(unit_system_t* system);
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Releases the board links, the physics, the decal and the model.
    void destroy() override;
    unit_base_t* clone() const override;

    // Places the sign on a curve given like a road's (tangents scaled by length / 3): model,
    // physics, position and facing, and a ground decal projected onto ground when given. item
    // names the owner in the error of a model index outside the table.
    static void place(sign_item_u* sign, const vec3_t& start, const vec3_t& start_tangent,
                      const vec3_t& end, const vec3_t& end_tangent, triangle_heap_t* ground,
                      bool tunnel, const char* item = "Sign");
    // The per-frame drawing of a placed sign.
    static void render(sign_item_u* sign);
    // The 96-byte record; board links as the tokens of their names after the first '.'.
    static bool save(sign_item_u* sign, file_t* file);
    // A board token that names no unit loads as no link. False on a short read.
    static bool load(sign_item_u* sign, file_t* file);
    // The saved settings and the board links.
    static void copy(sign_item_u* sign, const sign_item_u* other);
    // Sets position_coef and side_offset from a point picked near the road; a point before the
    // road's start or past its end changes nothing.
    static void place_on_road(road_item_u* road, const vec3_t& point, sign_item_u* sign);
    // yaw += degrees, the placement turned by the difference about the vertical axis.
    static void rotate(sign_item_u* sign, float degrees);
    // Puts the sign back at its placement: physics pose and model, a dynamic actor asleep,
    // moved cleared.
    static void reset_placement(sign_item_u* sign);
    // Drops the physics shapes, the actor, the decal and the model object.
    static void release_placed(sign_item_u* sign);
    // The signs dialog of owner (a road) with sign chosen first (item_dialogs.h).
    static int32_t open_signs_dialog(kdop_item_u* owner, sign_item_u* sign);

    uint32_t model = 0;
    float side_offset = 1.0f;
    uint32_t flags = 0;
    float position_coef = 0.0f;
    float height = 0.0f;
    float yaw = 0.0f;
    link_ptr_t<road_data_u> board_roads[SIGN_BOARDS];
    link_ptr_t<city_data_u> board_texts_1[SIGN_BOARDS];
    link_ptr_t<city_data_u> board_texts_2[SIGN_BOARDS];
    auto_ptr_t<physics_actor_t> actor;
    owner_ptr_t<model_object_u> model_object;
    array_dyn_t<auto_ptr_t<physics_shape_t>> shapes;
    auto_ptr_t<decal_mesh_t> ground_decal;
    bool far_hookups_only = true;
    bool moved = false;
    placement_t placement;
};

// Overlay model kinds (sign_overlay_u::model_type).
enum : uint32_t {
    SIGN_OVERLAY_TEXT_1 = 0,
    SIGN_OVERLAY_TEXT_2 = 1,
    SIGN_OVERLAY_ROAD = 2,
    SIGN_OVERLAY_DIRECTION = 3,
    SIGN_OVERLAY_ARROW = 4,
};

// "sign_overlay": a hookup at a locator of a sign model showing one board entry of its sign as a
// second model whose look the entry names.
class sign_overlay_u : public model_hookup_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit sign_overlay_u(unit_system_t* system) : model_hookup_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    unit_base_t* clone() const override;

    // The sign comes from the class map entry of sign_overlay_u; nothing is shown without one,
    // for an empty board entry or for a look the overlay model does not have.
    void setup_hookup(model_hookup_u* owner, const placement_t& local,
                      const model_class_map_t& classes) override;
    void update_hookup(const model_class_map_t& classes) override {}
    void handler() override {}
    void draw() override;
    placement_node_t* get_placement_node() override { return &node; }

    // The overlay model's path and the name of its look for a sign; false when the entry shows
    // nothing.
    static bool choose(const sign_item_u* sign, uint32_t model_type, uint32_t board_index,
                       const char*& path, mstring_t& look);

    uint32_t model_type = 0;
    uint32_t board_index = 0;
    owner_ptr_t<model_object_u> overlay;
    placement_node_t node;
};

// Registers "sign_item" and "sign_overlay" with the bank.
void sign_register_types(unit_bank_t* bank);

} // namespace kelvo

// The record layouts of the prefab descriptor file ".kdd", as stored: a header, then the node
// records, the AI curve records, the traffic-light records, the terrain edge points and normals
// and the navigation records, each table where the header's offset puts it. Little-endian,
// offsets from the first byte of the file; the file is read in place, so every record is pinned
// to its stored size and field positions. Bytes named unused carry nothing the engine reads.
#pragma once

#include "kernel/math/math_types.h"
#include "models/model_files.h"

#include <cstddef>
#include <cstdint>

namespace kelvo {

inline constexpr uint32_t PREFAB_DESC_VERSION = 15;
// A prefab item has six node slots.
inline constexpr uint32_t PREFAB_NODES_MAX = 6;
inline constexpr uint32_t PREFAB_NODE_LANES = 8;
inline constexpr uint32_t PREFAB_CURVE_LINKS = 4;
// Three-node junctions have three light groups, all others two.
inline constexpr int32_t PREFAB_LIGHT_GROUPS = 3;
inline constexpr int32_t PREFAB_NO_CURVE = -1;

// Bits of prefab_desc_curve_t::flags.
enum : uint32_t {
    PREFAB_CURVE_HOLD = 0x1,        // vehicles halt 3 s when they leave the curve
    PREFAB_CURVE_NOT_RANDOM = 0x4,  // never chosen by the random choice of a next curve
    PREFAB_CURVE_BLINK_RIGHT = 0x8, // right turn signal
    PREFAB_CURVE_BLINK_LEFT = 0x10, // left turn signal
};

struct prefab_desc_header_t {
    uint32_t version; // PREFAB_DESC_VERSION
    uint32_t node_count;
    uint32_t curve_count;
    uint32_t unused_12;
    uint32_t light_count;
    uint32_t unused_20[3];
    uint32_t navigation_count;
    uint32_t node_offset;
    uint32_t curve_offset;
    uint32_t unused_44;
    uint32_t light_offset;
    uint32_t unused_52[2];
    uint32_t terrain_point_offset;  // 3 x f32 each, prefab space
    uint32_t terrain_normal_offset; // one per terrain point, same order
    uint32_t navigation_offset;
};
static_assert(sizeof(prefab_desc_header_t) == 72);
static_assert(offsetof(prefab_desc_header_t, light_count) == 16);
static_assert(offsetof(prefab_desc_header_t, navigation_count) == 32);
static_assert(offsetof(prefab_desc_header_t, light_offset) == 48);
static_assert(offsetof(prefab_desc_header_t, terrain_point_offset) == 60);
static_assert(offsetof(prefab_desc_header_t, navigation_offset) == 68);

// Entries of a descriptor node's own terrain profile tables.
inline constexpr uint32_t PREFAB_PROFILE_VALUES = 32;

struct prefab_desc_node_t {
    uint32_t terrain_first; // index into the terrain point and normal arrays
    uint32_t terrain_count; // 0: no terrain strip at this node
    vec3_t position;        // prefab space
    vec3_t direction;       // of travel into the prefab, unit
    // The node's own terrain profiles, read beside a road when the node has no terrain points:
    // a first and a second pair of heights and steps.
    float first_heights[PREFAB_PROFILE_VALUES];
    float first_steps[PREFAB_PROFILE_VALUES];
    uint8_t unused_288[384];
    float second_heights[PREFAB_PROFILE_VALUES];
    float second_steps[PREFAB_PROFILE_VALUES];
    uint8_t unused_928[384];
    int32_t entry_curves[PREFAB_NODE_LANES]; // curve taken by a vehicle arriving in lane k + 1
    int32_t exit_curves[PREFAB_NODE_LANES];  // curve that leaves into lane k + 1
};
static_assert(sizeof(prefab_desc_node_t) == 1376);
static_assert(offsetof(prefab_desc_node_t, first_heights) == 32);
static_assert(offsetof(prefab_desc_node_t, first_steps) == 160);
static_assert(offsetof(prefab_desc_node_t, second_heights) == 672);
static_assert(offsetof(prefab_desc_node_t, second_steps) == 800);
static_assert(offsetof(prefab_desc_node_t, entry_curves) == 1312);
static_assert(offsetof(prefab_desc_node_t, exit_curves) == 1344);

struct prefab_desc_curve_t {
    uint32_t unused_0[2];
    uint32_t flags;     // PREFAB_CURVE_*
    uint32_t end_nodes; // bit j + 1: the curve leads towards descriptor node j
    uint32_t unused_16;
    vec3_t start;
    vec3_t end;
    vec3_t start_tangent; // unit
    vec3_t end_tangent;   // unit
    float length;         // metres
    int32_t successors[PREFAB_CURVE_LINKS];   // empty entries -1
    int32_t predecessors[PREFAB_CURVE_LINKS]; // empty entries -1
    uint32_t successor_count;
    uint32_t predecessor_count;
    int32_t light_group; // -1: none
};
static_assert(sizeof(prefab_desc_curve_t) == 116);
static_assert(offsetof(prefab_desc_curve_t, start) == 20);
static_assert(offsetof(prefab_desc_curve_t, length) == 68);
static_assert(offsetof(prefab_desc_curve_t, successor_count) == 104);

struct prefab_desc_light_t {
    vec3_t position; // prefab space
    quat_t rotation;
    uint32_t node; // descriptor node the light belongs to
};
static_assert(sizeof(prefab_desc_light_t) == 32);

struct prefab_desc_navigation_t {
    model_token_t name;
    uint32_t unused_8;
};
static_assert(sizeof(prefab_desc_navigation_t) == 12);

} // namespace kelvo

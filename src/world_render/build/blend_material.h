// Blend materials: one part draws two materials at once, weighed per vertex. Weight blends (the
// road's shoulders and centre bands, the road stamps) take the weight from the vertex alpha and
// are made once per material pair and kept in the world definitions' cache; a mask blend (the
// start patch between two roads) takes it from a mask texture and is made anew for each patch.
//
// Both copy texture slot 0 of their inputs and give the new material the mean of the two
// inputs' colours (ambient, diffuse, specular, emission, shininess). An input without data (a
// null tie from the definitions) counts as a material with the defaults and no texture.
#pragma once

#include "world/defs/resource_server.h"

#include <cstdint>
#include <type_traits>

namespace kelvo {

inline constexpr const char* ROAD_BLEND_EFFECT =
    "omb.dif_spec.weight.weight.dif_spec.weight.tg1.fx";
inline constexpr const char* ROAD_BLEND_TG0_EFFECT =
    "omb.dif_spec.weight.weight.dif_spec.weight.tg0.tg1.fx";
inline constexpr const char* MASK_BLEND_EFFECT = "omb.dif_spec.weight.mask.dif_spec.weight.fx";

// The cache key of a weight blend: both materials' full addresses and the flag, without
// padding, so that its bytes are the key.
struct road_blend_key_t {
    const material_u* a;
    const material_u* b;
    uint64_t tg0;
};
static_assert(std::has_unique_object_representations_v<road_blend_key_t>);

// The weight blend of a (texture slot 0) and b (texture slot 1; a's texture when b has none),
// with the effect whose texture 1 has generated coordinates, or both with tg0. Asking again
// for the same (a, b, tg0) returns the cached material; the order of a and b counts. A new
// reference for the caller, or null when no material can be made. A missing effect is logged
// ("Can not create the effect '%s'") and the material is still made.
material_tie_t road_blend_material(road_blend_cache_t& cache, material_u* a, material_u* b,
                                   bool tg0);

// A new mask blend, not cached: slot 0 b's texture (a's when b has none), slot 1 the mask,
// slot 2 a's texture. A new reference for the caller, or null when no material can be made.
material_tie_t create_mask_blend_material(material_u* a, material_u* b, c_item_t* mask);

} // namespace kelvo

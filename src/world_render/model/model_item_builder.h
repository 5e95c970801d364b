// The model item builder: turns a model item into its geometry segment (kind 4), its hookups
// and its physics shapes.
//
// Segment layout: one part per piece of the model's part "vis", in geometry order, each drawn
// with the instance's material of the piece. Positions go through M = T x R x S of the item,
// normals through its rotation only; the part spheres are the pieces' spheres placed by M with
// the radius times the scale vector's length. Every locator of the geometry, whatever part
// holds it, may name a hookup unit; its copy hangs at the locator's placement.
//
// Shapes: one static triangle mesh per piece of the parts "coll" and "wcoll", wound the other
// way round from the drawn triangles.
#pragma once

#include "segment/segment.h"

#include <cstdint>

namespace kelvo {

class model_item_u;
class model_template_u;

// Effects that bind texture matrix 0 or 1 draw with the full packet list (paint, texture
// coordinates, scene and vehicle light).
inline constexpr uint32_t MODEL_ITEM_FULL_PACKET_EFFECTS = 0x1000 | 0x2000;

// The whole geometry build; a detached build fills a throw-away segment (no item link, no
// shadow maps, no cache registration). False (the segment left without geometry) without a
// model descriptor or a living instance, or without the part "vis" ("Part 'vis' not found in
// model %s").
bool model_item_build(segment_t* segment, model_item_u* item, bool detached);
// The shapes of the parts "coll" and "wcoll", then SEGMENT_SHAPES set; false (nothing set)
// without a living instance.
bool model_item_create_shapes(segment_t* segment, model_item_u* item);
// One static triangle mesh per piece of part of the instance, placed by the item's M.
void model_item_add_part_shapes(segment_t* segment, model_template_u* instance, uint32_t part,
                                model_item_u* item);

// Phase 0 registers the builder with the model items, phase 1 removes it. True.
bool model_item_builder_apply(int32_t phase);

} // namespace kelvo

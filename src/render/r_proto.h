// The proto: the pooled description of one thing to draw. Queues, streams, materials and
// packets come with the render queues; this record holds what the renderer interface needs.
#pragma once

#include "k3core/collections/arrays.h"
#include "kernel/mm/c_item.h"
#include "render/r_types.h"

#include <cstdint>

namespace kelvo {

struct render_item_list_t;

inline constexpr uint32_t R_PROTO_POOL_BLOCK = 1024;

struct r_proto_t {
    int32_t references = 1;
    // The context's render items for this proto; null until a driver builds them.
    render_item_list_t* render_items = nullptr;
    uint32_t flags = 0;
    uint32_t primitive = PRIM_TRIANGLES; // primitive_kind_t
    c_item_ptr_t material;               // a material_u item
};

// A render queue: the protos queued for this frame, in queueing order until sorted.
struct r_queue_t {
    array_dyn_t<r_proto_t*> protos;
};

} // namespace kelvo

// Protos and render queues. Everything drawn is first described by an `r_proto_t`: vertex
// streams, an optional index stream, a primitive kind, a material (which names the effect) and
// a parameter-packet list. During a frame protos are queued into the render queues; at the end
// of the scene `gfx_flush_queues` sorts each queue and hands it to the context's
// `draw_render_items`, then drops the queue's references.
//
// Protos come from the front's pool (blocks of 1024). The nine global queues live from the
// game module's start (`gfx_create_queues`) to its stop (`gfx_free_queues`); owners of private
// queues fill them with `gfx_queue_proto_in` and draw them themselves.
#pragma once

#include "k3core/collections/arrays.h"
#include "kernel/mm/c_item.h"
#include "render/draw/r_vertex_format.h"
#include "render/front/r_param_packet.h"
#include "render/front/r_types.h"

#include <cstdint>

namespace kelvo {

struct render_item_list_t;
struct r_context_t;

inline constexpr uint32_t R_PROTO_POOL_BLOCK = 1024;
inline constexpr uint32_t R_QUEUES_MAX = 20;
inline constexpr uint32_t R_QUEUES_GLOBAL = 9;

// r_proto_t::flags.
enum : uint32_t {
    R_PROTO_FAILED = 0x2000, // a queueing error was reported, or a driver failed it
    R_PROTO_QUEUED = 0x4000, // queued in the current frame
};

struct r_proto_t {
    // Appends a copy of ref to the vertex streams; false when room cannot be made.
    bool add_buffer_ref(const buffer_ref_t& ref);
    bool append_buffer_refs(const array_t<buffer_ref_t>& refs);
    // Stores the material (counted) and drops the old one; render items built for the old
    // effect are released so they are built again.
    void set_material(c_item_t* item);

    int32_t references = 1;
    array_dyn_t<buffer_ref_t> streams;
    array_local_t<buffer_ref_t, 1> indices;
    c_item_ptr_t material;              // a material_u item
    r_packet_list_t* packets = nullptr; // the owner's list
    // The context's render items for this proto; null until a driver builds them.
    render_item_list_t* render_items = nullptr;
    uint32_t flags = 0;
    uint32_t primitive = PRIM_TRIANGLES; // primitive_kind_t
};

// The protos of a queue. push appends without the array's virtual room checks while the
// storage has room, which is the common case once a queue has grown to a frame's size.
class r_proto_list_t final : public array_dyn_t<r_proto_t*> {
  public:
    // Appends proto; false when no room could be had (the list stays as it was).
    bool push(r_proto_t* proto) {
        if (count_ < array_dyn_t::capacity()) {
            data_[count_++] = proto;
            return true;
        }
        return prepend_copy(count_, proto) != nullptr;
    }
};

// A render queue: the protos queued for this frame, in queueing order until sorted.
struct r_queue_t {
    r_proto_list_t protos;
};

// A proto from the pool with one reference; null when the pool cannot grow or gfx_init has
// not made it.
r_proto_t* gfx_proto_create();
// Releases the material, the render items and both stream arrays, and returns the proto to the
// pool. Owners call it when the count they hold falls to zero.
void gfx_proto_destroy(r_proto_t* proto);
// Drops one reference; destroys the proto at zero.
void gfx_proto_release(r_proto_t* proto);

// The packets of slots 0, 1 and 2 when they are of the slot's class, else null.
pp_camera_u* proto_camera_packet(const r_proto_t* proto);
pp_model_u* proto_model_packet(const r_proto_t* proto);
pp_fog_u* proto_fog_packet(const r_proto_t* proto);

// The queue of the proto's effect; null, with its error logged once per proto, when the proto
// cannot be drawn. An effect without passes (no active path) gives null silently.
r_queue_t* gfx_get_proto_queue(r_proto_t* proto);
// Appends the proto (one reference, flag queued) to its effect's queue; nothing without one.
void gfx_queue_proto(r_proto_t* proto);
// The same into a given queue, without checks.
void gfx_queue_proto_in(r_proto_t* proto, r_queue_t* queue);
// Draws proto with every pass of its material's effect; nothing without a material or an
// effect. Loaded material data is read as it is, other data is loaded for the draw. The draw
// loops of the contexts call it for each proto of a queue. held: the proto drawn just before
// in the same loop, with nothing else done on the context since; a proto of its material and
// packet list skips the set-up it left (effect_u::draw_passes). True when the passes ran.
bool gfx_draw_proto_passes(r_context_t* context, r_proto_t* proto,
                           const r_proto_t* held = nullptr);
// Clears the queued flag of every proto in order, drops one reference of each, empties the
// queue.
void gfx_release_protos(r_queue_t* queue);

// The nine global queues (true); gfx_free_queues releases their protos and frees them.
bool gfx_create_queues();
void gfx_free_queues();
// Queue index of the global list; an index not below the count is a fatal assertion.
r_queue_t* gfx_get_queue(uint32_t index);
uint32_t gfx_queue_count();

// Sorts each non-empty global queue (0 and 1 grouped by bias, effect and material; the others
// stably by bias), draws it through the context and releases its protos; then unbinds the
// streams.
void gfx_flush_queues(r_context_t* context);

} // namespace kelvo

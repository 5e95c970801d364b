// The Direct3D 9 context's shaders, streams, indices and draws: render items drawn one by one
// and as the lists of a render queue.
#include "dx9/context/dx9_context.h"

#include "dx9/buffer/dx9_buffer.h"
#include "dx9/dx9_error.h"
#include "dx9/shader/dx9_shader.h"
#include "kernel/assert.h"
#include "kernel/msg.h"
#include "render/draw/r_effect.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/front/gfx_buffer.h"

#include <cstdio>

namespace kelvo::dx9 {
namespace {

// The most vertex streams a proto may have.
constexpr uint32_t PROTO_STREAMS_MAX = 16;

const char* name_or_none(const c_item_t* item) {
    // Covers a null item, a null name and an empty name, so the %s formats below always get a
    // printable string.
    const char* name = item ? item->name() : nullptr;
    return name && *name ? name : "<none>";
}

// Makes the item's Direct3D shader when it has none; the unit of U, or null when the item is no
// shader of that kind or its shader cannot be made.
template <class U>
U* shader_of(context_t& context, c_item_t* item, uint32_t kind) {
    // The kind and the unit's descriptor are both checked before the static_cast below relies on
    // them.
    if (!item || item->hw_kind != kind || !item->unit.get() ||
        !item->unit->is_kind_of(&U::descriptor))
        return nullptr;
    if (!(item->flags & C_ITEM_HW_VALID))
        context.hw_load(item);
    // The valid flag is read again because the result of hw_load shows only there and in the
    // unit's shader.
    auto* unit = static_cast<U*>(item->unit.get());
    return (item->flags & C_ITEM_HW_VALID) && unit->shader ? unit : nullptr;
}

// Reports an error naming an item.
void log_named(const char* format, const c_item_t* item, HRESULT result, bool direct) {
    // The format must hold exactly one %s, for the item's name; longer text is cut to fit the
    // buffer.
    char text[512];
    snprintf(text, sizeof text, format, name_or_none(item));
    if (direct)
        msg_error("%s", text);
    else
        log_error(text, result);
}

// How a count of vertices or indices turns into a count of primitives. A triangle list of 7 gives
// 7 / 3 - 0 = 2 with one element left over, and a strip of 5 gives 5 / 1 - 2 = 3.
struct primitive_t {
    D3DPRIMITIVETYPE type;
    uint32_t divisor;
    uint32_t less; // primitives = n / divisor - less, none when n / divisor <= less
    uint32_t stat;
};

// By the proto's primitive 0-4.
const primitive_t primitives[] = {
    {D3DPT_TRIANGLELIST, 3, 0, R_STAT_TRIANGLES}, {D3DPT_TRIANGLESTRIP, 1, 2, R_STAT_TRIANGLES},
    {D3DPT_TRIANGLEFAN, 1, 2, R_STAT_TRIANGLES},  {D3DPT_LINELIST, 2, 0, R_STAT_LINES},
    {D3DPT_LINESTRIP, 1, 1, R_STAT_LINES},
};

} // namespace

void context_t::log_render_item(render_item_t* item) {
    // Called on failure paths, so each step from the item to its effect tolerates a null before
    // it.
    const r_proto_t* proto = item ? item->proto : nullptr;
    c_item_t* material = proto ? proto->material.get() : nullptr;
    const material_t* m = material_peek(material);
    const effect_u* effect = m ? m->effect.get() : nullptr;
    // The counts of the item's own streams, whichever step failed.
    const uint32_t vertices = proto && proto->streams.count() ? proto->streams[0].span().count : 0;
    const uint32_t indices = proto && proto->indices.count() ? proto->indices[0].span().count : 0;
    msg_info("[dx9] [render_item] %5u vtx/%5u idx, mat %s - [fx %s, bias %d] (tx %s - %s)",
             vertices, indices, name_or_none(material),
             effect && *effect->get_description_name() ? effect->get_description_name() : "<none>",
             m ? int(m->queue_bias) : 0, name_or_none(m ? m->texture[0].get() : nullptr),
             name_or_none(m ? m->texture[1].get() : nullptr));
}

// Binds the vertex shader first and the pixel shader second, making either on demand through
// shader_of. When the pixel shader fails, the new vertex shader stays set on the device, so false
// means the pair must not be drawn with.
bool context_t::apply_shader_setup(shader_setup_t* setup) {
    c_item_t* vertex = setup ? setup->vertex_program : nullptr;
    auto* vertex_unit = shader_of<dx9_vertex_shader_u>(*this, vertex, DX9_ITEM_VERTEX_SHADER);
    if (!vertex_unit) {
        log_named("[dx9] Vertex shader not hardware valid (%s).", vertex, S_OK, true);
        return false;
    }
    HRESULT result = d3d_device->SetVertexShader(vertex_unit->shader.get());
    if (FAILED(result)) {
        log_named("Failed to set vertex shader (%s).", vertex, result, false);
        return false;
    }
    // A null setup has already returned above, since it gives a null vertex program.
    c_item_t* pixel = setup->fragment_program;
    auto* pixel_unit = shader_of<dx9_pixel_shader_u>(*this, pixel, DX9_ITEM_PIXEL_SHADER);
    if (!pixel_unit) {
        log_named("[dx9] Pixel shader not hardware valid (%s).", pixel, S_OK, true);
        return false;
    }
    result = d3d_device->SetPixelShader(pixel_unit->shader.get());
    if (FAILED(result)) {
        log_named("Failed to set pixel shader (%s).", pixel, result, false);
        return false;
    }
    return true;
}

// Binds the item's vertex streams and the proto's first index stream, and leaves vertex_count,
// index_count and index_start for gfx_draw_render_item to read. A false return can leave some
// streams already bound.
bool context_t::apply_streams(render_item_record_t* item) {
    vertex_count = 0;
    index_count = 0;
    r_proto_t* proto = item->proto;
    if (item->streams) {
        // The copied streams of the draw go into one vertex upload buffer, switched to (and
        // grown) here when they do not all fit behind its data: switching between two streams
        // would discard the buffer an earlier stream of the draw is bound to.
        uint64_t uploaded = 0;
        // A proto stream that was given an extra Direct3D stream has two refs and is counted
        // twice, as it is also placed twice below: 100 vertices of 24 bytes then need 4800 bytes.
        // The sum is 64-bit so that count times stride cannot wrap.
        for (const stream_ref_t& ref : item->streams->refs)
            if (ref.proto_stream < proto->streams.count()) {
                const buffer_ref_t& stream = proto->streams[ref.proto_stream];
                if (is_uploaded(stream.buffer))
                    uploaded += uint64_t(stream.span().count) * stream.format->stride;
            }
        if (uploaded && !get_dynamic_buffer(uploaded, true))
            return false;
        for (const stream_ref_t& ref : item->streams->refs) {
            // The proto lost streams since its items were built.
            if (ref.proto_stream >= proto->streams.count()) {
                msg_error("[dx9] A render item names vertex stream %u of a proto of %u.",
                          unsigned(ref.proto_stream), unsigned(proto->streams.count()));
                return false;
            }
            const buffer_ref_t& stream = proto->streams[ref.proto_stream];
            const r_data_span_t span = stream.span();
            const uint32_t stride = stream.format->stride;
            // Each ref overwrites the count, so the last one bound decides how many vertices the
            // draw uses.
            vertex_count = span.count;
            buffer_t* placed = nullptr;
            uint32_t offset = 0;
            // The true asks for vertex data, which the cast to vertex_buffer_t below depends on;
            // the index path passes false and casts to index_buffer_t.
            if (!place(stream.buffer, span.start, uint64_t(span.count) * stride, true, placed,
                       offset))
                return false;
            const HRESULT result = d3d_device->SetStreamSource(
                ref.d3d_stream, static_cast<vertex_buffer_t*>(placed)->buffer.get(), offset,
                stride);
            if (FAILED(result)) {
                log_render_item(item);
                char text[64];
                snprintf(text, sizeof text, "Failed set stream source #%u",
                         unsigned(ref.d3d_stream));
                log_error(text, result);
                return false;
            }
        }
    }
    // A proto without an index stream is valid and drawn unindexed, while an index stream with an
    // empty span is refused as an error below.
    if (proto->indices.count() == 0)
        return true;
    const buffer_ref_t& indices = proto->indices[0];
    const r_data_span_t span = indices.span();
    index_count = span.count;
    if (span.count == 0) {
        msg_error("[dx9] Failed setting indices.");
        return false;
    }
    buffer_t* placed = nullptr;
    uint32_t offset = 0;
    // Indices are 16-bit, so the size is two bytes for each.
    if (!place(indices.buffer, span.start, uint64_t(span.count) * sizeof(uint16_t), false, placed,
               offset))
        return false;
    // Kept in bytes; the draw halves it to get the first index, so an offset of 600 starts at
    // index 300.
    index_start = offset;
    const HRESULT result =
        d3d_device->SetIndices(static_cast<index_buffer_t*>(placed)->buffer.get());
    if (FAILED(result)) {
        log_render_item(item);
        log_error("Failed setting indices.", result);
        return false;
    }
    return true;
}

// Applies the item's pipeline setup, then draws from the counts left by apply_streams. A failure
// flags the proto, and draw_render_items passes over it from its next call on; items already
// gathered in the current call are still tried.
void context_t::gfx_draw_render_item(render_item_t* item) {
    r_proto_t* proto = item->proto;
    if (!apply_pipeline_setup(item)) {
        log_render_item(item);
        proto->flags |= R_PROTO_FAILED;
        return;
    }
    // Guards the table lookup below against a primitive number past its end.
    if (proto->primitive >= std::size(primitives))
        K_FATAL("[dx9] unknown primitive encountered");
    const primitive_t& kind = primitives[proto->primitive];
    const bool indexed = proto->indices.count() != 0;
    const uint32_t n = indexed ? index_count : vertex_count;
    // Too few elements for one whole primitive: nothing to draw, nothing counted.
    const uint32_t whole = n / kind.divisor;
    // Also keeps the unsigned subtraction below from wrapping: a strip of 2 vertices has 2 <= 2
    // and returns here instead of giving a huge count.
    if (whole <= kind.less)
        return;
    const uint32_t count = whole - kind.less;
    // Base vertex and first vertex are 0 because SetStreamSource already received the byte offset
    // of the data.
    const HRESULT result = indexed ? d3d_device->DrawIndexedPrimitive(kind.type, 0, 0, vertex_count,
                                                                      index_start / 2, count)
                                   : d3d_device->DrawPrimitive(kind.type, 0, count);
    if (FAILED(result)) {
        log_render_item(item);
        char text[96];
        snprintf(text, sizeof text,
                 indexed ? "(#%u) DrawIndexedPrimitive failed: primitive type %u."
                         : "(#%u) DrawPrimitive failed: primitive type %u.",
                 draw_number, unsigned(kind.type));
        log_error(text, result);
        proto->flags |= R_PROTO_FAILED;
    }
    stats[kind.stat] += count;
    // For an indexed draw n is the index count, so a vertex used by several indices is counted
    // each time.
    stats[R_STAT_VERTICES] += n;
    stats[R_STAT_INDICES] += indexed ? index_count : 0;
    stats[R_STAT_DRAW_CALLS] += 1;
    ++draw_number;
}

// Works in two passes: the first checks every proto of the queue and builds missing items, the
// second draws what was gathered, in queue order.
void context_t::draw_render_items(r_queue_t* queue) {
    if (!queue)
        return;
    const uint32_t protos = queue->protos.count();
    array_dyn_t<render_item_t*> items;
    items.request_capacity(protos + protos / 2);
    for (r_proto_t* proto : queue->protos) {
        if (proto->flags & R_PROTO_FAILED)
            continue;
        // Items whose pass is gone are built anew from the effect's passes of now.
        if (render_item_list_t* list = proto->render_items)
            for (render_item_t* item : list->items)
                if (!live_as<effect_pass_u>(item->pass.get())) {
                    // One dead pass discards the proto's whole list. The loop must end right here,
                    // since it is walking the list just released.
                    release_render_items(proto);
                    break;
                }
        if (!proto->render_items) {
            // Refused before any item is built: building one that cannot be drawn is fatal.
            uint32_t needed = proto->streams.count();
            if (needed <= PROTO_STREAMS_MAX) {
                // The lock spans the walk over the effect's passes and ends with this block,
                // before the items are built.
                material_lock_t locked(proto->material.get());
                const material_t* m = locked.data();
                if (const effect_u* effect = m ? m->effect.get() : nullptr)
                    for (const owner_ptr_t<effect_pass_u>& pass : effect->passes) {
                        array_dyn_t<D3DVERTEXELEMENT9> elements;
                        const uint32_t streams =
                            vertex_elements_of(proto, pass.get(), elements, nullptr);
                        needed = streams > needed ? streams : needed;
                    }
            }
            // The device's own limit can be lower than the constant, so both are tested.
            if (needed > PROTO_STREAMS_MAX || needed > caps.MaxStreams) {
                msg_error("[dx9] Too many vertex streams (%u) for a proto.", needed);
                proto->flags |= R_PROTO_FAILED;
                continue;
            }
            gfx_create_render_items(proto);
            if (!proto->render_items) {
                // The flag stops the build from being tried again at each later draw of the queue.
                proto->flags |= R_PROTO_FAILED;
                continue;
            }
        }
        for (render_item_t* item : proto->render_items->items)
            items.prepend_copy(items.count(), item);
    }
    for (render_item_t* item : items) {
        // The pass is looked up again because items of other protos may have been built or
        // released since this one was gathered. Its update comes before the draw of the same item,
        // not once for the whole queue.
        if (auto* pass = live_as<effect_pass_u>(item->pass.get()))
            pass->update(item->proto);
        gfx_draw_render_item(item);
    }
}

} // namespace kelvo::dx9

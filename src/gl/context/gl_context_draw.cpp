// The GL context's vertex and index streams and its draws: stream sets become GL vertex
// arrays, queued protos are drawn pass by pass.
#include "gl/context/gl_context.h"
#include "gl/module/gl_device.h"
#include "gl/program/gl_program.h"
#include "gl/resources/gl_buffer.h"
#include "kernel/assert.h"
#include "kernel/msg.h"
#include "render/draw/r_effect.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/front/gfx_buffer.h"

#include <algorithm>
#include <bit>

namespace kelvo {
namespace {

// The array slots of the attribute bindings (r_param.h).
constexpr uint32_t SLOT_POSITION = R_SLOT_POSITION;
// The arrays tables in bind_slot, unbind_slot and unbind_all_streams are indexed by the slot
// number itself, so position, normal, colour and secondary colour must stay slots 0-3 in this
// order.
constexpr uint32_t SLOT_NORMAL = R_SLOT_NORMAL;
constexpr uint32_t SLOT_COLOR = R_SLOT_COLOR;
constexpr uint32_t SLOT_SECONDARY_COLOR = R_SLOT_COLOR + 1;
constexpr uint32_t SLOT_TEXCOORD = R_SLOT_TEXCOORD;
constexpr uint32_t SLOT_ATTRIBUTE = R_SLOT_ATTR;
// Upper bounds for the device's own counts. They also size the slot masks: 8 sets fill bits 4-11
// and 16 attributes fill bits 12-27 of the 32-bit present mask.
constexpr uint32_t TEXCOORD_SETS = 8;
constexpr uint32_t ATTRIBUTES = 16;

// The generic attribute slots that GL may alias with the conventional slots among present:
// position with attribute 0, normal, colour and secondary colour with 2-4, texture
// coordinates 0-7 with 8-15.
constexpr uint32_t aliased_generic_slots(uint32_t present) {
    // Bits move from conventional slots to the generic slots they clash with. For position and
    // texture coordinate set 0, present is 0x11 and the result is 0x101000: slot 12 (attribute 0)
    // and slot 20 (attribute 8).
    return ((present & 0x1u) << 12) | ((present & 0xEu) << 13) | ((present & 0xFF0u) << 16);
}
static_assert(aliased_generic_slots(1u << 0) == 1u << 12);
static_assert(aliased_generic_slots(1u << 1) == 1u << 14);
static_assert(aliased_generic_slots(1u << 3) == 1u << 16);
static_assert(aliased_generic_slots(1u << 4) == 1u << 20);
static_assert(aliased_generic_slots(1u << 11) == 1u << 27);
// Bits from 12 up give nothing, so a layout of generic attributes alone never clashes with itself.
static_assert(aliased_generic_slots(0xFFFFF000u) == 0);

// Maps a stream's component code to the GL type by table position. A code of 7 or more returns
// false and leaves type as it was.
bool component_type(uint8_t code, GLenum& type) {
    static const GLenum types[] = {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT,
                                   GL_INT,  GL_UNSIGNED_INT,  GL_FLOAT};
    if (code >= sizeof types / sizeof types[0])
        return false;
    type = types[code];
    return true;
}

// The GL buffer name to bind for an entry and the address its pointer call takes.
void entry_address(const r_stream_entry_t& entry, GLuint& name, const void*& address) {
    // Name 0 stands for no buffer object: GL then reads address as a client memory pointer.
    name = 0;
    const gfx_buffer_t* buffer = entry.buffer;
    const uint8_t* base = nullptr;
    // The user memory flag is compared with its whole mask, so a buffer that has just some of
    // those bits still counts as system memory. One with the full mask goes to the branch below,
    // where storage is read as a gl_buffer_t.
    if (buffer && (buffer->flags & GFX_BUFFER_USER_MEMORY) != GFX_BUFFER_USER_MEMORY &&
        (buffer->flags & GFX_BUFFER_SYSTEM_MEMORY)) {
        const auto* storage = static_cast<const r_sysmem_buffer_t*>(buffer->storage);
        base = storage ? static_cast<const uint8_t*>(storage->block) : nullptr;
    } else if (buffer && buffer->storage) {
        const auto* storage = static_cast<const gl_buffer_t*>(buffer->storage);
        name = storage->name;
        base = static_cast<const uint8_t*>(storage->client);
    }
    // Without a base the offset itself goes through the pointer argument, which GL reads as a byte
    // offset into the bound buffer. An entry at offset 12 of a buffer object gives address 12;
    // with a client block it gives block + 12.
    address = base ? base + entry.offset : reinterpret_cast<const void*>(entry.offset);
}

// How a proto's primitive is drawn and counted: gfx_draw passes mode to GL and adds the resulting
// number of triangles or lines to the statistics.
struct primitive_t {
    GLenum mode;
    uint8_t stat; // R_STAT_TRIANGLES, R_STAT_LINES or R_STAT_COUNT (not counted)
    // Ten vertices make 10 / 3 - 0 = 3 triangles as a list, 10 / 1 - 2 = 8 as a strip or fan, and
    // 10 / 1 - 1 = 9 lines as a line strip.
    uint8_t divisor;
    uint8_t less; // counted: n / divisor - less
};

// By the proto's primitive 0-7.
const primitive_t primitives[] = {
    {GL_TRIANGLES, R_STAT_TRIANGLES, 3, 0},
    {GL_TRIANGLE_STRIP, R_STAT_TRIANGLES, 1, 2},
    {GL_TRIANGLE_FAN, R_STAT_TRIANGLES, 1, 2},
    {GL_LINES, R_STAT_LINES, 2, 0},
    {GL_LINE_STRIP, R_STAT_LINES, 1, 1},
    {GL_LINE_LOOP, R_STAT_LINES, 1, 0},
    {GL_QUADS, R_STAT_COUNT, 1, 0},
    {GL_QUAD_STRIP, R_STAT_COUNT, 1, 0},
};

} // namespace

// Drops what is remembered about a buffer name that is going away. GL resets the current context's
// bindings of a deleted buffer to 0 and may hand the name out again, so a stale record could make
// a new buffer look as if it were already bound.
void gl_context_t::forget_buffer(GLuint name) {
    if (array_buffer == name)
        array_buffer = 0;
    if (element_buffer == name)
        element_buffer = 0;
    for (array_pointer_t& pointer : slot_pointer)
        if (pointer.name == name)
            pointer.known = 0;
}

// Must run before a gl*Pointer call, since GL stores the array buffer bound at that moment with
// the pointer. Skips the call when the name is already bound.
void gl_context_t::bind_array_buffer(GLuint name) {
    if (name == array_buffer)
        return;
    if (gl.glBindBuffer)
        gl.glBindBuffer(GL_ARRAY_BUFFER, name);
    array_buffer = name;
}

// Unlike the array buffer, this binding is read when an indexed draw is issued, so gfx_draw sets
// it just before the draw.
void gl_context_t::bind_element_buffer(GLuint name) {
    if (name == element_buffer)
        return;
    if (gl.glBindBuffer)
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    element_buffer = name;
}

// Points one array slot at a stream entry and switches it on, sending only what differs from the
// slot's recorded pointer and enable state. A bad component type or normal size returns false
// before any GL call, and the caller then unbinds the streams.
bool gl_context_t::bind_slot(uint32_t slot, const r_stream_entry_t& entry) {
    GLenum type = 0;
    if (!component_type(entry.component_type, type)) {
        msg_error("[gl] Unknown component type (%u).", unsigned(entry.component_type));
        return false;
    }
    // glNormalPointer has no component count argument; GL takes a normal as three components.
    if (slot == SLOT_NORMAL && entry.component_count != 3) {
        msg_error("[gl] Wrong number of components in a normal - 3 components required.");
        return false;
    }
    GLuint name = 0;
    const void* address = nullptr;
    entry_address(entry, name, address);
    const GLint count = entry.component_count;
    const GLsizei stride = entry.stride;
    const uint8_t normalized = (entry.flags & R_STREAM_NORMALIZED) ? 1 : 0;
    // This record is what later calls are compared with. It holds the buffer name as well as the
    // address, because offset 0 in two buffers is two different pointers.
    const array_pointer_t pointer = {name, address, type, count, stride, normalized, 1};
    slot_entry[slot] = entry;
    if (slot >= SLOT_ATTRIBUTE) {
        // Generic attributes take the entry's stride like the conventional arrays, so that
        // interleaved data reaches them.
        const GLuint index = slot - SLOT_ATTRIBUTE;
        if (!(slot_pointer[slot] == pointer)) {
            // The buffer goes first: glVertexAttribPointer captures the current array buffer along
            // with the address.
            bind_array_buffer(name);
            if (gl.glVertexAttribPointer)
                gl.glVertexAttribPointer(index, count, type, normalized ? GL_TRUE : GL_FALSE,
                                         stride, address);
            slot_pointer[slot] = pointer;
        }
        if (!slot_enabled[slot] && gl_device()->has(GLCAP_VERTEX_BUFFER_OBJECT) &&
            gl.glEnableVertexAttribArray) {
            gl.glEnableVertexAttribArray(index);
            slot_enabled[slot] = 1;
            enabled_slots |= 1u << slot;
            // off_slots marks slots known to be disabled in GL. It is not simply the inverse of
            // enabled_slots: unbind_slot clears the enabled bit without setting this one, and a
            // slot can be in neither mask.
            off_slots &= ~(1u << slot);
        }
        return true;
    }
    const bool pointer_due = !(slot_pointer[slot] == pointer);
    GLenum array = GL_TEXTURE_COORD_ARRAY;
    if (slot >= SLOT_TEXCOORD) {
        // The pointer and the switch of a coordinate set go to the client unit selected.
        const uint32_t set = slot - SLOT_TEXCOORD;
        // Both calls below act on the selected client unit, so it is switched when either is due
        // and left alone when the set is already fully in place.
        if ((pointer_due || !slot_enabled[slot]) && set != client_active_unit &&
            gl.glClientActiveTexture) {
            gl.glClientActiveTexture(GL_TEXTURE0 + set);
            client_active_unit = set;
        }
    } else {
        static const GLenum arrays[] = {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY,
                                        GL_SECONDARY_COLOR_ARRAY};
        array = arrays[slot];
    }
    if (pointer_due) {
        // Position, normal, colour and coordinate pointers capture the array buffer in the same
        // way as generic ones.
        bind_array_buffer(name);
        if (slot == SLOT_POSITION)
            gl.glVertexPointer(count, type, stride, address);
        else if (slot == SLOT_NORMAL)
            gl.glNormalPointer(type, stride, address);
        else if (slot == SLOT_COLOR)
            gl.glColorPointer(count, type, stride, address);
        else if (slot == SLOT_SECONDARY_COLOR) {
            // Secondary colour comes through an optional entry point, hence the test that the
            // other conventional arrays do without.
            if (gl.glSecondaryColorPointer)
                gl.glSecondaryColorPointer(count, type, stride, address);
        } else
            gl.glTexCoordPointer(count, type, stride, address);
        slot_pointer[slot] = pointer;
    }
    if (!slot_enabled[slot]) {
        gl.glEnableClientState(array);
        slot_enabled[slot] = 1;
        enabled_slots |= 1u << slot;
        off_slots &= ~(1u << slot);
    }
    return true;
}

// Switches one slot off and keeps its pointer record, so binding the same stream again costs just
// the enable call. A slot that is already off returns at once.
void gl_context_t::unbind_slot(uint32_t slot) {
    if (!slot_enabled[slot])
        return;
    if (slot >= SLOT_ATTRIBUTE) {
        if (gl_device()->has(GLCAP_VERTEX_BUFFER_OBJECT) && gl.glDisableVertexAttribArray)
            gl.glDisableVertexAttribArray(slot - SLOT_ATTRIBUTE);
    } else if (slot >= SLOT_TEXCOORD) {
        const uint32_t set = slot - SLOT_TEXCOORD;
        // Client state for texture coordinates belongs to a unit, so the right one is selected
        // before the disable.
        if (set != client_active_unit && gl.glClientActiveTexture) {
            gl.glClientActiveTexture(GL_TEXTURE0 + set);
            client_active_unit = set;
        }
        gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    } else {
        static const GLenum arrays[] = {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY,
                                        GL_SECONDARY_COLOR_ARRAY};
        gl.glDisableClientState(arrays[slot]);
    }
    slot_enabled[slot] = 0;
    enabled_slots &= ~(1u << slot);
}

// Entry point for callers: binds a stream set, or clears the arrays when streams is null.
void gl_context_t::vertex_stream(const r_stream_set_t* streams) {
    // The generic layout feeds the bound vertex program's parameters; a reference keeps the
    // program and its table while the streams are bound.
    c_item_ptr_t program = bound_vertex_shader;
    bind_vertex_streams(streams, gl_item_params(program.get()));
}

// Builds a slot table from the set, rejects clashes, switches off slots no longer fed and then
// binds the rest. Null streams is the reset path, which this function also takes itself after a
// clash or a failed bind.
void gl_context_t::bind_vertex_streams(const r_stream_set_t* streams,
                                       const array_t<r_param_t>* params) {
    const gl_device_t* owner = gl_device();
    const bool attributes = owner->has(GLCAP_VERTEX_BUFFER_OBJECT);
    // A negative count is raised to 0 before the unsigned conversion; otherwise -1 would become
    // 4294967295 and pass as 8 sets.
    const uint32_t texcoord_sets =
        std::min<uint32_t>(uint32_t(std::max(owner->texcoord_count, 0)), TEXCOORD_SETS);
    const uint32_t attribute_count =
        std::min<uint32_t>(uint32_t(std::max(owner->vertex_attrib_count, 0)), ATTRIBUTES);
    if (!streams) {
        // Attributes are passed as 0 unless the extension and both entry points are there, because
        // unbind_all_streams calls those two without testing them.
        unbind_all_streams(texcoord_sets,
                           attributes && gl.glVertexAttribPointer && gl.glDisableVertexAttribArray
                               ? attribute_count
                               : 0);
        return;
    }

    // The entry of each slot, valid where its bit is set in present.
    const r_stream_entry_t* table[ARRAY_SLOTS];
    uint32_t present = 0;
    // The fixed layout takes position from entry 0 and colour from entry 3, and needs no
    // parameters. Other sets are matched to slots through the vertex program's parameters.
    if (streams->entry_count == R_STREAM_FIXED_LAYOUT) {
        // An entry is there when it names a buffer: an offset of 0 is a valid first element.
        if (streams->entries[0].buffer) {
            table[SLOT_POSITION] = &streams->entries[0];
            present |= 1u << SLOT_POSITION;
        }
        if (streams->entries[3].buffer) {
            table[SLOT_COLOR] = &streams->entries[3];
            present |= 1u << SLOT_COLOR;
        }
    } else {
        // Zero counts make gfx_draw skip the draw instead of using arrays left from an earlier
        // set.
        if (!params) {
            msg_error("[gl] vertex_stream: no vertex shader provided");
            vertex_count = 0;
            index_count = 0;
            return;
        }
        // The count is held to the size of the entries array, and a negative one gives no entries.
        const uint32_t count =
            uint32_t(std::clamp<int32_t>(streams->entry_count, 0, int32_t(R_STREAM_ENTRIES)));
        for (uint32_t i = 0; i < count; ++i) {
            const r_stream_entry_t& entry = streams->entries[i];
            const r_param_t& param = (*params)[entry.location];
            // One parameter may have several bindings, so a single entry can feed more than one
            // slot.
            for (uint32_t b = 0; b < param.bindings.count(); ++b) {
                const int32_t slot = param.bindings[b].index;
                if (slot < 0 || slot >= int32_t(ARRAY_SLOTS)) {
                    msg_error("[gl] vertex_stream: no array slot %d for parameter '%s'", slot,
                              param.name.c_str());
                    continue;
                }
                // When two entries reach the same slot, the later one wins. The table points into
                // the caller's set and is used only within this call.
                table[slot] = &entry;
                present |= 1u << slot;
            }
        }
    }
    // GL may store a conventional array and its generic partner in the same place, so using both
    // would leave one overwriting the other. The whole set is refused.
    if (present & aliased_generic_slots(present)) {
        msg_error("[gl] Attempt to use aliased conventional and generic vertex attributes.");
        bind_vertex_streams(nullptr, nullptr);
        return;
    }
    // Set only after the clash check; the reset path puts it back to 0 if a slot below fails to
    // bind.
    vertex_count = streams->vertex_count;

    // The slots the device has, bound in slot order: position, normal, colour, secondary
    // colour, texture coordinates, generic attributes. Those without an entry are switched off
    // first.
    uint32_t usable = (1u << SLOT_POSITION) | (1u << SLOT_NORMAL) | (1u << SLOT_COLOR);
    if (owner->has(GLCAP_SECONDARY_COLOR))
        usable |= 1u << SLOT_SECONDARY_COLOR;
    // Two coordinate sets give (1 << 2) - 1 = 3, shifted to slots 4 and 5; a count of 0 gives an
    // empty mask.
    usable |= ((1u << texcoord_sets) - 1) << SLOT_TEXCOORD;
    usable |= ((1u << attribute_count) - 1) << SLOT_ATTRIBUTE;

    // off & (off - 1) clears the lowest set bit, so a mask of binary 1010 visits slot 1, then slot
    // 3.
    for (uint32_t off = usable & ~present & enabled_slots; off; off &= off - 1)
        unbind_slot(uint32_t(std::countr_zero(off)));
    // An entry for a slot the device lacks is left out here without a message.
    for (uint32_t on = usable & present; on; on &= on - 1) {
        const uint32_t slot = uint32_t(std::countr_zero(on));
        if (!bind_slot(slot, *table[slot])) {
            // Slots bound before the failure are undone too, so no draw sees half a set.
            bind_vertex_streams(nullptr, nullptr);
            return;
        }
    }
}

// Brings the arrays to a known empty state and zeroes both counts, which blocks drawing until
// streams are bound again. The caller passes counts already held to the device's limits, with 0
// attributes where the entry points are not there.
void gl_context_t::unbind_all_streams(uint32_t texcoord_sets, uint32_t attribute_count) {
    // Each array is switched off and its pointer set to null, skipping those known to be so
    // already; the client unit is selected only for a set that needs a call.
    const array_pointer_t null_position = {0, nullptr, GL_FLOAT, 3, 0, 0, 1};
    const array_pointer_t null_texcoord = {0, nullptr, GL_FLOAT, 2, 0, 0, 1};
    const array_pointer_t null_attribute = {0, nullptr, GL_FLOAT, 4, 0, 0, 1};
    uint32_t handled = (1u << SLOT_POSITION) | (1u << SLOT_NORMAL) | (1u << SLOT_COLOR);
    // With buffer 0 bound, the null pointers below are recorded by GL without a buffer.
    bind_array_buffer(0);
    if (!(slot_pointer[SLOT_POSITION] == null_position))
        gl.glVertexPointer(3, GL_FLOAT, 0, nullptr);
    static const GLenum arrays[] = {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY,
                                    GL_SECONDARY_COLOR_ARRAY};
    // The secondary colour array is left alone on devices without it, and its bit stays out of
    // handled.
    const uint32_t conventional = gl_device()->has(GLCAP_SECONDARY_COLOR) ? 4 : 3;
    for (uint32_t slot = 0; slot < conventional; ++slot)
        if (!(off_slots & (1u << slot)))
            gl.glDisableClientState(arrays[slot]);
    if (conventional == 4)
        handled |= 1u << SLOT_SECONDARY_COLOR;
    for (uint32_t set = 0; set < texcoord_sets; ++set) {
        const uint32_t slot = SLOT_TEXCOORD + set;
        const bool pointer_due = !(slot_pointer[slot] == null_texcoord);
        const bool disable_due = !(off_slots & (1u << slot));
        // Moving on here also saves the client unit switch, which is needed only for the calls
        // below.
        if (!pointer_due && !disable_due)
            continue;
        if (set != client_active_unit && gl.glClientActiveTexture) {
            gl.glClientActiveTexture(GL_TEXTURE0 + set);
            client_active_unit = set;
        }
        if (pointer_due)
            gl.glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
        if (disable_due)
            gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    handled |= ((1u << texcoord_sets) - 1) << SLOT_TEXCOORD;
    for (uint32_t index = 0; index < attribute_count; ++index) {
        const uint32_t slot = SLOT_ATTRIBUTE + index;
        if (!(slot_pointer[slot] == null_attribute))
            gl.glVertexAttribPointer(index, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
        if (!(off_slots & (1u << slot)))
            gl.glDisableVertexAttribArray(index);
    }
    handled |= ((1u << attribute_count) - 1) << SLOT_ATTRIBUTE;
    bind_element_buffer(0);
    std::fill(std::begin(slot_enabled), std::end(slot_enabled), uint8_t(0));
    enabled_slots = 0;
    // Only slots dealt with above are marked off; others keep their former state in this mask.
    off_slots |= handled;
    // The pointers set to null above are known; the others are not.
    std::fill(std::begin(slot_pointer), std::end(slot_pointer), array_pointer_t{});
    slot_pointer[SLOT_POSITION] = null_position;
    for (uint32_t set = 0; set < texcoord_sets; ++set)
        slot_pointer[SLOT_TEXCOORD + set] = null_texcoord;
    for (uint32_t index = 0; index < attribute_count; ++index)
        slot_pointer[SLOT_ATTRIBUTE + index] = null_attribute;
    vertex_count = 0;
    index_count = 0;
}

// Only remembers the index source; gfx_draw binds it. A null or empty stream sets the count to 0,
// which makes the next draw a plain array draw.
void gl_context_t::index_stream(const r_index_stream_t* indices) {
    if (!indices || indices->index_count == 0) {
        index_count = 0;
        return;
    }
    index_entry = indices->entry;
    index_count = indices->index_count;
}

// Draws the bound streams once with the proto's primitive and adds to the statistics. The checks
// that return early come before the arrays are locked, so a lock is always paired with its unlock.
void gl_context_t::gfx_draw(r_proto_t* proto) {
    if (vertex_count == 0) {
        msg_warning("[gl] Skipping draw, due to zero vertex count.");
        return;
    }
    if (proto->primitive >= sizeof primitives / sizeof primitives[0]) {
        msg_error("[gl] Unknown geometry type.");
        return;
    }
    const primitive_t& primitive = primitives[proto->primitive];
    GLenum index_type = 0;
    if (index_count) {
        // Indices must be 16 or 32 bits wide here, although the component table would also map
        // other types.
        if (index_entry.component_type == R_COMP_U16) {
            index_type = GL_UNSIGNED_SHORT;
        } else if (index_entry.component_type == R_COMP_U32) {
            index_type = GL_UNSIGNED_INT;
        } else {
            msg_error("[gl] Unknown index size.");
            return;
        }
    }
    forget_cleared();
    // Locking promises GL that the vertex arrays stay unchanged until the unlock. Binding the
    // element buffer in between does not touch them.
    const bool lock = lock_arrays && gl.glLockArraysEXT && gl.glUnlockArraysEXT;
    if (lock)
        gl.glLockArraysEXT(0, GLsizei(vertex_count));
    if (index_count) {
        GLuint name = 0;
        const void* address = nullptr;
        entry_address(index_entry, name, address);
        bind_element_buffer(name);
        // The range's end is inclusive: 24 vertices give 0 to 23. The zero check at the top keeps
        // vertex_count - 1 from wrapping.
        if (gl_device()->has(GLCAP_DRAW_RANGE_ELEMENTS) && gl.glDrawRangeElements)
            gl.glDrawRangeElements(primitive.mode, 0, vertex_count - 1, GLsizei(index_count),
                                   index_type, address);
        else
            gl.glDrawElements(primitive.mode, GLsizei(index_count), index_type, address);
    } else {
        gl.glDrawArrays(primitive.mode, 0, GLsizei(vertex_count));
    }
    if (lock)
        gl.glUnlockArraysEXT();

    // Primitives are counted from the indices when there are any, otherwise from the vertices.
    const uint32_t n = index_count ? index_count : vertex_count;
    if (primitive.stat != R_STAT_COUNT) {
        const uint32_t counted = n / primitive.divisor;
        // The comparison guards the unsigned subtraction: a strip of one vertex adds 0, where 1 -
        // 2 would wrap to 4294967295.
        stats[primitive.stat] += counted > primitive.less ? counted - primitive.less : 0;
    }
    stats[R_STAT_VERTICES] += vertex_count;
    stats[R_STAT_INDICES] += index_count;
    stats[R_STAT_DRAW_CALLS] += 1;
}

void gl_context_t::gfx_draw_render_item(render_item_t*) {
    K_FATAL("Not implemented, should not be called!");
}

// Draws a queue's protos in order under a draw number of its own. The previous number is put back
// at the end, so a queue drawn from within another one leaves the outer number intact.
void gl_context_t::draw_render_items(r_queue_t* queue) {
    if (!queue)
        return;
    const uint32_t outer = queue_draw;
    // The number 0 is skipped when the counter wraps, so a queue being drawn never has it.
    if (++queue_draws == 0)
        ++queue_draws;
    queue_draw = queue_draws;
    // Consecutive protos of one material and packet list share the set-up of the first.
    const r_proto_t* held = nullptr;
    for (uint32_t p = 0; p < queue->protos.count(); ++p) {
        r_proto_t* proto = queue->protos[p];
        // When the passes report false, the next proto gets null and cannot rely on a set-up that
        // is not in place.
        held = gfx_draw_proto_passes(this, proto, held) ? proto : nullptr;
    }
    queue_draw = outer;
}

} // namespace kelvo

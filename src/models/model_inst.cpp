/*
 * Gives a model instance what the renderer needs to draw it: a list of stream references per
 * piece, built by build_buffers and copied into protos by create_protos. A reference stores the
 * instance and a piece number, not an address; stream_span resolves it through the instance's
 * tables when asked. Rigid instances share one vertex and one index buffer that the geometry holds
 * and counts, while the others own copies of positions, normals and tangents plus a matrix per
 * bone. release_buffers runs before a build and at teardown. Protos must exist before
 * bind_materials or bind_packets can fill them in.
 */
#include "models/model_inst.h"

#include "kernel/assert.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "kernel/util/placement_node.h"
#include "models/model_local.h"
#include "render/front/gfx_buffer.h"
#include "render/front/r_viewport.h"
#include "units/unit_system.h"

#include <cstring>
#include <new>

namespace kelvo {

const unit_attribute_t model_inst_u::attributes[] = {
    {&model_inst_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t model_inst_u::descriptor =
    unit_describe("model_inst", "model_inst_u", &unit_create<model_inst_u>,
                  &model_template_u::descriptor, model_inst_u::attributes);

namespace {

constexpr r_vertex_element_t position_element[] = {{r_element_word(0, R_ELEM_FLOAT3), 0}};
constexpr r_vertex_element_t normal_element[] = {{r_element_word(0, R_ELEM_FLOAT3), 2}};
constexpr r_vertex_element_t color_element[] = {{r_element_word(0, R_ELEM_UBYTE4, true), 3}};
constexpr r_vertex_element_t color2_element[] = {{r_element_word(0, R_ELEM_UBYTE4, true), 4}};
constexpr r_vertex_element_t texcoord0_element[] = {{r_element_word(0, R_ELEM_FLOAT2), 8}};
constexpr r_vertex_element_t texcoord1_element[] = {{r_element_word(0, R_ELEM_FLOAT2), 9}};
constexpr r_vertex_element_t tangent_element[] = {{r_element_word(0, R_ELEM_FLOAT4), 11}};
constexpr r_vertex_element_t index_element[] = {{r_element_word(0, R_ELEM_SHORT1), 16}};

// Turns a reference into a start and an element count. ref.format points at the format inside a
// model_stream_binding_t, so the cast back works only while format stays that struct's first
// member. ref.count carries the piece number, not a count.
r_data_span_t stream_span(const buffer_ref_t& ref) {
    const auto* binding = reinterpret_cast<const model_stream_binding_t*>(ref.format);
    const auto* inst = static_cast<const model_inst_u*>(ref.data);
    const uint32_t piece = ref.count;
    if (!inst || piece >= inst->piece_count)
        return {0, 0};
    const uintptr_t at = inst->table_entry(binding->table, piece);
    if (binding->table == MODEL_TABLE_INDICES)
        return {at - inst->index_base, inst->index_counts[piece]};
    // For a rigid instance the base is the start of the vertex block, so a stream at 0x1300 in a
    // block at 0x1000 gives offset 0x300 in the shared buffer. For the others the bases stay 0 and
    // the result is the stream's own address.
    return {at - (binding->dynamic ? inst->dynamic_base : inst->static_base),
            inst->vertex_counts[piece]};
}

void drop_buffer(gfx_buffer_t* buffer) {
    if (buffer && --buffer->references <= 0)
        gfx_buffer_destroy(buffer);
}

// The geometry's shared buffer of one kind: made and filled by its first user.
gfx_buffer_t* share_buffer(model_geom_u* geom, bool vertices) {
    gfx_buffer_t*& shared = vertices ? geom->vertex_buffer : geom->index_buffer;
    if (!shared) {
        const model_geom_header_t* h = geom->header();
        const uint32_t size =
            vertices ? h->vertex_size_first + h->vertex_size_second : h->index_size;
        gfx_buffer_t* made =
            gfx_buffer_create(size, vertices ? GFX_BUFFER_VERTEX : GFX_BUFFER_INDEX);
        if (!made)
            return nullptr;
        made->refill_arg = geom;
        made->refill_callback = vertices ? &model_geom_fill_vertices : &model_geom_fill_indices;
        shared = made;
        // The callback finds the geometry through refill_arg, so that has to be set before this
        // first fill.
        made->refill_callback(made);
    }
    ++shared->references;
    ++(vertices ? geom->vertex_users : geom->index_users);
    return shared;
}

// Gives one user's hold back; the geometry forgets the buffer with its last user (the buffer
// itself goes with its last reference).
void unshare_buffer(model_geom_u* geom, bool vertices) {
    gfx_buffer_t*& shared = vertices ? geom->vertex_buffer : geom->index_buffer;
    uint32_t& users = vertices ? geom->vertex_users : geom->index_users;
    // The pointer is kept aside because shared refers to the geometry's own field, which the last
    // user clears before the buffer is dropped. With two users the first call leaves users at 1
    // and the field as it is; the second clears it.
    gfx_buffer_t* buffer = shared;
    if (users && --users == 0)
        shared = nullptr;
    drop_buffer(buffer);
}

void fill_block(gfx_buffer_t* buffer, bool vertices) {
    auto* geom = static_cast<model_geom_u*>(buffer->refill_arg);
    const model_geom_header_t* h = geom ? geom->header() : nullptr;
    if (!h || !buffer->storage)
        return;
    const auto* data = reinterpret_cast<const uint8_t*>(h);
    // The fill starts at the byte build_buffers takes as its base, so offsets from stream_span
    // hold inside the buffer. The two must change together.
    buffer->storage->fill(data + (vertices ? h->vertex_offset : h->index_offset));
}

const model_stream_binding_t* binding_of(model_binding_t b) {
    return &model_stream_bindings[b];
}

} // namespace

// Indexed by model_binding_t, so the rows must follow that enumeration's order. Both texcoord rows
// read the same table. The last value is true for the streams of which a non-rigid instance owns
// copies.
const model_stream_binding_t model_stream_bindings[MODEL_BINDINGS] = {
    {{12, 1, position_element, &model_inst_vec3_stream}, MODEL_TABLE_POSITIONS, true},
    {{12, 1, normal_element, &model_inst_vec3_stream}, MODEL_TABLE_NORMALS, true},
    {{4, 1, color_element, &model_inst_u32_stream}, MODEL_TABLE_COLORS, false},
    {{4, 1, color2_element, &model_inst_u32_stream}, MODEL_TABLE_COLORS2, false},
    {{8, 1, texcoord0_element, &model_inst_vec2_stream}, MODEL_TABLE_TEXCOORDS, false},
    {{8, 1, texcoord1_element, &model_inst_vec2_stream}, MODEL_TABLE_TEXCOORDS, false},
    {{16, 1, tangent_element, &model_inst_vec4_stream}, MODEL_TABLE_TANGENTS, true},
};
const model_stream_binding_t model_index_binding = {
    {2, 1, index_element, &model_inst_index_stream}, MODEL_TABLE_INDICES, false};

r_data_span_t model_inst_vec3_stream(const buffer_ref_t& ref) {
    return stream_span(ref);
}
r_data_span_t model_inst_u32_stream(const buffer_ref_t& ref) {
    return stream_span(ref);
}
r_data_span_t model_inst_vec2_stream(const buffer_ref_t& ref) {
    return stream_span(ref);
}
r_data_span_t model_inst_vec4_stream(const buffer_ref_t& ref) {
    return stream_span(ref);
}
r_data_span_t model_inst_index_stream(const buffer_ref_t& ref) {
    return stream_span(ref);
}

void model_geom_fill_vertices(gfx_buffer_t* buffer) {
    fill_block(buffer, true);
}

void model_geom_fill_indices(gfx_buffer_t* buffer) {
    fill_block(buffer, false);
}

model_inst_u::~model_inst_u() {
    release_buffers();
}

const unit_descriptor_t* model_inst_u::get_descriptor() const {
    return &descriptor;
}

void model_inst_u::destroy() {
    // Runs before the base teardown because giving back the shared buffers needs model_geom.
    release_buffers();
    destroy_attributes(&model_inst_u::descriptor);
    model_template_u::destroy();
}

unit_base_t* model_inst_u::clone() const {
    return clone_with_setup();
}

bool model_inst_u::setup_copy() {
    if (!clone_setup() || !build_buffers(rigid))
        return false;
    // Has to follow build_buffers, which resets the parts to visible.
    apply_variant_visibility();
    return true;
}

bool model_inst_u::post_load() {
    if (!model_template_u::post_load() || !build_buffers(rigid))
        return false;
    apply_variant_visibility();
    return true;
}

// Variant visibility is not applied here: after a successful setup every part is visible until
// set_variant is called.
bool model_inst_u::setup(model_desc_u* desc, model_geom_u* geom, bool rigid_request) {
    return model_template_u::setup(desc, geom, rigid_request) && build_buffers(rigid_request);
}

void model_inst_u::set_variant(uint32_t variant_index) {
    model_template_u::set_variant(variant_index);
    apply_variant_visibility();
}

// Returns 0 for a stream the piece lacks. The second colour and tangent tables may hold fewer
// entries than there are pieces, so these two are bounds-checked; for the rest the caller must
// keep piece below piece_count.
uintptr_t model_inst_u::table_entry(model_stream_table_t table, uint32_t piece) const {
    const void* entry = nullptr;
    switch (table) {
    case MODEL_TABLE_POSITIONS:
        entry = positions[piece];
        break;
    case MODEL_TABLE_NORMALS:
        entry = normals[piece];
        break;
    case MODEL_TABLE_COLORS:
        entry = colors[piece];
        break;
    case MODEL_TABLE_COLORS2:
        entry = piece < colors2.count() ? colors2[piece] : nullptr;
        break;
    case MODEL_TABLE_TEXCOORDS:
        entry = texcoords[piece];
        break;
    case MODEL_TABLE_TANGENTS:
        entry = piece < tangents.count() ? tangents[piece] : nullptr;
        break;
    case MODEL_TABLE_INDICES:
        entry = indices[piece];
        break;
    }
    return reinterpret_cast<uintptr_t>(entry);
}

// Needs model_geom and the per-piece tables in place. A false return may leave the work half done;
// the hold flags and arrays record what was acquired, so release_buffers can give it back.
bool model_inst_u::build_buffers(bool rigid_request) {
    release_buffers();
    model_geom_u* geom = model_geom.get();
    const model_geom_header_t* h = geom ? geom->header() : nullptr;
    if (!h || !part_flags.resize(part_count))
        return false;
    for (uint32_t& flags : part_flags)
        flags = MODEL_PART_VISIBLE;
    // A geometry without bones has nothing to deform, so it becomes rigid even when not asked to.
    // This method adds the flag but does not clear it.
    if (rigid_request || h->bone_count == 0)
        instance_flags |= MODEL_INST_RIGID;
    const bool rigid_instance = is_rigid();
    gfx_buffer_t* vertex_buffer = nullptr;
    gfx_buffer_t* index_buffer = nullptr;
    if (rigid_instance) {
        const auto* data = reinterpret_cast<const uint8_t*>(h);
        vertex_buffer = share_buffer(geom, true);
        // Each hold is noted before the joint test below: if the index buffer fails, the vertex
        // buffer's count is still given back by release_buffers.
        holds_vertex_buffer = vertex_buffer != nullptr;
        index_buffer = share_buffer(geom, false);
        holds_index_buffer = index_buffer != nullptr;
        if (!vertex_buffer || !index_buffer)
            return false;
        dynamic_base = static_base = reinterpret_cast<uintptr_t>(data + h->vertex_offset);
        index_base = reinterpret_cast<uintptr_t>(data + h->index_offset);
    }

    if (!vertex_refs.resize(piece_count) || !index_refs.resize(piece_count))
        return false;
    for (uint32_t p = 0; p < piece_count; ++p) {
        array_dyn_t<buffer_ref_t>& refs = vertex_refs[p];
        // Inserting at count() adds to the end. For a non-rigid instance buffer is null, and
        // stream_span then supplies a plain address.
        auto add = [&](model_binding_t b, gfx_buffer_t* buffer) {
            return refs.prepend_copy(refs.count(), buffer_ref_t(&binding_of(b)->format, buffer,
                                                                this, p)) != nullptr;
        };
        bool ok = add(MODEL_BINDING_POSITION, vertex_buffer) &&
                  add(MODEL_BINDING_NORMAL, vertex_buffer) &&
                  add(MODEL_BINDING_COLOR, vertex_buffer) &&
                  add(MODEL_BINDING_TEXCOORD0, vertex_buffer) &&
                  add(MODEL_BINDING_TEXCOORD1, vertex_buffer);
        // Optional streams: only where the per-piece table exists and the piece has one.
        if (ok && table_entry(MODEL_TABLE_COLORS2, p))
            ok = add(MODEL_BINDING_COLOR2, vertex_buffer);
        if (ok && table_entry(MODEL_TABLE_TANGENTS, p))
            ok = add(MODEL_BINDING_TANGENT, vertex_buffer);
        // Each piece gets one index reference, which create_protos reads as element 0.
        if (!ok || !index_refs[p].prepend_copy(
                       0, buffer_ref_t(&model_index_binding.format, index_buffer, this, p)))
            return false;
    }
    if (rigid_instance)
        return true;

    // Private copies of the deformable streams, then one identity matrix per bone.
    if (!skin_copies.resize(piece_count))
        return false;
    for (uint32_t p = 0; p < piece_count; ++p) {
        skin_copy_t& copy = skin_copies[p];
        const uint32_t n = vertex_counts[p];
        copy.positions = new (std::nothrow) vec3_t[n];
        copy.normals = new (std::nothrow) vec3_t[n];
        const vec4_t* tangent =
            reinterpret_cast<const vec4_t*>(table_entry(MODEL_TABLE_TANGENTS, p));
        if (tangent)
            copy.tangents = new (std::nothrow) vec4_t[n];
        if (!copy.positions || !copy.normals || (tangent && !copy.tangents))
            return false;
        memcpy(copy.positions, positions[p], n * sizeof(vec3_t));
        memcpy(copy.normals, normals[p], n * sizeof(vec3_t));
        // Repointing the tables is enough to switch drawing to the copies, since the references
        // made above look their address up through these tables. The loaded data itself stays
        // unchanged for other instances.
        positions[p] = copy.positions;
        normals[p] = copy.normals;
        if (tangent) {
            memcpy(copy.tangents, tangent, n * sizeof(vec4_t));
            tangents[p] = copy.tangents;
        }
    }
    if (!bone_matrices.resize(h->bone_count) || !bone_poses.resize(h->bone_count))
        return false;
    for (mat4_t& m : bone_matrices)
        m.set_diagonal(1.0f);
    return true;
}

// A share is given back only if its hold flag is set, so a repeated call, or one on an instance
// that was never built, does not lower the counts.
void model_inst_u::release_buffers() {
    model_geom_u* geom = model_geom.get();
    if (holds_vertex_buffer && geom)
        unshare_buffer(geom, true);
    if (holds_index_buffer && geom)
        unshare_buffer(geom, false);
    holds_vertex_buffer = holds_index_buffer = false;
    // Zero bases make stream_span return plain addresses, which non-rigid instances depend on;
    // build_buffers sets them only for rigid ones.
    dynamic_base = static_base = index_base = 0;
    vertex_refs.clear();
    index_refs.clear();
    for (skin_copy_t& copy : skin_copies) {
        delete[] copy.positions;
        delete[] copy.normals;
        delete[] copy.tangents;
    }
    skin_copies.clear();
    bone_matrices.clear();
    bone_poses.clear();
    // Animations in use are ended through remove_anim while their entries still exist; clearing
    // the array first would skip that.
    for (uint32_t i = 0; i < anims.count(); ++i)
        if (anims[i].in_use)
            remove_anim(i);
    anims.clear();
    active.clear();
    part_flags.clear();
}

bool model_inst_u::is_in_view() {
    const model_geom_u* geom = model_geom.get();
    if (!geom)
        return false;
    placement_node_t* at = get_placement_node();
    // Index -1 asks for the sphere of the whole geometry. It comes from the file, so posing the
    // bones does not change it.
    return gfx_view_sphere_visible(geom->get_bounding_sphere(-1), &at->get_world_matrix());
}

void model_inst_u::apply_variant_visibility() {
    model_desc_u* desc = model_desc.get();
    if (!desc)
        return;
    // Searched without the lookup's message: an unknown token falls back to variant 0.
    uint32_t found = 0;
    for (uint32_t v = 0; v < desc->get_variant_count(); ++v)
        if (desc->get_variant_token(v).value == variant.value) {
            found = v;
            break;
        }
    for (uint32_t part = 0; part < part_flags.count(); ++part) {
        uint32_t visible = 0;
        // A part for which the variant gives no value keeps its flag. If variant A hides part 3
        // and variant B says nothing of it, changing from A to B leaves part 3 hidden.
        if (!desc->get_part_attribute_value("visible", visible, found, part))
            continue;
        if (visible)
            part_flags[part] |= MODEL_PART_VISIBLE;
        else
            part_flags[part] &= ~MODEL_PART_VISIBLE;
    }
}

resource_tie_t<material_u> model_inst_u::get_piece_material(uint32_t piece) const {
    if (piece >= piece_count || !model_geom.get())
        return {};
    // The piece stores a number into the model's material list; a number past the end gives an
    // empty tie.
    const uint32_t material = model_geom->get_piece(piece)->material;
    return material < materials.count() ? materials[material] : resource_tie_t<material_u>();
}

resource_tie_t<material_u> model_inst_u::get_piece_material_for_look(uint32_t look_index,
                                                                     uint32_t piece) const {
    model_desc_u* desc = model_desc.get();
    if (piece >= piece_count || !desc || !model_geom.get() || look_index >= desc->get_look_count())
        return {};
    string_heap_t stored, path;
    desc->get_material_name(stored, look_index, model_geom->get_piece(piece)->material);
    if (!model_material_path(path, desc->folder, stored))
        return {};
    c_item_t* item = mm_get_resource(MM_GET_LOADED, path, &material_u::descriptor, 0);
    return item ? resource_tie_t<material_u>(static_cast<material_u*>(item->unit.get()))
                : resource_tie_t<material_u>();
}

bool model_inst_u::create_protos(array_t<r_proto_t*>& protos) const {
    if (vertex_refs.count() < piece_count || index_refs.count() < piece_count)
        return false;
    for (uint32_t p = 0; p < piece_count; ++p) {
        r_proto_t* proto = gfx_proto_create();
        if (!proto)
            return false;
        // Until the insertion succeeds the array does not know the proto, so it is released here.
        // Afterwards it belongs to the array, and on a later failure the caller clears up with
        // release_protos; releasing it here too would do it twice.
        if (!protos.prepend_copy(protos.count(), proto)) {
            gfx_proto_release(proto);
            return false;
        }
        if (!proto->append_buffer_refs(vertex_refs[p]) ||
            !proto->indices.prepend_copy(0, index_refs[p][0]))
            return false;
        proto->primitive = PRIM_TRIANGLES;
    }
    return true;
}

void model_inst_u::release_protos(array_t<r_proto_t*>& protos) const {
    for (r_proto_t* proto : protos)
        gfx_proto_release(proto);
    protos.clear();
}

void model_inst_u::bind_materials(array_t<r_proto_t*>& protos) const {
    // Proto p is taken to be piece p, so the array has to have been empty when create_protos
    // appended to it. A piece without a material gets null.
    for (uint32_t p = 0; p < protos.count() && p < piece_count; ++p) {
        resource_tie_t<material_u> material = get_piece_material(p);
        protos[p]->set_material(material.get() ? material->item : nullptr);
    }
}

void model_inst_u::bind_packets(array_t<r_proto_t*>& protos, const model_packet_map_t* map) const {
    // Comes first because the loop below reads each proto's material.
    bind_materials(protos);
    if (!map)
        return;
    auto& lists = const_cast<map_tiny_t<const unit_descriptor_t*, r_packet_list_t*>&>(map->lists);
    for (r_proto_t* proto : protos) {
        material_lock_t locked(proto->material.get());
        effect_u* effect = locked.data() ? locked.data()->effect.get() : nullptr;
        if (!effect)
            continue;
        r_packet_list_t** found = nullptr;
        // Walks from the effect's own class up through its parents, so the nearest class with an
        // entry wins. With entries for a parent and for null, the parent's is taken; the null
        // entry serves only when no class in the chain matches.
        for (const unit_descriptor_t* d = effect->get_descriptor(); d && !found; d = d->parent)
            found = lists.find(d);
        if (!found)
            found = lists.find(nullptr);
        // Without a match proto->packets stays as it was and a warning is logged.
        if (found)
            proto->packets = *found;
        else
            msg_warning("[model] Client failed to provide the parameter packet array for use "
                        "with effect class '%s'.",
                        effect->get_descriptor()->type_name);
    }
}

} // namespace kelvo

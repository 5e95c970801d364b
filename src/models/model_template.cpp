/*
 * Binds a descriptor and a geometry into a template and builds from them the per-piece pointer
 * tables and the list of look materials. A unit gets there by two routes: setup, with both
 * resources handed in and already locked, or resolve, which starts from loaded or copied
 * attributes and takes the locks itself. Both go through setup_pieces, which refuses a geometry
 * that does not fit before any table is filled. The table pointers lead into the geometry's file
 * data, so they are good only while the data lock is held, and release empties the tables before
 * it gives the lock back.
 */
#include "models/model_template.h"

#include "kernel/assert.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "units/unit_system.h"

namespace kelvo {

const unit_attribute_t model_hookup_u::attributes[] = {
    {&model_hookup_u::descriptor, 0, UAT_END, nullptr, ""},
};
// No create function is given here, unlike for the template below: this class serves as a base in
// the descriptor chain.
const unit_descriptor_t model_hookup_u::descriptor = unit_describe(
    "model_hookup", "model_hookup_u", nullptr, &unit_t::descriptor, model_hookup_u::attributes);

const unit_descriptor_t* model_hookup_u::get_descriptor() const {
    return &descriptor;
}

// Only what a loaded or copied unit needs to start from: the tables, counts and materials are left
// out because resolve derives them from these fields.
const unit_attribute_t model_template_u::attributes[] = {
    {&model_template_u::descriptor, UNIT_ATTRIBUTE_OFFSET(model_template_u, model_desc),
     UAT_RESOURCE_TIE, &MODEL_DESC_TIE_DOMAIN, "model_desc"},
    {&model_template_u::descriptor, UNIT_ATTRIBUTE_OFFSET(model_template_u, model_geom),
     UAT_RESOURCE_TIE, &MODEL_GEOM_TIE_DOMAIN, "model_geom"},
    {&model_template_u::descriptor, UNIT_ATTRIBUTE_OFFSET(model_template_u, look), UAT_TOKEN,
     nullptr, "look"},
    {&model_template_u::descriptor, UNIT_ATTRIBUTE_OFFSET(model_template_u, variant), UAT_TOKEN,
     nullptr, "variant"},
    {&model_template_u::descriptor, UNIT_ATTRIBUTE_OFFSET(model_template_u, rigid), UAT_BOOL,
     nullptr, "rigid"},
    {&model_template_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t model_template_u::descriptor =
    unit_describe("model_template", "model_template_u", &unit_create<model_template_u>,
                  &model_hookup_u::descriptor, model_template_u::attributes);

namespace {

constexpr const char* NOT_A_HOOKUP = "This object can not be really used as a hookup.";

// The geometry's pieces must index the descriptor's material slots, and both must agree on the
// parts (the descriptor's part attributes are read by the geometry's part index).
bool geometry_fits_descriptor(model_geom_u* geom, model_desc_u* desc) {
    const model_geom_header_t* h = geom->header();
    if (!h)
        return false;
    // Material indices run from 0 to materials - 1: with 3 materials, a piece using index 3 is
    // refused. Without this check a piece could point past the end of the look's material list.
    const uint32_t materials = desc->get_material_count();
    if (h->part_count != desc->get_part_count()) {
        msg_error("[model] Geometry '%s' has %u parts, its model '%s' %u.", geom->item->name(),
                  h->part_count, desc->item->name(), desc->get_part_count());
        return false;
    }
    for (uint32_t i = 0; i < h->piece_count; ++i) {
        const uint32_t material = geom->get_piece(i)->material;
        if (material >= materials) {
            msg_error("[model] Piece %u of geometry '%s' uses material %u; model '%s' has %u.", i,
                      geom->item->name(), material, desc->item->name(), materials);
            return false;
        }
    }
    return true;
}

} // namespace

const unit_descriptor_t* model_template_u::get_descriptor() const {
    return &descriptor;
}

// release comes first because it reaches the locked items through the two ties, which are
// themselves attributes.
void model_template_u::destroy() {
    release();
    destroy_attributes(&model_template_u::descriptor);
    model_hookup_u::destroy();
}

// setup_copy is virtual, so a derived class's copy gets its own set-up from this same routine. On
// failure the half-made copy is destroyed and deleted here, and the caller never sees it.
unit_base_t* model_template_u::clone_with_setup() const {
    auto* copy = static_cast<model_template_u*>(unit_base_t::clone());
    if (!copy)
        return nullptr;
    if (!copy->setup_copy()) {
        // Fetched while the copy is still intact, since the deletion after destroy needs it.
        unit_system_t* system = get_unit_system(copy->system_index());
        copy->destroy();
        copy->get_descriptor()->destroy(copy, system);
        return nullptr;
    }
    return copy;
}

unit_base_t* model_template_u::clone() const {
    return clone_with_setup();
}

bool model_template_u::post_load() {
    return resolve(true);
}

void model_template_u::setup_hookup(model_hookup_u*, const placement_t&, const model_class_map_t&) {
    K_FATAL(NOT_A_HOOKUP);
}
void model_template_u::update_hookup(const model_class_map_t&) {
    K_FATAL(NOT_A_HOOKUP);
}
void model_template_u::handler() {
    K_FATAL(NOT_A_HOOKUP);
}
void model_template_u::draw() {
    K_FATAL(NOT_A_HOOKUP);
}
placement_node_t* model_template_u::get_placement_node() {
    K_FATAL(NOT_A_HOOKUP);
}

// Look and variant are not touched here; the caller applies them afterwards with apply_look and
// set_variant. rigid changes only when the pieces were accepted.
bool model_template_u::setup(model_desc_u* desc, model_geom_u* geom, bool rigid_request) {
    // The factory took the locks for this unit; from here on they are the unit's, also when
    // the set-up fails (release gives them back).
    data_locked = true;
    if (!setup_pieces(geom, desc))
        return false;
    rigid = rigid_request;
    return true;
}

// Kept apart from apply_look_materials so that a derived class can add steps of its own, such as
// binding the materials, around the shared part.
void model_template_u::apply_look(uint32_t look_index, const string& folder) {
    apply_look_materials(look_index, folder);
}

// Without a descriptor the previous token stays.
void model_template_u::set_variant(uint32_t variant_index) {
    if (model_desc.get())
        variant = model_desc->get_variant_token(variant_index);
}

// The ties are set before anything can fail, because release needs them to return locks that are
// already held. The counts stay 0 until the last step, so after a refusal a reader looping over
// piece_count visits nothing.
bool model_template_u::setup_pieces(model_geom_u* geom, model_desc_u* desc) {
    model_desc = desc;
    model_geom = geom;
    positions.clear();
    normals.clear();
    tangents.clear();
    texcoords.clear();
    colors.clear();
    colors2.clear();
    indices.clear();
    vertex_counts.clear();
    index_counts.clear();
    piece_count = part_count = 0;
    if (!desc || !geom || !geometry_fits_descriptor(geom, desc))
        return false;
    const model_geom_header_t* h = geom->header();
    // Stream positions in a piece are byte offsets from the start of the header: an offset of 256
    // means 256 bytes past h.
    const auto* data = reinterpret_cast<const uint8_t*>(h);
    const uint32_t n = h->piece_count;
    // Piece 0 decides for the whole geometry. When it lacks the stream the table stays empty, even
    // if a later piece has one, so readers must check that the table exists before indexing it.
    const bool has_tangents = n && geom->get_piece(0)->tangents != MODEL_NO_STREAM;
    const bool has_colors2 = n && geom->get_piece(0)->colors2 != MODEL_NO_STREAM;
    if (!positions.resize(n) || !normals.resize(n) || !texcoords.resize(n) || !colors.resize(n) ||
        !indices.resize(n) || !vertex_counts.resize(n) || !index_counts.resize(n) ||
        (has_tangents && !tangents.resize(n)) || (has_colors2 && !colors2.resize(n)))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const model_piece_t& p = *geom->get_piece(i);
        positions[i] = reinterpret_cast<const vec3_t*>(data + p.positions);
        normals[i] = reinterpret_cast<const vec3_t*>(data + p.normals);
        texcoords[i] = reinterpret_cast<const vec2_t*>(data + p.texcoords);
        colors[i] = reinterpret_cast<const uint32_t*>(data + p.colors);
        indices[i] = reinterpret_cast<const uint16_t*>(data + p.indices);
        vertex_counts[i] = p.vertex_count;
        index_counts[i] = p.index_count;
        // A piece without the stream piece 0 has keeps a null entry.
        if (has_tangents && p.tangents != MODEL_NO_STREAM)
            tangents[i] = reinterpret_cast<const vec4_t*>(data + p.tangents);
        if (has_colors2 && p.colors2 != MODEL_NO_STREAM)
            colors2[i] = reinterpret_cast<const uint32_t*>(data + p.colors2);
    }
    piece_count = n;
    part_count = h->part_count;
    return true;
}

// Entry m belongs to material index m, which is what a piece's material number selects. A material
// that cannot be found therefore still adds an empty tie; skipping it would shift all later ones
// down by one slot.
void model_template_u::apply_look_materials(uint32_t look_index, const string& folder) {
    materials.clear();
    model_desc_u* desc = model_desc.get();
    if (!desc)
        return;
    const uint32_t count = desc->get_material_count();
    string_heap_t stored, path;
    for (uint32_t m = 0; m < count; ++m) {
        desc->get_material_name(stored, look_index, m);
        resource_tie_t<material_u> tie;
        if (model_material_path(path, folder, stored))
            if (c_item_t* item = mm_get_resource(MM_GET_LOADED, path, &material_u::descriptor, 0))
                tie = static_cast<material_u*>(item->unit.get());
        // Inserting at the current count appends at the end.
        if (!materials.prepend_move(materials.count(), tie))
            break;
    }
    look = desc->get_look_token(look_index);
}

// Shared by loading and cloning. The order matters: the geometry is settled first, then locked,
// then pointed into, and the look comes after the pieces. A failure past the lock leaves
// data_locked set, so release still returns it.
bool model_template_u::resolve(bool lock) {
    model_desc_u* desc = model_desc.get();
    if (!desc)
        return false;
    // A saved geometry becomes the descriptor's, which every later unit of the descriptor
    // shares: one that does not fit is refused before it gets there.
    if (model_geom_u* saved = model_geom.get()) {
        if (!geometry_fits_descriptor(saved, desc))
            return false;
        desc->geometry = saved;
    }
    // With no saved geometry, the descriptor has to supply its own here.
    if (!desc->ensure_geometry())
        return false;
    model_geom = desc->geometry.get();
    // A unit that already holds its locks takes no second pair, since release gives back just one.
    if (lock && !data_locked) {
        if (!desc->lock_data())
            return false;
        data_locked = true;
    }
    if (!setup_pieces(model_geom.get(), desc))
        return false;
    // An unknown look falls back to look 0, and applying it overwrites the token, so the attribute
    // then names the look really in use. The call is virtual, so derived classes take part during
    // loading too.
    int32_t look_index = desc->find_look_by_token(look);
    apply_look(look_index < 0 ? 0 : uint32_t(look_index), desc->folder);
    // The variant is looked up (and an unknown one reported) but only its token is kept.
    const int32_t variant_index = desc->find_variant_by_token(variant);
    variant = desc->get_variant_token(variant_index < 0 ? 0 : uint32_t(variant_index));
    return true;
}

bool model_template_u::clone_setup() {
    return resolve(true);
}

// Can be called repeatedly: destroy and the destructor both do so, and the cleared flag keeps the
// second call from unfixing the data again. The ties themselves stay set.
void model_template_u::release() {
    positions.clear();
    normals.clear();
    tangents.clear();
    texcoords.clear();
    colors.clear();
    colors2.clear();
    indices.clear();
    vertex_counts.clear();
    index_counts.clear();
    piece_count = part_count = 0;
    materials.clear();
    if (data_locked && model_desc.get() && model_geom.get()) {
        model_geom->item->unfix_data();
        model_desc->item->unfix_data();
    }
    data_locked = false;
}

} // namespace kelvo

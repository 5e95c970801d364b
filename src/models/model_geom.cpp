/*
 * Loads a geometry file once, checks the offsets and counts in it, and from then on answers
 * lookups straight from the loaded bytes. load() tests the size and magic, then hands the data to
 * geometry_fits, which uses piece_fits and skin_streams_fit for the streams of each piece. The
 * accessors add stored offsets to the start of the data without testing them again, so a newly
 * read field needs its check in geometry_fits first. They reach the data through
 * model_resident_data, either directly or by way of header() and piece_record().
 */
#include "models/model_geom.h"

#include "kernel/assert.h"
#include "kernel/msg.h"
#include "models/model_local.h"

#include <algorithm>

namespace kelvo {

const unit_attribute_t model_geom_u::attributes[] = {
    {&model_geom_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t model_geom_u::descriptor =
    unit_describe("model_geom", "model_geom_u", &unit_create<model_geom_u>,
                  &resource_unit_u::descriptor, model_geom_u::attributes);

namespace {

// Whether one stream of count elements of element bytes lies inside [begin, end).
bool stream_inside(uint32_t offset, uint64_t count, uint32_t element, uint64_t begin, uint64_t end,
                   uint32_t align = 4) {
    return model_span_inside(offset, count, element, begin, end, align);
}

// An absent stream holds MODEL_NO_STREAM instead of an offset and passes unchecked, so readers
// must test for that value before adding it to the data.
bool optional_stream_inside(uint32_t offset, uint64_t count, uint32_t element, uint64_t begin,
                            uint64_t end) {
    return offset == MODEL_NO_STREAM || stream_inside(offset, count, element, begin, end);
}

// The skinning streams of a piece of a geometry with bones: the set of every vertex names a
// set inside the weight and bone-index streams, and each weight of a set up to its first zero
// names an existing bone. Every set below the highest used one is checked, once.
bool skin_streams_fit(const uint8_t* data, uint64_t size, const model_piece_t& piece,
                      uint32_t bone_count) {
    if (!stream_inside(piece.weight_sets, piece.vertex_count, 2, 0, size, 2))
        return false;
    const auto* sets = reinterpret_cast<const uint16_t*>(data + piece.weight_sets);
    uint32_t set_count = 0;
    // The highest set number fixes how many sets must exist: sets {0, 2, 1} give set_count 3, and
    // with four weights per set both byte streams must hold 12 bytes. A piece without vertices
    // gives 0.
    for (uint32_t v = 0; v < piece.vertex_count; ++v)
        set_count = std::max(set_count, uint32_t(sets[v]) + 1);
    const uint64_t per_set = piece.weights_per_set;
    if (!model_span_inside(piece.weights, set_count, per_set, 0, size, 1) ||
        !model_span_inside(piece.bone_indices, set_count, per_set, 0, size, 1))
        return false;
    const uint8_t* weights = data + piece.weights;
    const uint8_t* bones = data + piece.bone_indices;
    // Set s starts at byte s * per_set, so weight 1 of set 2 is byte 9 when per_set is 4. Bone
    // numbers behind the first zero weight go unchecked, so code that walks a set has to stop
    // there too.
    for (uint64_t s = 0; s < set_count; ++s)
        for (uint64_t k = 0; k < per_set && weights[s * per_set + k] != 0; ++k)
            if (bones[s * per_set + k] >= bone_count)
                return false;
    return true;
}

// Expects geometry_fits to have proved that the vertex and index blocks lie inside the file: a
// stream inside its block is then inside the data too. The skinning streams are measured against
// the whole file instead.
bool piece_fits(const uint8_t* data, uint64_t size, const model_geom_header_t& h,
                const model_piece_t& piece) {
    const uint64_t vertex_begin = h.vertex_offset;
    // Each term is widened before adding, so large 32-bit sizes cannot wrap to a small end.
    const uint64_t vertex_end =
        vertex_begin + uint64_t(h.vertex_size_first) + uint64_t(h.vertex_size_second);
    const uint64_t index_begin = h.index_offset;
    const uint64_t index_end = index_begin + uint64_t(h.index_size);
    const uint64_t n = piece.vertex_count;
    if (!stream_inside(piece.positions, n, 12, vertex_begin, vertex_end) ||
        !stream_inside(piece.normals, n, 12, vertex_begin, vertex_end) ||
        !stream_inside(piece.texcoords, n, 8, vertex_begin, vertex_end) ||
        !stream_inside(piece.colors, n, 4, vertex_begin, vertex_end) ||
        !optional_stream_inside(piece.colors2, n, 4, vertex_begin, vertex_end) ||
        !optional_stream_inside(piece.tangents, n, 16, vertex_begin, vertex_end) ||
        !stream_inside(piece.indices, piece.index_count, 2, index_begin, index_end, 2))
        return false;
    // Read only after the index stream's range has passed. An index equal to vertex_count is
    // refused, as it would name the vertex after the last: with 4 vertices, 3 is the highest
    // allowed.
    const auto* indices = reinterpret_cast<const uint16_t*>(data + piece.indices);
    for (uint32_t i = 0; i < piece.index_count; ++i)
        if (indices[i] >= piece.vertex_count)
            return false;
    return h.bone_count == 0 || skin_streams_fit(data, size, piece, h.bone_count);
}

// Every rule the accessors rely on; see the class comment.
bool geometry_fits(const uint8_t* data, uint64_t size) {
    const auto& h = *reinterpret_cast<const model_geom_header_t*>(data);
    const uint64_t vertex_end =
        uint64_t(h.vertex_offset) + h.vertex_size_first + h.vertex_size_second;
    if (!model_span_inside(h.bone_offset, h.bone_count, sizeof(model_bone_t), 0, size) ||
        !model_span_inside(h.part_offset, h.part_count, sizeof(model_part_t), 0, size) ||
        !model_span_inside(h.locator_offset, h.locator_count, sizeof(model_locator_t), 0, size) ||
        !model_span_inside(h.piece_offset, h.piece_count, sizeof(model_piece_t), 0, size) ||
        vertex_end > size || uint64_t(h.index_offset) + h.index_size > size)
        return false;
    // A range may end exactly at the table's end: piece_first 3 with piece_count 2 passes when the
    // file has 5 pieces and fails with 4. The 64-bit sum keeps a huge first value from wrapping
    // back into range.
    const auto* parts = reinterpret_cast<const model_part_t*>(data + h.part_offset);
    for (uint32_t i = 0; i < h.part_count; ++i) {
        const model_part_t& part = parts[i];
        if (uint64_t(part.piece_first) + part.piece_count > h.piece_count ||
            uint64_t(part.locator_first) + part.locator_count > h.locator_count)
            return false;
    }
    const auto* locators = reinterpret_cast<const model_locator_t*>(data + h.locator_offset);
    for (uint32_t i = 0; i < h.locator_count; ++i) {
        // -1 stands for no full name. Other negative values are refused before the addition, where
        // conversion to unsigned would turn them into huge offsets.
        const int32_t name = locators[i].full_name;
        if (name != -1 &&
            (name < 0 || !model_text_inside(data, size, uint64_t(h.string_offset) + name)))
            return false;
    }
    // Bone i may only name a lower-numbered parent, so bone 2 can hang on 0 or 1 and bone 0 on
    // none. This rules out cycles and lets one pass in index order handle each parent before its
    // children.
    const auto* bones = reinterpret_cast<const model_bone_t*>(data + h.bone_offset);
    for (uint32_t i = 0; i < h.bone_count; ++i)
        if (bones[i].parent != MODEL_BONE_NO_PARENT && bones[i].parent >= i)
            return false;
    const auto* pieces = reinterpret_cast<const model_piece_t*>(data + h.piece_offset);
    for (uint32_t i = 0; i < h.piece_count; ++i)
        if (!piece_fits(data, size, h, pieces[i]))
            return false;
    return true;
}

} // namespace

const unit_descriptor_t* model_geom_u::get_descriptor() const {
    return &descriptor;
}

void model_geom_u::attach_item(c_item_t* target) {
    model_attach(this, target, holds_module);
}

void model_geom_u::detach_item() {
    model_detach(this, holds_module);
}

bool model_geom_u::load() {
    return model_load_once(this, [this] {
        if (!model_read_file(this))
            return false;
        const auto* data = static_cast<const uint8_t*>(item->data);
        // Both the magic and the header cast in geometry_fits read from the start of the data, so
        // the size is tested before either.
        if (!data || item->size < MODEL_GEOM_HEADER_SIZE)
            return model_refuse_malformed(this, "geometry");
        const uint32_t magic = model_read_u32(data, 0);
        if (magic != MODEL_GEOM_MAGIC) {
            msg_error("[model] Model geometry '%s' has incorrect file magic/version %x - expected "
                      "magic/version %x",
                      item->name(), magic, MODEL_GEOM_MAGIC);
            unload();
            return false;
        }
        if (!geometry_fits(data, item->size))
            return model_refuse_malformed(this, "geometry");
        return true;
    });
}

// The header sits at the very start of the data, so the pointer also serves as the base for stored
// offsets; model_inst.cpp casts it back to bytes for that.
const model_geom_header_t* model_geom_u::header() const {
    return reinterpret_cast<const model_geom_header_t*>(model_resident_data(this));
}

// Hands back the start of the data with the record, so that a caller adds the record's stream
// offsets to the same base the record was read from.
const model_piece_t& model_geom_u::piece_record(uint32_t piece, const uint8_t*& data) const {
    data = model_resident_data(this);
    const auto* h = reinterpret_cast<const model_geom_header_t*>(data);
    K_ASSERT(h && piece < h->piece_count, "Piece index outside the geometry.");
    return reinterpret_cast<const model_piece_t*>(data + h->piece_offset)[piece];
}

sphere_t model_geom_u::get_bounding_sphere(int32_t index) const {
    const model_geom_header_t* h = header();
    if (!h)
        return {};
    // Any negative index selects the whole geometry, not just -1.
    if (index < 0)
        return h->sphere;
    const uint8_t* data;
    return piece_record(uint32_t(index), data).sphere;
}

aabox_t model_geom_u::get_bounding_box() const {
    const model_geom_header_t* h = header();
    return h ? h->box : aabox_t{};
}

int32_t model_geom_u::find_part(const string& name) const {
    token_t token;
    if (!token_from_string(name, token))
        token = {};
    return find_part_token(token);
}

int32_t model_geom_u::find_part_token(token_t token) const {
    const uint8_t* data = model_resident_data(this);
    if (!data)
        return -1;
    const auto* h = reinterpret_cast<const model_geom_header_t*>(data);
    const auto* parts = reinterpret_cast<const model_part_t*>(data + h->part_offset);
    // The token is turned into its stored form once and compared in table order, so the lowest
    // index wins when two parts share a name.
    const model_token_t wanted = model_token_t::of(token);
    for (uint32_t i = 0; i < h->part_count; ++i)
        if (parts[i].name == wanted)
            return int32_t(i);
    return -1;
}

void model_geom_u::get_part_pieces(uint32_t part, uint32_t* count, uint32_t* first) const {
    const uint8_t* data = model_resident_data(this);
    const auto* h = reinterpret_cast<const model_geom_header_t*>(data);
    K_ASSERT(h && part < h->part_count, "Part index outside the geometry.");
    const model_part_t& record = reinterpret_cast<const model_part_t*>(data + h->part_offset)[part];
    if (count)
        *count = record.piece_count;
    if (first)
        *first = record.piece_first;
}

int32_t model_geom_u::find_locator(const string& name) const {
    const uint8_t* data = model_resident_data(this);
    if (!data)
        return -1;
    const auto* h = reinterpret_cast<const model_geom_header_t*>(data);
    token_t token;
    if (!token_from_string(name, token))
        token = {};
    const auto* locators = reinterpret_cast<const model_locator_t*>(data + h->locator_offset);
    const model_token_t wanted = model_token_t::of(token);
    for (uint32_t i = 0; i < h->locator_count; ++i)
        if (locators[i].name == wanted)
            return int32_t(i);
    return -1;
}

namespace {

const model_locator_t& locator_record(const uint8_t* data, uint32_t index) {
    const auto* h = reinterpret_cast<const model_geom_header_t*>(data);
    K_ASSERT(h && index < h->locator_count, "Locator index outside the geometry.");
    return reinterpret_cast<const model_locator_t*>(data + h->locator_offset)[index];
}

} // namespace

string model_geom_u::get_locator_name(uint32_t index) const {
    const uint8_t* data = model_resident_data(this);
    const model_locator_t& locator = locator_record(data, index);
    if (locator.full_name == -1)
        return string("");
    const auto* h = reinterpret_cast<const model_geom_header_t*>(data);
    // full_name counts from the string pool, not from the file: with string_offset 400 and
    // full_name 12 the text starts at byte 412. load() checked that it ends inside the data.
    return string(reinterpret_cast<const char*>(data + h->string_offset + locator.full_name));
}

placement_scale_t model_geom_u::get_locator_transform(uint32_t index) const {
    return locator_record(model_resident_data(this), index).transform;
}

const model_bone_t* model_geom_u::get_bones() const {
    const uint8_t* data = model_resident_data(this);
    if (!data)
        return nullptr;
    const auto* h = reinterpret_cast<const model_geom_header_t*>(data);
    // A geometry without bones still gets a non-null pointer here, so callers must take bone_count
    // from the header before reading.
    return reinterpret_cast<const model_bone_t*>(data + h->bone_offset);
}

const model_piece_t* model_geom_u::get_piece(uint32_t piece) const {
    const uint8_t* data;
    return &piece_record(piece, data);
}

const vec3_t* model_geom_u::get_piece_positions(uint32_t piece) const {
    const uint8_t* data;
    const model_piece_t& p = piece_record(piece, data);
    return reinterpret_cast<const vec3_t*>(data + p.positions);
}

const vec3_t* model_geom_u::get_piece_normals(uint32_t piece) const {
    const uint8_t* data;
    const model_piece_t& p = piece_record(piece, data);
    return reinterpret_cast<const vec3_t*>(data + p.normals);
}

const vec4_t* model_geom_u::get_piece_tangents(uint32_t piece) const {
    const uint8_t* data;
    const model_piece_t& p = piece_record(piece, data);
    return p.tangents == MODEL_NO_STREAM ? nullptr
                                         : reinterpret_cast<const vec4_t*>(data + p.tangents);
}

const uint8_t* model_geom_u::get_piece_weights(uint32_t piece) const {
    const uint8_t* data;
    const model_piece_t& p = piece_record(piece, data);
    // bone_count decides, not the offset, because load() checks the skinning offsets only when
    // there are bones. The bytes are grouped by set, weights_per_set to each.
    return header()->bone_count ? data + p.weights : nullptr;
}

const uint8_t* model_geom_u::get_piece_bone_indices(uint32_t piece) const {
    const uint8_t* data;
    const model_piece_t& p = piece_record(piece, data);
    return header()->bone_count ? data + p.bone_indices : nullptr;
}

const uint16_t* model_geom_u::get_piece_weight_sets(uint32_t piece) const {
    const uint8_t* data;
    const model_piece_t& p = piece_record(piece, data);
    // Entry v is the set number of vertex v; multiplied by weights_per_set it gives the start of
    // that vertex's run in the weights and bone indices.
    return header()->bone_count ? reinterpret_cast<const uint16_t*>(data + p.weight_sets) : nullptr;
}

} // namespace kelvo

/*
 * Makes model units from a descriptor file that is read in place. Loading hands descriptor_fits to
 * the loader; after it, the accessors check only their own arguments and trust the offsets stored
 * in the tables. The name forms of the create calls turn into tokens, then indices, and end in
 * make(), which ties the geometry, checks the indices, creates the unit, locks both data blocks
 * and runs the steps of the class registered for that kind. That class table is shared by all
 * descriptors, so a kind has to be registered before its create calls can return a unit.
 */
#include "models/model_desc.h"

#include "k3core/strings/strings_local.h"
#include "kernel/msg.h"
#include "models/model_geom.h"
#include "models/model_local.h"
#include "units/unit_system.h"

#include <algorithm>
#include <cstring>

namespace kelvo {

// Only the end record: the class adds no attributes to its parent's. The record needs just the
// address of descriptor, so it may stand before that object's definition.
const unit_attribute_t model_desc_u::attributes[] = {
    {&model_desc_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t model_desc_u::descriptor =
    unit_describe("model_desc", "model_desc_u", &unit_create<model_desc_u>,
                  &resource_unit_u::descriptor, model_desc_u::attributes);

namespace {

// Indexed by model_factory_kind_t. Entries start null, which make() takes as "kind not available".
const model_factory_class_t* factory_classes[MODEL_FACTORY_KINDS] = {};

// The number of attribute records the part ranges use: the largest end.
uint32_t attribute_count(const uint8_t* data, const model_desc_header_t& h) {
    const auto* ranges = reinterpret_cast<const model_attribute_range_t*>(data + h.range_offset);
    // The largest end is used rather than a sum because ranges may share records or leave gaps:
    // [0, 3) and [2, 5) need 5 records, not 6. Without parts the count is 0.
    uint32_t n = 0;
    for (uint32_t p = 0; p < h.part_count; ++p)
        n = std::max(n, ranges[p].end);
    return n;
}

// Every rule the accessors rely on; see the class comment.
bool descriptor_fits(const uint8_t* data, uint64_t size) {
    // The header is read before any size test here, so the caller must already know that a whole
    // one is present.
    const auto& h = *reinterpret_cast<const model_desc_header_t*>(data);
    // These tables are located by the header alone and must pass first, since the steps below read
    // the ranges and materials through them. The cell count is multiplied in 64 bits: 65536 looks
    // by 65536 materials would wrap to 0 in 32 bits and pass as an empty table.
    if (h.look_count == 0 || h.variant_count == 0 ||
        !model_span_inside(h.look_offset, h.look_count, 8, 0, size) ||
        !model_span_inside(h.variant_offset, h.variant_count, 8, 0, size) ||
        !model_span_inside(h.range_offset, h.part_count, 8, 0, size) ||
        !model_span_inside(h.row_offset, h.variant_count, h.variant_row_size, 0, size, 1) ||
        !model_span_inside(h.material_offset, uint64_t(h.look_count) * h.material_count, 4, 0,
                           size))
        return false;
    const auto* ranges = reinterpret_cast<const model_attribute_range_t*>(data + h.range_offset);
    // With first <= end here and every end within the attribute table below, first needs no bound
    // of its own.
    for (uint32_t p = 0; p < h.part_count; ++p)
        if (ranges[p].first > ranges[p].end)
            return false;
    const uint32_t count = attribute_count(data, h);
    if (!model_span_inside(h.attribute_offset, count, sizeof(model_attribute_t), 0, size))
        return false;
    const auto* records = reinterpret_cast<const model_attribute_t*>(data + h.attribute_offset);
    for (uint32_t i = 0; i < count; ++i) {
        const model_attribute_t& a = records[i];
        // The value is a byte position from which four bytes are read, so in a row of 12 bytes the
        // last one accepted is 8. The sum is 64-bit because 0xFFFFFFFE + 4 would wrap to 2.
        // Records of other types pass unchecked here; a new accessor that reads their value needs
        // a rule of its own.
        if ((a.type == MODEL_ATTRIBUTE_INT || a.type == MODEL_ATTRIBUTE_UINT) &&
            uint64_t(a.value) + 4 > h.variant_row_size)
            return false;
        if (a.type == MODEL_ATTRIBUTE_TEXT && !model_text_inside(data, size, a.value))
            return false;
    }
    const auto* materials = reinterpret_cast<const uint32_t*>(data + h.material_offset);
    // The counter is 64-bit like the product, which can exceed what 32 bits hold.
    for (uint64_t i = 0; i < uint64_t(h.look_count) * h.material_count; ++i)
        if (!model_text_inside(data, size, materials[i]))
            return false;
    return true;
}

// The record of the part's attribute of that name; null when none (or the name cannot be
// packed, or the part is outside the descriptor).
const model_attribute_t* part_attribute(const uint8_t* data, uint32_t part, const string& name,
                                        int32_t* index = nullptr) {
    token_t token;
    if (!data || !token_from_string(name, token))
        return nullptr;
    const auto& h = *reinterpret_cast<const model_desc_header_t*>(data);
    if (part >= h.part_count)
        return nullptr;
    const model_attribute_range_t& range =
        reinterpret_cast<const model_attribute_range_t*>(data + h.range_offset)[part];
    const auto* records = reinterpret_cast<const model_attribute_t*>(data + h.attribute_offset);
    // The name is split into stored halves once, so the loop compares records without rebuilding a
    // 64-bit token for each.
    const model_token_t wanted = model_token_t::of(token);
    // On duplicate names the first record wins. The range is not tested against the table, as
    // descriptor_fits has done that.
    for (uint32_t i = range.first; i < range.end; ++i)
        if (records[i].name == wanted) {
            // The index counts from the start of the whole table: the third record of a range that
            // begins at 10 gives 12.
            if (index)
                *index = int32_t(i);
            return &records[i];
        }
    return nullptr;
}

int32_t find_token(const model_token_t* table, uint32_t count, token_t token) {
    // The table is scanned in stored order, so the lowest index wins when a name occurs twice.
    const model_token_t wanted = model_token_t::of(token);
    for (uint32_t i = 0; i < count; ++i)
        if (table[i] == wanted)
            return int32_t(i);
    return -1;
}

// The geometry's name beside a descriptor: folder, base name, ".kmg".
bool geometry_path(mstring_t& out, const string& folder, const char* name) {
    // folder must be a prefix of name, as ensure_geometry makes it. For "/models/truck.kmd" and
    // "/models" the base is "truck.kmd" and the result "/models/truck.kmg". With an empty folder,
    // "/truck.kmd" and "truck.kmd" both give "/truck.kmg".
    const char* base = name + folder.length();
    if (*base == '/' || *base == '\\')
        ++base;
    // The search starts after the folder, so a dot in a folder name is not taken for the
    // extension. Only the last dot counts: "truck.v2.kmd" keeps "truck.v2".
    const char* dot = strrchr(base, '.');
    const uint32_t base_length = dot ? uint32_t(dot - base) : uint32_t(strlen(base));
    out.assign(folder);
    const uint32_t n = folder.length();
    if (n == 0 || (folder.c_str()[n - 1] != '/' && folder.c_str()[n - 1] != '\\'))
        out.append_char('/');
    return out.append(string(base), 0, base_length) && out.append(string(".kmg"));
}

} // namespace

void model_factory_register(model_factory_kind_t kind, const model_factory_class_t* made) {
    // The enum is unsigned, so one comparison covers both ends. A later registration replaces the
    // earlier one.
    if (kind < MODEL_FACTORY_KINDS)
        factory_classes[kind] = made;
}

bool model_material_path(mstring_t& out, const string& folder, const string& path) {
    if (path.c_str()[0] == '/')
        return out.assign(path);
    const uint32_t n = folder.length();
    // An empty folder counts as having no separator, so "a.mat" becomes "/a.mat", a path from the
    // root.
    const char last = n ? folder.c_str()[n - 1] : 0;
    return out.format(last == '/' || last == '\\' ? "%s%s" : "%s/%s", folder.c_str(), path.c_str());
}

const unit_descriptor_t* model_desc_u::get_descriptor() const {
    return &descriptor;
}

void model_desc_u::destroy() {
    geometry.reset();
    folder = "";
    resource_unit_u::destroy();
}

void model_desc_u::attach_item(c_item_t* target) {
    model_attach(this, target, holds_module);
}

void model_desc_u::detach_item() {
    model_detach(this, holds_module);
}

bool model_desc_u::load() {
    // descriptor_fits is what lets the accessors follow stored offsets; a table newly read by this
    // class needs its check added there.
    return model_load_versioned(this, "descriptor", MODEL_DESC_VERSION, MODEL_DESC_HEADER_SIZE,
                                &descriptor_fits);
}

const model_desc_header_t* model_desc_u::header() {
    // Fetched anew on each call and possibly null, so callers test it before reading a field.
    return reinterpret_cast<const model_desc_header_t*>(model_resident_data(this));
}

bool model_desc_u::get_part_attribute_string(mstring_t& out, const string& name, uint32_t,
                                             uint32_t part) {
    const uint8_t* data = model_resident_data(this);
    const model_attribute_t* a = part_attribute(data, part, name);
    // part_attribute answers null for null data, so a record found also proves that data can be
    // read below.
    if (!a || a->type != MODEL_ATTRIBUTE_TEXT)
        return false;
    out.assign(string(reinterpret_cast<const char*>(data + a->value)));
    return true;
}

uint32_t model_desc_u::get_material_count() {
    const model_desc_header_t* h = header();
    return h ? h->material_count : 0;
}

void model_desc_u::get_material_name(mstring_t& out, uint32_t look, uint32_t material) {
    // Cleared first, so that a cell outside the table does not leave the caller's old text in
    // place.
    out.assign(string(""));
    const uint8_t* data = model_resident_data(this);
    const auto* h = reinterpret_cast<const model_desc_header_t*>(data);
    if (!h || look >= h->look_count || material >= h->material_count)
        return;
    // Cells are stored look by look: with 5 materials, look 2 and material 3 is cell 2 * 5 + 3 =
    // 13, at byte 52 of the table.
    const uint32_t at = model_read_u32(
        data, h->material_offset + (uint64_t(look) * h->material_count + material) * 4);
    out.assign(string(reinterpret_cast<const char*>(data + at)));
}

int32_t model_desc_u::find_look_by_token(token_t token) {
    const uint8_t* data = model_resident_data(this);
    if (!data)
        return -1;
    const auto& h = *reinterpret_cast<const model_desc_header_t*>(data);
    const int32_t found = find_token(reinterpret_cast<const model_token_t*>(data + h.look_offset),
                                     h.look_count, token);
    if (found < 0) {
        string_local_t<16> text;
        token_to_string(text, token);
        msg_error("[model] Unknown look name '%s' on model '%s'", text.c_str(), item->name());
    }
    return found;
}

int32_t model_desc_u::find_look(const string& name) {
    token_t token;
    return token_from_string(name, token) ? find_look_by_token(token) : -1;
}

int32_t model_desc_u::find_variant_by_token(token_t token) {
    const uint8_t* data = model_resident_data(this);
    if (!data)
        return -1;
    const auto& h = *reinterpret_cast<const model_desc_header_t*>(data);
    const int32_t found = find_token(
        reinterpret_cast<const model_token_t*>(data + h.variant_offset), h.variant_count, token);
    if (found < 0) {
        string_local_t<16> text;
        token_to_string(text, token);
        msg_error("[model] Unknown variant name '%s' on model '%s'", text.c_str(), item->name());
    }
    return found;
}

token_t model_desc_u::get_look_token(uint32_t look) {
    const uint8_t* data = model_resident_data(this);
    const auto* h = reinterpret_cast<const model_desc_header_t*>(data);
    // Unlike the find functions, a bad index logs nothing and gives a value-initialised token.
    if (!h || look >= h->look_count)
        return {};
    return reinterpret_cast<const model_token_t*>(data + h->look_offset)[look].get();
}

token_t model_desc_u::get_variant_token(uint32_t variant) {
    const uint8_t* data = model_resident_data(this);
    const auto* h = reinterpret_cast<const model_desc_header_t*>(data);
    if (!h || variant >= h->variant_count)
        return {};
    return reinterpret_cast<const model_token_t*>(data + h->variant_offset)[variant].get();
}

uint32_t model_desc_u::get_look_count() {
    const model_desc_header_t* h = header();
    return h ? h->look_count : 0;
}

uint32_t model_desc_u::get_variant_count() {
    const model_desc_header_t* h = header();
    return h ? h->variant_count : 0;
}

uint32_t model_desc_u::get_part_count() {
    const model_desc_header_t* h = header();
    return h ? h->part_count : 0;
}

int32_t model_desc_u::find_part_attribute(uint32_t part, const string& name) {
    // part_attribute writes the index only on a match, so -1 stands for every kind of miss.
    int32_t index = -1;
    part_attribute(model_resident_data(this), part, name, &index);
    return index;
}

bool model_desc_u::get_part_attribute_value(const string& name, uint32_t& out, uint32_t variant,
                                            uint32_t part) {
    const uint8_t* data = model_resident_data(this);
    const model_attribute_t* a = part_attribute(data, part, name);
    if (!a || (a->type != MODEL_ATTRIBUTE_INT && a->type != MODEL_ATTRIBUTE_UINT))
        return false;
    const auto& h = *reinterpret_cast<const model_desc_header_t*>(data);
    if (variant >= h.variant_count)
        return false;
    // With rows of 12 bytes, variant 2 and value 8 read at 2 * 12 + 8 = 32 bytes past row_offset.
    // Both integer types come back as the same raw 32 bits, so a signed value is for the caller to
    // convert.
    out = model_read_u32(data, h.row_offset + uint64_t(variant) * h.variant_row_size + a->value);
    return true;
}

bool model_desc_u::ensure_geometry() {
    if (!item)
        return false;
    const char* name = item->name();
    const char* slash = nullptr;
    for (const char* c = name; *c; ++c)
        if (*c == '/' || *c == '\\')
            slash = c;
    // The folder is worked out before the early return below, so it follows the item's name on
    // each call; make() passes it to apply_look for relative material paths.
    if (!slash)
        folder = "";
    else
        folder.assign_range(string(name), 0, 0, uint32_t(slash - name));
    if (geometry.get())
        return true;
    string_heap_t path;
    if (!geometry_path(path, folder, name))
        return false;
    model_geom_u* geom = get_model_geom_resource(path);
    if (!geom)
        return false;
    // Both files are outside input: the descriptor's tables index the geometry's.
    const model_desc_header_t* h = header();
    const model_geom_header_t* g = geom->header();
    // The null tests must come before the part counts, and the loop is entered only when both
    // headers exist and agree. It stops at the first piece that does not fit.
    bool fits = h && g && h->part_count == g->part_count;
    for (uint32_t i = 0; fits && i < g->piece_count; ++i)
        fits = geom->get_piece(i)->material < h->material_count;
    if (!fits) {
        msg_error("[model] Model descriptor '%s' is malformed.", name);
        return false;
    }
    // Tied only after the check, so a geometry that is set has passed it. A refused one is
    // fetched, checked and logged again on the next call.
    geometry = geom;
    return true;
}

bool model_desc_u::lock_data() {
    if (!item || !geometry.get() || !geometry->item || !item->fix_data())
        return false;
    // Both locks or none: when the second fails the first is given back, so after false the caller
    // must not call unlock_data.
    if (!geometry->item->fix_data()) {
        item->unfix_data();
        return false;
    }
    return true;
}

void model_desc_u::unlock_data() {
    // Reverse order of lock_data, and without its null tests, so this may only follow a lock_data
    // that returned true.
    geometry->item->unfix_data();
    item->unfix_data();
}

// look and variant are 64-bit so that -1 stays apart from every 32-bit index: 0xFFFFFFFF arrives
// as 4294967295 and fails the range check instead of meaning "none".
unit_base_t* model_desc_u::make(model_factory_kind_t kind, int64_t look, int64_t variant,
                                const model_packet_map_t* packets, bool rigid) {
    const model_factory_class_t* made = factory_classes[kind];
    // ensure_geometry has to run before lock_data, which needs the tie, and before apply_look,
    // which needs the folder.
    if (!ensure_geometry() || !made || !made->cls)
        return nullptr;
    // Indices may come from data (a map's look): one outside the descriptor makes nothing.
    const model_desc_header_t* h = header();
    if (!h || look >= int64_t(h->look_count) || variant >= int64_t(h->variant_count))
        return nullptr;
    unit_system_t* system = get_default_unit_system();
    unit_base_t* unit = system ? system->create_unit(made->cls) : nullptr;
    // Without a unit no lock is tried. When locking fails the unit is destroyed through its class,
    // as setup has not run and the unit holds no locks to return.
    if (!unit || !lock_data()) {
        if (unit)
            made->cls->destroy(unit, system);
        return nullptr;
    }
    // The factory holds the unit as its owner while it sets it up.
    unit->flags |= UNIT_FLAG_OWNED;
    unit->add_ref();
    // The locks are the unit's from here on, also when its set-up fails: destroying it gives
    // them back.
    bool ok = made->setup(unit, this, geometry.get(), rigid);
    if (ok) {
        if (look >= 0)
            made->apply_look(unit, uint32_t(look), folder);
        // Only objects reach this call, so the record of another kind may leave bind_packets null.
        if (kind == MODEL_FACTORY_OBJECT)
            made->bind_packets(unit, packets);
        if (variant >= 0)
            made->apply_variant(unit, uint32_t(variant));
    }
    // The steps after setup return nothing, so a unit that died during one of them is noticed only
    // here.
    ok = ok && unit->is_alive();
    if (!ok && unit->is_alive())
        unit->destroy();
    // The cast is needed because ~ widens the flag to int. After the release the unit is no longer
    // touched, only its pointer is returned.
    unit->flags &= uint8_t(~UNIT_FLAG_OWNED);
    unit->release_ref();
    return ok ? unit : nullptr;
}

unit_base_t* model_desc_u::create_instance(uint32_t look, uint32_t variant, bool rigid) {
    return make(MODEL_FACTORY_INSTANCE, look, variant, nullptr, rigid);
}

unit_base_t* model_desc_u::create_instance_tokens(token_t look, token_t variant, bool rigid) {
    // The variant goes first and an unknown one skips the look, so at most one message is logged
    // per call.
    const int32_t v = find_variant_by_token(variant);
    const int32_t l = v < 0 ? -1 : find_look_by_token(look);
    return l < 0 ? nullptr : create_instance(uint32_t(l), uint32_t(v), rigid);
}

unit_base_t* model_desc_u::create_instance_names(const string& look, const string& variant,
                                                 bool rigid) {
    token_t l, v;
    // Both names are packed before any lookup, so a name that cannot be packed gives null without
    // a message.
    if (!token_from_string(look, l) || !token_from_string(variant, v))
        return nullptr;
    return create_instance_tokens(l, v, rigid);
}

unit_base_t* model_desc_u::create_object(uint32_t look, uint32_t variant,
                                         const model_packet_map_t* packets, bool rigid) {
    return make(MODEL_FACTORY_OBJECT, look, variant, packets, rigid);
}

unit_base_t* model_desc_u::create_object_tokens(token_t look, token_t variant,
                                                const model_packet_map_t* packets, bool rigid) {
    // Same order as create_instance_tokens: an unknown variant ends the call before the look is
    // searched.
    const int32_t v = find_variant_by_token(variant);
    const int32_t l = v < 0 ? -1 : find_look_by_token(look);
    return l < 0 ? nullptr : create_object(uint32_t(l), uint32_t(v), packets, rigid);
}

unit_base_t* model_desc_u::create_object_names(const string& look, const string& variant,
                                               const model_packet_map_t* packets, bool rigid) {
    token_t l, v;
    if (!token_from_string(look, l) || !token_from_string(variant, v))
        return nullptr;
    return create_object_tokens(l, v, packets, rigid);
}

unit_base_t* model_desc_u::create_template(uint32_t look, uint32_t variant, bool rigid) {
    return make(MODEL_FACTORY_TEMPLATE, look, variant, nullptr, rigid);
}

unit_base_t* model_desc_u::create_template_names(const string& look, const string& variant,
                                                 bool rigid) {
    token_t l, v;
    // Here the variant is looked up before the look is packed, so an unknown variant is logged
    // even when the look name cannot be packed.
    if (!token_from_string(variant, v))
        return nullptr;
    const int32_t vi = find_variant_by_token(v);
    if (vi < 0 || !token_from_string(look, l))
        return nullptr;
    const int32_t li = find_look_by_token(l);
    return li < 0 ? nullptr : create_template(uint32_t(li), uint32_t(vi), rigid);
}

unit_base_t* model_desc_u::create_template_default() {
    // The two -1 values pass the range checks and skip both apply steps, which leaves setup as the
    // only step run.
    return make(MODEL_FACTORY_TEMPLATE, -1, -1, nullptr, true);
}

} // namespace kelvo

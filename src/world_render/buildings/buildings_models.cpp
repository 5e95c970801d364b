/*
 * Measures building models once, so that the builds can bend them along a curve without looking at
 * their extents again. building_load_model creates the instance, finds the z ranges of its parts,
 * turns the z of vertices and locators into blend factors, and then fills in the missing length
 * and depth values. The results stay in the building_model_t, where the visual and collision
 * builds read them. building_instance is the common check for whether a model can be used.
 */
#include "world_render/buildings/buildings_builder.h"

#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "models/model_template.h"

#include <algorithm>
#include <vector>

namespace kelvo {
namespace {

constexpr float RANGE_START = 1e9f;

// The parts that give the measurements.
const char* const CAP_PART = "start";
const char* const CENTRE_PART = "center";
const char* const SECTION_DEPTH_PART = "end";
const char* const DEPTH_PART = "base0";

// Starts inverted, so the first vertex sets both ends. A range without vertices keeps low above
// high and changes nothing when merged into another.
struct z_range_t {
    float low = RANGE_START;
    float high = -RANGE_START;
};

const model_part_t* part_records(const model_geom_header_t* header) {
    return reinterpret_cast<const model_part_t*>(reinterpret_cast<const uint8_t*>(header) +
                                                 header->part_offset);
}

float snap(float w) {
    if (float_abs(1.0f - w) < BUILDINGS_FACTOR_SNAP)
        return 1.0f;
    if (w < BUILDINGS_FACTOR_SNAP)
        return 0.0f;
    return w;
}

// Gives an empty text when the description or its item is gone, so the messages can print the
// result directly.
const char* model_name(const building_model_t& model) {
    model_desc_u* desc = model.model.get();
    return desc && desc->item ? desc->item->name() : "";
}

float part_z_extent(const model_template_u* instance, const model_part_t& part) {
    z_range_t range;
    for (uint32_t p = part.piece_first; p < part.piece_first + part.piece_count; ++p)
        for (uint32_t v = 0; v < instance->vertex_counts[p]; ++v) {
            range.low = std::min(range.low, instance->positions[p][v].z);
            range.high = std::max(range.high, instance->positions[p][v].z);
        }
    return range.high - range.low;
}

} // namespace

model_template_u* building_instance(const building_model_t& model) {
    unit_base_t* unit = model.instance.get();
    // All three tests come before the cast: the unit may be missing, no longer alive or of another
    // kind.
    return unit && unit->is_alive() && unit->is_kind_of(&model_template_u::descriptor)
               ? static_cast<model_template_u*>(unit)
               : nullptr;
}

float building_part_x_extent(const building_model_t& model, uint32_t part) {
    const model_template_u* instance = building_instance(model);
    const model_geom_header_t* header = instance ? instance->model_geom->header() : nullptr;
    if (!header || part >= header->part_count)
        return 0.0f;
    const model_part_t& record = part_records(header)[part];
    float low = RANGE_START, high = -RANGE_START;
    for (uint32_t p = record.piece_first; p < record.piece_first + record.piece_count; ++p)
        for (uint32_t v = 0; v < instance->vertex_counts[p]; ++v) {
            low = std::min(low, instance->positions[p][v].x);
            high = std::max(high, instance->positions[p][v].x);
        }
    // Without vertices low stays above high, and the result is 0 instead of a negative extent.
    return high > low ? high - low : 0.0f;
}

void building_load_model(building_model_t& model) {
    // Also true for refused models, which is why a bad model is reported once and not at every
    // build.
    if (model.measured)
        return;
    model.instance.reset();
    model.factors.clear();
    model.factor_first.clear();
    model.locator_factors.clear();
    model_desc_u* desc = model.model.get();
    if (!desc)
        return;
    model.instance = desc->create_instance(uint32_t(model.param), 0, true);
    model_template_u* instance = building_instance(model);
    const model_geom_header_t* header = instance ? instance->model_geom->header() : nullptr;
    // Leaves before measured is set, so a model whose instance could not be made is tried again at
    // the next call.
    if (!header) {
        model.instance.reset();
        return;
    }
    model.measured = true;
    const bool sectioned = model.six_parts;
    const model_part_t* parts = part_records(header);
    const uint32_t part_count = header->part_count;
    // In a sectioned model locator j is measured against the range of part j further down, so each
    // locator needs a part of the same number.
    if (sectioned && header->locator_count > part_count) {
        msg_warning("[game] Building model '%s' has %u locators but %u parts; it is skipped.",
                    model_name(model), header->locator_count, part_count);
        model.instance.reset();
        return;
    }

    // One range per part for sectioned models and one over everything for the others. The vertices
    // are counted in the same pass to size the factor list.
    std::vector<z_range_t> ranges(part_count);
    z_range_t all;
    uint64_t vertex_total = 0;
    for (uint32_t part = 0; part < part_count; ++part) {
        const model_part_t& record = parts[part];
        for (uint32_t p = record.piece_first; p < record.piece_first + record.piece_count; ++p) {
            vertex_total += instance->vertex_counts[p];
            for (uint32_t v = 0; v < instance->vertex_counts[p]; ++v) {
                const float z = instance->positions[p][v].z;
                ranges[part].low = std::min(ranges[part].low, z);
                ranges[part].high = std::max(ranges[part].high, z);
            }
        }
        all.low = std::min(all.low, ranges[part].low);
        all.high = std::max(all.high, ranges[part].high);
    }
    // A length given in the table wins over the measured one. It may differ from the real extent,
    // and the factors then run to a value other than 1.
    const float blend_length = model.value_a > 0.0f ? model.value_a : all.high - all.low;
    // The factors divide by the extent of each part (sectioned) or by the length.
    bool flat = !sectioned && !(blend_length > 0.0f);
    // Each part of a sectioned model is stretched over a full slot by itself, so one part with
    // zero extent is enough to refuse the model.
    for (uint32_t part = 0; sectioned && part < part_count; ++part)
        flat = flat || ranges[part].high == ranges[part].low;
    // The factor list is indexed with 32 bits, so a larger total is refused along with the flat
    // models.
    if (flat || vertex_total > UINT32_MAX) {
        msg_warning("[game] Building model '%s' has no extent along z; it is skipped.",
                    model_name(model));
        model.instance.reset();
        return;
    }

    if (!model.factor_first.resize(instance->piece_count) ||
        !model.factors.resize(uint32_t(vertex_total)) ||
        !model.locator_factors.resize(header->locator_count)) {
        msg_error("[game] Out of memory measuring building model '%s'.", model_name(model));
        model.instance.reset();
        return;
    }
    // Marks pieces that belong to no part. The builds use factor_first as an index without testing
    // for the mark, so they may only take pieces that come from a part.
    for (uint32_t& first : model.factor_first)
        first = BUILDING_NO_FACTORS;
    // Unsectioned example: low -10, length 20 and z -5 give 0.25. Sectioned example: a part from 4
    // to 12 and z 10 give 0.75.
    auto factor = [&](float z, uint32_t part) {
        if (!sectioned)
            return snap((z - all.low) / blend_length);
        return snap((z - ranges[part].low) * (1.0f / (ranges[part].high - ranges[part].low)));
    };
    uint32_t at = 0;
    for (uint32_t part = 0; part < part_count; ++part) {
        const model_part_t& record = parts[part];
        for (uint32_t p = record.piece_first; p < record.piece_first + record.piece_count; ++p) {
            // Records where the piece begins before at advances. The loops run in the same order
            // as the counting pass, so at ends exactly at vertex_total.
            model.factor_first[p] = at;
            for (uint32_t v = 0; v < instance->vertex_counts[p]; ++v)
                model.factors[at++] = factor(instance->positions[p][v].z, part);
        }
    }
    model_geom_u* geom = instance->model_geom.get();
    for (uint32_t j = 0; j < header->locator_count; ++j)
        model.locator_factors[j] = factor(geom->get_locator_transform(j).position.z, j);

    // The table's depth comes first; the measured depths below replace it only while it is under
    // 0.01.
    model.depth = model.value_b;
    if (!sectioned) {
        // Filled in after the factors are done, so that later slot lengths have a value when the
        // table gives none.
        if (model.value_a < 0.01f)
            model.value_a = all.high - all.low;
        const int32_t depth_part = geom->find_part(string(DEPTH_PART));
        if (model.depth < 0.01f && depth_part >= 0)
            model.depth = building_part_x_extent(model, uint32_t(depth_part));
        return;
    }
    const int32_t cap = geom->find_part(string(CAP_PART));
    const int32_t centre = geom->find_part(string(CENTRE_PART));
    const int32_t third = geom->find_part(string(SECTION_DEPTH_PART));
    if (cap >= 0) {
        // Sectioned models always take their end length from the "start" part, whatever the table
        // says. For the depth, "start" is tried first and "end" only if the depth is still
        // missing.
        model.value_a = part_z_extent(instance, parts[cap]);
        if (model.depth < 0.01f)
            model.depth = building_part_x_extent(model, uint32_t(cap));
    }
    if (centre >= 0)
        model.centre_length = part_z_extent(instance, parts[centre]);
    if (third >= 0 && model.depth < 0.01f)
        model.depth = building_part_x_extent(model, uint32_t(third));
}

} // namespace kelvo

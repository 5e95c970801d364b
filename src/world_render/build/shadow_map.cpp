// Baked light of segments: the city shadow maps attached to a segment, their bilinear sampling
// and the noise that breaks up uniform areas (the segment_t statics declared in segment.h).
#include "segment/segment.h"

#include "kernel/assert.h"
#include "kernel/image/image.h"
#include "kernel/image/image_units.h"
#include "kernel/mm/c_item.h"
#include "kernel/msg.h"
#include "world/base_ctrl.h"
#include "world/items/area_items.h"
#include "segment/noise.h"

#include <climits>
#include <cmath>

namespace kelvo {

namespace {

// The darkest a shadow map may make a point: even a black texel lets this much light through.
constexpr float SHADOW_FLOOR = 0.05f;

// Whether the node lies inside the city's bounds on all five axes, boundaries included.
bool shadow_node_inside(const kdop_t& bounds, const vec3_t& p) {
    const float v[5] = {p.x, p.y, p.z, (p.x + p.z) * 0.5f, (p.x - p.z) * 0.5f};
    for (uint32_t i = 0; i < 5; ++i)
        if (!(v[i] >= bounds.min[i] && v[i] <= bounds.max[i]))
            return false;
    return true;
}

bool shadow_has_entry(const segment_t* segment, const segment_item_u* city) {
    for (const shadow_data_t& entry : segment->shadow_data)
        if (entry.city.get() == city)
            return true;
    return false;
}

// The image header of the fixed data when it is an 8-bit image whose texels the block holds;
// null, with an error naming the image, otherwise. The item may be of any resource class: only
// the image classes hold an image header.
const hbmp_t* shadow_image_header(c_item_t* image, void* data) {
    const resource_unit_u* owned = image->unit.get();
    if (owned && owned->is_kind_of(&loader_texture_u::descriptor) &&
        image->size >= IMG_HEADER_SIZE) {
        const hbmp_t* header = static_cast<const hbmp_t*>(data);
        const uint64_t texels = uint64_t(header->width) * header->height;
        if ((header->format == HBMP_A8 || header->format == HBMP_L8) && texels != 0 &&
            texels <= image->size - IMG_HEADER_SIZE)
            return header;
    }
    msg_error("[world] The shadow map '%s' is not an 8-bit greyscale image.", image->name());
    return nullptr;
}

// Adds the entry of city: the image's data fixed, its texels and the city's rectangle. Nothing
// without image data.
void shadow_attach_city(segment_t* segment, city_item_u* city, c_item_t* image) {
    void* data = image->fix_data();
    if (!data)
        return;
    const hbmp_t* header = shadow_image_header(image, data);
    if (!header) {
        image->unfix_data();
        return;
    }
    shadow_data_t entry;
    const vec3_t centre = city->centre();
    entry.origin_x = centre.x - city->width / 2.0f;
    entry.inverse_size_x = 1.0f / city->width;
    entry.origin_z = centre.z - city->depth / 2.0f;
    entry.inverse_size_z = 1.0f / city->depth;
    entry.width = header->width;
    entry.height = header->height;
    entry.grid = header->mip0;
    entry.image = image;
    entry.city = city;
    if (!segment->shadow_data.prepend_move(segment->shadow_data.count(), std::move(entry)))
        msg_error("[world] Unable to attach the shadow map '%s'.", image->name());
}

float shadow_sample_entry(const shadow_data_t& entry, float u, float v) {
    const float fx = u * float(entry.width - 1);
    const float fz = v * float(entry.height - 1);
    const uint32_t ix = uint32_t(std::floor(fx));
    const uint32_t iz = uint32_t(std::floor(fz));
    const float tx = fx - float(ix);
    const float tz = fz - float(iz);
    // A neighbour beyond the last column or row reads the last one.
    const uint32_t ix1 = ix + 1 < entry.width ? ix + 1 : entry.width - 1;
    const uint32_t iz1 = iz + 1 < entry.height ? iz + 1 : entry.height - 1;
    auto g = [&](uint32_t c, uint32_t r) { return float(entry.grid[size_t(r) * entry.width + c]); };
    const float s = ((1.0f - tx) * g(ix, iz) + tx * g(ix1, iz)) * (1.0f - tz) +
                    tz * ((1.0f - tx) * g(ix, iz1) + tx * g(ix1, iz1));
    const float l = s * 0.003921569f;
    if (l < SHADOW_FLOOR)
        return SHADOW_FLOOR;
    return l > 1.0f ? 1.0f : l;
}

// std::lround of a float without the library call (it runs for every built vertex): halves
// round away from zero. A value outside the long range, or NaN, gives LONG_MIN, as the host's
// conversion does; the cast is only made inside the range.
long round_to_long(float x) {
    if (!(std::fabs(x) < 0x1p63f))
        return LONG_MIN;
    const long truncated = long(x);
    // Exact: below 2^23 the truncated value is a float too, above it x has no fraction. The
    // step is taken without a branch: fractions fall either way at random.
    const float fraction = x - float(truncated);
    return truncated + long(fraction >= 0.5f) - long(fraction <= -0.5f);
}

uint32_t shadow_byte(float value) {
    const long rounded = round_to_long(value * 255.0f);
    return rounded >= 255 ? 255u : rounded <= 0 ? 0u : uint32_t(rounded);
}

} // namespace

void segment_t::attach_shadow_maps(segment_t* segment) {
    segment->shadow_data.clear();
    base_ctrl_u* world = base_ctrl_current();
    segment_item_u* owner = segment->item.get();
    if (!world || !owner || !owner->is_kind_of(&kdop_item_u::descriptor))
        return;
    kdop_item_u* item = static_cast<kdop_item_u*>(owner);
    const uint32_t nodes = item->node_count();
    if (nodes == 0)
        return;
    list_dyn_t<link_ptr_t<kdop_item_u>>& active = world->active_items;
    for (auto* link = active.first(); link != active.end(); link = link->next) {
        kdop_item_u* candidate = list_dyn_t<link_ptr_t<kdop_item_u>>::value(link).get();
        if (!candidate || candidate->type_id() != KDOP_ITEM_CITY ||
            !candidate->is_kind_of(&city_item_u::descriptor))
            continue;
        city_item_u* city = static_cast<city_item_u*>(candidate);
        city_data_u* data = city->city.get();
        c_item_t* image = data ? data->shadow_item.get() : nullptr;
        if (!image)
            continue;
        for (uint32_t n = 0; n < nodes; ++n) {
            const node_item_u* node = item->get_node(n);
            if (!node || !shadow_node_inside(city->bounds, node->position))
                continue;
            // One inside node decides: a later one would find the entry, or the same image
            // without usable data.
            if (!shadow_has_entry(segment, city))
                shadow_attach_city(segment, city, image);
            break;
        }
    }
}

float segment_t::sample_shadow(const vec3_t& point, const segment_t* segment) {
    for (const shadow_data_t& entry : segment->shadow_data) {
        if (!entry.grid)
            continue;
        const float u = (point.x - entry.origin_x) * entry.inverse_size_x;
        const float v = (point.z - entry.origin_z) * entry.inverse_size_z;
        if (u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)
            return shadow_sample_entry(entry, u, v);
    }
    return 1.0f;
}

float segment_t::sample_light(const vec3_t& point, const segment_t* segment) {
    const float* table = noise_table_b();
    K_ASSERT(table, "Light sampled while the noise tables are not acquired.");
    // The rounding never overflows into undefined behaviour: a point beyond the long range
    // gives LONG_MIN, which the mask still keeps inside the table.
    const uint32_t i = uint32_t(round_to_long(point.x)) & 255u;
    const uint32_t j = uint32_t(round_to_long(point.z)) & 255u;
    const float n = table[i * NOISE_TABLE_SIDE + j];
    const float light = sample_shadow(point, segment) * (n * 0.35f + 0.5f);
    return light > 1.0f ? 1.0f : light;
}

uint32_t segment_t::light_grey(const segment_t* segment, const vec3_t& point) {
    const uint32_t g = shadow_byte(sample_light(point, segment));
    return g << 16 | g << 8 | g;
}

uint32_t segment_t::light_grey_opaque(const segment_t* segment, const vec3_t& position) {
    return 0xFF000000u | light_grey(segment, position);
}

uint32_t segment_t::light_model_colour(uint32_t colour, const segment_t* segment,
                                       const vec3_t& point) {
    const float f = 2.0f * sample_light(point, segment);
    uint32_t out = colour & 0xFF000000u;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        const float c = float((colour >> shift) & 0xFF);
        out |= shadow_byte(c / 255.0f * f) << shift;
    }
    return out;
}

} // namespace kelvo

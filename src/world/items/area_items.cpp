/*
 * Implements rectangular map areas that hang on a single node: bounds, outline, saving and
 * loading, plus what each concrete kind adds. The base class holds the size and the node and turns
 * them into bounds and lines; the concrete classes put their own record data in front of its
 * size-and-node block. Cloning gives an empty item of the same class, which copy_settings() can
 * then fill from the source. The no-weather area also acts outside the item: it hands itself to
 * the current environment on activation and withdraws on deactivation.
 */
#include "world/items/area_items.h"

#include "effects/environment/environment.h"
#include "render/lines/lines.h"
#include "ufs/ufs.h"
#include "units/unit_system.h"
#include "world/base_ctrl.h"
#include "world/game_data.h"
#include "world/items/record_fields.h"
#include "world/map_file.h"

namespace kelvo {
namespace {

template <typename T>
unit_base_t* clone_area(const T* area) {
    // The new unit goes into the source's own unit system and carries none of its settings.
    // T::descriptor is the static member of the concrete class, so it decides what is created.
    // Null when the system is not found.
    unit_system_t* system = get_unit_system(area->system_index());
    return system ? system->create_unit(&T::descriptor) : nullptr;
}

} // namespace

const unit_attribute_t area_item_u::attributes[] = {
    {&area_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
// No create function is given: line_color() is pure virtual here, so this class cannot be
// instantiated and its descriptor serves as a parent.
const unit_descriptor_t area_item_u::descriptor = unit_describe(
    "area_item", "area_item_u", nullptr, &kdop_item_u::descriptor, area_item_u::attributes);

const unit_attribute_t no_weather_item_u::attributes[] = {
    {&no_weather_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t no_weather_item_u::descriptor =
    unit_describe("no_weather_item", "no_weather_item_u", &unit_create<no_weather_item_u>,
                  &area_item_u::descriptor, no_weather_item_u::attributes);

const unit_attribute_t city_item_u::attributes[] = {
    {&city_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t city_item_u::descriptor =
    unit_describe("city_item", "city_item_u", &unit_create<city_item_u>, &area_item_u::descriptor,
                  city_item_u::attributes);

void register_area_item_classes() {
    register_item_class(KDOP_ITEM_NO_WEATHER, &no_weather_item_u::descriptor);
    register_item_class(KDOP_ITEM_CITY, &city_item_u::descriptor);
}

void area_item_u::destroy() {
    node.reset();
    kdop_item_u::destroy();
}

// A null first leaves the area without a node, and centre() then falls back to the origin.
void area_item_u::link_nodes(node_item_u* first, node_item_u*) {
    node = first;
    if (first) {
        first->node_flags |= NODE_LINKED;
        first->forward_item = this;
    }
}

vec3_t area_item_u::centre() const {
    const node_item_u* centre_node = node.get();
    return centre_node ? centre_node->position : vec3_t{0.0f, 0.0f, 0.0f};
}

void area_item_u::rebuild() {
    const vec3_t c = centre();
    const float min_x = c.x - width / 2, max_x = c.x + width / 2;
    const float min_z = c.z - depth / 2, max_z = c.z + depth / 2;
    bounds.min[0] = min_x;
    bounds.max[0] = max_x;
    bounds.min[1] = c.y - AREA_HALF_HEIGHT;
    bounds.max[1] = c.y + AREA_HALF_HEIGHT;
    bounds.min[2] = min_z;
    bounds.max[2] = max_z;
    // Entries 3 and 4 bound the box along the diagonals, as (x + z) / 2 and (x - z) / 2. The
    // smallest x - z pairs min_x with max_z, hence the crossed terms. With the centre at x 10, z
    // 20, width 4 and depth 6, x runs 8 to 12 and z 17 to 23, giving 12.5 to 17.5 and -7.5 to
    // -2.5.
    bounds.min[3] = (min_x + min_z) / 2;
    bounds.max[3] = (max_x + max_z) / 2;
    bounds.min[4] = (min_x - max_z) / 2;
    bounds.max[4] = (max_x - min_z) / 2;
}

void area_item_u::draw_editor_lines() {
    const vec3_t c = centre();
    const float w = width / 2, d = depth / 2;
    // The first corner is repeated as the fifth point, because a strip does not close itself.
    const vec3_t corners[5] = {{c.x - w, c.y, c.z - d},
                               {c.x - w, c.y, c.z + d},
                               {c.x + w, c.y, c.z + d},
                               {c.x + w, c.y, c.z - d},
                               {c.x - w, c.y, c.z - d}};
    lines_add_strip(corners, 5, line_color());
}

bool area_item_u::save_size_and_node(file_t* file) {
    bool ok = write_record_field(file, width);
    // The write stands before && ok so that it runs even after a failure; the other way round, one
    // failed write would skip the later fields.
    ok = write_record_field(file, depth) && ok;
    base_ctrl_u* world = base_ctrl_current();
    const int32_t index = world ? world->node_index(node.get()) : -1;
    return write_record_field(file, uint32_t(index)) && ok;
}

bool area_item_u::load_size_and_node(file_t* file, uint32_t node_base) {
    bool ok = read_record_value(file, width);
    ok = read_record_value(file, depth) && ok;
    uint32_t index = 0;
    // A record cut short names no node.
    if (!read_record_value(file, index) || !ok)
        return false;
    node_item_u* found = nullptr;
    if (!record_node(index, node_base, found))
        return false;
    // The lookup can succeed without yielding a node; the area then keeps the one it had.
    if (found)
        node = found;
    return true;
}

unit_base_t* no_weather_item_u::clone() const {
    return clone_area(this);
}

bool no_weather_item_u::save(file_t* file) {
    bool ok = write_record_field(file, uint32_t(type_id()));
    ok = kdop_item_u::save(file) && ok;
    return save_size_and_node(file) && ok;
}

bool no_weather_item_u::load(file_t* file, uint32_t node_base) {
    // The type id that save() writes first is not read here, so the file must already stand at the
    // base record. The size block is read even if the base record failed, and the result still
    // reports that failure.
    const bool ok = kdop_item_u::load(file, node_base);
    return load_size_and_node(file, node_base) && ok;
}

void no_weather_item_u::activate(bool) {
    if (environment_u* environment = environment_u::current())
        environment->set_no_weather_area(this, false);
}

void no_weather_item_u::deactivate() {
    environment_u* environment = environment_u::current();
    // The environment may hold another area by now, and that link must stay.
    if (environment && environment->no_weather_area.get() == this)
        environment->set_no_weather_area(this, true);
}

void no_weather_item_u::copy_settings(kdop_item_u* other) {
    // The type ids must match before the cast below. The node is not copied, so this area takes
    // the other's size and flags but stays where it is.
    if (!other || other->type_id() != type_id())
        return;
    auto* area = static_cast<no_weather_item_u*>(other);
    width = area->width;
    depth = area->depth;
    map_flags = area->map_flags;
}

bool no_weather_item_u::contains_point(const vec3_t& point) const {
    const vec3_t c = centre();
    return c.x - width / 2 <= point.x && point.x <= c.x + width / 2 && c.z - depth / 2 <= point.z &&
           point.z <= c.z + depth / 2;
}

void city_item_u::destroy() {
    city.reset();
    area_item_u::destroy();
}

unit_base_t* city_item_u::clone() const {
    return clone_area(this);
}

bool city_item_u::save(file_t* file) {
    bool ok = write_record_field(file, uint32_t(type_id()));
    ok = kdop_item_u::save(file) && ok;
    token_t token{0};
    save_unit_token(city.get(), token);
    // The token sits between the base record and the size, and load() reads it at the same place.
    ok = write_record_field(file, token.value) && ok;
    return save_size_and_node(file) && ok;
}

bool city_item_u::load(file_t* file, uint32_t node_base) {
    bool ok = kdop_item_u::load(file, node_base);
    token_t token{0};
    ok = read_record_value(file, token.value) && ok;
    unit_t* found = find_unit_by_token(token, "city");
    // The lookup returns a general unit, so its kind is checked before the cast.
    city = found && found->is_kind_of(&city_data_u::descriptor) ? static_cast<city_data_u*>(found)
                                                                : nullptr;
    return load_size_and_node(file, node_base) && ok;
}

void city_item_u::copy_settings(kdop_item_u* other) {
    if (!other || other->type_id() != type_id())
        return;
    auto* area = static_cast<city_item_u*>(other);
    city = area->city.get();
    width = area->width;
    depth = area->depth;
    map_flags = area->map_flags;
}

} // namespace kelvo

/*
 * Describes the vehicle definition units to the unit system and decides whether a loaded
 * definition can be used. Each class pairs an attribute table, which ties members to their textual
 * names, with a descriptor that adds the creation function and the parent class. Numbers are
 * checked in post_load, which rejects a unit by returning false. The models are checked later:
 * validate_models confirms that they are present, and read_model_locators takes wheel positions,
 * hooks, wheel radius and driver placement from their locators. A failure in that second stage is
 * not returned but recorded by drop_models, so has_models has to be asked afterwards.
 */
#include "vehicle/vehicle_data.h"

#include "kernel/math/data_number.h"
#include "kernel/msg.h"
#include "models/model_geom.h"
#include "models/model_resource.h"
#include "units/unit_system.h"
#include "vehicle/vehicle_local.h"

#include <cstdio>
#include <initializer_list>

namespace kelvo {
namespace {

// What the vehicle physics can take of the definitions' numbers. The chassis body weighs
// VEHICLE_CHASSIS_MASS (1,200 kg) and steps 30 times a second: the drag and rolling forces stay
// below what one step of them would reverse, the joint parameters within ODE's 0..1, a wheel no
// heavier than the body it hangs on.
struct field_range_t {
    // The attribute's textual name, used only to tell the reader of the log which field failed.
    const char* field;
    float value;
    float lo, hi;
};
// Applied to wheel_mass when the definition loads; the lower bound keeps a massless wheel out of
// the physics.
constexpr float WHEEL_MASS_MIN = 1.0f, WHEEL_MASS_MAX = 1000.0f;
// Applied to the radius measured on the rear wheel model, not to the number written in the
// definition.
constexpr float WHEEL_RADIUS_MIN = 0.1f, WHEEL_RADIUS_MAX = 2.0f;
// Wheels, hooks and the driver lie within this of the model's origin (metres).
constexpr float VEHICLE_LOCATOR_LIMIT = 50.0f;
// Wheel positions per axle set: each gets a model instance holding the wheel model.
constexpr uint32_t VEHICLE_WHEEL_POSITIONS_MAX = 32;
// Shared by the engine's and the brakes' torque, both of which start at zero.
constexpr float TORQUE_MAX = 100000.0f; // N m
// Bounds the differential ratio from above and the gear ratios in both directions, since those may
// carry either sign.
constexpr float RATIO_MAX = 50.0f;
// A limit on magnitude: the coefficients are accepted from -100 to 100.
constexpr float PACEJKA_MAX = 100.0f;

// Unit name for the messages: "<type> '<name>'".
string_heap_t unit_label(const unit_base_t* unit) {
    string_heap_t name;
    unit->get_name(name);
    string_heap_t label;
    label.format("%s '%s'", unit->get_descriptor()->type_name, name.c_str());
    return label;
}

// Every field finite and within its range; the first that is not logs its error.
bool fields_in_range(const unit_base_t* unit, std::initializer_list<field_range_t> fields) {
    // Checks run in list order and stop at the first failure, so a definition with two bad fields
    // reports only the first. The label is a temporary that lives until the call it is passed to
    // has returned, which keeps its c_str() valid there.
    for (const field_range_t& f : fields)
        if (!data_number_ok(f.value, f.lo, f.hi, unit_label(unit).c_str(), f.field))
            return false;
    return true;
}

bool array_in_range(const unit_base_t* unit, const char* field, const array_dyn_t<float>& values,
                    float lo, float hi) {
    // An empty array passes, so a class that needs a minimum number of values has to test the
    // count itself before calling this, as the transmission and the tyre coefficients do.
    for (float value : values)
        if (!data_number_ok(value, lo, hi, unit_label(unit).c_str(), field))
            return false;
    return true;
}

// At most VEHICLE_WHEEL_POSITIONS_MAX positions, each within VEHICLE_LOCATOR_LIMIT.
bool wheel_positions_ok(const char* where, const char* field, const array_dyn_t<vec3_t>& positions) {
    // The count is tested before the positions so that an oversized list gives one message: 32
    // positions go on to the next test, 33 are refused here.
    if (positions.count() > VEHICLE_WHEEL_POSITIONS_MAX) {
        msg_error("[data] %s: %s holds %u positions; at most %u are allowed.", where, field,
                  positions.count(), VEHICLE_WHEEL_POSITIONS_MAX);
        return false;
    }
    // An empty list passes. That is needed in post_load, where a definition may leave the
    // positions to the model's locators; the minimum is enforced by check_wheel_count once those
    // have been read.
    for (const vec3_t& p : positions)
        if (!data_vector_ok(p, VEHICLE_LOCATOR_LIMIT, where, field))
            return false;
    return true;
}

// The link domains name the class that each linked part must have. The attribute tables keep
// pointers to these objects, so they need static lifetime and cannot become locals.
const unit_ptr_domain_t chasis_link = {&chasis_data_u::descriptor, false};
const unit_ptr_domain_t brakes_link = {&brakes_data_u::descriptor, false};
const unit_ptr_domain_t engine_link = {&engine_data_u::descriptor, false};
const unit_ptr_domain_t transmission_link = {&transmission_data_u::descriptor, false};
const unit_ptr_domain_t wheel_link = {&wheel_data_u::descriptor, false};
const unit_ptr_domain_t pacejka_owner = {&pacejka_data_u::descriptor, false};
// The sound sets and the camera definitions belong to other classes of the game; any unit is
// accepted here and the readers check the class.
const unit_ptr_domain_t any_link = {nullptr, false};

// Appends the positions of the locators prefix0 .. prefix5 that exist.
void append_wheel_locators(model_geom_u* geom, const char* prefix, array_dyn_t<vec3_t>& out) {
    // Gaps in the numbering are allowed: locators 0, 1 and 3 give three positions. The results go
    // behind whatever the list already holds, so positions from the definition count towards the
    // later wheel checks too.
    for (uint32_t i = 0; i < VEHICLE_WHEEL_LOCATORS; ++i) {
        char locator[16];
        // An eight-character prefix such as "wheel_r_" takes ten bytes with its digit and
        // terminator. A prefix of more than 14 characters would be cut short and the lookup would
        // search for a different name.
        snprintf(locator, sizeof locator, "%s%u", prefix, i);
        placement_scale_t transform;
        // The list grows only after the locator is found, so a missing one leaves no blank entry,
        // and the last element is written only if the growth succeeded.
        if (vehicle_model_locator(geom, locator, transform) && out.grow_by(1))
            out[out.count() - 1] = transform.position;
    }
}

// The axle-pair rule: false, with the message, for fewer than two or an odd number of wheels.
bool check_wheel_count(uint32_t n, const char* which, const char* vehicle) {
    // This test comes first because zero is even and would pass the next one. With both, 0 and 1
    // are reported as not enough, 3 as odd, and 2 or 4 are accepted.
    if (n <= 1) {
        msg_error("Not enough (%u) %s wheels in model %s.", n, which, vehicle);
        return false;
    }
    if (n % 2 != 0) {
        msg_error("Odd number (%u) of %s wheels in model %s.", n, which, vehicle);
        return false;
    }
    return true;
}

} // namespace

// Makes sure the geometry is loaded before handing it out. A null or dead description, or one
// whose geometry cannot be provided, gives null, which vehicle_model_locator accepts, so the two
// calls can be chained without a test between them. The caller only borrows the pointer; the
// description keeps the reference.
model_geom_u* vehicle_model_geometry(model_desc_u* desc) {
    if (!desc || !desc->is_alive() || !desc->ensure_geometry())
        return nullptr;
    return desc->geometry.get();
}

// On false the output is left untouched. Callers rely on this to keep a value from the definition
// when the model has no such locator.
bool vehicle_model_locator(model_geom_u* geom, const char* name, placement_scale_t& out) {
    if (!geom)
        return false;
    const int32_t index = geom->find_locator(name);
    // The sign has to be tested before the cast below: -1 as an unsigned index would become
    // 4294967295.
    if (index < 0)
        return false;
    out = geom->get_locator_transform(uint32_t(index));
    return true;
}

// Maps the members to the names used in definitions. A member left out of this table is unknown to
// the attribute system and has to be handled by hand, as total_capacity is in the driveable class.
// The end entry must stay last.
const unit_attribute_t base_vehicle_data_u::attributes[] = {
    VEHICLE_ATTR(base_vehicle_data_u, name, UAT_STRING, nullptr, "name"),
    VEHICLE_ATTR(base_vehicle_data_u, model, UAT_RESOURCE_TIE, &MODEL_DESC_TIE_DOMAIN, "model"),
    VEHICLE_ATTR(base_vehicle_data_u, animated_model, UAT_RESOURCE_TIE, &MODEL_DESC_TIE_DOMAIN,
                 "animated_model"),
    VEHICLE_ATTR(base_vehicle_data_u, look_name, UAT_STRING, nullptr, "look_name"),
    VEHICLE_ATTR(base_vehicle_data_u, variant_name, UAT_STRING, nullptr, "variant_name"),
    VEHICLE_ATTR(base_vehicle_data_u, collision, UAT_RESOURCE_TIE, &MODEL_COLL_TIE_DOMAIN,
                 "collision"),
    VEHICLE_ATTR(base_vehicle_data_u, rwheel_model, UAT_RESOURCE_TIE, &MODEL_DESC_TIE_DOMAIN,
                 "rwheel_model"),
    VEHICLE_ATTR(base_vehicle_data_u, wheel_mass, UAT_FLOAT, nullptr, "wheel_mass"),
    VEHICLE_ATTR(base_vehicle_data_u, rwheel_positions, UAT_FLOAT3_ARRAY, nullptr,
                 "rwheel_positions"),
    VEHICLE_ATTR(base_vehicle_data_u, wheel_radius, UAT_FLOAT, nullptr, "wheel_radius"),
    VEHICLE_ATTR(base_vehicle_data_u, thook_position, UAT_FLOAT3, nullptr, "thook_position"),
    VEHICLE_ATTR(base_vehicle_data_u, game_points, UAT_FLOAT, nullptr, "game_points"),
    VEHICLE_ATTR_END(base_vehicle_data_u),
};
// The parent descriptor is passed by address, so the chain from derived class to unit_t does not
// depend on the order in which these constants are initialised.
const unit_descriptor_t base_vehicle_data_u::descriptor =
    unit_describe("base_vehicle_data", "base_vehicle_data_u", &unit_create<base_vehicle_data_u>,
                  &unit_t::descriptor, base_vehicle_data_u::attributes);

base_vehicle_data_u::base_vehicle_data_u(unit_system_t* system) : unit_t(system) {
    // Both names start as "default", so a definition that sets neither still names a look and a
    // variant.
    look_name.assign("default");
    variant_name.assign("default");
}

// Each level releases the attributes of its own descriptor and then calls its parent's destroy, so
// teardown runs from the derived class down to unit_t. A new derived class with a table needs the
// same pair of calls in the same order.
void base_vehicle_data_u::destroy() {
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

bool base_vehicle_data_u::post_load() {
    // The chain stops at the first failure, and unit_t::post_load runs only once the data has
    // passed. wheel_radius is not tested here because read_model_locators replaces it with the
    // value from the wheel model and checks it there.
    return fields_in_range(this, {{"wheel_mass", wheel_mass, WHEEL_MASS_MIN, WHEEL_MASS_MAX}}) &&
           wheel_positions_ok(unit_label(this).c_str(), "rwheel_positions", rwheel_positions) &&
           unit_t::post_load();
}

// Marks the vehicle as unusable: these are the three references that has_models tests, so clearing
// them makes it answer false. The name and the numbers stay, which lets callers still print the
// name after dropping. Calling it twice does no harm.
void base_vehicle_data_u::drop_models() {
    model.reset();
    collision.reset();
    rwheel_model.reset();
}

bool base_vehicle_data_u::has_models() const {
    return model.get() && collision.get() && rwheel_model.get();
}

// Leaves either all three models or none: with the body and collision present but the rear wheel
// missing, the two loaded ones are let go as well. Reading the locators can still drop them, so a
// complete set on entry does not guarantee one on return.
void base_vehicle_data_u::validate_models() {
    if (has_models())
        read_model_locators();
    else
        drop_models();
}

void base_vehicle_data_u::read_model_locators() {
    model_desc_u* desc = model.get();
    if (!desc || !desc->is_alive()) {
        drop_models();
        return;
    }
    model_geom_u* geom = vehicle_model_geometry(desc);
    // If the geometry could not be loaded, geom is null and this adds nothing; only positions from
    // the definition can then satisfy the wheel count.
    append_wheel_locators(geom, "wheel_r_", rwheel_positions);
    const string_heap_t where = unit_label(this);
    // Both checks run on the combined list of definition and locator positions. Two positions from
    // the definition and two from the model therefore count as four wheels.
    if (!check_wheel_count(rwheel_positions.count(), "rear", name.c_str()) ||
        !wheel_positions_ok(where.c_str(), "rear wheel positions", rwheel_positions)) {
        drop_models();
        return;
    }
    placement_scale_t hook;
    // The stored hook position is replaced in either case, by the locator's position or by the
    // fallback (0, 1, 5). Unlike the trailer's own "hook", this locator is optional.
    thook_position =
        vehicle_model_locator(geom, "hook_t", hook) ? hook.position : vec3_t{0.0f, 1.0f, 5.0f};
    placement_scale_t bb;
    if (vehicle_model_locator(vehicle_model_geometry(rwheel_model.get()), "bb", bb)) {
        // The radius is the height coordinate z of the "bb" locator in the rear wheel model: a
        // locator at z = 0.48 gives a wheel of radius 0.48 m, inside the accepted 0.1 to 2.0.
        wheel_radius = bb.position.z;
        // The hook is checked only in this branch because the other one drops the models anyway.
        if (!data_vector_ok(thook_position, VEHICLE_LOCATOR_LIMIT, where.c_str(),
                            "locator \"hook_t\"") ||
            !data_number_ok(wheel_radius, WHEEL_RADIUS_MIN, WHEEL_RADIUS_MAX, where.c_str(),
                            "wheel radius (the rear wheel model's \"bb\" locator)"))
            drop_models();
    } else {
        drop_models();
        msg_error("Missing bb bone in wheel. Model: %s.", name.c_str());
    }
}

// The textual name can differ from the member's: vehicle_class is written "class" in definitions,
// a word C++ reserves.
const unit_attribute_t driveable_vehicle_data_u::attributes[] = {
    VEHICLE_ATTR(driveable_vehicle_data_u, fwheel_model, UAT_RESOURCE_TIE, &MODEL_DESC_TIE_DOMAIN,
                 "fwheel_model"),
    VEHICLE_ATTR(driveable_vehicle_data_u, wipers, UAT_RESOURCE_TIE, &MODEL_ANIM_TIE_DOMAIN,
                 "wipers"),
    VEHICLE_ATTR(driveable_vehicle_data_u, door_open, UAT_RESOURCE_TIE, &MODEL_ANIM_TIE_DOMAIN,
                 "door_open"),
    VEHICLE_ATTR(driveable_vehicle_data_u, door_close, UAT_RESOURCE_TIE, &MODEL_ANIM_TIE_DOMAIN,
                 "door_close"),
    VEHICLE_ATTR(driveable_vehicle_data_u, chasis_data, UAT_LINK_PTR, &chasis_link, "chasis_data"),
    VEHICLE_ATTR(driveable_vehicle_data_u, brakes_data, UAT_LINK_PTR, &brakes_link, "brakes_data"),
    VEHICLE_ATTR(driveable_vehicle_data_u, engine_data, UAT_LINK_PTR, &engine_link, "engine_data"),
    VEHICLE_ATTR(driveable_vehicle_data_u, transmission_data, UAT_LINK_PTR, &transmission_link,
                 "transmission_data"),
    VEHICLE_ATTR(driveable_vehicle_data_u, wheel_data, UAT_LINK_PTR, &wheel_link, "wheel_data"),
    VEHICLE_ATTR(driveable_vehicle_data_u, sdata_int, UAT_LINK_PTR, &any_link, "sdata_int"),
    VEHICLE_ATTR(driveable_vehicle_data_u, sdata_ext, UAT_LINK_PTR, &any_link, "sdata_ext"),
    VEHICLE_ATTR(driveable_vehicle_data_u, camera_behind, UAT_LINK_PTR, &any_link, "camera_behind"),
    VEHICLE_ATTR(driveable_vehicle_data_u, camera_driver, UAT_LINK_PTR, &any_link, "camera_driver"),
    VEHICLE_ATTR(driveable_vehicle_data_u, camera_front, UAT_LINK_PTR, &any_link, "camera_front"),
    VEHICLE_ATTR(driveable_vehicle_data_u, camera_door, UAT_LINK_PTR, &any_link, "camera_door"),
    VEHICLE_ATTR(driveable_vehicle_data_u, camera_start, UAT_LINK_PTR, &any_link, "camera_start"),
    VEHICLE_ATTR(driveable_vehicle_data_u, fwheel_positions, UAT_FLOAT3_ARRAY, nullptr,
                 "fwheel_positions"),
    VEHICLE_ATTR(driveable_vehicle_data_u, vehicle_class, UAT_U32, nullptr, "class"),
    VEHICLE_ATTR(driveable_vehicle_data_u, driver_pos, UAT_FLOAT3, nullptr, "driver_pos"),
    VEHICLE_ATTR(driveable_vehicle_data_u, capacity_sitting, UAT_U32, nullptr, "capacity_sitting"),
    VEHICLE_ATTR(driveable_vehicle_data_u, capacity_standing, UAT_U32, nullptr,
                 "capacity_standing"),
    VEHICLE_ATTR(driveable_vehicle_data_u, interior_mirror_left, UAT_FLOAT3_ARRAY, nullptr,
                 "interior_mirror_left"),
    VEHICLE_ATTR(driveable_vehicle_data_u, interior_mirror_right, UAT_FLOAT3_ARRAY, nullptr,
                 "interior_mirror_right"),
    VEHICLE_ATTR(driveable_vehicle_data_u, camera_Z_coef, UAT_FLOAT, nullptr, "camera_Z_coef"),
    VEHICLE_ATTR(driveable_vehicle_data_u, camera_Y_ofs, UAT_FLOAT, nullptr, "camera_Y_ofs"),
    VEHICLE_ATTR(driveable_vehicle_data_u, camera_front_placement, UAT_PLACEMENT, nullptr,
                 "camera_front_placement"),
    VEHICLE_ATTR(driveable_vehicle_data_u, steering_lock, UAT_FLOAT, nullptr, "steering_lock"),
    VEHICLE_ATTR_END(driveable_vehicle_data_u),
};
const unit_descriptor_t driveable_vehicle_data_u::descriptor = unit_describe(
    "driveable_vehicle_data", "driveable_vehicle_data_u", &unit_create<driveable_vehicle_data_u>,
    &base_vehicle_data_u::descriptor, driveable_vehicle_data_u::attributes);

void driveable_vehicle_data_u::destroy() {
    destroy_attributes(&descriptor);
    base_vehicle_data_u::destroy();
}

// total_capacity is computed in post_load and has no entry in the attribute table, so it is
// carried over to the copy by hand. The cast relies on the inherited clone creating an object of
// this same class. A failed clone is passed on as null.
unit_base_t* driveable_vehicle_data_u::clone() const {
    unit_base_t* copy = base_vehicle_data_u::clone();
    if (copy)
        static_cast<driveable_vehicle_data_u*>(copy)->total_capacity = total_capacity;
    return copy;
}

bool driveable_vehicle_data_u::post_load() {
    // Derived from the two loaded counts: 40 seats and 60 standing places give 100. It has to be
    // recomputed if either count is changed after loading.
    total_capacity = capacity_sitting + capacity_standing;
    // The class's own fields are checked before the inherited ones, so an error in the front
    // wheels or the steering lock hides errors in the base fields until it is corrected.
    return wheel_positions_ok(unit_label(this).c_str(), "fwheel_positions", fwheel_positions) &&
           fields_in_range(this, {{"steering_lock", steering_lock, STEERING_LOCK_MIN,
                                   STEERING_LOCK_MAX}}) &&
           base_vehicle_data_u::post_load();
}

void driveable_vehicle_data_u::validate_models() {
    base_vehicle_data_u::validate_models();
    // The front wheel model is not among the references has_models tests, so its absence is turned
    // into a drop of the other three here. The message appears even if the base validation has
    // already dropped them.
    if (!fwheel_model.get()) {
        drop_models();
        msg_error("Unable to load front wheel model for vehicle: %s", name.c_str());
    }
}

void driveable_vehicle_data_u::read_model_locators() {
    // The base part runs first and may drop the models, which is why the model is fetched only
    // afterwards and tested again before its geometry is used.
    base_vehicle_data_u::read_model_locators();
    model_desc_u* desc = model.get();
    if (!desc || !desc->is_alive()) {
        drop_models();
        return;
    }
    model_geom_u* geom = vehicle_model_geometry(desc);
    placement_scale_t locator;
    // Without a "driver" locator the position from the definition stays in force; the same holds
    // for the front camera below.
    if (vehicle_model_locator(geom, "driver", locator))
        driver_pos = locator.position;
    if (vehicle_model_locator(geom, "camera_front", locator))
        camera_front_placement = {locator.position, locator.orientation};
    append_wheel_locators(geom, "wheel_f_", fwheel_positions);
    const string_heap_t where = unit_label(this);
    // The driver position is checked here rather than in post_load so that one test covers both
    // sources, the definition and the locator.
    if (!check_wheel_count(fwheel_positions.count(), "front", name.c_str()) ||
        !wheel_positions_ok(where.c_str(), "front wheel positions", fwheel_positions) ||
        !data_vector_ok(driver_pos, VEHICLE_LOCATOR_LIMIT, where.c_str(), "driver position"))
        drop_models();
}

const unit_attribute_t trailer_vehicle_data_u::attributes[] = {
    VEHICLE_ATTR(trailer_vehicle_data_u, mass, UAT_FLOAT, nullptr, "mass"),
    VEHICLE_ATTR(trailer_vehicle_data_u, fragility, UAT_FLOAT, nullptr, "fragility"),
    VEHICLE_ATTR_END(trailer_vehicle_data_u),
};
const unit_descriptor_t trailer_vehicle_data_u::descriptor = unit_describe(
    "trailer_vehicle_data", "trailer_vehicle_data_u", &unit_create<trailer_vehicle_data_u>,
    &base_vehicle_data_u::descriptor, trailer_vehicle_data_u::attributes);

void trailer_vehicle_data_u::destroy() {
    destroy_attributes(&descriptor);
    base_vehicle_data_u::destroy();
}

void trailer_vehicle_data_u::read_model_locators() {
    model_desc_u* desc = model.get();
    if (!desc || !desc->is_alive()) {
        drop_models();
        return;
    }
    base_vehicle_data_u::read_model_locators();
    // The base reading may have dropped the models and logged why. Returning here avoids a second
    // message about a hook that no longer matters.
    if (!model.get())
        return;
    placement_scale_t hook;
    // A trailer's own "hook" locator has no fallback: without it the models are dropped, whereas a
    // missing "hook_t" in the base reading only selects a default position.
    if (vehicle_model_locator(vehicle_model_geometry(desc), "hook", hook)) {
        hook_point = hook.position;
    } else {
        drop_models();
        msg_error("Missing hook locator in model %s.", name.c_str());
    }
}

const unit_attribute_t engine_data_u::attributes[] = {
    VEHICLE_ATTR(engine_data_u, torque, UAT_FLOAT, nullptr, "torque"),
    VEHICLE_ATTR(engine_data_u, front_wheel_engine, UAT_BOOL, nullptr, "front_wheel_engine"),
    VEHICLE_ATTR(engine_data_u, game_points, UAT_FLOAT, nullptr, "game_points"),
    VEHICLE_ATTR(engine_data_u, price, UAT_FLOAT, nullptr, "price"),
    VEHICLE_ATTR_END(engine_data_u),
};
const unit_descriptor_t engine_data_u::descriptor =
    unit_describe("engine_data", "engine_data_u", &unit_create<engine_data_u>, &unit_t::descriptor,
                  engine_data_u::attributes);

void engine_data_u::destroy() {
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

bool engine_data_u::post_load() {
    // Zero torque is within the range, so an engine without pull loads; negative values are
    // refused.
    return fields_in_range(this, {{"torque", torque, 0.0f, TORQUE_MAX}}) && unit_t::post_load();
}

const unit_attribute_t brakes_data_u::attributes[] = {
    VEHICLE_ATTR(brakes_data_u, torque, UAT_FLOAT, nullptr, "torque"),
    VEHICLE_ATTR(brakes_data_u, balance, UAT_FLOAT, nullptr, "balance"),
    VEHICLE_ATTR(brakes_data_u, game_points, UAT_FLOAT, nullptr, "game_points"),
    VEHICLE_ATTR(brakes_data_u, price, UAT_FLOAT, nullptr, "price"),
    VEHICLE_ATTR_END(brakes_data_u),
};
const unit_descriptor_t brakes_data_u::descriptor =
    unit_describe("brakes_data", "brakes_data_u", &unit_create<brakes_data_u>, &unit_t::descriptor,
                  brakes_data_u::attributes);

void brakes_data_u::destroy() {
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

// A negative torque or a share beyond 0..1 would make braking accelerate a wheel.
bool brakes_data_u::post_load() {
    return fields_in_range(this, {{"torque", torque, 0.0f, TORQUE_MAX},
                                  {"balance", balance, 0.0f, 1.0f}}) &&
           unit_t::post_load();
}

const unit_attribute_t transmission_data_u::attributes[] = {
    VEHICLE_ATTR(transmission_data_u, differential_ratio, UAT_FLOAT, nullptr, "differential_ratio"),
    VEHICLE_ATTR(transmission_data_u, rpm_limit, UAT_FLOAT, nullptr, "rpm_limit"),
    VEHICLE_ATTR(transmission_data_u, ratios, UAT_FLOAT_ARRAY, nullptr, "ratios"),
    VEHICLE_ATTR(transmission_data_u, game_points, UAT_FLOAT, nullptr, "game_points"),
    VEHICLE_ATTR(transmission_data_u, price, UAT_FLOAT, nullptr, "price"),
    VEHICLE_ATTR_END(transmission_data_u),
};
const unit_descriptor_t transmission_data_u::descriptor =
    unit_describe("transmission_data", "transmission_data_u", &unit_create<transmission_data_u>,
                  &unit_t::descriptor, transmission_data_u::attributes);

void transmission_data_u::destroy() {
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

// The gear operations index ratios[gear] for every gear below the array length and ratios[0]
// for reverse: a transmission needs reverse and a first gear to be driven at all.
bool transmission_data_u::post_load() {
    // Tested before the values because an empty or one-entry list would pass the range check. Six
    // entries mean reverse at index 0 and five forward gears at 1 to 5.
    if (ratios.count() < 2) {
        string_heap_t unit_name;
        get_name(unit_name);
        msg_error("[vehicle] Transmission '%s' has %u gear ratios; reverse and a first gear are "
                  "needed.",
                  unit_name.c_str(), ratios.count());
        return false;
    }
    // The differential's lower bound of 0.1 excludes zero and negative ratios. The gear ratios are
    // bounded by magnitude only, so their range includes both signs and zero.
    return fields_in_range(this, {{"differential_ratio", differential_ratio, 0.1f, RATIO_MAX},
                                  {"rpm_limit", rpm_limit, 500.0f, 20000.0f}}) &&
           array_in_range(this, "ratios", ratios, -RATIO_MAX, RATIO_MAX) && unit_t::post_load();
}

const unit_attribute_t chasis_data_u::attributes[] = {
    VEHICLE_ATTR(chasis_data_u, cdrag, UAT_FLOAT, nullptr, "cdrag"),
    VEHICLE_ATTR(chasis_data_u, ccr, UAT_FLOAT, nullptr, "ccr"),
    VEHICLE_ATTR(chasis_data_u, frontal_area, UAT_FLOAT, nullptr, "frontal_area"),
    VEHICLE_ATTR(chasis_data_u, cfm, UAT_FLOAT, nullptr, "cfm"),
    VEHICLE_ATTR(chasis_data_u, erp, UAT_FLOAT, nullptr, "erp"),
    VEHICLE_ATTR(chasis_data_u, uplift, UAT_FLOAT, nullptr, "uplift"),
    VEHICLE_ATTR_END(chasis_data_u),
};
const unit_descriptor_t chasis_data_u::descriptor =
    unit_describe("chasis_data", "chasis_data_u", &unit_create<chasis_data_u>, &unit_t::descriptor,
                  chasis_data_u::attributes);

void chasis_data_u::destroy() {
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

bool chasis_data_u::post_load() {
    // Only uplift may be negative. In ODE erp is the share of a joint's error corrected in one
    // step, so 0.2 takes 2 mm off an error of 10 mm, and cfm softens the constraint.
    return fields_in_range(this, {{"cdrag", cdrag, 0.0f, 50.0f},
                                  {"ccr", ccr, 0.0f, 1000.0f},
                                  {"frontal_area", frontal_area, 0.0f, 100.0f},
                                  {"cfm", cfm, 0.0f, 1.0f},
                                  {"erp", erp, 0.0f, 1.0f},
                                  {"uplift", uplift, -2.0f, 2.0f}}) &&
           unit_t::post_load();
}

const unit_attribute_t pacejka_data_u::attributes[] = {
    VEHICLE_ATTR(pacejka_data_u, a, UAT_FLOAT_ARRAY, nullptr, "a"),
    VEHICLE_ATTR_END(pacejka_data_u),
};
const unit_descriptor_t pacejka_data_u::descriptor =
    unit_describe("pacejka_data", "pacejka_data_u", &unit_create<pacejka_data_u>,
                  &unit_t::descriptor, pacejka_data_u::attributes);

void pacejka_data_u::destroy() {
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

bool pacejka_data_u::post_load() {
    // A short list is refused outright, while a longer one is accepted; the range check below then
    // covers the surplus values as well.
    if (a.count() < PACEJKA_COEFFICIENTS) {
        string_heap_t unit_name;
        get_name(unit_name);
        msg_error("[vehicle] Tyre coefficients '%s' hold %u values; %u are needed.",
                  unit_name.c_str(), a.count(), PACEJKA_COEFFICIENTS);
        return false;
    }
    return array_in_range(this, "a", a, -PACEJKA_MAX, PACEJKA_MAX) && unit_t::post_load();
}

// The two coefficient sets are owner pointers, unlike the links by which a vehicle refers to its
// parts: they belong to this wheel definition. Their length and range are checked by
// pacejka_data_u::post_load.
const unit_attribute_t wheel_data_u::attributes[] = {
    VEHICLE_ATTR(wheel_data_u, pacejka_longitudinal, UAT_OWNER_PTR, &pacejka_owner,
                 "pacejka_longitudinal"),
    VEHICLE_ATTR(wheel_data_u, pacejka_lateral, UAT_OWNER_PTR, &pacejka_owner, "pacejka_lateral"),
    VEHICLE_ATTR(wheel_data_u, game_points, UAT_FLOAT, nullptr, "game_points"),
    VEHICLE_ATTR(wheel_data_u, price, UAT_FLOAT, nullptr, "price"),
    VEHICLE_ATTR_END(wheel_data_u),
};
const unit_descriptor_t wheel_data_u::descriptor =
    unit_describe("wheel_data", "wheel_data_u", &unit_create<wheel_data_u>, &unit_t::descriptor,
                  wheel_data_u::attributes);

void wheel_data_u::destroy() {
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

const unit_attribute_t accessory_data_u::attributes[] = {
    VEHICLE_ATTR(accessory_data_u, game_points, UAT_FLOAT, nullptr, "game_points"),
    VEHICLE_ATTR(accessory_data_u, ui_name, UAT_STRING, nullptr, "ui_name"),
    VEHICLE_ATTR(accessory_data_u, price, UAT_FLOAT, nullptr, "price"),
    VEHICLE_ATTR_END(accessory_data_u),
};
const unit_descriptor_t accessory_data_u::descriptor =
    unit_describe("accessory_data", "accessory_data_u", &unit_create<accessory_data_u>,
                  &unit_t::descriptor, accessory_data_u::attributes);

void accessory_data_u::destroy() {
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

} // namespace kelvo

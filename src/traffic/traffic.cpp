// The traffic unit: its 60 car records, their allocation and release, and the model pool.
#include "traffic/traffic.h"

#include "effects/packets/rpp_packets.h"
#include "effects/particles/flare_hookups.h"
#include "kernel/math/data_number.h"
#include "kernel/msg.h"
#include "models/model_coll_shapes.h"
#include "models/model_geom.h"
#include "models/model_resource.h"
#include "physics/physics.h"
#include "render/draw/r_proto.h"
#include "sound/sound.h"
#include "ufs/ufs.h"
#include "units/def/def.h"
#include "units/sii/unit_load.h"
#include "units/unit_system.h"
#include "vehicle/vehicle_data.h"
#include "world/base_ctrl.h"
#include "world/unit_directory.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kelvo {
namespace {

// The constructor seeds the generator with this one value and init does not reseed it, so the
// generator starts from the same state in each run.
constexpr uint32_t TRAFFIC_SEED = 1953781;
// Entries of the model pool: one per car record.
constexpr uint32_t POOL_SIZE = TRAFFIC_VEHICLES;
// As a model's allowed_count this asks for an even share of the pool entries left over by models
// with a fixed count; zero keeps the model out of the pool.
constexpr uint32_t ALLOWED_SHARE = UINT32_MAX;
// A car's body: mass, centre of mass above its origin, collision group of a driving car.
constexpr float BODY_MASS = 400.0f;
constexpr float INSTANCE_DELAY = 0.11f;
// Car sounds start muted unless 10 is the active sound group, and snd_set_active_group later mutes
// or unmutes them together.
constexpr int32_t CAR_SOUND_GROUP = 10;
// What the traffic can take of a model's numbers: a base speed (m/s), a wheel radius and wheel
// locators (metres from the car's origin) of a car; more colours than these are not read.
constexpr float MODEL_SPEED_MAX = 100.0f;
constexpr float MODEL_WHEEL_RADIUS_MIN = 0.05f;
constexpr float MODEL_WHEEL_RADIUS_MAX = 2.0f;
constexpr float MODEL_LOCATOR_LIMIT = 50.0f;
// Bounds the read loop in load_colours, whose count comes from a data file.
constexpr uint32_t COLOURS_MAX = 1024;

// Leaves out untouched when the locator is missing, so the caller has to supply its own fallback.
bool geometry_locator(model_geom_u* geom, const char* name, vec3_t& out) {
    placement_scale_t transform;
    if (!vehicle_model_locator(geom, name, transform))
        return false;
    out = transform.position;
    return true;
}

// The locators "wheel_f_0", "wheel_f_1", "wheel_r_0" .. "wheel_r_3" into out, (0, -1, 0) for
// the missing ones; the number found.
uint32_t read_wheel_locators(model_geom_u* geom, vec3_t (&out)[TRAFFIC_WHEELS]) {
    uint32_t found = 0;
    for (uint32_t i = 0; i < TRAFFIC_WHEELS; ++i) {
        char name[16];
        // Slots 0 and 1 are front wheels and the later ones rear, so i = 4 gives "wheel_r_2".
        // create_vehicle_instances relies on the same split when it picks the wheel model.
        snprintf(name, sizeof name, "%s%u", i < 2 ? "wheel_f_" : "wheel_r_", i < 2 ? i : i - 2);
        if (geometry_locator(geom, name, out[i]))
            ++found;
        else
            out[i] = {0.0f, -1.0f, 0.0f};
    }
    return found;
}

// Whether the numbers of the model of folder (speed, wheel locators, front wheel radius) are
// ones the traffic can take; the first that is not logs its error. A wheel without a radius
// keeps the car's default.
bool model_numbers_ok(traffic_model_u* m, const char* folder) {
    if (!data_number_ok(m->speed, 0.0f, MODEL_SPEED_MAX, folder, "speed"))
        return false;
    vec3_t locators[TRAFFIC_WHEELS];
    read_wheel_locators(vehicle_model_geometry(m->model_desc.get()), locators);
    // A missing locator holds the fallback (0, -1, 0), which lies well within the 50 m limit, so
    // it does not get the model rejected.
    for (const vec3_t& locator : locators)
        if (!data_vector_ok(locator, MODEL_LOCATOR_LIMIT, folder, "wheel locator"))
            return false;
    vec3_t bb;
    // A wheel model without a "bb" locator passes unchecked; set_up_vehicle then logs the gap and
    // uses a radius of 1.
    return !geometry_locator(vehicle_model_geometry(m->wheel_f_desc.get()), "bb", bb) ||
           data_number_ok(bb.z, MODEL_WHEEL_RADIUS_MIN, MODEL_WHEEL_RADIUS_MAX, folder,
                          "front wheel radius (the \"bb\" locator)");
}

// Cuts a wheel folder name to its first four characters.
void cut_wheel_name(string_heap_t& name) {
    if (name.length() <= 4)
        return;
    // The kept characters go through a local buffer because name would otherwise be assigned from
    // its own storage. "abcdefg" becomes "abcd"; names of four characters or fewer stay as they
    // are.
    char kept[5];
    memcpy(kept, name.c_str(), 4);
    kept[4] = 0;
    name = kept;
}

#define ATTR(cls, member, type, domain, name)                                                      \
    { &cls::descriptor, UNIT_ATTRIBUTE_OFFSET(cls, member), type, domain, name }
// Closes an attribute table. unit_describe is given no count, so a table needs this entry even
// when it is otherwise empty, as that of traffic_u is.
#define ATTR_END(cls)                                                                              \
    { &cls::descriptor, 0, UAT_END, nullptr, "" }

} // namespace

// ---- traffic_model_u ----

const unit_attribute_t traffic_model_u::attributes[] = {
    ATTR(traffic_model_u, wheel_f, UAT_STRING, nullptr, "wheel_f"),
    ATTR(traffic_model_u, wheel_r, UAT_STRING, nullptr, "wheel_r"),
    ATTR(traffic_model_u, speed, UAT_FLOAT, nullptr, "speed"),
    ATTR(traffic_model_u, speed_class, UAT_U32, nullptr, "speed_class"),
    ATTR(traffic_model_u, allowed_count, UAT_U32, nullptr, "allowed_count"),
    ATTR(traffic_model_u, attachable, UAT_BOOL, nullptr, "attachable"),
    ATTR(traffic_model_u, low_model_desc, UAT_RESOURCE_TIE, &MODEL_DESC_TIE_DOMAIN,
         "low_model_desc"),
    ATTR_END(traffic_model_u),
};
// Defined after its table because statics of one file are initialised in order: the table needs
// only this descriptor's address, while unit_describe receives the finished table.
const unit_descriptor_t traffic_model_u::descriptor =
    unit_describe("traffic_model", "traffic_model_u", &unit_create<traffic_model_u>,
                  &unit_t::descriptor, traffic_model_u::attributes);

// The four handles that load_model fills are not in the attribute table and are dropped by hand;
// low_model_desc is in the table and is left to destroy_attributes.
void traffic_model_u::destroy() {
    model_desc.reset();
    collision.reset();
    wheel_f_desc.reset();
    wheel_r_desc.reset();
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

// ---- the car record ----

void traffic_car_t::reset() {
    // The record's index is not touched here: it names the slot, and set_up_vehicle reads it right
    // after a reset. The function also runs on records that are already empty, so each release
    // below has to cope with having nothing to release.
    passed_node.reset();
    item.reset();
    lane = 0;
    distance = 0.0f;
    lane_change_end = 0.0f;
    length = 0.0f;
    t = 0.0f;
    position = {0.0f, 0.0f, 0.0f};
    rotation = {1.0f, 0.0f, 0.0f, 0.0f};
    changing_lane = 0;
    reference_position = {0.0f, 0.0f, 0.0f};
    tangent = {0.0f, 0.0f, -1.0f};
    curve_start = curve_end = start_tangent = end_tangent = {0.0f, 0.0f, 0.0f};
    speed = 0.0f;
    stopped = 0;
    light_group = -1;
    light_timer.reset();
    route.clear();
    merging.clear();
    blinker_left = blinker_right = blinking = 0;
    hold_time = 0.0f;
    offset_delta = offset_base = height_base = height_delta = 0.0f;

    // Record 0 is a valid car, so -1 stands for no neighbour.
    ahead = behind = -1;
    prev_rotation = draw_rotation = {1.0f, 0.0f, 0.0f, 0.0f};
    draw_position = {0.0f, 0.0f, 0.0f};
    wheel_angle = 0.0f;
    wheel_radius = 1.0f;
    base_speed = speed_offset = target_speed = 0.0f;
    model = 0;
    // Instances go before the packets their lists count.
    body_instance.reset();
    low_instance.reset();
    for (owner_ptr_t<model_object_u>& wheel : wheel_instances)
        wheel.reset();
    paint_packet.reset();
    light_packet.reset();
    box_size = {0.0f, 0.0f, 0.0f};
    for (vec3_t& locator : wheel_locators)
        locator = {0.0f, -1.0f, 0.0f};
    state = 0;
    advanced = 0;
    length_sq = 0.0f;
    has_obstacle = 0;
    obstacle_dist_sq = obstacle_speed = safe_dist_sq = prev_ratio = 0.0f;
    // The wheels hang on the body: joints, then shapes, then bodies, all before it.
    for (auto_ptr_t<physics_joint_t>& joint : wheel_joints)
        joint.reset();
    for (auto_ptr_t<physics_shape_t>& shape : wheel_shapes)
        shape.reset();
    for (auto_ptr_t<physics_actor_dynamic_t>& wheel : wheel_bodies)
        wheel.reset();
    crash_timer = 0.0f;
    crash_age = 0.0f;
    build_wheels = 0;
    visible = 0;
    // The list holds plain pointers that the record owns. They are deleted while the body still
    // exists, and the list is cleared so that the next reset does not delete them again.
    for (physics_shape_t* shape : shapes)
        delete shape;
    shapes.clear();
    body.reset();
    wheel_count = 0;
    lights = 0;
    brake_timer = lane_change_timer = 0.0f;
    detail = 0;
    route_known = 0;
    // These are owner pointers: dropping one destroys the sound, which releases its channel and
    // takes it off the sound core's list.
    engine_sound.reset();
    horn_sound.reset();
    instance_delay = 0.0f;
    // The largest finite float, so a car whose distance has not been measured yet compares as
    // farther than any measured one.
    player_dist_sq = 3.4028235e38f;
    queue_owner = nullptr;
    queue_on_prefab = false;
    queue_slot = 0;
}

// Speeds up gradually but slows down at once. With a step of 0.1 a car gains at most 1: from 10
// towards 20 it reaches 11, and from 10 towards 10.5 it stops at 10.5 without overshooting. At
// equal speeds nothing changes.
void traffic_car_t::follow_target_speed(float step) {
    if (target_speed > speed) {
        speed = std::fmin(speed + 10.0f * step, target_speed);
    } else if (target_speed < speed) {
        // Each drop in speed starts the timer again at 1; speeding up leaves it alone.
        brake_timer = 1.0f;
        speed = target_speed;
    }
}

// ---- traffic_u ----

const unit_attribute_t traffic_u::attributes[] = {ATTR_END(traffic_u)};
const unit_descriptor_t traffic_u::descriptor = unit_describe(
    "traffic", "traffic_u", &unit_create<traffic_u>, &unit_t::descriptor, traffic_u::attributes);

// Numbers and empties the records and seeds the generator. The free list, the models and the model
// pool are left to init, which has to run before cars can be allocated.
traffic_u::traffic_u(unit_system_t* system) : unit_t(system) {
    for (uint32_t i = 0; i < TRAFFIC_VEHICLES; ++i) {
        vehicles[i].index = i;
        vehicles[i].reset();
    }
    random.seed(TRAFFIC_SEED);
    init_controller_params();
    build_decals();
}

void traffic_u::destroy() {
    // The hooks are cleared only while they are this unit's own, so another traffic unit that has
    // registered since keeps its registration.
    if (traffic_get_queue_hooks() == this)
        traffic_set_queue_hooks(nullptr);
    // The cars go before the pool and the models, because their instances, shapes and sounds were
    // made from that data.
    for (traffic_car_t& c : vehicles)
        c.reset();
    // With both counts at zero alloc_vehicle returns -1 and is_active finds nothing, whatever
    // numbers the slot arrays still hold.
    free_count = 0;
    active_count = 0;
    special_motion.clear();
    chains.clear();
    prefab_records.clear();
    pool.clear();
    models.clear();
    colours.clear();
    bus_prev_item.reset();
    for (traffic_decal_block_t* block : {&shadow_decals, &light_decals}) {
        // A block may have no proto. The pointer is nulled after the release so that a second pass
        // would not release it twice.
        if (block->proto)
            gfx_proto_release(block->proto);
        block->proto = nullptr;
    }
    decal_packets.clear();
    decal_model_packet.reset();
    unit_t::destroy();
}

// The order matters: pool entries store indices into colours and models, so both lists must be
// filled before create_model_pool. The queue hooks are registered last, when the unit is complete.
void traffic_u::init() {
    load_colours();
    for (uint32_t i = 0; i < TRAFFIC_VEHICLES; ++i) {
        vehicles[i].index = i;
        // alloc_vehicle searches this list from its end, so with a full pool of 60 the first car
        // handed out is record 59.
        free_slots[i] = i;
    }
    free_count = TRAFFIC_VEHICLES;
    active_count = 0;
    load_model_storage();
    pool_model_count = 0;
    // Counts the models that are not attachable. create_model_pool takes the number as the length
    // of the leading part of models it draws from: with ten models, two of them attachable, it
    // uses the first eight.
    for (const owner_ptr_t<traffic_model_u>& model : models)
        pool_model_count += model->attachable ? 0 : 1;
    create_model_pool();
    init_controller_params();
    traffic_set_queue_hooks(this);
}

// A missing file or block leaves the list empty; create_model_pool then logs the error, and cars
// keep their paint packet's own colour.
void traffic_u::load_colours() {
    def_t* root = def_load_file("/def/car_colors.def", false);
    const def_object_t* block = root ? root->find("colors") : nullptr;
    if (block) {
        uint32_t n = block->get_unsigned("color_count");
        if (n > COLOURS_MAX) {
            msg_error("[data] /def/car_colors.def: color_count %u is above %u; the first %u "
                      "colours are read.",
                      n, COLOURS_MAX, COLOURS_MAX);
            n = COLOURS_MAX;
        }
        for (uint32_t i = 0; i < n; ++i) {
            char key[32];
            snprintf(key, sizeof key, "color%u", i);
            // Red sits in the lowest byte and alpha in the highest: 0xFF0080FF gives red 1.0,
            // green 128 / 255 = 0.502, blue 0 and alpha 1.0.
            const uint32_t rgba = block->get_unsigned(key);
            vec4_t colour = {float(rgba & 0xFF) / 255.0f, float((rgba >> 8) & 0xFF) / 255.0f,
                             float((rgba >> 16) & 0xFF) / 255.0f, float(rgba >> 24) / 255.0f};
            // Inserting at the end position appends, so colour i of the file gets index i. The
            // loop stops at a failed insertion, which keeps that numbering free of gaps.
            if (!colours.prepend_copy(colours.count(), colour))
                break;
        }
    }
    // block points into this tree, so the tree goes only after the colours are copied out.
    // Deleting null is harmless when the file did not load.
    delete root;
}

// The order of the two roots sets the order of models, with the "/vehicle/ai" ones first. If a
// listing fails, the models loaded before it stay.
bool traffic_u::load_model_storage() {
    for (const char* root : {"/vehicle/ai", "/vehicle/driveable"}) {
        fs_list_t* listing = unit_folder_list(string(root));
        if (!listing) {
            msg_error("can't init model storage");
            return false;
        }
        for (fs_list_t::link_t* l = listing->first(); l != listing->end(); l = l->next) {
            const fs_entry_t& entry = fs_list_t::value(l);
            if (entry.kind != FS_KIND_FOLDER)
                continue;
            const char* name = entry.name.c_str();
            // Only the part after the last slash is kept, as load_model builds its paths from root
            // and folder: "/vehicle/ai/abc" gives "abc". Names that are empty or begin with a dot
            // are skipped next.
            if (const char* slash = strrchr(name, '/'))
                name = slash + 1;
            if (name[0] == '.' || name[0] == 0)
                continue;
            load_model(root, name);
        }
        delete listing;
    }
    return true;
}

// A model is kept only when its description, geometry, collision and both wheels load and its
// numbers pass. Each early return lets the owner pointer go and the half-loaded model with it. A
// folder without "!desc.sii" is passed over silently.
void traffic_u::load_model(const char* root, const char* folder) {
    char path[512];
    snprintf(path, sizeof path, "%s/%s/!desc.sii", root, folder);
    if (!fs_file_exists(string(path)))
        return;
    file_t* file = fs_open(string(path));
    if (!file)
        return;
    owner_ptr_t<traffic_model_u> model;
    {
        // The inner block ends the reader's life before the file it reads from is deleted.
        unit_load_t reader(file, get_unit_system(system_index()));
        if (reader.load() && reader.roots.count() > 0) {
            unit_base_t* unit = reader.roots[0].stored();
            // Only the first root counts. stored() looks at it without taking it; release() takes
            // ownership once the type check has made the cast valid.
            if (unit && unit->is_alive() &&
                unit_descriptor_t::is_derived_from(unit->get_descriptor(),
                                                   &traffic_model_u::descriptor))
                model = static_cast<traffic_model_u*>(reader.roots[0].release());
        }
    }
    delete file;
    if (!model.get())
        return;
    // The names must be cut before the wheel paths below are built from them.
    cut_wheel_name(model->wheel_f);
    cut_wheel_name(model->wheel_r);
    snprintf(path, sizeof path, "%s/%s/%s.kmd", root, folder, folder);
    model->model_desc = get_model_desc_resource(string(path));
    if (!model->model_desc.get())
        return;
    snprintf(path, sizeof path, "%s/%s/%s.kmc", root, folder, folder);
    model->collision = get_model_coll_resource(string(path));
    if (!model->collision.get())
        return;
    snprintf(path, sizeof path, "/vehicle/wheel/%s/wheel.kmd", model->wheel_f.c_str());
    model->wheel_f_desc = get_model_desc_resource(string(path));
    if (!model->wheel_f_desc.get())
        return;
    snprintf(path, sizeof path, "/vehicle/wheel/%s/wheel.kmd", model->wheel_r.c_str());
    model->wheel_r_desc = get_model_desc_resource(string(path));
    if (!model->wheel_r_desc.get())
        return;
    // The buffer now holds the folder path as a label for error messages. The check comes after
    // the resources because it reads the geometry of the body and the front wheel.
    snprintf(path, sizeof path, "%s/%s", root, folder);
    if (!model_numbers_ok(model.get(), path))
        return;
    // An instance made and dropped at once brings the descriptor's data in.
    owner_ptr_t<unit_base_t> warm(model->model_desc->create_instance(0, 0, false));
    warm.reset();
    // Pool entries and cars refer to a model by its position in this list, so the list must not be
    // reordered once the pool exists.
    models.prepend_move(models.count(), model);
}

// Adds up to n entries for model m and spreads the colours over them in overlapping ranges. With
// 10 colours and n = 4 the entries get 0-2, 2-4, 5-7 and 7-9; with 2 colours and n = 4 they get 0,
// 0, 1 and 1. Rounding the start down and the end up gives each entry at least one colour if there
// are any. When n is 0 the loop does not run, so nothing is divided by zero.
void traffic_u::add_pool_entries(uint32_t m, uint32_t n) {
    const uint64_t c = colours.count();
    for (uint32_t k = 0; k < n && pool.count() < POOL_SIZE; ++k) {
        auto_ptr_t<model_pool_object_t> entry(new (std::nothrow) model_pool_object_t);
        if (!entry.get())
            return;
        entry->model = m;
        // floor(k / n x C) .. ceil((k + 1) / n x C), in integers.
        const uint64_t first = uint64_t(k) * c / n;
        const uint64_t last = (uint64_t(k + 1) * c + n - 1) / n;
        for (uint64_t i = first; i < last; ++i)
            entry->colours.prepend_copy(entry->colours.count(), uint32_t(i));
        pool.prepend_move(pool.count(), entry);
    }
}

// Fills the pool in three passes: fixed counts, even shares, then single entries for the
// remainder. Entry i later decides the model and colours of car record i, which is why the result
// is shuffled.
void traffic_u::create_model_pool() {
    if (colours.count() == 0)
        msg_error("There must be at least one vehicle color.");
    pool.clear();
    pool.request_capacity(POOL_SIZE);
    // The pool takes the first pool_model_count models: the attachable ones are expected last.
    const uint32_t candidates =
        pool_model_count < models.count() ? pool_model_count : models.count();
    uint32_t shared = 0;
    for (uint32_t m = 0; m < candidates; ++m) {
        const uint32_t allowed = models[m]->allowed_count;
        if (allowed == ALLOWED_SHARE)
            ++shared;
        else if (allowed != 0)
            add_pool_entries(m, allowed);
    }
    if (shared > 0) {
        // Rounded down, with the loop after it handing out the rest. If fixed counts took 10 of 60
        // entries and three models share, each gets 50 / 3 = 16, and the first two get one more.
        // With more sharers than free entries the share is 0 and only that loop adds any.
        const uint32_t share = (POOL_SIZE - pool.count()) / shared;
        for (uint32_t m = 0; m < candidates; ++m)
            if (models[m]->allowed_count == ALLOWED_SHARE)
                add_pool_entries(m, share);
        for (uint32_t m = 0; m < candidates && pool.count() != POOL_SIZE; ++m)
            if (models[m]->allowed_count == ALLOWED_SHARE)
                add_pool_entries(m, 1);
    }
    const uint32_t n = pool.count();
    // Swaps random pairs, 6000 times for a full pool, so that a model's entries do not stay side
    // by side. An empty pool skips the loop and random_below is not called with 0.
    for (uint32_t i = 0; n > 0 && i < 100 * n; ++i) {
        const uint32_t a = random_below(n);
        const uint32_t b = random_below(n);
        auto_ptr_t<model_pool_object_t> held =
            static_cast<auto_ptr_t<model_pool_object_t>&&>(pool[a]);
        pool[a] = static_cast<auto_ptr_t<model_pool_object_t>&&>(pool[b]);
        pool[b] = static_cast<auto_ptr_t<model_pool_object_t>&&>(held);
    }
}

float traffic_u::wished_speed(const traffic_car_t* c, float offset) const {
    // A slow model's negative offset must not make the car drive backwards along its lane.
    return std::fmax(std::fmin(c->base_speed + offset, max_speed), 0.0f);
}

bool traffic_u::is_active(uint32_t n) const {
    for (uint32_t i = 0; i < active_count; ++i)
        if (active_slots[i] == n)
            return true;
    return false;
}

float traffic_u::random_float() {
    // Keeps the top 23 bits and scales them by 2^-23. A float holds such a value exactly, so the
    // result runs from 0 up to just below 1 and does not round up to 1.
    return float(random.next_u32() >> 9) * (1.0f / 8388608.0f);
}

// A record is held at most once, which lets remove_special_motion stop at its first match.
void traffic_u::add_special_motion(uint32_t n) {
    for (uint32_t held : special_motion)
        if (held == n)
            return;
    special_motion.prepend_copy(special_motion.count(), n);
}

void traffic_u::remove_special_motion(uint32_t n) {
    for (uint32_t i = 0; i < special_motion.count(); ++i) {
        if (special_motion[i] == n) {
            special_motion.remove(i);
            return;
        }
    }
}

// Returns -1 when no free record has a pool entry. With 40 entries and all 60 records free,
// records 40 to 59 are passed over and 39 is handed out; set_up_vehicle depends on this, as it
// indexes the pool by record number.
int32_t traffic_u::alloc_vehicle() {
    // Only records with a pool entry are handed out; the last such free record goes.
    uint32_t at = free_count;
    // The test comes before the decrement, so the body sees free_count - 1 down to 0 and the
    // unsigned index does not wrap inside it.
    for (uint32_t i = free_count; i-- > 0;) {
        if (free_slots[i] < pool.count()) {
            at = i;
            break;
        }
    }
    if (at == free_count)
        return -1;
    const uint32_t n = free_slots[at];
    for (uint32_t i = at; i + 1 < free_count; ++i)
        free_slots[i] = free_slots[i + 1];
    --free_count;
    active_slots[active_count++] = n;
    set_up_vehicle(&vehicles[n]);
    return int32_t(n);
}

void traffic_u::free_vehicle(uint32_t n) {
    // A record that is not active is ignored, so freeing one twice cannot put its number on the
    // free list twice.
    if (n >= TRAFFIC_VEHICLES || !is_active(n))
        return;
    traffic_car_t* c = &vehicles[n];
    c->engine_sound.reset();
    c->horn_sound.reset();
    remove_special_motion(n);
    // Neighbours must not keep pointing at a reset record.
    dequeue(c);
    c->reset();
    for (uint32_t i = 0; i < active_count; ++i) {
        if (active_slots[i] != n)
            continue;
        // Closes the gap and keeps the order. A loop that walks active_slots and frees cars must
        // expect the next number to slide into the freed place.
        for (uint32_t k = i; k + 1 < active_count; ++k)
            active_slots[k] = active_slots[k + 1];
        --active_count;
        break;
    }
    // Put at the end, where alloc_vehicle looks first, so the record freed last is the first to be
    // used again.
    free_slots[free_count++] = n;
}

void traffic_u::set_up_vehicle(traffic_car_t* c) {
    c->reset();
    c->stopped = 0;
    const model_pool_object_t* entry = pool[c->index].get();
    c->model = entry->model;
    traffic_model_u* m = c->model < models.count() ? models[c->model].get() : nullptr;
    c->base_speed = m ? m->speed : 0.0f;
    c->wheel_count = 0;
    c->instance_delay = INSTANCE_DELAY;
    if (m) {
        c->wheel_count =
            read_wheel_locators(vehicle_model_geometry(m->model_desc.get()), c->wheel_locators);
        vec3_t bb;
        if (geometry_locator(vehicle_model_geometry(m->wheel_f_desc.get()), "bb", bb)) {
            c->wheel_radius = bb.z;
        } else {
            c->wheel_radius = 1.0f;
            msg_error("Unable to find wheel bb locator.");
        }
        create_vehicle_sounds(c);
    }
    // The draws are separate statements because C++ does not fix the order in which operands of
    // one expression are evaluated. Their difference gives an offset between -5 and 5 with values
    // near 0 the likeliest: 0.9 and 0.2 give 3.5.
    const float u = random_float();
    const float v = random_float();
    c->speed_offset = 5.0f * u - 5.0f * v;
    c->target_speed = wished_speed(c, c->speed_offset);
    // The car starts at its wished speed, so follow_target_speed has nothing to make up at first.
    c->speed = c->target_speed;
    if (m)
        create_vehicle_body(c);
}

// Needs a valid c->model, which set_up_vehicle has checked. Speed class 1 takes a "big" engine and
// its one horn; other classes take a "small" engine and one of two horns with equal chance.
// Playback is not requested here.
void traffic_u::create_vehicle_sounds(traffic_car_t* c) {
    const traffic_model_u* m = models[c->model].get();
    char engine[64];
    const char* horn;
    if (m->speed_class == 1) {
        snprintf(engine, sizeof engine, "%s%u.ogg", "/sound/ai/ai_big_", random_below(6));
        horn = "/sound/ai/aihorn0.ogg";
    } else {
        snprintf(engine, sizeof engine, "%s%u.ogg", "/sound/ai/ai_small_", random_below(9));
        horn = random_float() >= 0.5f ? "/sound/ai/aihorn1.ogg" : "/sound/ai/aihorn2.ogg";
    }
    c->engine_sound = snd_create_sound(engine, SND_POSITIONAL | SND_LOOPED, CAR_SOUND_GROUP);
    c->horn_sound = snd_create_sound(horn, SND_POSITIONAL, CAR_SOUND_GROUP);
    if (sound_u* s = c->engine_sound.get()) {
        s->params.min_distance = 10.0f;
        s->params.max_distance = 50.0f;
        const float volume = random_float();
        const float pitch = random_float();
        // Volume varies between 0.95 and 1.05 and frequency between 0.94 and 1.06, so cars that
        // share a file still differ in sound.
        s->params.volume = 1.0f + (0.1f * volume - 0.05f);
        s->params.frequency = 1.0f + (0.12f * pitch - 0.06f);
        s->flags |= SND_CHANGED;
    }
    if (sound_u* s = c->horn_sound.get()) {
        s->params.min_distance = 30.0f;
        s->params.max_distance = 100.0f;
        s->flags |= SND_CHANGED;
    }
}

// Without a world, a scene or an actor the car simply has no body, and its box size and squared
// length keep the zeros from reset.
void traffic_u::create_vehicle_body(traffic_car_t* c) {
    base_ctrl_u* world = base_ctrl_current();
    physics_scene_t* scene = world ? world->physics_scene.get() : nullptr;
    model_coll_u* collision = models[c->model]->collision.get();
    if (!scene || !collision)
        return;
    c->body.reset(scene->create_dynamic_actor());
    physics_actor_dynamic_t* body = c->body.get();
    if (!body)
        return;
    body->set_mass_offset({0.0f, 1.0f, 0.0f});
    physics_shapes_from_collision(scene, body, c->shapes, collision);
    // The first shape alone decides the mass and the box size. The mass calls take its raw
    // parameters, while the box size is multiplied by the scene's scale.
    if (c->shapes.count() > 0) {
        physics_shape_t* first = c->shapes[0];
        const vec3_t size = {first->params[0] * scene->scale, first->params[1] * scene->scale,
                             first->params[2] * scene->scale};
        if (first->kind == PHYSICS_SHAPE_BOX) {
            body->set_mass_box(BODY_MASS, {first->params[0], first->params[1], first->params[2]});
            c->box_size = size;
        } else if (first->kind == PHYSICS_SHAPE_SPHERE) {
            body->set_mass_sphere(BODY_MASS, first->params[0]);
            c->box_size = {size.x * 2.0f, size.x * 2.0f, size.x * 2.0f};
        } else if (first->kind == PHYSICS_SHAPE_CAPSULE) {
            body->set_mass_capsule(BODY_MASS, first->params[1], first->params[0]);
            // A capsule lies along z with its radius in params[0] and its straight part in
            // params[1]: radius 1 and length 3 give a box of 2 x 2 x 5 at scale 1.
            // set_mass_capsule takes the two in the opposite order.
            c->box_size = {size.x * 2.0f, size.x * 2.0f, size.y + size.x * 2.0f};
        }
    }
    bind_body_shapes(c, TRAFFIC_GROUP_CAR);
    c->length_sq = c->box_size.z * c->box_size.z;
}

namespace {

// A model object of the descriptor's first look and variant; null when none can be made.
model_object_u* new_model_object(model_desc_u* desc) {
    if (!desc || !desc->is_alive())
        return nullptr;
    owner_ptr_t<unit_base_t> made(desc->create_object(0, 0, nullptr, false));
    // An object of the wrong kind is destroyed with made on return; release hands the right one to
    // the caller, who must take ownership.
    if (!made.get() || !made->is_kind_of(&model_object_u::descriptor))
        return nullptr;
    return static_cast<model_object_u*>(made.release());
}

// The default packets with the car's paint and scene light, and a model packet of its own.
void give_car_packets(model_object_u* object, ombpp_paint_u* paint, pp_scene_light_u* light) {
    // Null is accepted because the low-detail object and the wheels may not have been made. Each
    // object gets its own packet list, but the paint and light packets are shared, so all parts of
    // a car show the same colour.
    if (!object)
        return;
    auto* list = new (std::nothrow) r_packet_list_t;
    if (!list)
        return;
    init_default_model_packets(list);
    if (paint)
        pp_list_set_paint(list, paint);
    if (light)
        pp_list_set_scene_light(list, light);
    object->set_parameter_packets(list, rpp_new_model_packet(list));
}

} // namespace

void traffic_u::create_vehicle_instances(traffic_car_t* c) {
    traffic_model_u* m = c->model < models.count() ? models[c->model].get() : nullptr;
    // A car that already has its body instance is left alone, so repeated calls do not build it
    // again.
    if (!m || c->body_instance.get())
        return;
    c->body_instance = new_model_object(m->model_desc.get());
    if (!c->body_instance.get())
        return;
    c->low_instance = new_model_object(m->low_model_desc.get());
    model_class_map_t classes;
    // The hookups get a pointer into the car record itself, so the instances must not outlive the
    // record's use; reset drops them.
    void* lights = &c->lights;
    classes.set(&flare_vehicle_u::descriptor, std::move(lights));
    c->body_instance->create_hookups(classes);
    if (c->low_instance.get())
        c->low_instance->create_hookups(classes);

    c->paint_packet = rpp_create_paint_packet();
    const model_pool_object_t* entry = c->index < pool.count() ? pool[c->index].get() : nullptr;
    if (entry && entry->colours.count() > 0 && c->paint_packet.get()) {
        // The entry stores colour indices, not colours: one is drawn at random from its range and
        // looked up in the unit's list.
        c->paint_packet->color = colours[entry->colours[random_below(entry->colours.count())]];
        c->paint_packet->use_color = true;
    }
    c->light_packet = rpp_create_scene_light();
    if (pp_scene_light_u* light = c->light_packet.get()) {
        light->set_master(rpp_sun_light.get());
        light->follow_master();
    }
    give_car_packets(c->body_instance.get(), c->paint_packet.get(), c->light_packet.get());
    give_car_packets(c->low_instance.get(), c->paint_packet.get(), c->light_packet.get());

    // Two front wheels always; the rear ones of the locators found beyond them.
    const uint32_t wheels = c->wheel_count >= 3 ? c->wheel_count : 2;
    // wheel_count is the number of locators found. With four, slots 0 and 1 get the front wheel
    // model and 2 and 3 the rear one; with two or fewer only the front pair is made.
    for (uint32_t i = 0; i < wheels && i < TRAFFIC_WHEELS; ++i) {
        model_desc_u* wheel = i < 2 ? m->wheel_f_desc.get() : m->wheel_r_desc.get();
        c->wheel_instances[i] = new_model_object(wheel);
        give_car_packets(c->wheel_instances[i].get(), c->paint_packet.get(), c->light_packet.get());
    }
}

void traffic_register_types(unit_bank_t* bank) {
    bank->register_type(&traffic_model_u::descriptor);
    bank->register_type(&traffic_u::descriptor);
}

} // namespace kelvo

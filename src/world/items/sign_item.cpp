/*
 * Places roadside signs along a road's curve, draws them each frame and reads and writes their
 * records. A sign's saved fields and board links are set first by load, copy or place_on_road;
 * place then turns them into a placement and builds the model, the physics actor and the ground
 * decal from the sign model table. While the model's hookups are created, the class map hands the
 * sign to its overlays, which pick a second model and a look from the sign's flags and links.
 * render follows the actor once physics wakes it, while placement keeps the pose that
 * reset_placement restores.
 */
#include "world/items/sign_item.h"

#include "effects/decals/decal.h"
#include "effects/packets/rpp_packets.h"
#include "effects/particles/flare_hookups.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "kernel/util/bezier.h"
#include "models/model_coll_shapes.h"
#include "models/model_desc.h"
#include "models/model_geom.h"
#include "models/model_object.h"
#include "models/model_resource.h"
#include "physics/physics.h"
#include "physics/physics_frames.h"
#include "render/draw/r_proto.h"
#include "render/front/r_viewport.h"
#include "ufs/ufs.h"
#include "units/unit_system.h"
#include "world/base_ctrl.h"
#include "world/defs/world_tables.h"
#include "world/items/record_fields.h"
#include "world/items/road_item.h"

#include "k3core/strings/strings_dyn.h"

#include <cmath>
#include <cstring>

namespace kelvo {
namespace {

// model, side_offset, flags, position_coef, height, yaw, then three boards of three tokens.
static_assert(6 * sizeof(uint32_t) + SIGN_BOARDS * 3 * sizeof(token_t) == SIGN_RECORD_SIZE);

// Serves twice in place_on_road: as the distance a point must keep inside the road's end planes
// and as the error along the road at which the search stops.
constexpr float SIGN_PLANE_MARGIN = 0.01f;
// The step starts at 0.25 and halves each round, so it falls below this after 18 halvings (2^-20
// is about 0.00000095). That bounds the search even when the margin is never met.
constexpr float SIGN_BISECTION_STEP_MIN = 0.000001f;

const vec3_t UP = {0.0f, 1.0f, 0.0f};

vec3_t add(const vec3_t& a, const vec3_t& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
vec3_t sub(const vec3_t& a, const vec3_t& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
vec3_t scale(const vec3_t& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float dot(const vec3_t& a, const vec3_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// a x (0, 1, 0): to the right of a horizontal direction a.
vec3_t right_of(const vec3_t& a) {
    // The y of a is ignored and the result keeps the length of a's horizontal part, so it is a
    // unit vector only for a horizontal unit a. For example (1, 0, 0) gives (0, 0, 1).
    return {-a.z, 0.0f, a.x};
}
quat_t yaw_turn(float degrees) {
    return quat_from_euler_deg({degrees, 0.0f, 0.0f});
}

// The y size of the collision model's first primitive: a box's y side, twice a sphere's or a
// capsule's radius; SIGN_DEFAULT_HEIGHT for a model without primitives (or a first one that
// has no height of its own, a plane or a mesh).
class first_height_visitor_t : public collision_visitor_t {
  public:
    bool box(const uint32_t*, uint32_t, float, const vec3_t*, const quat_t*,
             const vec3_t* sides) override {
        take(sides ? sides->y : 0.0f);
        return true;
    }
    bool capsule(const uint32_t*, uint32_t, float, const vec3_t*, const quat_t*, float radius,
                 float) override {
        take(2.0f * radius);
        return true;
    }
    bool sphere(const uint32_t*, uint32_t, float, const vec3_t*, float radius) override {
        take(2.0f * radius);
        return true;
    }
    bool plane(const uint32_t*, uint32_t, float, const vec4_t*) override {
        take(0.0f);
        return true;
    }
    bool mesh(uint32_t, float, uint32_t, uint32_t, const vec3_t*, const uint16_t*) override {
        take(0.0f);
        return true;
    }

    // Stays false for a model without primitives. make_physics then leaves the centre of mass
    // alone but still uses the default height for the mass box.
    bool found = false;
    float height = SIGN_DEFAULT_HEIGHT;

  private:
    // Only the first call counts, so later primitives cannot change the height. Zero, negative,
    // infinite and NaN values fall back to the default, which is why planes, meshes and a box
    // without sides pass 0.
    void take(float value) {
        if (found)
            return;
        found = true;
        height = std::isfinite(value) && value > 0.0f ? value : SIGN_DEFAULT_HEIGHT;
    }
};

const sign_model_t* sign_model_entry(const sign_item_u* sign, const char* item) {
    base_ctrl_u* world = base_ctrl_current();
    const resource_server_u* server = world ? world->resource_server.get() : nullptr;
    if (!server)
        return nullptr;
    // item only names the sign's owner in the error message. The result points into the server's
    // table and is not a copy.
    if (!world_index_valid(sign->model, server->sign_models.count(), item, "the sign model table"))
        return nullptr;
    return &server->sign_models[sign->model];
}

// The model's bounding sphere with its radius doubled lies in the view frustum.
bool in_view_doubled(model_object_u* object) {
    const model_geom_u* geom = object->model_geom.get();
    if (!geom)
        return false;
    // sphere is a local copy, so doubling its radius leaves the geometry's own bounds unchanged.
    sphere_t sphere = geom->get_bounding_sphere(-1);
    sphere.radius *= 2.0f;
    return gfx_view_sphere_visible(sphere, &object->node.get_world_matrix());
}

// The actor's pose and the model's placement from the sign's placement.
void apply_placement(sign_item_u* sign) {
    if (physics_actor_t* actor = sign->actor.get())
        set_pose_world(actor, sign->placement);
    if (model_object_u* object = sign->model_object.get())
        object->node.set_local(sign->placement);
}

void make_physics(sign_item_u* sign, const sign_model_t& entry) {
    base_ctrl_u* world = base_ctrl_current();
    physics_scene_t* scene = world ? world->physics_scene.get() : nullptr;
    if (!scene)
        return;
    // Stays null for a static sign; the mass steps below test it instead of asking the actor for
    // its kind again.
    physics_actor_dynamic_t* dynamic = nullptr;
    if (entry.dynamic) {
        dynamic = scene->create_dynamic_actor();
        sign->actor.reset(dynamic);
    } else {
        sign->actor.reset(scene->create_static_actor());
    }
    model_coll_u* collision = entry.collision.get();
    if (!sign->actor || !collision)
        return;
    // The height of the first primitive, read before the shapes are made so that they are
    // attached around the moved centre of mass.
    first_height_visitor_t first;
    collision->visit_primitives(first);
    // For a first box 3 high, h is 3: the centre of mass is raised by 0.6 * 3 = 1.8 and the mass
    // box is 3 high, both before scaling.
    const float h = first.height;
    if (dynamic && first.found)
        dynamic->set_mass_offset(scale({0.0f, 0.6f * h, -0.5f}, scene->inv_scale));
    array_dyn_t<physics_shape_t*> made;
    physics_shapes_from_collision(scene, sign->actor.get(), made, collision);
    // The shapes arrive as raw pointers. Wrapping each in an auto_ptr_t makes the sign their
    // owner, and inserting at index count() appends, which keeps their order.
    for (physics_shape_t* shape : made) {
        shape->group = SIGN_COLLISION_GROUP;
        shape->set_material(SIGN_MATERIAL);
        if (!sign->shapes.prepend_move(sign->shapes.count(), auto_ptr_t<physics_shape_t>(shape)))
            msg_error("[game] Unable to keep a sign's physics shape.");
    }
    if (dynamic) {
        const float s = scene->scale;
        dynamic->set_mass_box(SIGN_MASS, {4.0f * s, s * h, 4.0f * s});
    }
}

void make_model(sign_item_u* sign, const sign_model_t& entry, bool tunnel) {
    model_desc_u* desc = entry.model.get();
    if (!desc)
        return;
    // The first argument is the look index, as in sign_overlay_u::setup_hookup; the sign itself
    // uses look 0.
    unit_base_t* made = desc->create_object(0, 0, nullptr, false);
    if (!made)
        return;
    // A description may create another kind of unit. The static_cast below is valid only after
    // this check, and the temporary owner takes the rejected unit so that it is not leaked.
    if (!made->is_kind_of(&model_object_u::descriptor)) {
        owner_ptr_t<unit_base_t> drop(made);
        return;
    }
    sign->model_object = static_cast<model_object_u*>(made);
    // The sign's own model packet; in a tunnel the tunnel's light replaces the scene light.
    if (rpp_attach_model_packets(sign->model_object.get()) && tunnel)
        pp_list_set_scene_light(sign->model_object->packets, rpp_tunnel_light.get());
    base_ctrl_u* world = base_ctrl_current();
    // The map gives each hookup class its context as an untyped pointer. Lamps get the address of
    // the night switch, not its value. The overlay entry must be a sign_item_u pointer, because
    // setup_hookup casts it back without a check.
    model_class_map_t classes;
    classes.insert(&flare_lamp_u::descriptor, world ? &world->night_lights : nullptr);
    classes.insert(&flare_blink_u::descriptor, sign);
    classes.insert(&sign_overlay_u::descriptor, sign);
    // Overlays choose their look during this call, so the sign's flags and board links must be set
    // before place runs.
    sign->model_object->create_hookups(classes);
}

void make_ground_decal(sign_item_u* sign, const sign_model_t& entry, const vec3_t& tangent,
                       const vec3_t& side, triangle_heap_t& ground) {
    if (!entry.decal_material.get())
        return;
    // The placement already includes the side offset and the height, so the entry's shifts count
    // from the sign and not from the road's curve.
    vec3_t centre = add(sign->placement.position, scale(tangent, entry.decal_shift_along));
    // Towards the road: a sign on the right moves left, one on the left moves right.
    const float across =
        sign->side_offset > 0.0f ? -entry.decal_shift_across : entry.decal_shift_across;
    // With a side offset of 5 and a shift of 2 the decal lies at 3 along side; with an offset of
    // -5 it lies at -3. An offset of 0 counts as left.
    centre = add(centre, scale(side, across));
    projected_decal_builder_t builder;
    // The builder takes half extents, hence the halved sizes: a decal_size of 6 reaches 3 to
    // either side of the centre.
    builder.set_projection(
        {centre,
         {entry.decal_size[0] * 0.5f, entry.decal_size[1] * 0.5f, entry.decal_size[2] * 0.5f},
         sign->placement.orientation});
    auto_ptr_t<decal_mesh_t> mesh(new (std::nothrow) decal_mesh_t());
    // If the allocation fails or the build reports failure, the sign simply keeps no decal, and
    // render skips the light pool.
    if (!mesh || !builder.build(ground, *mesh))
        return;
    dress_ground_decal(mesh.get(), entry.decal_material->item);
    sign->ground_decal = static_cast<auto_ptr_t<decal_mesh_t>&&>(mesh);
}

// False means only that the token could not be read. A token that finds no unit, or a unit of
// another kind than T, clears the link and still succeeds, so one missing name does not stop the
// road from loading.
template <typename T>
bool read_token_link(file_t* file, link_ptr_t<T>& link, const char* prefix) {
    token_t token{0};
    if (!read_record_field(file, token.value))
        return false;
    unit_t* found = find_unit_by_token(token, prefix);
    link = found && found->is_kind_of(&T::descriptor) ? static_cast<T*>(found) : nullptr;
    return true;
}

template <typename T>
bool write_token_link(file_t* file, const link_ptr_t<T>& link) {
    token_t token{0};
    save_unit_token(link.get(), token);
    return write_record_field(file, token.value);
}

} // namespace

const unit_attribute_t sign_item_u::attributes[] = {
    {&sign_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t sign_item_u::descriptor =
    unit_describe("sign_item", "sign_item_u", &unit_create<sign_item_u>, &unit_base_t::descriptor,
                  sign_item_u::attributes);

const unit_attribute_t sign_overlay_u::attributes[] = {
    {&sign_overlay_u::descriptor, UNIT_ATTRIBUTE_OFFSET(sign_overlay_u, model_type), UAT_U32,
     nullptr, "model_type"},
    {&sign_overlay_u::descriptor, UNIT_ATTRIBUTE_OFFSET(sign_overlay_u, board_index), UAT_U32,
     nullptr, "board_index"},
    {&sign_overlay_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t sign_overlay_u::descriptor =
    unit_describe("sign_overlay", "sign_overlay_u", &unit_create<sign_overlay_u>,
                  &model_hookup_u::descriptor, sign_overlay_u::attributes);

void sign_register_types(unit_bank_t* bank) {
    bank->register_type(&sign_item_u::descriptor);
    bank->register_type(&sign_overlay_u::descriptor);
}

sign_item_u::sign_item_u(unit_system_t* system) : unit_base_t(system) {}

void sign_item_u::destroy() {
    for (uint32_t b = 0; b < SIGN_BOARDS; ++b) {
        board_roads[b].reset();
        board_texts_1[b].reset();
        board_texts_2[b].reset();
    }
    release_placed(this);
    unit_base_t::destroy();
}

// The copy gets the saved settings and links but no model, actor or placement; it shows nothing
// until place is called on it. Returns null when the unit system is gone or cannot create the
// unit.
unit_base_t* sign_item_u::clone() const {
    unit_system_t* system = get_unit_system(system_index());
    auto* copy = system ? static_cast<sign_item_u*>(system->create_unit(&descriptor)) : nullptr;
    if (copy)
        sign_item_u::copy(copy, this);
    return copy;
}

void sign_item_u::release_placed(sign_item_u* sign) {
    // Shapes before the actor they hang on.
    sign->shapes.clear();
    sign->actor.reset();
    sign->ground_decal.reset();
    sign->model_object.reset();
}

void sign_item_u::place(sign_item_u* sign, const vec3_t& start, const vec3_t& start_tangent,
                        const vec3_t& end, const vec3_t& end_tangent, triangle_heap_t* ground,
                        bool tunnel, const char* item) {
    // Drops what an earlier call built, so place can be repeated after a setting changes.
    release_placed(sign);

    vec3_t point, tangent;
    bezier_eval(start, start_tangent, end, end_tangent, sign->position_coef, &point, &tangent);
    const vec3_t side = right_of(tangent);
    vec3_t position = add(point, scale(side, sign->side_offset));
    position.y += sign->height;
    // The side of the road decides the facing: a sign on the right faces along the curve, one on
    // the left or exactly on the curve faces against it.
    vec3_t facing = sign->side_offset > 0.0f ? tangent : scale(tangent, -1.0f);
    // Without SIGN_FOLLOW_ROAD the slope is removed, so the sign stands upright on a hill; with it
    // the sign tilts with the road.
    if (!(sign->flags & SIGN_FOLLOW_ROAD))
        facing.y = 0.0f;
    quat_t rotation = quat_from_euler_deg(vec3_to_euler_deg(facing));
    quat_mul_assign(rotation, yaw_turn(sign->yaw));
    // Stored before the table lookup, so a sign with an invalid model index still has a position
    // even though nothing is built for it.
    sign->placement = {position, rotation};
    sign->moved = false;

    const sign_model_t* entry = sign_model_entry(sign, item);
    if (!entry)
        return;
    sign->far_hookups_only = entry->far_hookups;
    make_model(sign, *entry, tunnel);
    make_physics(sign, *entry);
    // Needs both the model and the actor, so it comes after they are made.
    apply_placement(sign);
    // A dynamic sign starts asleep so that it rests where it was placed. render takes an awake
    // actor as knocked over and would darken the lamps at once.
    if (physics_actor_t* actor = sign->actor.get(); actor && !actor->is_static())
        static_cast<physics_actor_dynamic_t*>(actor)->set_sleeping(true);
    // Comes last because the decal is projected from the finished placement.
    if (ground)
        make_ground_decal(sign, *entry, tangent, side, *ground);
}

float world_camera_distance_sq(const vec3_t& point) {
    base_ctrl_u* world = base_ctrl_current();
    // Without a world the distance is measured from the origin.
    const vec3_t eye = world ? world->view_position() : vec3_t{0.0f, 0.0f, 0.0f};
    const float dx = point.x - eye.x, dy = point.y - eye.y, dz = point.z - eye.z;
    return dx * dx + dy * dy + dz * dz;
}

void dress_ground_decal(decal_mesh_t* decal, c_item_t* material) {
    if (!decal->proto)
        return;
    decal->proto->set_material(material);
    decal->proto->packets = &rpp_list_default;
}

void queue_faded_decal(decal_mesh_t* decal, float d2) {
    // Written as a negated comparison so that a NaN distance is rejected too.
    if (!decal || !(d2 < DECAL_HIDDEN_SQ))
        return;
    if (d2 > DECAL_FADE_SQ) {
        // 0.00002 is 1 / (300² - 200²), which maps the fade range to 1..0. At a distance of 250,
        // d2 is 62500 and (90000 - 62500) * 0.00002 * 255 is 140.25, so c is 140, the grey
        // 0xFF8C8C8C.
        const uint32_t c = uint32_t((DECAL_HIDDEN_SQ - d2) * 0.00002f * 255.0f) & 0xFF;
        decal->set_color(0xFF000000u | c << 16 | c << 8 | c);
    }
    if (decal->proto)
        gfx_queue_proto(decal->proto);
}

// Runs in three steps: follow the physics, draw the model or only its lamps, then queue the light
// pool. The second step clears pool wherever the pool must not appear, so the last one needs few
// tests.
void sign_item_u::render(sign_item_u* sign) {
    physics_actor_t* actor = sign->actor.get();
    model_object_u* object = sign->model_object.get();
    if (actor && !actor->is_static() && !actor->is_sleeping()) {
        // The moved flag makes this happen once per knock and not in each awake frame. It stays
        // set after the actor falls asleep again.
        if (!sign->moved) {
            sign->moved = true;
            // Knocked over: the lamps go dark.
            if (object) {
                model_class_map_t dark;
                // A null context is what turns the lamps off. Overlays need no entry, since their
                // update_hookup does nothing.
                dark.insert(&flare_lamp_u::descriptor, nullptr);
                dark.insert(&flare_blink_u::descriptor, nullptr);
                object->update_hookups(dark);
            }
        }
        // Only the model node follows the actor. sign->placement is left alone, so the distance
        // below is still measured from the original place.
        if (object)
            object->node.set_local(get_pose_world(actor));
    }
    base_ctrl_u* world = base_ctrl_current();
    // A light pool needs night lights switched on and a decal that was built.
    bool pool = world && world->night_lights && sign->ground_decal.get();
    const float d2 = world_camera_distance_sq(sign->placement.position);
    // This limit is 250 while decals fade out at 300, so a far-hookups sign loses its pool before
    // the fade has finished.
    if (sign->far_hookups_only && d2 > SIGN_FAR_HOOKUPS_SQ) {
        // Far away only the lamps are seen.
        if (object && object->is_in_view())
            object->draw_hookups(&flare_lamp_u::descriptor);
        pool = false;
    } else if (object && (pool ? in_view_doubled(object) : object->is_in_view())) {
        // A lit sign is drawn while its light pool, twice its reach, may be seen.
        object->draw();
    } else {
        pool = false;
    }
    // A knocked-over sign has dark lamps, so it casts no pool either.
    if (pool && !sign->moved)
        queue_faded_decal(sign->ground_decal.get(), d2);
}

bool sign_item_u::save(sign_item_u* sign, file_t* file) {
    // Each write stands before "&& ok", so it runs even after an earlier one failed; the result is
    // true only if all succeeded. The order of fields must match load: 24 bytes of settings, then
    // 72 bytes of tokens.
    bool ok = write_record_field(file, sign->model);
    ok = write_record_field(file, sign->side_offset) && ok;
    ok = write_record_field(file, sign->flags) && ok;
    ok = write_record_field(file, sign->position_coef) && ok;
    ok = write_record_field(file, sign->height) && ok;
    ok = write_record_field(file, sign->yaw) && ok;
    for (uint32_t b = 0; b < SIGN_BOARDS; ++b) {
        ok = write_token_link(file, sign->board_roads[b]) && ok;
        ok = write_token_link(file, sign->board_texts_1[b]) && ok;
        ok = write_token_link(file, sign->board_texts_2[b]) && ok;
    }
    return ok;
}

// Fields are read straight into the sign, so after a short read those already read keep their new
// values and the rest their old ones.
bool sign_item_u::load(sign_item_u* sign, file_t* file) {
    if (!read_record_field(file, sign->model) || !read_record_field(file, sign->side_offset) ||
        !read_record_field(file, sign->flags) || !read_record_field(file, sign->position_coef) ||
        !read_record_field(file, sign->height) || !read_record_field(file, sign->yaw))
        return false;
    // The tokens are grouped by board, road then both texts, and not by kind. The prefix tells the
    // lookup which sort of unit a token names.
    for (uint32_t b = 0; b < SIGN_BOARDS; ++b) {
        if (!read_token_link(file, sign->board_roads[b], "road") ||
            !read_token_link(file, sign->board_texts_1[b], "city") ||
            !read_token_link(file, sign->board_texts_2[b], "city"))
            return false;
    }
    return true;
}

// Leaves the placement, model and physics of the target as they are; place must run before a
// placed target shows the new settings. Copying from null or from itself does nothing.
void sign_item_u::copy(sign_item_u* sign, const sign_item_u* other) {
    if (!other || other == sign)
        return;
    sign->model = other->model;
    sign->side_offset = other->side_offset;
    sign->flags = other->flags;
    sign->position_coef = other->position_coef;
    sign->height = other->height;
    sign->yaw = other->yaw;
    for (uint32_t b = 0; b < SIGN_BOARDS; ++b) {
        sign->board_roads[b] = other->board_roads[b].get();
        sign->board_texts_1[b] = other->board_texts_1[b].get();
        sign->board_texts_2[b] = other->board_texts_2[b].get();
    }
}

// Finds the curve parameter whose horizontal tangent is perpendicular to the line to the point, by
// halving steps from the middle. Only position_coef and side_offset are written, so place must
// follow for the sign to move; height and yaw stay.
void sign_item_u::place_on_road(road_item_u* road, const vec3_t& point, sign_item_u* sign) {
    vec3_t start, start_tangent, end, end_tangent;
    if (!road || !sign || !road->curve(start, start_tangent, end, end_tangent))
        return;
    // Outside the two end planes (or within 1 cm of them) the point belongs to no place on the
    // road. A zero tangent makes every point lie on its plane.
    vec3_t n0 = start_tangent, n1 = end_tangent;
    vec3_normalize_safe(n0);
    vec3_normalize_safe(n1);
    if (dot(sub(point, start), n0) < SIGN_PLANE_MARGIN ||
        dot(sub(point, end), n1) > -SIGN_PLANE_MARGIN)
        return;

    // The steps 0.25 + 0.125 + ... sum to less than 0.5, so t stays strictly between 0 and 1.
    float t = 0.5f, step = 0.25f;
    vec3_t at{}, tangent{};
    for (;;) {
        bezier_eval(start, start_tangent, end, end_tangent, t, &at, &tangent);
        tangent.y = 0.0f;
        vec3_normalize_safe(tangent);
        // The signed distance from the curve point to the picked point along the road: positive
        // means the point lies further on and t must grow.
        const float v = dot(sub(point, at), tangent);
        if (std::fabs(v) < SIGN_PLANE_MARGIN)
            break;
        // If the point lies ahead of the middle, t goes from 0.5 to 0.75; if it then lies behind,
        // t goes to 0.625.
        t += v + SIGN_PLANE_MARGIN >= 0.0f ? step : -step;
        step *= 0.5f;
        if (step < SIGN_BISECTION_STEP_MIN)
            break;
    }
    // Evaluated again because the loop may end on the step limit right after changing t, which
    // leaves at and tangent one step behind.
    bezier_eval(start, start_tangent, end, end_tangent, t, &at, &tangent);
    tangent.y = 0.0f;
    vec3_normalize_safe(tangent);
    vec3_t side = right_of(tangent);
    vec3_normalize_safe(side);
    // The offset is measured in the horizontal plane, so the picked point's height does not
    // matter: dx = 3 and dz = 4 give 5. The sign then tells the side, positive on the right.
    const float dx = point.x - at.x, dz = point.z - at.z;
    const float distance = std::sqrt(dx * dx + dz * dz);
    sign->position_coef = t;
    sign->side_offset = dot(sub(point, at), side) >= 0.0f ? distance : -distance;
}

// Turning the placement by the same amount as yaw gives the orientation that place would compute
// from the new yaw, without rebuilding the model and physics.
void sign_item_u::rotate(sign_item_u* sign, float degrees) {
    sign->yaw += degrees;
    quat_mul_assign(sign->placement.orientation, yaw_turn(degrees));
    apply_placement(sign);
}

void sign_item_u::reset_placement(sign_item_u* sign) {
    apply_placement(sign);
    if (physics_actor_t* actor = sign->actor.get(); actor && !actor->is_static()) {
        auto* dynamic = static_cast<physics_actor_dynamic_t*>(actor);
        // The velocities from a knock are cleared before the actor sleeps, so that it does not
        // carry on with them when it next wakes.
        dynamic->set_linear_velocity({0.0f, 0.0f, 0.0f});
        dynamic->set_angular_velocity({0.0f, 0.0f, 0.0f});
        dynamic->set_sleeping(true);
    }
    sign->moved = false;
}

void sign_overlay_u::destroy() {
    overlay.reset();
    // The node is a member of this hookup and setup_hookup hangs it under the owner's node, so it
    // must leave that tree before the hookup goes.
    node.unlink_all();
    model_hookup_u::destroy();
}

unit_base_t* sign_overlay_u::clone() const {
    unit_system_t* system = get_unit_system(system_index());
    auto* copy = system ? static_cast<sign_overlay_u*>(system->create_unit(&descriptor)) : nullptr;
    if (copy) {
        // Only the two attributes are copied. The overlay model depends on the sign and is made by
        // setup_hookup.
        copy->model_type = model_type;
        copy->board_index = board_index;
    }
    return copy;
}

// path may be set even when the result is false, so callers must test the result before using it.
bool sign_overlay_u::choose(const sign_item_u* sign, uint32_t model_type, uint32_t board_index,
                            const char*& path, mstring_t& look) {
    static const char* const DIRECTIONS[] = {"north", "east", "south", "west"};
    static const char* const ARROWS[] = {"left", "right", "straight"};
    if (!sign || board_index >= SIGN_BOARDS)
        return false;
    const unit_t* named = nullptr;
    switch (model_type) {
    case SIGN_OVERLAY_TEXT_1:
    case SIGN_OVERLAY_TEXT_2:
        path = "/model/sign/overlay/city.kmd";
        named = model_type == SIGN_OVERLAY_TEXT_1 ? sign->board_texts_1[board_index].get()
                                                  : sign->board_texts_2[board_index].get();
        break;
    case SIGN_OVERLAY_ROAD:
        path = "/model/sign/overlay/road.kmd";
        named = sign->board_roads[board_index].get();
        break;
    case SIGN_OVERLAY_DIRECTION: {
        path = "/model/sign/overlay/dir.kmd";
        // Four bits per board: for board 1 the shift is 8 + 4 = 12, so flags 0x3000 give 3,
        // "south". Zero means no direction, and 5 to 15 are rejected to stay inside the table.
        const uint32_t value = (sign->flags >> (SIGN_DIRECTION_SHIFT + 4 * board_index)) & 0xF;
        return value >= 1 && value <= 4 && look.assign(DIRECTIONS[value - 1]);
    }
    case SIGN_OVERLAY_ARROW: {
        path = "/model/sign/overlay/arrow.kmd";
        // Two bits per board: for board 2 the shift is 4, so flags 0x20 give 2, "right". The mask
        // limits the value to 3, so only zero needs a test.
        const uint32_t value = (sign->flags >> (SIGN_ARROW_BITS * board_index)) & 0x3;
        return value >= 1 && look.assign(ARROWS[value - 1]);
    }
    default:
        return false;
    }
    string_dyn_t<> name;
    if (!named || !named->get_name(name))
        return false;
    const char* text = name.c_str();
    // Drops the prefix up to the first dot and keeps any later ones: "road.a12" becomes "a12". A
    // name without a dot is used whole.
    if (const char* dot = std::strchr(text, '.'))
        text = dot + 1;
    return look.assign(text);
}

void sign_overlay_u::setup_hookup(model_hookup_u* owner, const placement_t& local,
                                  const model_class_map_t& classes) {
    if (owner)
        node.set_parent(owner->get_placement_node());
    node.set_local(local);
    // Cleared before anything can fail, so a repeated setup never leaves the look of an earlier
    // entry showing.
    overlay.reset();
    void* const* entry = const_cast<model_class_map_t&>(classes).find(&sign_overlay_u::descriptor);
    const auto* sign = entry ? static_cast<const sign_item_u*>(*entry) : nullptr;
    const char* path = nullptr;
    string_dyn_t<> look;
    if (!choose(sign, model_type, board_index, path, look))
        return;
    model_desc_u* desc = get_model_desc_resource(string(path));
    token_t token{0};
    if (!desc || !token_from_string(string(look.c_str()), token))
        return;
    // The look name is matched by its token; a negative index means that the overlay model has no
    // such look, and the hookup then stays empty.
    const int32_t index = desc->find_look_by_token(token);
    if (index < 0)
        return;
    unit_base_t* made = desc->create_object(uint32_t(index), 0, nullptr, false);
    if (!made)
        return;
    if (!made->is_kind_of(&model_object_u::descriptor)) {
        owner_ptr_t<unit_base_t> drop(made);
        return;
    }
    overlay = static_cast<model_object_u*>(made);
    // Its own packets, so that it draws at its own placement.
    rpp_attach_model_packets(overlay.get());
    // The overlay gets the same owner and local placement as this hookup, and the same class map
    // for hookups of its own.
    overlay->setup_hookup(owner, local, classes);
}

void sign_overlay_u::draw() {
    model_object_u* object = overlay.get();
    if (object && object->is_in_view())
        object->draw();
}

} // namespace kelvo

#include "physics/ode/ode_local.h"

#include <algorithm>

namespace kelvo {
namespace {

constexpr int TRIANGLE_CONTACTS = 5;

// The hits of the one ray geom against a shape's geom. The ray is always handed to ODE first,
// so every normal comes out of the hit surface towards the ray's start.
void ray_callback(void* data, dGeomID g1, dGeomID g2) {
    ode_scene_t* scene = static_cast<ode_scene_t*>(data);
    dGeomID other;
    if (g1 == scene->ray)
        other = g2;
    else if (g2 == scene->ray)
        other = g1;
    else
        return;
    physics_shape_t* shape = static_cast<physics_shape_t*>(dGeomGetData(other));
    ode_check_group(shape->group);
    if (!shape->is_enabled() || !scene->collide[scene->query_group][shape->group])
        return;
    dContactGeom contacts[ODE_MAX_CONTACTS];
    const int n = dCollide(scene->ray, other, ODE_MAX_CONTACTS, contacts, sizeof(dContactGeom));
    for (int i = 0; i < n; ++i) {
        const physics_ray_collision_t hit = {ode_to_vec3(contacts[i].pos),
                                             ode_to_vec3(contacts[i].normal),
                                             float(contacts[i].depth), shape};
        if (scene->ray_closest_out) {
            if (hit.distance < scene->ray_closest_out->distance)
                *scene->ray_closest_out = hit;
        } else if (scene->ray_all_out) {
            array_t<physics_ray_collision_t>& out = *scene->ray_all_out;
            out.append_copy(out.count() - 1, hit); // no room: the hit is skipped
        }
    }
}

void triangles_callback(void* data, dGeomID g1, dGeomID g2) {
    physics_shape_t* s1 = static_cast<physics_shape_t*>(dGeomGetData(g1));
    physics_shape_t* s2 = static_cast<physics_shape_t*>(dGeomGetData(g2));
    if (!s1->is_enabled() || !s2->is_enabled())
        return;
    dContactGeom contacts[TRIANGLE_CONTACTS];
    dCollide(g1, g2, TRIANGLE_CONTACTS, contacts, sizeof(dContactGeom));
}

} // namespace

void ode_trimesh_array_callback(dGeomID mesh, dGeomID, const int* triangles, int count) {
    auto* shape = static_cast<physics_shape_t*>(dGeomGetData(mesh));
    auto* scene = static_cast<ode_scene_t*>(shape ? shape->scene : nullptr);
    if (!scene || !scene->triangles_out)
        return;
    array_t<physics_triangle_t>& out = *scene->triangles_out;
    for (int i = 0; i < count; ++i) {
        dVector3 v[3];
        dGeomTriMeshGetTriangle(mesh, triangles[i], &v[0], &v[1], &v[2]);
        const physics_triangle_t triangle = {
            {ode_to_vec3(v[0]), ode_to_vec3(v[1]), ode_to_vec3(v[2])}};
        out.append_copy(out.count() - 1, triangle);
    }
}

uint32_t ode_scene_t::collect_triangles(physics_shape_t* shape, array_t<physics_triangle_t>& out) {
    dGeomID geom = static_cast<dGeomID>(shape->get_backend_geom());
    if (!geom)
        return out.count();
    triangles_out = &out;
    dSpaceCollide2(geom, reinterpret_cast<dGeomID>(static_space), this, triangles_callback);
    triangles_out = nullptr;
    return out.count();
}

namespace {

// Both spaces, the static one first; the ray's length and direction set before. ODE stops the
// program on a direction it cannot normalise: such a ray is refused and hits nothing.
void ray_cast(ode_scene_t* scene, int32_t group, const vec3_t& origin, const vec3_t& direction,
              float length) {
    ode_check_group(group);
    if (!physics_check_vector(origin, "ray origin") ||
        !physics_check_direction(direction, "ray direction"))
        return;
    // The row of the query's own group, also when the physics-unit query is called directly.
    scene->query_group = group;
    dGeomRaySetLength(scene->ray, length);
    dGeomRaySet(scene->ray, origin.x, origin.y, origin.z, direction.x, direction.y, direction.z);
    dSpaceCollide2(scene->ray, reinterpret_cast<dGeomID>(scene->static_space), scene, ray_callback);
    dSpaceCollide2(scene->ray, reinterpret_cast<dGeomID>(scene->actor_space), scene, ray_callback);
}

} // namespace

bool ode_scene_t::ray_closest(int32_t group, const vec3_t& origin, const vec3_t& direction,
                              float length, physics_ray_collision_t& out) {
    out = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, PHYSICS_RAY_FAR, nullptr};
    ray_closest_out = &out;
    ray_cast(this, group, origin, direction, length);
    ray_closest_out = nullptr;
    return out.shape != nullptr;
}

void ode_scene_t::ray_all(int32_t group, const vec3_t& origin, const vec3_t& direction,
                          float length, array_t<physics_ray_collision_t>& out) {
    ray_all_out = &out;
    ray_cast(this, group, origin, direction, length);
    ray_all_out = nullptr;
    std::stable_sort(out.begin(), out.end(),
                     [](const physics_ray_collision_t& a, const physics_ray_collision_t& b) {
                         return a.distance < b.distance;
                     });
}

} // namespace kelvo

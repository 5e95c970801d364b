/*
 * Simulates and draws rain streaks and snow flakes in a box kept in front of the camera. Particle
 * positions are relative to the box centre, so a move adds the fall plus the box's own travel
 * reversed, then wraps strays to the opposite side. The two classes split the work differently:
 * rain moves its drops inside the main-view render, while snow moves its flakes in update, using
 * the camera its last main-view render stored. The proto made in init reads its vertices through
 * the draw_pair member, which render refills before queueing.
 */
#include "effects/environment/weather.h"

#include "effects/environment/environment.h"
#include "effects/packets/rpp_packets.h"
#include "kernel/math/quaternion.h"
#include "kernel/resource/resource.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/front/r_matrix.h"
#include "sound/sound.h"

#include <cmath>
#include <cstdio>

namespace kelvo {
namespace {

// The offsets mirror rain_vertex_t: position at 0, colour at 12, texture coordinates at 16, 24
// bytes in total. Snow draws with this table too, since flake_vertex_t is an alias, so a change to
// the struct has to be repeated here.
constexpr r_vertex_element_t weather_vertex_elements[] = {
    {r_element_word(0, R_ELEM_FLOAT3), R_ATTR_POSITION},
    {r_element_word(12, R_ELEM_UBYTE4, true), R_ATTR_COLOR},
    {r_element_word(16, R_ELEM_FLOAT2), R_ATTR_TEXCOORD0},
};
// The owner rewrites the draw pair before each draw.
const r_vertex_format_t weather_vertex_format = {sizeof(rain_vertex_t), 3, weather_vertex_elements,
                                                 &r_draw_pair_accessor};

vec3_t add(const vec3_t& a, const vec3_t& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
vec3_t sub(const vec3_t& a, const vec3_t& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
vec3_t scale(const vec3_t& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
// Returns a reference so the wrapping loops can write one component by index; an index other than
// 0 or 1 lands on z.
float& axis(vec3_t& v, int k) {
    return k == 0 ? v.x : k == 1 ? v.y : v.z;
}
float axis(const vec3_t& v, int k) {
    return k == 0 ? v.x : k == 1 ? v.y : v.z;
}

// m x (p, 1) for a row-major matrix acting on column vectors.
vec3_t transform_point(const mat4_t& m, const vec3_t& p) {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3],
            m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

// The box centre of a camera-to-world matrix: A + (A - E) x half size per axis, with E the eye
// and A the point one unit in front of it.
vec3_t box_centre(const mat4_t& camera_to_world, const vec3_t& half_size) {
    // For snow, with the eye at the origin looking down -z, ahead is (0, 0, -1) and the centre (0,
    // 0, -8.5). With a half depth of 7.5 the box spans z -1 to -16, so it starts one unit in front
    // of the eye.
    const vec3_t eye = transform_point(camera_to_world, {0.0f, 0.0f, 0.0f});
    const vec3_t ahead = transform_point(camera_to_world, {0.0f, 0.0f, -1.0f});
    const vec3_t d = sub(ahead, eye);
    return {ahead.x + d.x * half_size.x, ahead.y + d.y * half_size.y, ahead.z + d.z * half_size.z};
}

// previous - centre, each axis clamped to +-2 x half size.
vec3_t box_delta(const vec3_t& previous, const vec3_t& centre, const vec3_t& half_size) {
    vec3_t d = sub(previous, centre);
    for (int k = 0; k < 3; ++k) {
        // With a half size of 10 the limit is 20, so a camera jump of 50 units counts as 20. This
        // bounds how far a particle can be pushed out before the wrap, which makes one correction
        // per axis and does not loop.
        const float limit = 2.0f * axis(half_size, k);
        float& c = axis(d, k);
        c = c > limit ? limit : c < -limit ? -limit : c;
    }
    return d;
}

weather_area_t* linked_area(const environment_u* environment) {
    return environment ? environment->no_weather() : nullptr;
}

c_item_t* acquire_material(const char* path) {
    return mm_get_resource(MM_GET_NAMED, string(path), &material_u::descriptor, 0);
}

// Keeps pair and packets by address, so both have to outlive the proto. The result is null when no
// proto can be created, which is why render and release test it first.
r_proto_t* make_proto(c_item_t* material, r_draw_pair_t* pair, r_packet_list_t* packets) {
    r_proto_t* proto = gfx_proto_create();
    if (!proto)
        return nullptr;
    proto->set_material(material);
    proto->add_buffer_ref(buffer_ref_t(&weather_vertex_format, nullptr, pair, 0xFFFFFFFF));
    proto->packets = packets;
    proto->primitive = PRIM_TRIANGLES;
    return proto;
}

} // namespace

float weather_step() {
    environment_world_t* world = environment_get_world();
    return world ? world->frame_step() : 0.0f;
}

const unit_attribute_t rain_u::attributes[] = {
    {&rain_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t rain_u::descriptor =
    unit_describe("rain", "rain_u", &unit_create<rain_u>, &unit_t::descriptor, rain_u::attributes);

rain_u::rain_u(unit_system_t* system) : unit_t(system) {}

void rain_u::destroy() {
    release();
    unit_t::destroy();
}

void rain_u::init(environment_u* owner, float x) {
    environment = owner;
    material = acquire_material(RAIN_MATERIAL);
    rain_sound = snd_create_sound(RAIN_SOUND, SND_LOOPED, WEATHER_SOUND_GROUP);
    if (rain_sound.get())
        rain_sound->params.volume = 0.0f;
    thunder_sounds.clear();
    for (uint32_t i = 1; i <= THUNDER_COUNT; ++i) {
        char path[64];
        snprintf(path, sizeof path, THUNDER_SOUND_FORMAT, int(i));
        owner_ptr_t<sound_u> sound = snd_create_sound(path, 0, WEATHER_SOUND_GROUP);
        // A thunder sound that could not be created is left out, so the list may be shorter than
        // THUNDER_COUNT or empty; play_thunder handles both.
        if (!sound.get())
            continue;
        sound->params.volume = 1.0f;
        thunder_sounds.push_back(std::move(sound));
    }

    vertices.assign(3 * DROP_COUNT, rain_vertex_t{});
    hidden.assign(DROP_COUNT, false);
    const quat_t r = quat_from_euler_deg(orientation);
    fall_direction = quat_rotate_vec3({0.0f, 0.0f, -1.0f}, r);
    const float w = streak_size.x, d = streak_size.y, l = streak_size.z;
    for (uint32_t i = 0; i < DROP_COUNT; ++i) {
        const float r1 = generator.next_float(), r2 = generator.next_float();
        const float r3 = generator.next_float(), r4 = generator.next_float();
        // For draws from 0 to 1, y runs from -6 to 14 while the box ends at 10; a top still above
        // 10 after its first move is wrapped to the lower side.
        const vec3_t top = {(2 * r1 - 1) * 10, (2 * r3 - 0.6f) * 10, (2 * r4 - 1) * 20};
        vec3_t o1, o2;
        // Each streak is one thin triangle, its base 2 units from the tip along the rotated -z. r2
        // picks the base edge; the first and last cases use the same edge with its ends swapped,
        // which reverses the winding.
        if (r2 > 0.65f) {
            o1 = {-w, d, -l};
            o2 = {w, -d, -l};
        } else if (r2 > 0.35f) {
            o1 = {w, d, -l};
            o2 = {-w, -d, -l};
        } else {
            o1 = {w, -d, -l};
            o2 = {-w, d, -l};
        }
        rain_vertex_t* v = &vertices[3 * i];
        v[0].position = top;
        v[1].position = add(top, quat_rotate_vec3(o1, r));
        v[2].position = add(top, quat_rotate_vec3(o2, r));
        const float tex[3][2] = {{0.5f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
        for (int k = 0; k < 3; ++k) {
            for (uint8_t& c : v[k].color)
                c = 255;
            v[k].tex_coord[0] = tex[k][0];
            v[k].tex_coord[1] = tex[k][1];
        }
    }

    // The list must be set up before the model packet is made on it and before the proto takes its
    // address.
    init_default_model_packets(&packets);
    model_packet = rpp_new_model_packet(&packets);
    proto = make_proto(material.get(), &draw_pair, &packets);
    set_intensity(x);
}

// Called by destroy and again by the destructor, so it has to bear repetition: proto is nulled and
// the containers are merely emptied again. The proto goes first because it points at packets and
// draw_pair.
void rain_u::release() {
    if (proto) {
        gfx_proto_release(proto);
        proto = nullptr;
    }
    material.reset();
    vertices.clear();
    vertices.shrink_to_fit();
    hidden.clear();
    rain_sound.reset();
    thunder_sounds.clear();
    packets.clear();
    model_packet.reset();
}

void rain_u::set_intensity(float x) {
    // The comparison is with the last accepted value, so slow changes still get through: from 0.5,
    // the values 0.504 and 0.508 are ignored and 0.512 is taken.
    if (std::fabs(x - intensity) < 0.01f)
        return;
    intensity = x;
    thunder_on = x > 0.9f;
    if (x <= 0.01f) {
        raining = false;
    } else if (!raining) {
        raining = true;
        // Reached just on the change from dry to raining, so a shower keeps its slant until it
        // ends. The reset makes the next main view start from its own centre; otherwise the
        // distance travelled since the last shower would be applied to the drops.
        reset = true;
        const float a = generator.next_float(), b = generator.next_float();
        // Draws of 1 and 0.5 give (0.1, -1, 0) with length about 1.005, so the normalised
        // direction is about (0.0995, -0.995, 0).
        const vec3_t d = {0.2f * a - 0.1f, -1.0f, 0.2f * b - 0.1f};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        fall_direction = scale(d, 1.0f / length);
    }
    update_sound();
    const float drops = std::trunc(float(DROP_COUNT) * x);
    // An intensity of 0.5 gives 500 drops and 1500 vertices. Drops that are not drawn are still
    // moved by move_drops.
    const uint32_t count = drops > 0.0f ? 3 * uint32_t(drops) : 0;
    drawn_vertex_count = count > DRAWN_VERTICES_MAX ? DRAWN_VERTICES_MAX : count;
}

void rain_u::update_sound() {
    sound_u* sound = rain_sound.get();
    if (!sound)
        return;
    if (!muted && raining) {
        // An intensity of 0.5 gives a volume of 0.6.
        sound->params.volume = 0.2f + 0.8f * intensity;
        sound->flags |= SND_CHANGED;
        sound->play();
    } else {
        sound->stop();
    }
}

void rain_u::update() {
    const float step = weather_step();
    if (thunder_on) {
        thunder_timer -= step;
        if (thunder_timer <= 0.0f) {
            // The next thunder follows 10 to 50 time units later; a crt_rand of 16383 gives about
            // 30.
            thunder_timer = 10.0f + 40.0f * (float(crt_rand()) / 32767.0f);
            if (environment)
                environment->lightning_flash = true;
            flash_timer = 0.2f;
            // The value passed runs from 0.5 to 1.5 and play_thunder cuts it at 1, so the upper
            // half of the draws sounds at full volume.
            play_thunder(0.5f + float(crt_rand()) / 32767.0f);
        }
    }
    // Kept outside the thunder block so that a flash already begun still ends after the intensity
    // drops. It also runs in the call that starts a flash, taking the first step off the 0.2.
    if (flash_timer > 0.0f) {
        flash_timer -= step;
        if (flash_timer <= 0.0f && environment)
            environment->lightning_flash = false;
    }
}

void rain_u::play_thunder(float v) {
    if (thunder_sounds.empty())
        return;
    v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    const uint32_t count = uint32_t(thunder_sounds.size());
    // With two sounds, a draw of 0.3 picks 0 and 0.7 picks 1. The cap on the next line keeps the
    // index valid should the product reach count.
    const uint32_t pick = uint32_t(float(count) * generator.next_float());
    sound_u* sound = thunder_sounds[pick < count - 1 ? pick : count - 1].get();
    if (!sound)
        return;
    sound->params.volume = v;
    sound->flags |= SND_CHANGED;
    if (!(sound->flags & SND_REQUESTED))
        sound->play();
}

void rain_u::render(bool mirrored, bool secondary) {
    if (!raining || drawn_vertex_count == 0)
        return;
    if (mirrored || secondary) {
        // These views reuse the drops as the main view left them and just centre the box on their
        // own eye. Moving the drops here as well would advance the fall again for each extra view.
        gfx_get_eye_position(box_position);
    } else {
        centre = box_centre(gfx_camera_stack().top_entry().inverse, half_size);
        if (reset) {
            previous_centre = centre;
            reset = false;
        }
        move_drops(box_delta(previous_centre, centre, half_size));
        previous_centre = centre;
        box_position = centre;
    }
    if (model_packet.get())
        model_packet->set_placement(placement_t{box_position, {1.0f, 0.0f, 0.0f, 0.0f}});
    if (proto) {
        draw_pair = get_vertices();
        gfx_queue_proto(proto);
    }
}

void rain_u::move_drops(const vec3_t& delta) {
    weather_area_t* area = linked_area(environment);
    const bool was_muted = muted;
    // Tests the centre render has just set, so the sound depends on the box centre and not on the
    // eye. The sound is touched just when the answer changes.
    muted = area ? area->contains_point(centre) : false;
    if (muted != was_muted)
        update_sound();

    const vec3_t step = add(scale(fall_direction, FALL_SPEED * weather_step()), delta);
    // One factor per call, 0.6 to 1.3 for a draw from 0 to 1, shared by the drops that do not take
    // the whole step.
    const float s = 0.7f * generator.next_float() + 0.6f;
    const vec3_t slow = scale(step, s);
    for (uint32_t i = 0; i < DROP_COUNT; ++i) {
        rain_vertex_t* v = &vertices[3 * i];
        // Odd-numbered drops (counted from 1) move by the whole step.
        const vec3_t& move = (i % 2 == 0) ? step : slow;
        for (int k = 0; k < 3; ++k)
            v[k].position = add(v[k].position, move);

        // A hidden drop lies 10000 below its place, so the copy gets that distance back before the
        // tests. Wrapping on the raw y would count it as far outside the box and bring it back
        // into view.
        vec3_t top = v[0].position;
        if (hidden[i])
            top.y += WEATHER_HIDDEN_DROP;
        for (int k = 0; k < 3; ++k) {
            // With a half size of 10, a top at x = 12 gives q = 1 and a shift of 20, so it lands
            // at -8. The tip alone decides, and the three vertices shift together to keep the
            // streak's shape.
            const float q = std::trunc(axis(top, k) * axis(inverse_half_size, k));
            if (q != 0.0f) {
                const float shift = 2.0f * axis(half_size, k) * q;
                for (int j = 0; j < 3; ++j)
                    axis(v[j].position, k) -= shift;
                axis(top, k) -= shift;
            }
        }
        if (!area)
            continue;
        // The flag and the offset have to change together: the drop is lowered once on entering
        // the area and raised once on leaving it.
        const bool inside = area->contains_point(add(top, centre));
        if (inside && !hidden[i]) {
            hidden[i] = true;
            for (int j = 0; j < 3; ++j)
                v[j].position.y -= WEATHER_HIDDEN_DROP;
        } else if (!inside && hidden[i]) {
            hidden[i] = false;
            for (int j = 0; j < 3; ++j)
                v[j].position.y += WEATHER_HIDDEN_DROP;
        }
    }
}

// The pointer leads into the vector's storage and goes stale when that is reallocated, so render
// fetches a new pair for each draw.
r_draw_pair_t rain_u::get_vertices() const {
    return {vertices.data(), drawn_vertex_count};
}

const unit_attribute_t snow_u::attributes[] = {
    {&snow_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t snow_u::descriptor =
    unit_describe("snow", "snow_u", &unit_create<snow_u>, &unit_t::descriptor, snow_u::attributes);

snow_u::snow_u(unit_system_t* system) : unit_t(system) {}

void snow_u::destroy() {
    release();
    unit_t::destroy();
}

void snow_u::init(environment_u* owner, float x) {
    environment = owner;
    material = acquire_material(SNOW_MATERIAL);
    flakes.assign(FLAKE_COUNT, flake_t{});
    // Six vertices make two triangles per flake. Colours and texture coordinates are written once
    // here; render rewrites just the positions, in the same corner order.
    vertices.assign(6 * FLAKE_COUNT, flake_vertex_t{});
    const float tex[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    for (uint32_t i = 0; i < vertices.size(); ++i) {
        vertices[i].tex_coord[0] = tex[i % 6][0];
        vertices[i].tex_coord[1] = tex[i % 6][1];
        for (uint8_t& c : vertices[i].color)
            c = 255;
    }
    for (flake_t& flake : flakes) {
        const float rx = generator.next_float();
        const float ry = generator.next_float();
        const float rz = generator.next_float();
        flake.position = {(2 * rx - 1) * half_size.x, (2 * ry - 1) * half_size.y,
                          (2 * rz - 1) * half_size.z};
        flake.angle = 360.0f * generator.next_float();
        // Gives 0.024 to 0.044 for draws from 0 to 1; render uses it as half the quad's edge.
        flake.size = (0.5f * generator.next_float() + 0.6f) * 0.04f;
        flake.hidden = false;
    }
    // Point 0 stays at the origin, so the closing step is simply the last point negated.
    vec3_t points[GROUPS] = {};
    for (uint32_t k = 1; k < GROUPS; ++k) {
        const float a = generator.next_float(), b = generator.next_float();
        points[k] = {0.5f * a, 0.5f * b, 0.5f * generator.next_float()};
    }
    // Steps 1..9 lead from one point to the next, step 10 back to the start: a closed loop.
    for (uint32_t k = 1; k < GROUPS; ++k)
        wobble_steps[k - 1] = sub(points[k], points[k - 1]);
    wobble_steps[GROUPS - 1] = scale(points[GROUPS - 1], -1.0f);
    for (uint32_t i = 0; i < GROUPS; ++i) {
        ring[i] = i;
        spin_rates[i] = 180.0f * generator.next_float();
    }
    fall_direction = quat_rotate_vec3({0.0f, 0.0f, -1.0f}, quat_from_euler_deg(orientation));
    proto = make_proto(material.get(), &draw_pair, &rpp_list_eye);
    set_intensity(x);
}

void snow_u::release() {
    if (proto) {
        gfx_proto_release(proto);
        proto = nullptr;
    }
    material.reset();
    flakes.clear();
    vertices.clear();
    vertices.shrink_to_fit();
}

void snow_u::set_intensity(float x) {
    if (std::fabs(x - intensity) < 0.001f)
        return;
    intensity = x;
    const float count = std::trunc(x * float(FLAKE_COUNT));
    // An intensity of 0.25 shows 500 flakes. The cap keeps the drawn count within the vertices
    // init allocated.
    visible_count = count > 0.0f ? (count > float(FLAKE_COUNT) ? FLAKE_COUNT : uint32_t(count)) : 0;
    if (x <= 0.001f) {
        snowing = false;
        intensity = 0.0f;
    } else if (!snowing) {
        snowing = true;
        reset = true;
    }
}

void snow_u::update() {
    // There is no box to follow until a main view has rendered and left its camera.
    if (!has_camera)
        return;
    centre = box_centre(camera_matrix, half_size);
    if (reset) {
        previous_centre = centre;
        reset = false;
    }
    // Called in dry weather too: move_flakes then returns early, but previous_centre keeps up with
    // the camera.
    move_flakes(box_delta(previous_centre, centre, half_size));
    previous_centre = centre;
}

void snow_u::move_flakes(const vec3_t& delta) {
    if (!snowing || visible_count == 0)
        return;
    // On about one call in ten, the group at the cursor takes its next wobble step and the cursor
    // moves on, so the groups change course one at a time.
    if (generator.next_float() < 0.1f) {
        ring[ring_cursor] = (ring[ring_cursor] + 1) % GROUPS;
        ring_cursor = (ring_cursor + 1) % GROUPS;
    }
    const float step = weather_step();
    for (uint32_t g = 0; g < GROUPS; ++g) {
        // The offsets are worked out once per group and shared: flakes 3, 13 and 23 all use entry
        // 3.
        group_offsets[g] = add(add(delta, scale(fall_direction, FALL_SPEED * step)),
                               scale(wobble_steps[ring[g]], step));
        group_spins[g] = spin_rates[ring[g]] * step;
    }
    weather_area_t* area = linked_area(environment);
    // Flakes past visible_count stand still relative to the box and resume from there when the
    // intensity rises.
    for (uint32_t i = 0; i < visible_count && i < flakes.size(); ++i) {
        flake_t& flake = flakes[i];
        flake.position = add(flake.position, group_offsets[i % GROUPS]);
        flake.angle += group_spins[i % GROUPS];
        vec3_t p = flake.position;
        if (flake.hidden)
            p.y += WEATHER_HIDDEN_DROP;
        for (int k = 0; k < 3; ++k) {
            // With a half height of 4, y = -4.5 gives q = -1 and a shift of -8, so the flake
            // reappears at 3.5.
            const float q = std::trunc(axis(p, k) / axis(half_size, k));
            if (q != 0.0f) {
                const float shift = 2.0f * axis(half_size, k) * q;
                axis(flake.position, k) -= shift;
                axis(p, k) -= shift;
            }
        }
        if (!area)
            continue;
        const bool inside = area->contains_point(add(p, centre));
        if (inside && !flake.hidden) {
            flake.hidden = true;
            flake.position.y -= WEATHER_HIDDEN_DROP;
        } else if (!inside && flake.hidden) {
            flake.hidden = false;
            flake.position.y += WEATHER_HIDDEN_DROP;
        }
    }
}

void snow_u::render(bool mirrored, bool secondary) {
    if (!snowing || visible_count == 0)
        return;
    const mstack_t::entry_t& camera = gfx_camera_stack().top_entry();
    vec3_t box = centre;
    // A side view gets a box of its own for this call. Storing its camera would make the next
    // update drag the flakes to the wrong place.
    if (mirrored || secondary) {
        box = box_centre(camera.inverse, half_size);
    } else {
        camera_matrix = camera.inverse;
        has_camera = true;
    }
    const mat4_t& view = camera.matrix;
    constexpr float DEG = 3.14159265358979f / 180.0f;
    for (uint32_t i = 0; i < visible_count && i < flakes.size(); ++i) {
        const flake_t& flake = flakes[i];
        // The centre goes to eye space before the corners are added, so u and v lie in the eye's
        // xy plane and the quad faces the viewer.
        const vec3_t p = transform_point(view, add(flake.position, box));
        const float s = flake.size, a = flake.angle * DEG;
        vec3_t u = {s * std::cos(a), s * std::sin(a), 0.0f};
        const vec3_t v = {-s * std::sin(a), s * std::cos(a), 0.0f};
        // Negating u swaps the left and right corners, which reverses the winding of both
        // triangles for the mirrored view.
        if (mirrored)
            u = scale(u, -1.0f);
        flake_vertex_t* out = &vertices[6 * i];
        out[0].position = add(sub(p, u), v);
        out[1].position = add(add(p, u), v);
        out[2].position = sub(add(p, u), v);
        out[3].position = add(sub(p, u), v);
        out[4].position = sub(add(p, u), v);
        out[5].position = sub(sub(p, u), v);
    }
    if (proto) {
        draw_pair = get_vertices();
        gfx_queue_proto(proto);
    }
}

r_draw_pair_t snow_u::get_vertices() const {
    return {vertices.data(), 6 * visible_count};
}

} // namespace kelvo

/*
 * Simulates point-emitted particles on the CPU and writes them into one vertex and index block per
 * generator. A set's set-up places its generators, resets their emission and rebuilds their
 * buffers; until then nothing can spawn, because the particle limit comes from the buffer
 * capacity. After that, update ages the list and spawns into it, and draw copies the model's first
 * piece once per particle into the block. The proto refers to the generator's two pairs, which
 * draw refreshes before queueing it. The colour ramp and emission rates are derived from
 * attributes and must be recomputed when those change.
 */
#include "effects/particles/particles.h"

#include "effects/packets/rpp_packets.h"
#include "kernel/math/matrix.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/mm/m_server.h"
#include "kernel/msg.h"
#include "kernel/sys/sys.h"
#include "models/model_inst.h"
#include "render/front/r_matrix.h"
#include "units/unit_system.h"

#include <cmath>
#include <cstddef>

namespace kelvo {

namespace {

constexpr r_vertex_element_t particle_vertex_elements[] = {
    {r_element_word(offsetof(particle_vertex_t, position), R_ELEM_FLOAT3), R_ATTR_POSITION},
    {r_element_word(offsetof(particle_vertex_t, color), R_ELEM_UBYTE4, true), R_ATTR_COLOR},
    {r_element_word(offsetof(particle_vertex_t, uv), R_ELEM_FLOAT2), R_ATTR_TEXCOORD0},
};
constexpr r_vertex_element_t particle_index_elements[] = {
    {r_element_word(0, R_ELEM_SHORT1), R_ATTR_POSITION},
};

// The first three segments cover only position 0 and the last one spans 0 to 255, so the default
// keys still fill the whole ramp.
constexpr int32_t default_key_pos[PARTICLE_KEYS] = {0, 0, 0, 0, 255};
constexpr uint32_t default_key_color = 0xFFFFFF;

const unit_ptr_domain_t model_domain = {nullptr, false};
const unit_ptr_domain_t generator_domain = {&particle_gen_u::descriptor, false};

// Key i of a key array; a missing key repeats the last one, an empty array gives fallback.
template <typename T>
T key_at(const array_dyn_t<T>& keys, uint32_t i, T fallback) {
    // Has to come before the lookup: count() - 1 is unsigned and would wrap on an empty array.
    if (keys.count() == 0)
        return fallback;
    return keys[i < keys.count() ? i : keys.count() - 1];
}

// Row-major with the translation in elements 3, 7 and 11. The bottom row is not read, so there is
// no perspective divide.
vec3_t mat4_apply(const mat4_t& m, const vec3_t& p) {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3],
            m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

// With mat4_apply's column vectors the product applies b first, then a.
mat4_t mat4_product(const mat4_t& a, const mat4_t& b) {
    mat4_t out;
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            out[4 * r + c] = a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c] +
                             a[4 * r + 3] * b[12 + c];
    return out;
}

} // namespace

const r_vertex_format_t particle_vertex_format = {uint32_t(sizeof(particle_vertex_t)), 3,
                                                  particle_vertex_elements, &r_draw_pair_accessor};
const r_vertex_format_t particle_index_format = {uint32_t(sizeof(uint16_t)), 1,
                                                 particle_index_elements, &r_draw_pair_accessor};

#define GEN_ATTR(member, type, domain, name)                                                       \
    {                                                                                              \
        &particle_gen_u::descriptor, UNIT_ATTRIBUTE_OFFSET(particle_gen_u, member), type, domain,  \
            name                                                                                   \
    }

const unit_attribute_t particle_gen_u::attributes[] = {
    GEN_ATTR(list_order_up, UAT_BOOL, nullptr, "list_order_up"),
    GEN_ATTR(blend_alpha, UAT_BOOL, nullptr, "blend_alpha"),
    GEN_ATTR(gen_pos, UAT_FLOAT3, nullptr, "gen_pos"),
    GEN_ATTR(scale_acc, UAT_FLOAT, nullptr, "scale_acc"),
    GEN_ATTR(rotation_speed, UAT_FLOAT, nullptr, "rotation_speed"),
    GEN_ATTR(alpha_blend_coef, UAT_FLOAT, nullptr, "alpha_blend_coef"),
    GEN_ATTR(base_alpha, UAT_FLOAT, nullptr, "base_alpha"),
    GEN_ATTR(alpha_attack_time, UAT_FLOAT, nullptr, "alpha_attack_time"),
    GEN_ATTR(flow_speed, UAT_FLOAT3, nullptr, "flow_speed"),
    GEN_ATTR(flow_speed_acc, UAT_FLOAT3, nullptr, "flow_speed_acc"),
    GEN_ATTR(particle_size, UAT_FLOAT2, nullptr, "particle_size"),
    GEN_ATTR(particle_size_var, UAT_FLOAT2, nullptr, "particle_size_var"),
    GEN_ATTR(particle_displacement, UAT_FLOAT3, nullptr, "particle_displacement"),
    GEN_ATTR(color_multiplier, UAT_U32, nullptr, "color_multiplier"),
    GEN_ATTR(key_pos, UAT_S32_ARRAY, nullptr, "key_pos"),
    GEN_ATTR(key_color, UAT_U32_ARRAY, nullptr, "key_color"),
    GEN_ATTR(time_to_live, UAT_FLOAT, nullptr, "time_to_live"),
    GEN_ATTR(particles_max_count, UAT_U32, nullptr, "particles_max_count"),
    GEN_ATTR(model, UAT_OWNER_PTR, &model_domain, "model"),
    GEN_ATTR(relative_space, UAT_BOOL, nullptr, "relative_space"),
    {&particle_gen_u::descriptor, 0, UAT_END, nullptr, ""},
};
#undef GEN_ATTR

const unit_descriptor_t particle_gen_u::descriptor =
    unit_describe("particle_gen", "particle_gen_u", &unit_create<particle_gen_u>,
                  &unit_t::descriptor, particle_gen_u::attributes);

particle_gen_u::particle_gen_u(unit_system_t* system) : unit_t(system) {
    for (uint32_t i = 0; i < PARTICLE_KEYS; ++i) {
        key_pos.prepend_copy(key_pos.count(), default_key_pos[i]);
        key_color.prepend_copy(key_color.count(), default_key_color);
    }
    // The seed is fixed, so two new generators with equal attributes and equal updates spawn equal
    // particles.
    random.seed(PARTICLE_SEED);
    build_color_ramp();
    set_time_to_live(time_to_live);
}

const unit_descriptor_t* particle_gen_u::get_descriptor() const {
    return &descriptor;
}

// The proto survives this and still refers to the two pairs, so they are emptied along with the
// block they pointed into. Zero capacity also makes particle_limit 0, which stops spawning until
// rebuild_buffers succeeds.
void particle_gen_u::free_buffers() {
    particles.clear();
    mm_sys_free(block);
    block = nullptr;
    vertices = nullptr;
    indices = nullptr;
    vertex_capacity = index_capacity = capacity_particles = 0;
    vertex_pair = index_pair = {nullptr, 0};
}

// Runs from destroy and again from the destructor, so the proto and block pointers are nulled once
// given back.
void particle_gen_u::release() {
    free_buffers();
    if (proto) {
        gfx_proto_release(proto);
        proto = nullptr;
    }
    node.unlink_all();
}

void particle_gen_u::destroy() {
    release();
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

unit_base_t* particle_gen_u::clone() const {
    auto* copy = static_cast<particle_gen_u*>(unit_t::clone());
    if (!copy)
        return nullptr;
    // The ramp is no attribute, so it is copied by hand; the rates are recomputed from the copied
    // lifetime. Buffers and proto are not carried over here: the copy needs its own
    // rebuild_buffers.
    for (uint32_t i = 0; i < 256; ++i)
        copy->color_ramp[i] = color_ramp[i];
    copy->set_time_to_live(copy->time_to_live);
    return copy;
}

// Arrays that the load then leaves empty are no error: key_at falls back to the defaults, and
// post_load only warns.
void particle_gen_u::pre_load() {
    key_pos.clear();
    key_color.clear();
}

bool particle_gen_u::post_load() {
    if (key_pos.count() != PARTICLE_KEYS || key_color.count() != PARTICLE_KEYS)
        msg_warning("[game] Particle generator with %u key positions and %u key colours; the "
                    "colour ramp takes 5 of each, repeating the last.",
                    key_pos.count(), key_color.count());
    build_color_ramp();
    set_time_to_live(time_to_live);
    return true;
}

model_inst_u* particle_gen_u::particle_model() const {
    unit_base_t* unit = model.get();
    return unit && unit->is_kind_of(&model_inst_u::descriptor) ? static_cast<model_inst_u*>(unit)
                                                               : nullptr;
}

uint32_t particle_gen_u::particle_limit() const {
    return particles_max_count < capacity_particles ? particles_max_count : capacity_particles;
}

void particle_gen_u::set_time_to_live(float seconds) {
    // A zero or negative lifetime becomes 0.0001 s, which keeps the division for inverse_life
    // finite.
    time_to_live = seconds <= 0.000001f ? 0.0001f : seconds;
    if (particles_max_count <= 1) {
        emission_interval = 1.0f;
    } else {
        // Spreads the allowed particles over one lifetime: 3 s and 25 particles give 3 / 24 =
        // 0.125 s. The test above keeps 0 and 1 out, where the divisor would wrap or be zero. The
        // zeroed timer makes the next update with a positive dt spawn at once.
        emission_interval = time_to_live / float(particles_max_count - 1);
        emission_timer = 0;
    }
    inverse_life = 1.0f / time_to_live;
}

// Blends the colours between neighbouring keys, channel by channel. Key positions count from birth
// while ramp entries count remaining life, hence the reversed index. Entries no segment reaches
// keep their earlier value.
void particle_gen_u::build_color_ramp() {
    for (uint32_t i = 0; i + 1 < PARTICLE_KEYS; ++i) {
        // Positions outside the ramp would index past it.
        const int32_t p0 = clamp_ref(key_at(key_pos, i, default_key_pos[i]), 0, 255);
        const int32_t p1 = clamp_ref(key_at(key_pos, i + 1, default_key_pos[i + 1]), 0, 255);
        const uint32_t c0 = key_at(key_color, i, default_key_color);
        const uint32_t c1 = key_at(key_color, i + 1, default_key_color);
        // Two keys at one position write a single entry with j - p0 at 0, so the span only has to
        // be nonzero. A following segment starts at that entry and overwrites it with its own
        // first colour.
        const int32_t span = p1 == p0 ? 1 : p1 - p0;
        // Keys in descending order give an empty loop, so such a segment writes nothing.
        for (int32_t j = p0; j <= p1; ++j) {
            uint32_t packed = 0;
            // Three channels only: the top byte stays zero for the alpha that update puts there.
            for (uint32_t shift = 0; shift < 24; shift += 8) {
                const int32_t a = int32_t((c0 >> shift) & 0xFF);
                const int32_t b = int32_t((c1 >> shift) & 0xFF);
                // Multiplying before dividing keeps the integer blend from collapsing to 0. From 0
                // to 200 over a span of 255, j - p0 = 51 gives 10200 / 255 = 40.
                const int32_t channel = a + (j - p0) * (b - a) / span;
                packed |= uint32_t(channel & 0xFF) << shift;
            }
            color_ramp[255 - j] = packed;
        }
    }
}

float particle_gen_u::uniform() {
    // 8388608 is 2 to the power 23. A float holds each 23-bit integer exactly, so no rounding can
    // lift the largest result to 1.
    return float(random.next_u32() >> 9) * (1.0f / 8388608.0f);
}

void particle_gen_u::spawn(const vec3_t& position, const quat_t& rotation) {
    particle_t p;
    // The variation is a fraction of the size in both directions: size 2 with variation 0.25 gives
    // 1.5 up to just under 2.5.
    p.size_x = particle_size.x * (1 + (2 * uniform() - 1) * particle_size_var.x);
    p.size_y = particle_size.y * (1 + (2 * uniform() - 1) * particle_size_var.y);
    const float u1 = uniform();
    const float u2 = uniform();
    const float u3 = uniform();
    // The offset runs from 0 to the displacement, not around the centre, so it lies on one side of
    // the emitter along each axis before being turned with it.
    const vec3_t offset = {u1 * particle_displacement.x, u2 * particle_displacement.y,
                           u3 * particle_displacement.z};
    p.position = position + quat_rotate_vec3(offset, rotation);
    // Up to 20 percent either way: 3 s becomes 2.4 to 3.6 s. A life above time_to_live runs past
    // the ramp's top, which update caps.
    p.life = time_to_live * (1 + 0.2f * (2 * uniform() - 1));
    p.velocity = quat_rotate_vec3(flow_speed, rotation);
    p.acceleration = quat_rotate_vec3(flow_speed_acc, rotation) * (0.6f + 0.4f * uniform());
    p.attack = alpha_attack_time;
    // With a fade-in the particle starts invisible and update raises it; without one it starts at
    // base_alpha and fades from the first update.
    p.alpha = alpha_attack_time > 0 ? 0.0f : base_alpha;
    p.angle = 0;
    p.spin = rotation_speed * (1 + 0.1f * (2 * uniform() - 1));
    p.color = color_ramp[255] & 0xFFFFFF;
    // A pool that cannot grow leaves the particle out.
    if (list_order_up)
        particles.push_back(p);
    else
        particles.insert_before(particles.first(), p);
}

// Works in two stages: existing particles are moved first, then new ones are spawned, so a new
// particle is not aged until the next call. Without a model the emission timer stands still too.
void particle_gen_u::update(float dt, bool emitting) {
    if (!particle_model())
        return;
    // A power of dt makes the fade independent of the frame rate: with 0.3, one step of 1 s gives
    // 0.3, and two steps of 0.5 s multiply by about 0.548 twice, again 0.3.
    const float fade = blend_alpha ? std::pow(alpha_blend_coef, dt) : 1.0f;
    for (particle_list_t::link_t* l = particles.first(); l != particles.end(); l = l->next) {
        particle_t& p = particle_list_t::value(l);
        p.life -= dt;
        if (p.life <= 0) {
            l = particles.erase(l);
            continue;
        }
        // The new velocity moves the position in the same step: speed 1, acceleration 6 and dt 0.1
        // give speed 1.6 and a move of 0.16.
        p.velocity = p.velocity + dt * p.acceleration;
        p.position = p.position + dt * p.velocity;
        if (p.attack > 0) {
            p.attack -= dt;
            if (p.attack <= 0) {
                p.attack = 0;
                p.alpha = base_alpha;
            } else {
                // Rises linearly with the time already spent: 0.2 s left of 0.5 s gives 0.6 of
                // base_alpha. The step that ends the fade-in sets base_alpha exactly, and the
                // exponential fade starts one update later.
                p.alpha = (1 - p.attack / alpha_attack_time) * base_alpha;
            }
        } else {
            p.alpha *= fade;
        }
        p.size_x += dt * scale_acc;
        p.size_y += dt * scale_acc;
        // A base_alpha above 1 can overflow the byte: 1.2 gives 306, which becomes 255 below
        // instead of spilling into the other bits.
        int32_t a = int32_t(255 * p.alpha);
        if (!(a >= 0 && a < 256))
            a = 255;
        const float life_pos = 255 * p.life * inverse_life;
        // Half the lifetime left gives 127.5 and entry 127. A particle that drew a longer life,
        // say 3.6 s of 3 s, gives 306 and holds the birth colour until it comes into range.
        const uint32_t k = life_pos >= 256 ? 255 : uint32_t(life_pos);
        p.color = (uint32_t(a) << 24) | color_ramp[k];
        p.angle += dt * p.spin;
    }

    emission_timer -= dt;
    // The early return leaves previous_position alone, so the path spread below reaches back to
    // the last update that got past here, possibly several frames ago.
    if (emission_timer >= 0)
        return;
    placement_t emitter;
    if (relative_space) {
        emitter = node.local();
    } else {
        node.update_world();
        emitter = node.world();
    }
    const vec3_t current = emitter.position;
    // Spawns of one update are spread along the emitter's path since the last one.
    const vec3_t step = (previous_position - current) * (emission_interval / -emission_timer);
    // The first spawn sits at the current position and later ones step back towards the previous
    // one. With interval 0.125 and timer -0.25 the step is half the path, so two particles appear:
    // one here and one halfway back.
    vec3_t at = current;
    const uint32_t limit = particle_limit();
    // No pass after the first `limit` can spawn, and data can make the interval too small to
    // move the timer: the time still owed then is dropped, keeping the timer's phase.
    uint32_t passes = 0;
    while (emission_timer < 0) {
        if (passes++ == limit) {
            // A timer of -0.3 with interval 0.125 leaves -0.05, and adding one interval gives
            // 0.075 until the next spawn.
            emission_timer = std::fmod(emission_timer, emission_interval);
            if (emission_timer < 0)
                emission_timer += emission_interval;
            break;
        }
        emission_timer += emission_interval;
        // The timer is advanced even when nothing may spawn, so switching emission back on does
        // not release a burst of owed particles.
        if (emitting && particles.count() < limit) {
            spawn(at, emitter.orientation);
            at = at + step;
        }
    }
    previous_position = current;
}

bool particle_gen_u::ensure_proto() {
    if (proto)
        return true;
    proto = gfx_proto_create();
    if (!proto)
        return false;
    // The references take the addresses of the pairs, not their present contents, so draw can
    // change pointer and count without touching the proto.
    const buffer_ref_t vertex_ref(&particle_vertex_format, nullptr, &vertex_pair, 0);
    const buffer_ref_t index_ref(&particle_index_format, nullptr, &index_pair, 0);
    if (!proto->add_buffer_ref(vertex_ref) ||
        !proto->indices.prepend_copy(proto->indices.count(), index_ref)) {
        // A half-built proto must not stay in the member, or the next call would take it as
        // complete.
        gfx_proto_release(proto);
        proto = nullptr;
        return false;
    }
    return true;
}

// Frees first, so a failure at any later step leaves null pointers and zero capacity: update then
// spawns nothing and draw returns early.
void particle_gen_u::rebuild_buffers() {
    free_buffers();
    model_inst_u* inst = particle_model();
    if (!inst || inst->piece_count == 0 || !ensure_proto())
        return;
    const uint32_t piece_vertices = inst->vertex_counts[0];
    const uint32_t piece_indices = inst->index_counts[0];
    uint32_t count = particles_max_count;
    // Keeps zero out of the division below and rejects a piece too large for even one copy.
    if (piece_vertices == 0 || piece_vertices > PARTICLE_VERTICES_MAX) {
        count = 0;
    } else if (uint64_t(count) * piece_vertices > PARTICLE_VERTICES_MAX) {
        // The vertices of one frame must stay addressable by 16-bit indices.
        count = PARTICLE_VERTICES_MAX / piece_vertices;
        msg_warning("[game] Particle generator keeps %u particles alive instead of %u: their "
                    "vertices must fit 16-bit indices.",
                    count, particles_max_count);
    }
    // The products are 64-bit so that a large count cannot wrap before the size check. 25 copies
    // of 4 vertices and 6 indices need 100 * 24 + 150 * 2 = 2700 bytes.
    const uint64_t vertex_count = uint64_t(count) * piece_vertices;
    const uint64_t index_count = uint64_t(count) * piece_indices;
    const uint64_t bytes = vertex_count * sizeof(particle_vertex_t) + index_count * 2;
    if (bytes > 0 && bytes <= UINT32_MAX) {
        block = mm_sys_alloc(uint32_t(bytes));
        if (!block) {
            msg_error("[game] Out of memory for %u particles.", count);
            count = 0;
        }
    } else {
        count = 0;
    }
    if (count > 0) {
        capacity_particles = count;
        vertex_capacity = uint32_t(vertex_count);
        index_capacity = uint32_t(index_count);
        vertices = static_cast<particle_vertex_t*>(block);
        // Vertices come first because they need the stricter alignment; the end of a 24-byte
        // vertex array is always aligned for 16-bit indices.
        indices = reinterpret_cast<uint16_t*>(vertices + vertex_capacity);
    }
    // Without a material on the model the proto gets null, and draw then queues nothing.
    c_item_t* material = nullptr;
    if (inst->materials.count() > 0 && inst->materials[0].get())
        material = inst->materials[0]->item;
    proto->set_material(material);
}

void particle_gen_u::draw() {
    model_inst_u* inst = particle_model();
    if (!inst || !proto || !proto->material.get() || !vertices || inst->piece_count == 0)
        return;
    mat4_t m = gfx_camera_stack().top_entry().matrix;
    // Local positions need the node's world matrix before the camera matrix; world positions need
    // the camera matrix alone.
    if (relative_space)
        m = mat4_product(m, node.get_world_matrix());
    const uint32_t piece_vertices = inst->vertex_counts[0];
    const uint32_t piece_indices = inst->index_counts[0];
    const vec3_t* positions = inst->positions[0];
    const vec2_t* uvs = inst->texcoords.count() > 0 ? inst->texcoords[0] : nullptr;
    const uint16_t* piece_index = inst->indices.count() > 0 ? inst->indices[0] : nullptr;
    uint32_t written = 0;
    uint32_t index_written = 0;
    // List order is the order in the buffers: with list_order_up the newest particle is written
    // last, otherwise first.
    for (particle_list_t::link_t* l = particles.first(); l != particles.end(); l = l->next) {
        // The piece counts are read from the model again here, while the capacities date from the
        // last rebuild. Stopping before a copy that does not fit keeps the writes inside the
        // block.
        if (written + piece_vertices > vertex_capacity ||
            index_written + piece_indices > index_capacity)
            break;
        const particle_t& p = particle_list_t::value(l);
        // Only the centre goes through the matrix. The corners are added afterwards in eye space,
        // which is what makes each copy face the camera.
        const vec3_t eye = mat4_apply(m, p.position);
        const float c = std::cos(p.angle);
        const float s = std::sin(p.angle);
        for (uint32_t v = 0; v < piece_vertices; ++v) {
            const float x = positions[v].x * p.size_x;
            const float y = positions[v].y * p.size_y;
            particle_vertex_t& out = vertices[written + v];
            // Scale comes before rotation, and depth is neither scaled nor turned. At 90 degrees
            // the corner (1, 0) lands at about (0, 1) from the centre.
            out.position = {x * c - y * s + eye.x, x * s + y * c + eye.y, positions[v].z + eye.z};
            out.color = p.color;
            out.uv = uvs ? uvs[v] : vec2_t{0, 0};
        }
        // Each copy's indices are shifted to its own vertices: in the second copy of a four-vertex
        // piece, index 2 becomes 6.
        if (piece_index)
            for (uint32_t i = 0; i < piece_indices; ++i)
                indices[index_written + i] = uint16_t(piece_index[i] + written);
        written += piece_vertices;
        index_written += piece_index ? piece_indices : 0;
    }
    vertex_pair = {vertices, written};
    index_pair = {indices, index_written};
    if (written > 0)
        gfx_queue_proto(proto);
}

const unit_attribute_t particle_set_u::attributes[] = {
    {&particle_set_u::descriptor, UNIT_ATTRIBUTE_OFFSET(particle_set_u, gen_array),
     UAT_OWNER_PTR_ARRAY, &generator_domain, "gen_array"},
    {&particle_set_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t particle_set_u::descriptor =
    unit_describe("particle_set", "particle_set_u", &unit_create<particle_set_u>,
                  &model_hookup_u::descriptor, particle_set_u::attributes);

const unit_descriptor_t* particle_set_u::get_descriptor() const {
    return &descriptor;
}

void particle_set_u::destroy() {
    destroy_attributes(&descriptor);
    model_hookup_u::destroy();
}

// The caller keeps i below gen_array.count(); there is no range check here.
particle_gen_u* particle_set_u::generator(uint32_t i) const {
    unit_base_t* unit = gen_array[i].get();
    return unit && unit->is_kind_of(&particle_gen_u::descriptor)
               ? static_cast<particle_gen_u*>(unit)
               : nullptr;
}

void particle_set_u::setup_hookup(model_hookup_u* owner, const placement_t& local,
                                  const model_class_map_t& classes) {
    if (owner)
        node.set_parent(owner->get_placement_node());
    node.set_local(local);
    for (uint32_t i = 0; i < gen_array.count(); ++i) {
        particle_gen_u* gen = generator(i);
        if (!gen)
            continue;
        // On a repeated set-up the generator already hangs under this node, so it is only
        // invalidated, not linked again.
        if (gen->node.parent() != &node)
            gen->node.set_parent(&node);
        else
            gen->node.invalidate();
        placement_t at;
        at.position = gen->gen_pos;
        gen->node.set_local(at);
        // Must be in the same space that update reads its emitter from. Otherwise the first spawns
        // would be spread along a path from an old or unrelated position.
        if (gen->relative_space) {
            gen->previous_position = gen->node.local().position;
        } else {
            gen->node.update_world();
            gen->previous_position = gen->node.world().position;
        }
        // Setting the lifetime to itself looks idle, but it recomputes the interval from the
        // current particles_max_count and, above one particle, restarts the timer.
        gen->set_time_to_live(gen->time_to_live);
    }
    update_hookup(classes);
    // A proto made by the rebuild takes the packet list update_hookup gave the set.
    for (uint32_t i = 0; i < gen_array.count(); ++i) {
        if (particle_gen_u* gen = generator(i)) {
            gen->rebuild_buffers();
            if (packets && gen->proto)
                gen->proto->packets = packets;
        }
    }
}

void particle_set_u::step(float dt) {
    for (uint32_t i = 0; i < gen_array.count(); ++i)
        if (particle_gen_u* gen = generator(i))
            gen->update(dt, emitting);
}

void particle_set_u::handler() {
    step(float(sys_game_dt()));
}

void particle_set_u::draw() {
    for (uint32_t i = 0; i < gen_array.count(); ++i)
        if (particle_gen_u* gen = generator(i))
            gen->draw();
}

// Stored in the set as well as in the protos that exist now, because a later set-up hands the
// set's list to protos made then.
void particle_set_use_eye_packets(particle_set_u* set) {
    set->packets = &rpp_list_eye;
    for (uint32_t i = 0; i < set->gen_array.count(); ++i)
        if (particle_gen_u* gen = set->generator(i))
            if (gen->proto)
                gen->proto->packets = &rpp_list_eye;
}

} // namespace kelvo

// The animation states of model instances: adding, advancing and ending them, the pose they
// give the bones, and skinning the visible parts from the bone matrices.
#include "kernel/assert.h"
#include "kernel/math/math_kernel.h"
#include "kernel/math/quaternion.h"
#include "models/model_inst.h"

namespace kelvo {
namespace {

// Frames are reduced modulo the key count when they reach this.
constexpr uint32_t FRAME_WRAP = 0x40000000;

// Key intervals shorter than this (seconds; zero, negative and not-a-number durations too)
// are passed without using time.
constexpr float ANIM_MIN_INTERVAL = 1e-3f;
// The most key intervals one advance walks; the time left over stays pending for the next
// advances. Far above what a frame plays, it bounds the work of a step of any length.
constexpr uint32_t ANIM_WALK_LIMIT = 1u << 16;

// One bone's pose: the four components of a key or of a bone's rest pose.
struct pose_t {
    quat_t stretch;
    vec3_t scale;
    quat_t rotation;
    vec3_t translation;
};

vec3_t lerp(const vec3_t& a, const vec3_t& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

pose_t blend(const pose_t& from, const pose_t& to, float t) {
    return {quat_slerp(to.stretch, from.stretch, t), lerp(from.scale, to.scale, t),
            quat_slerp(to.rotation, from.rotation, t), lerp(from.translation, to.translation, t)};
}

pose_t key_pose(const model_key_t& key) {
    return {key.stretch, key.scale, key.rotation, key.translation};
}

// out = a x b (a acts last).
void mat_mul(mat4_t& out, const mat4_t& a, const mat4_t& b) {
    math_kernel.mat4_mul(out, b, a);
}

// T x R x S x K x transpose(S), with K the scale times the bone's scale factor.
mat4_t local_matrix(const pose_t& pose, float scale_factor) {
    mat4_t scale;
    const vec3_t k = {pose.scale.x * scale_factor, pose.scale.y * scale_factor,
                      pose.scale.z * scale_factor};
    math_kernel.mat4_scale(scale, k);
    mat4_t m, t;
    mat_mul(m, scale, quat_to_mat4_transposed(pose.stretch));
    mat_mul(t, quat_to_mat4(pose.stretch), m);
    mat_mul(m, quat_to_mat4(pose.rotation), t);
    math_kernel.mat4_translation(t, pose.translation);
    mat4_t out;
    mat_mul(out, t, m);
    return out;
}

// The points and directions of a run of vertices through one blended matrix (rows 0-2).
inline void transform_point(const float* m, vec3_t& out, const vec3_t& p) {
    out = {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
           m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}
inline void transform_direction(const float* m, float* out, const float* d) {
    const float x = d[0], y = d[1], z = d[2];
    out[0] = m[0] * x + m[1] * y + m[2] * z;
    out[1] = m[4] * x + m[5] * y + m[6] * z;
    out[2] = m[8] * x + m[9] * y + m[10] * z;
}

constexpr uint32_t BONES_POSED = 256;

// Runs shorter than this are transformed in place here: a call of the batch routines costs
// more than it saves on a few vertices.
constexpr uint32_t BATCH_RUN = 8;

} // namespace

model_inst_u::anim_state_t& model_inst_u::state_at(uint32_t i) {
    return anims[i]; // bounds-checked: "Index outside array boundaries."
}

void model_inst_u::mark_pose_changed() {
    instance_flags |= MODEL_INST_BONES_OUTDATED;
    for (uint32_t& flags : part_flags)
        flags |= MODEL_PART_RESKIN;
}

int32_t model_inst_u::add_anim(model_anim_u* animation, float strength) {
    if (!animation || !animation->item)
        return -1;
    // Poses index the bone tables by track: a skinned instance plays only animations whose
    // tracks drive its geometry's bones.
    if (!is_rigid() && !animation->fits_bones(bone_matrices.count()))
        return -1;
    if (!animation->item->fix_data())
        return -1;
    uint32_t slot = 0;
    while (slot < anims.count() && anims[slot].in_use)
        ++slot;
    if (slot == anims.count() && !anims.grow_by(1)) {
        animation->item->unfix_data();
        return -1;
    }
    if (!active.push_back(slot)) {
        animation->item->unfix_data();
        return -1;
    }
    anim_state_t& state = anims[slot];
    state.in_use = 1;
    state.animation = animation;
    state.flags = MODEL_ANIM_AUTOSTART;
    state.strength = strength;
    state.pending = state.key_time = 0;
    state.key = state.frame = 0;
    state.end_frame = -1;
    mark_pose_changed();
    return int32_t(slot);
}

void model_inst_u::remove_anim(uint32_t i) {
    anim_state_t& state = state_at(i);
    mark_pose_changed();
    if (state.animation.get()) {
        state.animation->item->unfix_data();
        state.animation.reset();
    }
    state.in_use = 0;
    for (auto* node = active.first(); node != active.end(); node = node->next)
        if (list_dyn_t<uint32_t>::value(node) == i) {
            active.erase(node);
            break;
        }
}

uint32_t model_inst_u::pause_anim(uint32_t i) {
    return state_at(i).flags |= MODEL_ANIM_PAUSED;
}

uint32_t model_inst_u::resume_anim(uint32_t i) {
    return state_at(i).flags &= ~MODEL_ANIM_PAUSED;
}

uint32_t model_inst_u::get_anim_flags(uint32_t i) const {
    return anims[i].flags;
}

void model_inst_u::stop_anim(uint32_t i) {
    pause_anim(i);
}

int32_t model_inst_u::set_anim_end_frame(uint32_t i, int32_t frame) {
    anim_state_t& state = state_at(i);
    if (frame < 0) {
        const uint32_t f = state.frame;
        const uint32_t n = state.animation.get() ? state.animation->get_key_count() : 1;
        uint32_t end = f - f % n + n + uint32_t(frame);
        if (end < f)
            end += n;
        frame = int32_t(end);
    }
    return state.end_frame = frame;
}

void model_inst_u::loop_anim_forever(uint32_t i) {
    state_at(i).end_frame = -1;
}

void model_inst_u::rewind_anim(uint32_t i) {
    anim_state_t& state = state_at(i);
    state.end_frame = 0;
    state.frame = state.key = 0;
    state.key_time = 0;
    mark_pose_changed();
}

bool model_inst_u::advance_anim(uint32_t i, float dt) {
    anim_state_t& state = state_at(i);
    if (state.flags & MODEL_ANIM_PAUSED)
        return false;
    state.pending += dt;
    if (!(state.flags & MODEL_ANIM_PLAYING) && (state.flags & MODEL_ANIM_AUTOSTART))
        state.flags |= MODEL_ANIM_PLAYING;
    const model_anim_u* animation = state.animation.get();
    const float* durations = animation ? animation->get_key_durations() : nullptr;
    const uint32_t n = animation ? animation->get_key_count() : 0;
    if (!durations || n == 0)
        return true;
    bool changed = false;
    bool ended = false;
    // Intervals walked in a row without using up time: a whole cycle of them would never end
    // the walk, so the walk stops there and the state holds its key. A cycle runs from key 1
    // back to key 1 (key 0 is shown only at the start). Time is never won back from a short
    // interval, so each cycle with a longer one uses up at least the minimum.
    const uint32_t cycle = n > 1 ? n - 1 : 1;
    uint32_t idle = 0;
    for (uint32_t walked = 0; state.flags & MODEL_ANIM_PLAYING; ++walked) {
        if (int64_t(state.frame) == int64_t(state.end_frame)) {
            ended = true;
            break;
        }
        const float d = durations[state.key];
        if (d > state.pending + state.key_time) {
            if (state.pending != 0) {
                state.key_time += state.pending;
                state.pending = 0;
                changed = true;
            }
            break;
        }
        if (idle >= cycle || walked >= ANIM_WALK_LIMIT)
            break;
        if (d >= ANIM_MIN_INTERVAL) {
            state.pending -= d - state.key_time;
            idle = 0;
        } else {
            ++idle;
        }
        state.key_time = 0;
        ++state.key;
        ++state.frame;
        if (state.key >= n) {
            if (n == 1) {
                state.key = 0;
            } else {
                state.key = 1;
                ++state.frame;
            }
        }
        if (state.frame >= FRAME_WRAP)
            state.frame %= n;
        changed = true;
    }
    if (changed)
        mark_pose_changed();
    if (ended) {
        stop_anim(i);
        return false;
    }
    return true;
}

bool model_inst_u::advance_anims(float dt) {
    bool running = false;
    for (auto* node = active.first(); node != active.end(); node = node->next)
        running = advance_anim(list_dyn_t<uint32_t>::value(node), dt) || running;
    return running;
}

void model_inst_u::compute_bones() {
    const model_geom_u* geom = model_geom.get();
    const model_bone_t* bones = geom ? geom->get_bones() : nullptr;
    // Tracks and weights name bones with one byte: later bones keep their identity matrix.
    const uint32_t bone_count =
        bone_matrices.count() < BONES_POSED ? bone_matrices.count() : BONES_POSED;
    if (!bones || bone_count == 0) {
        instance_flags &= ~MODEL_INST_BONES_OUTDATED;
        return;
    }
    pose_t pose[BONES_POSED];
    for (uint32_t b = 0; b < bone_count; ++b)
        pose[b] = {bones[b].stretch, bones[b].scale, bones[b].rotation, bones[b].translation};

    for (auto* node = active.first(); node != active.end(); node = node->next) {
        const anim_state_t& state = anims[list_dyn_t<uint32_t>::value(node)];
        const model_anim_u* animation = state.animation.get();
        const model_key_t* keys = animation ? animation->get_keys() : nullptr;
        const uint8_t* track_bones = animation ? animation->get_track_bones() : nullptr;
        const float* durations = animation ? animation->get_key_durations() : nullptr;
        if (!keys || !track_bones || !durations)
            continue;
        const uint32_t n = animation->get_key_count();
        const uint32_t tracks = animation->get_track_count();
        const uint32_t k = state.key;
        const uint32_t m = k + 1 >= n ? 1 : k + 1;
        const float d = durations[k];
        float u = d > 0 ? state.key_time / d : 0.0f;
        u = u < 0 ? 0 : u > 1 ? 1 : u;
        for (uint32_t j = 0; j < tracks; ++j) {
            const uint32_t b = track_bones[j];
            if (b >= bone_count)
                continue;
            pose_t value = key_pose(keys[k * tracks + j]);
            if (n >= 2)
                value = blend(value, key_pose(keys[m * tracks + j]), u);
            if (state.strength != 1.0f) {
                const pose_t rest = {bones[b].stretch, bones[b].scale, bones[b].rotation,
                                     bones[b].translation};
                value = blend(rest, value, state.strength);
            }
            pose[b] = value;
        }
    }

    for (uint32_t b = 0; b < bone_count; ++b) {
        const mat4_t local = local_matrix(pose[b], bones[b].scale_factor);
        const uint8_t parent = bones[b].parent;
        if (parent == MODEL_BONE_NO_PARENT || parent >= b)
            bone_poses[b] = local;
        else
            mat_mul(bone_poses[b], bone_poses[parent], local);
        mat_mul(bone_matrices[b], bone_poses[b], bones[b].inverse_bind);
    }
    instance_flags &= ~MODEL_INST_BONES_OUTDATED;
}

void model_inst_u::update_deformation() {
    if (is_rigid())
        return;
    if (instance_flags & MODEL_INST_BONES_OUTDATED)
        compute_bones();
    const uint32_t parts = model_desc.get() ? model_desc->get_part_count() : 0;
    for (uint32_t part = 0; part < parts && part < part_flags.count(); ++part)
        if ((part_flags[part] & (MODEL_PART_VISIBLE | MODEL_PART_RESKIN)) ==
            (MODEL_PART_VISIBLE | MODEL_PART_RESKIN))
            skin_part(part);
}

void model_inst_u::skin_part(uint32_t part) {
    const model_geom_u* geom = model_geom.get();
    if (is_rigid() || !geom || part >= part_flags.count())
        return;
    uint32_t count = 0, first = 0;
    geom->get_part_pieces(part, &count, &first);
    const mat4_t* skin = bone_matrices.data();
    for (uint32_t p = first; p < first + count && p < skin_copies.count(); ++p) {
        const skin_copy_t& out = skin_copies[p];
        const uint32_t n = vertex_counts[p];
        const uint32_t per_set = geom->get_piece(p)->weights_per_set;
        const uint16_t* sets = geom->get_piece_weight_sets(p);
        const uint8_t* weights = geom->get_piece_weights(p);
        const uint8_t* bone_of = geom->get_piece_bone_indices(p);
        const vec3_t* in_positions = geom->get_piece_positions(p);
        const vec3_t* in_normals = geom->get_piece_normals(p);
        const vec4_t* in_tangents = out.tangents ? geom->get_piece_tangents(p) : nullptr;
        if (!sets || !weights || !bone_of)
            continue;
        uint32_t v = 0;
        while (v < n) {
            const uint32_t set = sets[v];
            uint32_t end = v + 1;
            while (end < n && sets[end] == set)
                ++end;
            // The blended matrix of the set: rows 0-2 of the weighted sum, kept in a local
            // array that no store of the loop below can alias.
            float r[12] = {};
            const uint8_t* w = weights + size_t(set) * per_set;
            const uint8_t* b = bone_of + size_t(set) * per_set;
            for (uint32_t k = 0; k < per_set && w[k] != 0; ++k) {
                const float s = float(w[k]) * (1.0f / 255.0f);
                const float* bm = skin[b[k]].m;
                for (int e = 0; e < 12; ++e)
                    r[e] += s * bm[e];
            }
            const uint32_t run = end - v;
            if (run >= BATCH_RUN) {
                mat4_t m;
                for (int e = 0; e < 12; ++e)
                    m.m[e] = r[e];
                m.m[12] = m.m[13] = m.m[14] = 0.0f;
                m.m[15] = 1.0f;
                math_kernel.mat4_transform_points(m, out.positions + v, 12, in_positions + v, 12,
                                                  run);
                math_kernel.mat4_rotate_vectors(m, out.normals + v, 12, in_normals + v, 12, run);
                if (in_tangents)
                    math_kernel.mat4_rotate_vectors(m, out.tangents + v, 16, in_tangents + v, 16,
                                                    run);
            } else {
                for (uint32_t i = v; i < end; ++i) {
                    transform_point(r, out.positions[i], in_positions[i]);
                    transform_direction(r, &out.normals[i].x, &in_normals[i].x);
                    if (in_tangents)
                        transform_direction(r, &out.tangents[i].x, &in_tangents[i].x);
                }
            }
            v = end;
        }
    }
    part_flags[part] &= ~MODEL_PART_RESKIN;
}

} // namespace kelvo

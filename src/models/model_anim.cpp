/*
 * Serves key-framed animation data in place from the loaded resource, without unpacking it.
 * Loading hands animation_fits to the shared versioned loader as the check of the tables. After
 * that, each getter fetches the header anew through header_of, and the table getters add an offset
 * stored in it; no pointer is kept in the object. Without a header the getters give null or zero,
 * so callers such as compute_bones test the pointers before use.
 */
#include "models/model_anim.h"

#include "kernel/mm/c_item.h"
#include "kernel/msg.h"
#include "models/model_local.h"

#include <cstring>

namespace kelvo {

const unit_attribute_t model_anim_u::attributes[] = {
    {&model_anim_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t model_anim_u::descriptor =
    unit_describe("model_anim", "model_anim_u", &unit_create<model_anim_u>,
                  &resource_unit_u::descriptor, model_anim_u::attributes);

namespace {

// Reads the header at once, so the data must already hold a whole one. The key count is widened to
// 64 bits first, which keeps n * track_count from wrapping: 3 keys with 20 tracks need room for 60
// key records.
bool animation_fits(const uint8_t* data, uint64_t size) {
    const auto& h = *reinterpret_cast<const model_anim_header_t*>(data);
    const uint64_t n = h.key_count;
    return n >= 1 && model_span_inside(h.duration_offset, n, 4, 0, size) &&
           model_span_inside(h.track_bone_offset, h.track_count, 1, 0, size, 1) &&
           model_span_inside(h.key_offset, n * h.track_count, sizeof(model_key_t), 0, size) &&
           (!(h.flags & MODEL_ANIM_ROOT_TRANSLATION) ||
            model_span_inside(h.root_translation_offset, n, sizeof(vec3_t), 0, size)) &&
           (!(h.flags & MODEL_ANIM_ROOT_ROTATION) ||
            model_span_inside(h.root_rotation_offset, n, sizeof(quat_t), 0, size));
}

const model_anim_header_t* header_of(const model_anim_u* anim) {
    return reinterpret_cast<const model_anim_header_t*>(model_resident_data(anim));
}

// The member pointer picks which offset field of the header is added to the header's own address,
// so offsets count bytes from the start of the data.
template <typename T>
const T* table(const model_anim_u* anim, uint32_t model_anim_header_t::*offset) {
    const model_anim_header_t* h = header_of(anim);
    return h ? reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(h) + h->*offset)
             : nullptr;
}

} // namespace

const unit_descriptor_t* model_anim_u::get_descriptor() const {
    return &descriptor;
}

void model_anim_u::attach_item(c_item_t* target) {
    model_attach(this, target, holds_module);
}

void model_anim_u::detach_item() {
    model_detach(this, holds_module);
}

bool model_anim_u::load() {
    return model_load_versioned(this, "animation", MODEL_ANIM_VERSION, MODEL_ANIM_HEADER_SIZE,
                                &animation_fits);
}

const float* model_anim_u::get_key_durations() const {
    return table<float>(this, &model_anim_header_t::duration_offset);
}

const vec3_t* model_anim_u::get_root_translations() const {
    return get_flags() & MODEL_ANIM_ROOT_TRANSLATION
               ? table<vec3_t>(this, &model_anim_header_t::root_translation_offset)
               : nullptr;
}

const quat_t* model_anim_u::get_root_rotations() const {
    return get_flags() & MODEL_ANIM_ROOT_ROTATION
               ? table<quat_t>(this, &model_anim_header_t::root_rotation_offset)
               : nullptr;
}

const uint8_t* model_anim_u::get_track_bones() const {
    return table<uint8_t>(this, &model_anim_header_t::track_bone_offset);
}

// Key k of track j is at k * track count + j: with 20 tracks, key 2 of track 5 is record 45.
const model_key_t* model_anim_u::get_keys() const {
    return table<model_key_t>(this, &model_anim_header_t::key_offset);
}

uint32_t model_anim_u::get_track_count() const {
    const model_anim_header_t* h = header_of(this);
    return h ? h->track_count : 0;
}

uint32_t model_anim_u::get_key_count() const {
    const model_anim_header_t* h = header_of(this);
    return h ? h->key_count : 0;
}

// Playback in advance_anim goes by the key durations, not by this value.
float model_anim_u::get_length() const {
    const model_anim_header_t* h = header_of(this);
    return h ? h->length : 0.0f;
}

uint32_t model_anim_u::get_flags() const {
    const model_anim_header_t* h = header_of(this);
    return h ? h->flags : 0;
}

uint64_t model_anim_u::get_name_token() const {
    const model_anim_header_t* h = header_of(this);
    uint64_t name = 0;
    if (h)
        memcpy(&name, h->name, sizeof name);
    return name;
}

// With 30 bones, indices 0 to 29 pass and 30 is refused. A missing bone table gives false without
// a log line, while zero tracks pass. The message needs item, which add_anim tests before it calls
// this.
bool model_anim_u::fits_bones(uint32_t bone_count) const {
    const uint8_t* bones = get_track_bones();
    if (!bones)
        return false;
    const uint32_t tracks = get_track_count();
    for (uint32_t j = 0; j < tracks; ++j)
        if (bones[j] >= bone_count) {
            msg_error("[model] Model animation '%s' is malformed.", item->name());
            return false;
        }
    return true;
}

} // namespace kelvo

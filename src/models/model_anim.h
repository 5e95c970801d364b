// Model animation: a ".kma" file (model_files.h) loaded as a `model_anim_u` resource and read
// in place: key-framed bone tracks (key-major key records), the duration of each key interval
// and optional root motion.
//
// Loading checks the header and that at least one key exists (playback always reads the
// current key; a single key is shown alone) and every table - durations, track bones, keys and the
// root tables its flags announce - lies inside the file. The track bones can only be checked
// against a geometry: `fits_bones` does that for whoever plays the animation on one. Failures log
// "[model] Model animation '%s' is malformed." and refuse.
#pragma once

#include "kernel/math/math_types.h"
#include "kernel/mm/resource_unit.h"
#include "models/model_files.h"
#include "models/model_resource.h"

#include <cstdint>

namespace kelvo {

class model_anim_u : public resource_unit_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit model_anim_u(unit_system_t* system) : resource_unit_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;

    void attach_item(c_item_t* target) override;
    void detach_item() override;
    bool load() override;

    // Pointers into the data; null when the data cannot be had.
    const float* get_key_durations() const;
    // Null without flag 0x2.
    const vec3_t* get_root_translations() const;
    // Null without flag 0x4.
    const quat_t* get_root_rotations() const;
    const uint8_t* get_track_bones() const;
    const model_key_t* get_keys() const;
    uint32_t get_track_count() const;
    uint32_t get_key_count() const;
    float get_length() const;
    uint32_t get_flags() const;
    // The header's eight name bytes as they are stored.
    uint64_t get_name_token() const;

    // Whether every track drives a bone below bone_count; when not, logs the malformed message
    // and answers false (the animation must then not be played on that geometry).
    bool fits_bones(uint32_t bone_count) const;

    bool holds_module = false;
};

} // namespace kelvo

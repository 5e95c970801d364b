// ".kma" animation files through the resource manager, every key and root entry read as
// playback reads them, then played as an animation state of a skinned instance over steps
// short and long, with its pose evaluated and skinned after each.
#include "model_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_models();
    if (kelvo::model_anim_u* anim = kelvo::get_model_anim_resource(
            kelvo_fuzz::serve_input("/model/input.kma", data, size))) {
        const uint32_t n = anim->get_key_count(), tracks = anim->get_track_count();
        float sum = anim->get_length() + float(anim->get_name_token() & 0xFF);
        for (uint32_t k = 0; k < n; ++k) {
            sum += anim->get_key_durations()[k];
            if (const kelvo::vec3_t* t = anim->get_root_translations())
                sum += t[k].x;
            if (const kelvo::quat_t* r = anim->get_root_rotations())
                sum += r[k].w;
        }
        if (tracks)
            sum += anim->get_keys()[n * tracks - 1].scale.z + anim->get_track_bones()[tracks - 1];
        anim->fits_bones(2);
        kelvo::model_inst_u* inst = kelvo_fuzz::rig_instance();
        const int32_t i = inst->add_anim(anim, 0.5f);
        if (i >= 0) {
            const float steps[] = {0.0f, 0.016f, 0.25f, 3.0f, 1e4f, -0.5f, 0.016f};
            for (float dt : steps) {
                if (dt == 1e4f)
                    inst->set_anim_end_frame(uint32_t(i), -1);
                if (!inst->advance_anim(uint32_t(i), dt))
                    inst->resume_anim(uint32_t(i));
                inst->update_deformation();
                sum += inst->positions[0][0].x;
            }
            inst->remove_anim(uint32_t(i));
        }
        volatile float kept = sum;
        (void)kept;
    }
    kelvo_fuzz::flush_resources();
    return 0;
}

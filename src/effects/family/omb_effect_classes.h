// The thirteen effect and pass classes of the game's effect family. An effect file in
// "/effect/omb" names one of the effect classes; each accepts the pass names of its techniques
// (two-pass fallbacks get pass_index 1 and 2), and its passes bind the streams, parameters and
// samplers of their class for the active render path and compute the class's per-proto values.
// They clone through their attribute tables (unit_base_t::clone), where their abstract bases
// refuse.
#pragma once

#include "effects/family/omb_effect.h"

namespace kelvo {

class unit_bank_t;

#define OMB_EFFECT_PAIR(name, pass_extra)                                                          \
    class omb_##name##_u : public omb_effect_u {                                                   \
      public:                                                                                      \
        static const unit_descriptor_t descriptor;                                                 \
        static const unit_attribute_t attributes[];                                                \
        explicit omb_##name##_u(unit_system_t* system) : omb_effect_u(system) {}                   \
        const unit_descriptor_t* get_descriptor() const override;                                  \
        unit_base_t* clone() const override { return unit_base_t::clone(); }                       \
        effect_pass_u* create_pass(const char* cls) override;                                      \
    };                                                                                             \
    class omb_##name##_pass_u : public omb_effect_pass_u {                                         \
      public:                                                                                      \
        static const unit_descriptor_t descriptor;                                                 \
        static const unit_attribute_t attributes[];                                                \
        explicit omb_##name##_pass_u(unit_system_t* system) : omb_effect_pass_u(system) {}         \
        const unit_descriptor_t* get_descriptor() const override;                                  \
        unit_base_t* clone() const override { return unit_base_t::clone(); }                       \
        bool init(r_context_t* target) override;                                                   \
        void update(r_proto_t* proto) override;                                                    \
        pass_extra                                                                                 \
    };

OMB_EFFECT_PAIR(untextured, )
OMB_EFFECT_PAIR(single_textured, )
OMB_EFFECT_PAIR(double_textured, )
OMB_EFFECT_PAIR(double_textured_blend, )
OMB_EFFECT_PAIR(double_textured_env, )
OMB_EFFECT_PAIR(none_spec_add_env, )
OMB_EFFECT_PAIR(dif_opac_add_env, )
OMB_EFFECT_PAIR(light, )
OMB_EFFECT_PAIR(triple_textured, )
OMB_EFFECT_PAIR(triple_textured_env, )
OMB_EFFECT_PAIR(sky, )
OMB_EFFECT_PAIR(water, )
// The projection pass lights only the faces towards the projector on fixed paths.
OMB_EFFECT_PAIR(projection, void apply_proto_state(r_proto_t* proto) override;)

#undef OMB_EFFECT_PAIR

// Registers the 26 classes with bank, each effect class before its pass class, in the order of
// the declarations above; true when every one was registered.
bool omb_effect_classes_register(unit_bank_t* bank);

} // namespace kelvo

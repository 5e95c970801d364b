// Force feedback: 64 effect slots per joystick; an effect is created by kind, given its ten
// parameters, started, stopped, queried and released.
#include "input/di8/di8_local.h"

#include "kernel/msg.h"

namespace kelvo {
namespace {

// The parameter record's positions.
enum param_t : uint32_t {
    // Both directions go to the device as given, whatever the kind.
    P_DIRECTION_X,
    P_DIRECTION_Y,
    P_DURATION_US, // 0 infinite
    // Read by the constant force and the periodic waves; ramps and conditions ignore it.
    P_MAGNITUDE,
    P_OFFSET,
    P_PERIOD_OR_START, // condition: negative coefficient
    P_PHASE_OR_END,    // condition: positive coefficient
    // The two saturations and the dead band are read for condition effects alone (spring, damper,
    // inertia, friction).
    P_POSITIVE_SATURATION,
    P_NEGATIVE_SATURATION,
    P_DEAD_BAND,
};
// Ties the last position to the length of the parameter record: position 9 plus one is ten values.
// Adding a parameter to just one of them stops the build.
static_assert(P_DEAD_BAND + 1 == DI8_FEEDBACK_PARAMS);

// Pairs the caller's effect number with the DirectInput effect. Several kinds share one parameter
// layout, which block_of() picks by the effect, not by the number.
struct kind_row_t {
    uint32_t kind;
    plat_di_effect_id_t effect;
};

// Any other kind makes a constant force without a type-specific block.
constexpr kind_row_t kinds[] = {
    {2, PLAT_DI_EFFECT_CONSTANT},       {4, PLAT_DI_EFFECT_RAMP},
    {65, PLAT_DI_EFFECT_SQUARE},        {66, PLAT_DI_EFFECT_SINE},
    {67, PLAT_DI_EFFECT_TRIANGLE},      {68, PLAT_DI_EFFECT_SAWTOOTH_UP},
    {69, PLAT_DI_EFFECT_SAWTOOTH_DOWN}, {70, PLAT_DI_EFFECT_SPRING},
    {71, PLAT_DI_EFFECT_DAMPER},        {72, PLAT_DI_EFFECT_INERTIA},
    {73, PLAT_DI_EFFECT_FRICTION},
};

// The result points into the constant table and needs no release. Null means an unknown kind,
// which the callers handle in their own ways.
const kind_row_t* row_of(uint32_t kind) {
    for (const kind_row_t& row : kinds)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

// The type-specific block of a kind, filled from the parameters; size 0 for kinds without one.
struct type_block_t {
    // Must stay the first member: set_effect() passes the address of the whole block as the
    // address of the active structure.
    union {
        plat_di_constant_t constant;
        plat_di_ramp_t ramp;
        plat_di_periodic_t periodic;
        plat_di_condition_t condition;
    };
    // Bytes used by the active member, which tells DirectInput how much to read. Zero also means
    // that no block is sent.
    uint32_t size = 0;
};

// Turns the flat parameter record into the structure the effect expects. Kind 66, a sine, reaches
// the default branch and gets a periodic block; an unknown kind such as 3 returns with size 0.
type_block_t block_of(uint32_t kind, const int32_t* p) {
    type_block_t block{};
    const kind_row_t* row = row_of(kind);
    if (!row)
        return block;
    switch (row->effect) {
    case PLAT_DI_EFFECT_CONSTANT:
        block.constant = {p[P_MAGNITUDE]};
        block.size = sizeof block.constant;
        break;
    case PLAT_DI_EFFECT_RAMP:
        // For a ramp the two shared positions are the start and end force; the magnitude position
        // is not used.
        block.ramp = {p[P_PERIOD_OR_START], p[P_PHASE_OR_END]};
        block.size = sizeof block.ramp;
        break;
    case PLAT_DI_EFFECT_SPRING:
    case PLAT_DI_EFFECT_DAMPER:
    case PLAT_DI_EFFECT_INERTIA:
    case PLAT_DI_EFFECT_FRICTION:
        // The positive coefficient comes before the negative one here, the reverse of their order
        // in the parameter record. Swapping them would mirror the force about the centre.
        block.condition = {p[P_OFFSET],
                           p[P_PHASE_OR_END],
                           p[P_PERIOD_OR_START],
                           uint32_t(p[P_POSITIVE_SATURATION]),
                           uint32_t(p[P_NEGATIVE_SATURATION]),
                           p[P_DEAD_BAND]};
        block.size = sizeof block.condition;
        break;
    default: // the five periodic waves
        // The same reversal as for conditions: the phase goes before the period, though the record
        // holds the period first.
        block.periodic = {uint32_t(p[P_MAGNITUDE]), p[P_OFFSET], uint32_t(p[P_PHASE_OR_END]),
                          uint32_t(p[P_PERIOD_OR_START])};
        block.size = sizeof block.periodic;
        break;
    }
    return block;
}

} // namespace

// Single gate for effect numbers from callers. The slot is signed so that the -1 of a failed
// create_effect() is refused here. The result may be an empty slot, so callers test its effect
// pointer as well.
di_joystick_effect_t* di8_device_t::slot_of(uint32_t joystick, int32_t slot) {
    di_joystick_record_t* record = record_of(joystick);
    if (!record || slot < 0 || slot >= int32_t(DI8_EFFECT_SLOTS))
        return nullptr;
    return &record->effects[slot];
}

// Fills a given slot without checking it: the caller makes sure that the joystick has a device,
// the slot is in range and it holds no effect, since an existing pointer would be overwritten
// unreleased.
bool di8_device_t::create_effect_in(uint32_t joystick, uint32_t slot, uint32_t kind) {
    di_joystick_record_t& record = joysticks_[joystick];
    const kind_row_t* row = row_of(kind);
    plat_di_effect_t* effect = nullptr;
    const plat_di_result_t result =
        record.device->create_effect(row ? row->effect : PLAT_DI_EFFECT_CONSTANT, nullptr, &effect);
    if (result < 0 || !effect) {
        msg_error("[di8] Can not create force-feedback effect type %d on joystick %u (error "
                  "code: 0x%x).",
                  int32_t(kind), joystick, uint32_t(result));
        return false;
    }
    // The kind is stored as the caller gave it, even an unknown one, so that set_effect() later
    // finds no block for it. No parameters are set yet, and the first set is still to come.
    record.effects[slot] = {effect, kind, {}, false, true};
    return true;
}

// Takes the lowest free slot and returns its number, or -1. If the device refuses the effect there
// the search ends, since another slot would not change the answer.
int32_t di8_device_t::create_effect(uint32_t joystick, uint32_t kind) {
    di_joystick_record_t* record = record_of(joystick);
    if (!record || !record->has_feedback)
        return -1;
    for (uint32_t slot = 0; slot < DI8_EFFECT_SLOTS; ++slot) {
        if (!record->effects[slot].effect)
            return create_effect_in(joystick, slot, kind) ? int32_t(slot) : -1;
    }
    msg_error("[di8] Can not create force-feedback effect - queue is full.");
    return -1;
}

// Emptying the slot makes it free for create_effect(), so a number the caller still holds may
// later refer to a different effect. Releasing an empty or invalid slot does nothing.
void di8_device_t::release_effect(uint32_t joystick, int32_t slot) {
    di_joystick_effect_t* effect = slot_of(joystick, slot);
    if (!effect || !effect->effect)
        return;
    effect->effect->release();
    *effect = {};
}

bool di8_device_t::set_effect(uint32_t joystick, int32_t slot,
                              const inp_feedback_params_t& params) {
    di_joystick_record_t* record = record_of(joystick);
    di_joystick_effect_t* effect = slot_of(joystick, slot);
    // The order of the tests matters: a non-null effect implies a non-null record, so record is
    // dereferenced only after effect has been tested.
    if (!effect || !record->has_feedback || !effect->effect)
        return false;
    // Remembered before the device is asked, so that keep_joysticks() can carry even a refused set
    // over to the next init.
    effect->params = params;
    effect->params_set = true;

    const int32_t* p = params.values;
    // The X axis first, then Y: their offsets in the joystick format.
    const uint32_t axes[2] = {PLAT_DI_JOY_X, PLAT_DI_JOY_X + 4};
    // These arrays and the block are locals that the description merely points to, so they have to
    // live until set_parameters() returns.
    const int32_t direction[2] = {p[P_DIRECTION_X], p[P_DIRECTION_Y]};
    const type_block_t block = block_of(effect->kind, p);
    plat_di_effect_desc_t desc;
    // A zero duration means endless; another value passes unchanged, so 250000 plays for a quarter
    // of a second.
    desc.duration_us = p[P_DURATION_US] == 0 ? PLAT_DI_INFINITE : uint32_t(p[P_DURATION_US]);
    // The axes and direction arrays have two entries, so a device with more force-feedback axes
    // still gets two.
    desc.axis_count = std::min<uint32_t>(record->feedback_axes, 2);
    desc.axes = axes;
    desc.direction = direction;
    desc.type_size = block.size;
    desc.type_params = block.size ? &block : nullptr;
    // A kind without a block sends none: asking for type-specific parameters without giving
    // any would only be refused.
    uint32_t parts = PLAT_DI_EP_DURATION | PLAT_DI_EP_GAIN | PLAT_DI_EP_DIRECTION |
                     (block.size ? PLAT_DI_EP_TYPE_PARAMS : 0);
    // The axes, envelope and trigger button are sent with the first successful set and left out
    // afterwards; DirectInput does not let the axes of an effect be changed once set.
    if (effect->first_set)
        parts |= PLAT_DI_EP_ENVELOPE | PLAT_DI_EP_AXES | PLAT_DI_EP_TRIGGER_BUTTON;
    const plat_di_result_t result = effect->effect->set_parameters(desc, parts);
    // A refusal is the caller's to know; the parameters stay remembered all the same, and the
    // first set's extra parts are sent again next time.
    if (result < 0) {
        msg_error("[di8] Can not set force-feedback effect parameters (error code: 0x%x).",
                  uint32_t(result));
        return false;
    }
    effect->first_set = false;
    return true;
}

// Zero iterations means endless, like a zero duration. Solo asks the device to stop its other
// effects first.
bool di8_device_t::start_effect(uint32_t joystick, int32_t slot, uint32_t iterations, bool solo) {
    di_joystick_effect_t* effect = slot_of(joystick, slot);
    if (!effect || !effect->effect)
        return false;
    return effect->effect->start(iterations == 0 ? PLAT_DI_INFINITE : iterations,
                                 solo ? PLAT_DI_START_SOLO : 0) >= 0;
}

bool di8_device_t::stop_effect(uint32_t joystick, int32_t slot) {
    di_joystick_effect_t* effect = slot_of(joystick, slot);
    return effect && effect->effect && effect->effect->stop() >= 0;
}

// An invalid or empty slot, or a failed query, counts as not playing.
bool di8_device_t::effect_playing(uint32_t joystick, int32_t slot) {
    di_joystick_effect_t* effect = slot_of(joystick, slot);
    uint32_t status = 0;
    return effect && effect->effect && effect->effect->status(&status) >= 0 &&
           (status & PLAT_DI_STATUS_PLAYING);
}

// Called after each successful acquisition. Every created effect gets one iteration, whatever
// count it was last started with and whether or not it was playing.
void di8_device_t::restart_effects(di_joystick_record_t& record) {
    for (di_joystick_effect_t& effect : record.effects)
        if (effect.effect)
            effect.effect->start(1, 0);
}

// Stops each effect before releasing it and empties the slot. release_all() calls this while the
// device still exists, before unacquiring it.
void di8_device_t::release_effects(di_joystick_record_t& record) {
    for (di_joystick_effect_t& effect : record.effects) {
        if (!effect.effect)
            continue;
        effect.effect->stop();
        effect.effect->release();
        effect = {};
    }
}

} // namespace kelvo

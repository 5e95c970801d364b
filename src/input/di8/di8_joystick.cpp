// Joysticks: their set-up, reading, names and dead zones, and what a resume gives back.
#include "input/di8/di8_local.h"

#include "kernel/msg.h"

#include <algorithm>

namespace kelvo {
namespace {

// Bit set in a button item's data while the button is down; clear means released.
constexpr uint32_t PRESSED = 0x80;
constexpr int32_t DEAD_ZONE_SCALE = 10000;

// The enumeration hands its callback a single pointer, so the interface and the record list travel
// together in this.
struct enum_context_t {
    plat_di_t* input;
    std::vector<di_joystick_record_t>* records;
};

// Opens one enumerated controller and appends its record. Returning true continues the
// enumeration, also after a failure, so one controller that can not be opened does not hide the
// rest. A record's position becomes the joystick number.
bool add_record(const plat_di_instance_t& instance, void* user) {
    enum_context_t& context = *static_cast<enum_context_t*>(user);
    // Controllers past the tenth are not used (nor opened).
    if (context.records->size() >= DI8_JOYSTICKS)
        return true;
    plat_di_device_t* device = nullptr;
    if (context.input->create_device(instance.id, &device) < 0 || !device)
        return true;
    // Growing the vector may move the records, so this reference must not be kept beyond the
    // callback.
    di_joystick_record_t& record = context.records->emplace_back();
    record.device = device;
    record.product = instance.product;
    msg_info("[di8] Joystick/GamePad/Wheel device: \b%s", instance.product);
    device->capabilities(&record.caps);
    // Limits the reported count to the number of buttons the input system has room for.
    record.caps.buttons = std::min(record.caps.buttons, INP_JOY_BUTTONS);
    return true;
}

// Fills the slot given by the axis type, so slots can stay empty between used ones. The first axis
// of a type wins; a second of the same type is passed over.
bool add_axis(const plat_di_object_t& object, void* user) {
    di_joystick_record_t& record = *static_cast<di_joystick_record_t*>(user);
    // Gives each axis the same symmetric range, so events need no scaling per device. An axis that
    // refuses the range is not used, but the enumeration goes on.
    if (record.device->set_range(PLAT_DI_HOW_BY_ID, object.id, -DI8_AXIS_RANGE, DI8_AXIS_RANGE) < 0)
        return true;
    if (object.type >= INP_JOY_AXES || record.axes[object.type].present)
        return true;
    di_joystick_axis_t& axis = record.axes[object.type];
    axis.present = true;
    axis.object_id = object.id;
    axis.reported_offset = object.offset;
    if (object.name[0])
        axis.name = object.name;
    axis.actuator = object.actuator;
    // set_effect() uses this count, capped at two, as the number of axes a force acts on.
    record.feedback_axes += object.actuator ? 1 : 0;
    // Returning false ends the enumeration once the slots are all filled.
    return ++record.axes_found < INP_JOY_AXES;
}

// Collects the supported effect types as a bit mask, type t setting bit t. Types outside the range
// are ignored, and several effects of one type set the same bit.
bool add_effect_kind(const plat_di_effect_info_t& effect, void* user) {
    di_joystick_record_t& record = *static_cast<di_joystick_record_t*>(user);
    if (effect.type >= PLAT_DI_TYPE_CONSTANT && effect.type <= PLAT_DI_TYPE_CONDITION)
        record.feedback_kinds |= uint8_t(1u << effect.type);
    return true;
}

// dead_zone 0 ... 1 as the property's 0 ... 10000, truncated. The product is taken in float on
// purpose: 0.9 gives 9000, as the setting's users expect; NaN counts as 0.
int32_t dead_zone_property(float dead_zone) {
    const float scaled = dead_zone * float(DEAD_ZONE_SCALE);
    // Written as a negated comparison because comparisons with NaN are false: NaN, zero and
    // negative values all end here.
    if (!(scaled > 0.0f))
        return 0;
    // The limit is tested before the conversion, since converting a float too large for int32_t is
    // undefined; 1.7 gives 10000.
    return scaled >= float(DEAD_ZONE_SCALE) ? DEAD_ZONE_SCALE : int32_t(scaled);
}

} // namespace

void di8_device_t::set_up_joysticks(plat_window_t* window) {
    joysticks_.clear();
    enum_context_t context{input_, &joysticks_};
    input_->enum_game_controllers(add_record, &context);
    for (uint32_t i = 0; i < joysticks_.size(); ++i) {
        di_joystick_record_t& record = joysticks_[i];
        // A controller that fails its set-up keeps its place with a null device. Erasing it would
        // shift the numbers of the joysticks after it.
        if (!set_up_joystick(record, window)) {
            record.device->release();
            record.device = nullptr;
            continue;
        }
        // The axes have to be known before a dead zone can be set, since set_dead_zone() refuses
        // an axis that is not marked present.
        find_axes(record);
        find_feedback_kinds(record);
        // The last argument keeps the set-up value from being remembered as a user's setting, so a
        // shutdown does not carry it over.
        for (uint32_t axis = 0; axis < record.axes_found; ++axis)
            set_dead_zone(i, DI8_SET_UP_DEAD_ZONE, int32_t(axis), false);
    }
}

// Format, cooperative level and buffer size are required, and a failure of one returns false for
// the caller to release the device. Autocentering and axis mode only draw a warning.
bool di8_device_t::set_up_joystick(di_joystick_record_t& record, plat_window_t* window) {
    plat_di_device_t* device = record.device;
    plat_di_result_t result = device->set_data_format(PLAT_DI_FORMAT_JOYSTICK);
    if (result < 0) {
        msg_error("[di8] Can not set joystick data format (error code: 0x%x).", uint32_t(result));
        return false;
    }
    result = device->set_cooperative_level(window, PLAT_DI_EXCLUSIVE | PLAT_DI_FOREGROUND);
    if (result < 0) {
        msg_error("[di8] Can not set joystick cooperative level (error code: 0x%x).",
                  uint32_t(result));
        return false;
    }
    result = device->set_property(PLAT_DI_PROP_BUFFER_SIZE, PLAT_DI_HOW_DEVICE, 0,
                                  int32_t(DI8_JOYSTICK_ITEMS));
    if (result < 0) {
        msg_error("[di8] Can set joystick buffered input (error code: 0x%x).", uint32_t(result));
        return false;
    }
    result = device->set_property(PLAT_DI_PROP_AUTOCENTER, PLAT_DI_HOW_DEVICE, 0, 0);
    if (result < 0)
        msg_warning("[di8] Error disabling joystick autocenter (error code: 0x%x).",
                    uint32_t(result));
    result = device->set_property(PLAT_DI_PROP_AXIS_MODE, PLAT_DI_HOW_DEVICE, 0, 0);
    if (result < 0)
        msg_warning("[di8] Error setting joystick axis mode (error code: 0x%x).", uint32_t(result));
    // Comes after the properties because DirectInput refuses to change the data format or buffer
    // size of an acquired device. A failure here is ignored: read_joystick() acquires again when
    // it needs to.
    device->acquire();
    device->poll();
    return true;
}

// Resets the slots first, which gives each its place in the joystick data (slot 2 lies 8 bytes
// after X), and then lets add_axis() fill those the device really has.
void di8_device_t::find_axes(di_joystick_record_t& record) {
    for (uint32_t slot = 0; slot < INP_JOY_AXES; ++slot) {
        record.axes[slot] = {};
        record.axes[slot].data_offset = PLAT_DI_JOY_X + 4 * slot;
        record.axes[slot].type = plat_di_axis_type_t(slot);
    }
    record.device->enum_axes(add_axis, &record);
}

void di8_device_t::find_feedback_kinds(di_joystick_record_t& record) {
    record.device->enum_effects(add_effect_kind, &record);
    // This flag gates create_effect() and set_effect(), so a device without a recognised effect
    // type is refused there.
    record.has_feedback = record.feedback_kinds != 0;
}

// Effects stop when a DirectInput device is unacquired, so they are started again here. Both
// acquire() and the recovery in read_joystick() come this way.
plat_di_result_t di8_device_t::acquire_joystick(di_joystick_record_t& record) {
    const plat_di_result_t result = record.device->acquire();
    if (result >= 0)
        restart_effects(record);
    return result;
}

void di8_device_t::read_joystick(uint32_t number, di_joystick_record_t& record) {
    // The reacquire callback gets one pointer but needs both the device object and the record, so
    // they are bundled. It lives on the stack, which is enough as the callback runs within the
    // read.
    struct reacquire_t {
        di8_device_t* self;
        di_joystick_record_t* record;
    } context{this, &record};
    // Many joysticks deliver no data until polled, so this comes before the buffer is read. Its
    // result is ignored because the read reports a lost device itself.
    record.device->poll();
    plat_di_item_t items[DI8_JOYSTICK_ITEMS];
    const uint32_t count = di8_read_items(
        record.device, items, DI8_JOYSTICK_ITEMS,
        [](void* user) {
            reacquire_t& c = *static_cast<reacquire_t*>(user);
            return c.self->acquire_joystick(*c.record);
        },
        &context);
    for (uint32_t i = 0; i < count; ++i) {
        const plat_di_item_t& item = items[i];
        ievent_t event;
        if (item.offset >= PLAT_DI_JOY_BUTTON0 &&
            item.offset < PLAT_DI_JOY_BUTTON0 + PLAT_DI_JOY_BUTTONS) {
            event = ievent_joy_button((item.data & PRESSED) != 0, number,
                                      item.offset - PLAT_DI_JOY_BUTTON0);
        } else if (item.offset == PLAT_DI_JOY_HAT0) {
            // Read as signed, the centred hat that DirectInput reports as 0xFFFFFFFF becomes -1.
            event = ievent_joy_hat(number, int32_t(item.data));
        } else if (item.offset % 4 == 0 && item.offset / 4 < INP_JOY_AXES) {
            // Axes are consecutive 4-byte values, so offset 8 is axis 2. The remainder test drops
            // offsets that fall inside a value.
            event = ievent_joy_axis(number, int32_t(item.offset / 4), float(int32_t(item.data)));
        } else {
            // Other controls, such as further hats, produce no event.
            continue;
        }
        // Joystick events also carry the keyboard modifiers, which poll() has brought up to date
        // just before.
        event.modifiers = modifiers_;
        inp_post_event(event);
    }
}

// Null for a number past the end and for a controller whose set-up failed, so callers need one
// test for both.
di_joystick_record_t* di8_device_t::record_of(uint32_t joystick) {
    return joystick < joysticks_.size() && joysticks_[joystick].device ? &joysticks_[joystick]
                                                                       : nullptr;
}

bool di8_device_t::joystick_name(mstring_t& text, uint32_t joystick) {
    // Reads the list directly instead of through record_of(), so a controller that failed its
    // set-up still has a name. An invalid number leaves the text unchanged.
    return joystick < joysticks_.size() && text.assign(joysticks_[joystick].product.c_str());
}

bool di8_device_t::axis_name(mstring_t& text, uint32_t joystick, int32_t axis) {
    const di_joystick_record_t* record = record_of(joystick);
    if (!record || axis < 0 || axis >= int32_t(INP_JOY_AXES)) {
        text.assign("no axis");
        return false;
    }
    return text.assign(record->axes[axis].name.c_str());
}

// Axis -1 addresses the whole device; otherwise the axis must be present. Returns whether the
// device took the value.
bool di8_device_t::set_dead_zone(uint32_t joystick, float dead_zone, int32_t axis, bool remember) {
    di_joystick_record_t* record = record_of(joystick);
    if (!record || axis < -1 || axis >= int32_t(INP_JOY_AXES) ||
        (axis >= 0 && !record->axes[axis].present))
        return false;
    // Stored before the device is asked, so the wish survives a refusal and is tried again after
    // the next init. A value for the whole device (-1) is not remembered.
    if (remember && axis >= 0)
        record->axes[axis].dead_zone = dead_zone;
    const plat_di_result_t result = record->device->set_property(
        PLAT_DI_PROP_DEAD_ZONE, axis < 0 ? PLAT_DI_HOW_DEVICE : PLAT_DI_HOW_BY_ID,
        axis < 0 ? 0 : record->axes[axis].object_id, dead_zone_property(dead_zone));
    return result >= 0;
}

// Asks the device instead of returning the remembered value. The property is scaled back, so 4500
// gives 0.45. A return of 0 can mean an invalid axis, a failed query or a true zero.
float di8_device_t::get_dead_zone(uint32_t joystick, int32_t axis) {
    di_joystick_record_t* record = record_of(joystick);
    if (!record || axis < -1 || axis >= int32_t(INP_JOY_AXES) ||
        (axis >= 0 && !record->axes[axis].present))
        return 0;
    int32_t value = 0;
    const plat_di_result_t result = record->device->get_property(
        PLAT_DI_PROP_DEAD_ZONE, axis < 0 ? PLAT_DI_HOW_DEVICE : PLAT_DI_HOW_BY_ID,
        axis < 0 ? 0 : record->axes[axis].object_id, &value);
    if (result < 0) {
        msg_error("[di8] Error getting deadzone (error code: 0x%x).", uint32_t(result));
        return 0;
    }
    return float(value) / float(DEAD_ZONE_SCALE);
}

uint8_t di8_device_t::feedback_kinds(uint32_t joystick) {
    const di_joystick_record_t* record = record_of(joystick);
    return record ? record->feedback_kinds : 0;
}

// A shut-down rebuilds every record from scratch; the dead zones the users set and the effects
// they made are kept here, so that a resume (a video-mode switch) gives them back.
void di8_device_t::keep_joysticks() {
    kept_.clear();
    for (const di_joystick_record_t& record : joysticks_) {
        // One entry is made per record, including those without a device, so that positions still
        // match when restore_joysticks() compares them.
        kept_joystick_t& kept = kept_.emplace_back();
        // An empty product marks a controller without a device, and the restore skips it.
        kept.product = record.device ? record.product : std::string();
        for (uint32_t axis = 0; axis < INP_JOY_AXES; ++axis)
            kept.dead_zones[axis] = record.axes[axis].dead_zone;
        for (uint32_t slot = 0; slot < DI8_EFFECT_SLOTS; ++slot) {
            const di_joystick_effect_t& effect = record.effects[slot];
            // Plain data is copied, not the effect pointer, because release_all() is about to
            // release the effect itself.
            kept.effects[slot] = {effect.effect != nullptr, effect.kind, effect.params,
                                  effect.params_set};
        }
    }
}

// A kept record is given back to the record at the same position when it shows the same
// product; effects go back into their slots with their parameters and start once, as on
// every acquisition.
void di8_device_t::restore_joysticks() {
    // Moving the list out makes each restore a one-time affair: settings that find no matching
    // joystick now are dropped, not held for a later init.
    const std::vector<kept_joystick_t> kept = std::move(kept_);
    kept_.clear();
    for (uint32_t i = 0; i < kept.size() && i < joysticks_.size(); ++i) {
        di_joystick_record_t* record = record_of(i);
        if (!record || kept[i].product.empty() || kept[i].product != record->product)
            continue;
        // DI8_NO_DEAD_ZONE marks axes the user never set, which keep the set-up value. Remembering
        // the restored ones carries them through the next shutdown as well.
        for (uint32_t axis = 0; axis < INP_JOY_AXES; ++axis)
            if (kept[i].dead_zones[axis] != DI8_NO_DEAD_ZONE)
                set_dead_zone(i, kept[i].dead_zones[axis], int32_t(axis), true);
        for (uint32_t slot = 0; slot < DI8_EFFECT_SLOTS; ++slot) {
            const kept_effect_t& effect = kept[i].effects[slot];
            // The effect returns to its old slot, so slot numbers that callers hold across a
            // resume stay valid. If it can not be created the slot stays empty.
            if (!effect.used || !create_effect_in(i, slot, effect.kind))
                continue;
            // Parameters go in before the start, and only when the caller had set some. Passing
            // through set_effect() also stores them in the new record for the next shutdown.
            if (effect.params_set)
                set_effect(i, int32_t(slot), effect.params);
            record->effects[slot].effect->start(1, 0);
        }
    }
}

} // namespace kelvo

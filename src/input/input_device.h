// The input device interface. An input driver registers one `inp_device_t` (kind
// HW_DEVICE_KIND_INPUT) in the kernel's device table; `inp_init_devices` picks the one named by
// "i_device" and calls init. Every device of the input kind in the table must derive from this
// class. From then on the input process polls it once per tick (it posts its events with
// `inp_post_event`), tells it about focus changes (acquire) and shuts it down when the process
// stops. Joysticks are numbered by the device from 0.
#pragma once

#include "input/input.h"
#include "kernel/module/hw_device.h"

namespace kelvo {

struct inp_device_t : hw_device_t {
    inp_device_t() { kind = HW_DEVICE_KIND_INPUT; }

    // Takes (true) or gives up (false) the input hardware.
    virtual void acquire(bool take) = 0;
    // Posts every change since the last poll, in order.
    virtual void poll() = 0;

    virtual uint32_t joystick_count() = 0;
    // False for a joystick not below the count.
    virtual bool joystick_name(mstring_t& text, uint32_t joystick) = 0;
    virtual bool axis_name(mstring_t& text, uint32_t joystick, int32_t axis) = 0;
    // dead_zone 0 ... 1 on one axis slot, or the whole device for axis -1; remember keeps the
    // value for the axis.
    virtual bool set_dead_zone(uint32_t joystick, float dead_zone, int32_t axis,
                               bool remember) = 0;
    // Bit mask of the force-feedback effect kinds the joystick supports.
    virtual uint8_t feedback_kinds(uint32_t joystick) = 0;

    virtual int32_t create_effect(uint32_t joystick, uint32_t kind) = 0;
    virtual void release_effect(uint32_t joystick, int32_t slot) = 0;
    virtual bool set_effect(uint32_t joystick, int32_t slot,
                            const inp_feedback_params_t& params) = 0;
    virtual bool start_effect(uint32_t joystick, int32_t slot, uint32_t iterations,
                              bool solo) = 0;

    // Devices without these answer false or 0.
    virtual bool stop_effect(uint32_t joystick, int32_t slot) { return false; }
    virtual bool effect_playing(uint32_t joystick, int32_t slot) { return false; }
    // The dead zone the joystick applies now (0 ... 1), on one axis slot or the device (-1).
    virtual float get_dead_zone(uint32_t joystick, int32_t axis) { return 0; }

    // A head tracker read with the other devices. start replaces a running client; values
    // are yaw, pitch, roll, x, y, z (index 0-5, -1 ... 1) and 0 without a client; live means
    // the tracker sent a new frame within the last 300 polls.
    virtual bool tracker_start(uint16_t profile_id) { return false; }
    virtual bool tracker_present() { return false; }
    virtual bool tracker_live() { return false; }
    virtual float tracker_value(uint32_t index) { return 0; }
    virtual bool tracker_start_transmission() { return false; }
    virtual bool tracker_stop_transmission() { return false; }
};

} // namespace kelvo

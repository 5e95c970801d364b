// The device "ds8": the sound object, the primary buffer and the listener.
#include "kernel/math/quaternion.h"
#include "kernel/module/dl_library.h"
#include "kernel/msg.h"
#include "kernel/process/process.h"
#include "kernel/window/oswindow.h"
#include "sound/ds8_driver.h"

#include <cstdarg>
#include <cstdio>

namespace kelvo {
namespace {

using create8_fn_t = plat_ds_result_t (*)(const void*, plat_ds_t**, void*);
using enumerate_fn_t = plat_ds_result_t (*)(plat_ds_enum_callback_t, void*);

// The entry may be null when the library does not supply it, so both callers test it before use.
create8_fn_t create8_entry() {
    return reinterpret_cast<create8_fn_t>(dl_imports().direct_sound_create8);
}

// Returning true asks DirectSound to go on to the next output; false would end the listing.
bool log_output(const void*, const char* description, const char* module, void*) {
    msg_info("[ds8] Available device : %s (%s).", description, module);
    return true;
}

plat_ds_vector_t z_negated(const vec3_t& v) {
    return {v.x, v.y, -v.z};
}

} // namespace

// The formatted text is cut to fit 512 bytes including its terminator. It is then passed on as an
// argument, not as a format, so a percent sign in a file path is printed as it stands.
void ds8_report(plat_ds_result_t code, const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    msg_error("[ds8] %s [%#x]", text, uint32_t(code));
}

namespace sound {

ds8_device_t::ds8_device_t(vprocess_t* guard) : device_t("ds8"), guard_(guard) {}

ds8_device_t::~ds8_device_t() {
    // Buffers hold their own references on the sound object; they go with the base.
    release_interfaces();
}

// Works on a temporary object and leaves ds alone, so it can be called without initialising the
// device.
bool ds8_device_t::detect() {
    const create8_fn_t create = create8_entry();
    if (!create) {
        msg_error("[ds8] DirectSound interfaces not present.");
        return false;
    }
    plat_ds_t* probe = nullptr;
    const plat_ds_result_t result = create(nullptr, &probe, nullptr);
    if (result != PLAT_DS_OK) {
        ds8_report(result, "Error creating DirectSound");
        return false;
    }
    probe->release();
    return true;
}

// Each failure after the cvars are chained goes through release_interfaces, which undoes just the
// steps already taken. The state and the hold on the guard come last, so a failed start leaves
// neither behind.
bool ds8_device_t::init() {
    const create8_fn_t create = create8_entry();
    const auto enumerate = reinterpret_cast<enumerate_fn_t>(dl_imports().direct_sound_enumerate_a);
    if (!create || !enumerate) {
        msg_error("[ds8] DirectSound interfaces not present.");
        return false;
    }
    enumerate(&log_output, nullptr);
    ds8_cvars_chain();
    // Set before the first step that can fail, or a failed start would leave the cvars chained.
    chained_ = true;

    plat_ds_result_t result = create(nullptr, &ds, nullptr);
    if (result != PLAT_DS_OK) {
        ds8_report(result, "Error creating DirectSound");
        release_interfaces();
        return false;
    }
    plat_window_t* window = oswindow_get_handle(oswindow_find_by_type(OSWINDOW_MAIN));
    // DirectSound refuses to change the format of the primary buffer below the priority level, so
    // this has to come before set_format.
    result = ds->set_cooperative_level(window, PLAT_DSSCL_PRIORITY);
    if (result != PLAT_DS_OK) {
        ds8_report(result, "Error setting cooperative level");
        release_interfaces();
        return false;
    }
    plat_ds_buffer_desc_t desc;
    // The listener can only be had from a primary buffer created with 3D control. The format is
    // not part of the description; it is set separately below.
    desc.flags = PLAT_DSBCAPS_PRIMARY | PLAT_DSBCAPS_CTRL3D;
    result = ds->create_sound_buffer(desc, &primary);
    if (result != PLAT_DS_OK) {
        ds8_report(result, "Error creating primary buffer");
        release_interfaces();
        return false;
    }
    result = primary->set_format(ds8_mix_format());
    if (result != PLAT_DS_OK) {
        ds8_report(result, "Error setting primary buffer format");
        release_interfaces();
        return false;
    }
    result = primary->get_listener(&listener_3d);
    if (result != PLAT_DS_OK) {
        ds8_report(result, "Error querying 3D listener");
        release_interfaces();
        return false;
    }
    msg_info("[ds8] Initialization OK.");
    state = HW_DEVICE_ACTIVE;
    guard_->add_hold();
    held_ = true;
    return true;
}

// Can be called repeatedly: the pointers are cleared and chained_ is reset, so the destructor
// finds nothing left to do after a shutdown. The sound object itself lives on while buffers or
// channels hold references.
void ds8_device_t::release_interfaces() {
    if (listener_3d)
        listener_3d->release();
    if (primary)
        primary->release();
    if (ds)
        ds->release();
    listener_3d = nullptr;
    primary = nullptr;
    ds = nullptr;
    if (chained_)
        ds8_cvars_unchain();
    chained_ = false;
}

void ds8_device_t::shutdown() {
    release_interfaces();
    state = HW_DEVICE_SHUT_DOWN;
    // Matches the hold taken at the end of init; a device that never got that far, or was already
    // shut down, has none to drop.
    if (held_)
        guard_->drop_hold();
    held_ = false;
}

void ds8_device_t::update() {
    // The channels come first, so that what they start, stop or change is already in the output
    // that pump mixes.
    update_buffers();
    if (ds)
        ds->pump();
}

// Listener settings are stored as deferred and take effect here together with the deferred
// settings of the channels, so the whole scene moves at once.
void ds8_device_t::commit() {
    if (listener_3d)
        listener_3d->commit_deferred_settings();
}

void ds8_device_t::apply_listener() {
    if (!listener_3d)
        return;
    const quat_t& q = listener.orientation;
    // Right-handed engine space into the left-handed listener space: every z negated. Turning
    // the top vector over puts the right side on the left.
    const vec3_t up = snd_reverse_stereo() ? vec3_t{0, -1, 0} : vec3_t{0, 1, 0};
    plat_ds3d_listener_params_t params;
    params.position = z_negated(listener.position);
    params.velocity = z_negated(listener.velocity);
    // With no rotation the engine looks along (0, 0, -1), which becomes (0, 0, 1), the default
    // front of a DirectSound listener.
    params.front = z_negated(quat_rotate_vec3(vec3_t{0, 0, -1}, q));
    params.top = z_negated(quat_rotate_vec3(up, q));
    params.distance_factor = listener.distance_factor;
    params.rolloff_factor = listener.rolloff_factor;
    params.doppler_factor = listener.doppler_factor;
    const plat_ds_result_t result = listener_3d->set_all_parameters(params, PLAT_DS3D_DEFERRED);
    if (result != PLAT_DS_OK)
        ds8_report(result, "Setting of listener data failed");
}

// Null while the device is not initialised, since a buffer takes a reference on the sound object
// as soon as it is constructed.
buffer_t* ds8_device_t::new_buffer() {
    return ds ? new ds8_buffer_t(ds) : nullptr;
}

} // namespace sound
} // namespace kelvo

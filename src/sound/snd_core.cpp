/*
 * Holds the console variables and commands of the sound system and the one device that is current.
 * Startup looks up the device named by s_device among the detected hardware devices and
 * initialises it; a switch first stops all voices, since their channels belong to the old device.
 * The two volume factors are kept apart from their cvars, already clamped, and a change marks the
 * playing sounds so that the next update sends it on. The end of all sounds is tied to the
 * stopping of a registered process.
 */
#include "kernel/cmd/cmd.h"
#include "kernel/cvar/cvar.h"
#include "kernel/mm/m_server.h"
#include "kernel/module/hw_device.h"
#include "kernel/msg.h"
#include "kernel/process/process.h"
#include "kernel/startup/startup_sound.h"
#include "kernel/window/oswindow_services.h"
#include "sound/sound.h"
#include "sound/sound_device.h"
#include "units/units.h"

#include <cstdlib>
#include <strings.h>

namespace kelvo {
namespace {

bool snd_volume_changed(cvar_t* cvar, const char* text);

cvar_t s_device("s_device", "ds8", CVAR_STRING, CVAR_ARCHIVE);
cvar_t s_reverse_stereo("s_reverse_stereo", "0", CVAR_INT, CVAR_ARCHIVE);
cvar_t s_music_volume("s_music_volume", "0.8", CVAR_FLOAT, CVAR_ARCHIVE, &snd_volume_changed);
cvar_t s_sfx_volume("s_sfx_volume", "1.0", CVAR_FLOAT, CVAR_ARCHIVE, &snd_volume_changed);
cvar_t s_music_enabled("s_music_enabled", "1", CVAR_INT, CVAR_ARCHIVE);
cvar_t s_sfx_enabled("s_sfx_enabled", "1", CVAR_INT, CVAR_ARCHIVE);
cvar_t s_mix_rate("s_mix_rate", "44100", CVAR_INT, CVAR_ARCHIVE);
cvar_t s_mix_depth("s_mix_depth", "16", CVAR_INT, CVAR_ARCHIVE);
cvar_t s_mix_channels("s_mix_channels", "2", CVAR_INT, CVAR_ARCHIVE);
cvar_t s_acceleration("s_acceleration", "0", CVAR_INT, CVAR_ARCHIVE);

// Registration and unregistration both walk this table, so a new cvar has to be listed here to
// take part in either.
cvar_t* const snd_cvars[] = {&s_device,        &s_reverse_stereo, &s_music_volume, &s_sfx_volume,
                             &s_music_enabled, &s_sfx_enabled,    &s_mix_rate,     &s_mix_depth,
                             &s_mix_channels,  &s_acceleration};

// The factors stay 1.0 until their cvars are first assigned (registration keeps the default
// text without the callback).
float music_volume = 1.0f;
float sfx_volume = 1.0f;

// Null while no device is in use. Sounds give their channels back through this pointer, so voices
// must be stopped before it changes.
sound::device_t* current_device = nullptr;

// A volume must be a whole real number; it is kept clamped to 0..1.
bool snd_volume_changed(cvar_t* cvar, const char* text) {
    char* end = nullptr;
    const float value = strtof(text, &end);
    // Refuses text without a number, trailing characters and NaN: "0.5x" is rejected, while "1.5"
    // is accepted and becomes 1.0 below.
    if (end == text || *end != 0 || value != value)
        return false;
    const float clamped = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    (cvar == &s_music_volume ? music_volume : sfx_volume) = clamped;
    // Only marks the playing sounds; the new factor is multiplied in when the next update pushes
    // their parameters.
    snd_refresh_playing();
    return true;
}

int32_t snd_cmd_restart(cmd_call_t*) {
    // The same device, whatever the case of its name, is restarted in place; a changed s_device,
    // or no device at all, goes through a fresh selection.
    if (current_device && strcasecmp(current_device->name, s_device.get_string()) == 0) {
        snd_stop_all_voices();
        // After a failed restart no device is current, and snd_update returns early until one is
        // selected.
        if (!current_device->restart())
            current_device = nullptr;
    } else {
        if (current_device)
            snd_release_device();
        snd_start();
    }
    return CMD_DONE;
}

int32_t snd_cmd_info(cmd_call_t*) {
    return CMD_DONE;
}

console_command_t s_restart{"s_restart", &snd_cmd_restart};
console_command_t s_info{"s_info", &snd_cmd_info};

// Phase 0 registers and any other phase unregisters, through the same calls, so the two cannot
// drift apart.
void snd_register(int32_t phase) {
    reg_phase_t reg(phase);
    for (cvar_t* cvar : snd_cvars)
        reg.apply_cvar(cvar);
    reg.apply_command(&s_restart, CMD_NOW);
    reg.apply_command(&s_info, CMD_NOW);
    // Sounds live in the engine's unit system, whose bank knows the class.
    if (unit_bank_t* bank = mm_get_unit_bank()) {
        if (phase == 0)
            bank->register_type(&sound_u::descriptor);
        else
            bank->unregister_type(&sound_u::descriptor);
    }
}

// The window procedure refreshes the playing sounds when a render window is activated.
oswindow_services_t services_with_sound;

void snd_install_window_services() {
    // Starts from a copy of the present services so that only the refresh entry is replaced. The
    // table is static because its address is handed over.
    services_with_sound = oswindow_services();
    services_with_sound.snd_refresh_playing = &snd_refresh_playing;
    oswindow_set_services(&services_with_sound);
}

// "__snd_proc": nothing while it runs; the end of every sound while it stops.
struct snd_proc_t : vprocess_t {
    snd_proc_t() : vprocess_t(0) { set_name("__snd_proc"); }
    void system() override {
        // The flag keeps snd_finish from running again if the process is called more than once
        // while stopping.
        if (stop_state == VPROCESS_STOPPING && !finished) {
            finished = true;
            snd_finish();
        }
    }
    bool finished = false;
};

} // namespace

void snd_init() {
    music_volume = sfx_volume = 1.0f;
    snd_register(0);
    snd_install_window_services();
    vprocess_register(new snd_proc_t, nullptr);
}

void snd_shutdown() {
    snd_register(1);
    // Drops the pointer without shutting the device down; snd_release_device and
    // snd_release_all_devices do that.
    current_device = nullptr;
}

bool snd_start() {
    return snd_select_device(snd_find_device(s_device.get_string()));
}

// A null device just ends the current one and answers false. Passing the device already in use
// shuts it down and initialises it again.
bool snd_select_device(sound::device_t* device) {
    if (current_device) {
        snd_stop_all_voices();
        current_device->shutdown();
        current_device = nullptr;
    }
    if (device) {
        msg_info("[snd] select device (%s)", device->name);
        // Current already while init runs, and dropped again if init fails.
        current_device = device;
        if (device->init())
            return true;
        current_device = nullptr;
    }
    msg_info("[snd] select device = NULL");
    return false;
}

sound::device_t* snd_find_device(const char* name) {
    for (uint32_t i = 0; i < hw_device_count(); ++i) {
        hw_device_t* device = hw_device_get(i);
        // The kind is tested before the cast, which is valid only for devices derived from
        // sound::device_t; entries without a name are skipped.
        if (device->detected && device->kind == HW_DEVICE_KIND_SOUND && device->name &&
            strcasecmp(device->name, name) == 0)
            return static_cast<sound::device_t*>(device);
    }
    return nullptr;
}

sound::device_t* snd_current_device() {
    return current_device;
}

void snd_release_device() {
    if (!current_device)
        return;
    snd_stop_all_voices();
    current_device->shutdown();
    current_device = nullptr;
}

void snd_release_all_devices() {
    // Voices need a current device to return their channels to, so they stop before the loop,
    // which also reaches devices that are not current.
    if (current_device)
        snd_stop_all_voices();
    for (uint32_t i = 0; i < hw_device_count(); ++i) {
        hw_device_t* device = hw_device_get(i);
        if (device->kind == HW_DEVICE_KIND_SOUND && device->state != HW_DEVICE_SHUT_DOWN)
            device->shutdown();
    }
    current_device = nullptr;
}

// The device stays current and the sounds keep their channels; the answer tells whether there was
// a device.
bool snd_suspend_device() {
    if (!current_device)
        return false;
    current_device->suspend();
    return true;
}

bool snd_resume_device() {
    if (!current_device)
        return false;
    current_device->resume();
    return true;
}

bool snd_music_enabled() {
    return s_music_enabled.get_int() != 0;
}
bool snd_sfx_enabled() {
    return s_sfx_enabled.get_int() != 0;
}
bool snd_acceleration() {
    return s_acceleration.get_int() != 0;
}
bool snd_reverse_stereo() {
    return s_reverse_stereo.get_int() != 0;
}

float snd_get_music_volume() {
    return music_volume;
}
float snd_get_sfx_volume() {
    return sfx_volume;
}

} // namespace kelvo

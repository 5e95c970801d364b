// The DirectSound 8 module: its guard process, its device and its cvars.
#include "kernel/cvar/cvar.h"
#include "kernel/module/app_modules.h"
#include "kernel/process/process.h"
#include "sound/ds8_driver.h"

namespace kelvo {
namespace {

// Puts the sound device and its settings into the engine when the module loads and takes them out
// again. Loading creates a guard process, which owns the device and deletes it after stopping; the
// device in turn holds the guard while it is initialised. The cvars are registered, removed,
// chained and unchained through one table, so a new cvar needs a row there to take part in all
// four. The mix cvars are turned into the output format on request, when the device initialises.
cvar_t ds8_reverse_stereo("ds8_reverse_stereo", "0", CVAR_INT, CVAR_ARCHIVE);
cvar_t ds8_mix_rate("ds8_mix_rate", "44100", CVAR_INT, CVAR_ARCHIVE);
cvar_t ds8_mix_depth("ds8_mix_depth", "16", CVAR_INT, CVAR_ARCHIVE);
cvar_t ds8_mix_channels("ds8_mix_channels", "2", CVAR_INT, CVAR_ARCHIVE);

// Each module cvar with the sound core's cvar it stands behind while the device is initialised.
struct ds8_cvar_row_t {
    cvar_t* record;
    const char* generic;
};
const ds8_cvar_row_t cvar_rows[] = {
    {&ds8_reverse_stereo, "s_reverse_stereo"},
    {&ds8_mix_rate, "s_mix_rate"},
    {&ds8_mix_depth, "s_mix_depth"},
    {&ds8_mix_channels, "s_mix_channels"},
};

// Holds "mm" from its construction until it has deleted the device, after its last stop step.
struct ds8_guard_t : dlguard_proc_t {
    ds8_guard_t() : dlguard_proc_t(nullptr) { vprocess_hold_mm(); }

    void system() override {
        // Clearing the pointer below makes the cleanup run once, so the hold on "mm" is released
        // once too.
        if (stop_state != VPROCESS_STOPPED || !device)
            return;
        // Taken out of the registry before it is deleted, so the registry never points to a freed
        // device.
        hw_device_unregister(device);
        delete device;
        device = nullptr;
        vprocess_release_mm();
    }

    sound::ds8_device_t* device = nullptr; // owned
};

struct ds8_dl_ops_t : dl_ops_t {
    bool load(uint32_t, void*) override {
        auto* guard = new ds8_guard_t;
        vprocess_register(guard, nullptr);
        // The guard has to exist first, because the device keeps a pointer to it for its holds.
        guard->device = new sound::ds8_device_t(guard);
        hw_device_register(guard->device);
        ds8_cvars_register();
        return true;
    }
    // Removes only the cvars; the device is left to the guard, which deletes it in its own time.
    bool unload(uint32_t, uint32_t) override {
        ds8_cvars_unregister();
        return true;
    }
    bool start(uint32_t, uint32_t, uint32_t, uint32_t) override { return true; }
};

} // namespace

void ds8_cvars_register() {
    for (const ds8_cvar_row_t& row : cvar_rows)
        cvar_register(row.record, false);
}

void ds8_cvars_unregister() {
    for (const ds8_cvar_row_t& row : cvar_rows)
        cvar_unregister(row.record);
}

void ds8_cvars_chain() {
    for (const ds8_cvar_row_t& row : cvar_rows)
        cvar_set_shadow(row.generic, row.record);
}

void ds8_cvars_unchain() {
    for (const ds8_cvar_row_t& row : cvar_rows)
        cvar_clear_shadow(row.generic);
}

plat_ds_wave_format_t ds8_mix_format() {
    plat_ds_wave_format_t format;
    format.format_tag = PLAT_WAVE_FORMAT_PCM;
    format.channels = uint16_t(ds8_mix_channels.get_int());
    format.samples_per_sec = uint32_t(ds8_mix_rate.get_int());
    format.bits_per_sample = uint16_t(ds8_mix_depth.get_int());
    // Whole bytes per sample times channels: with the defaults 16 / 8 * 2 = 4 bytes per frame, and
    // 4 * 44100 = 176400 bytes per second below.
    format.block_align = uint16_t(format.bits_per_sample / 8 * format.channels);
    format.avg_bytes_per_sec = format.block_align * format.samples_per_sec;
    return format;
}

dl_ops_t* ds8_get_dl_ops() {
    static ds8_dl_ops_t ops;
    return &ops;
}

} // namespace kelvo

// What a channel of the device "ds8" plays with: distance level, volume, frequency and the
// deferred 3D settings.
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "sound/ds8_driver.h"

#include <algorithm>
#include <cmath>

namespace kelvo {

// With distances 6 and 666 and a rolloff of 1 the knee is (666 + 6 - 6) / 2 = 333; a smaller
// rolloff pulls it nearer.
float ds8_knee(float min_distance, float max_distance, float rolloff) {
    return (max_distance + min_distance - min_distance / rolloff) / 2.0f;
}

// Full volume up to the knee, then a straight line down to silence at the maximum. For 6, 666 and
// knee 333, a distance of 499.5 gives 166.5 / 333 = 0.5.
float ds8_attenuation(float distance, float min_distance, float max_distance, float knee) {
    // Held between the two distances; std::clamp would need them in order.
    const float d = std::max(std::min(distance, max_distance), min_distance);
    if (min_distance <= knee) {
        // Without this case the division below would be by zero.
        if (knee == max_distance)
            return 0.0f;
        return d > knee ? (max_distance - d) / (max_distance - knee) : 1.0f;
    }
    // Here the knee lies below the minimum, so the line starts at the minimum instead: 6 to 8 with
    // knee 4 gives 0.5 at distance 7.
    if (max_distance <= min_distance)
        return 0.0f;
    return std::clamp((max_distance - d) / (max_distance - min_distance), 0.0f, 1.0f);
}

int32_t ds8_volume_to_centibels(float volume) {
    // The negated test also sends NaN to the minimum, and keeps zero away from the logarithm.
    if (!(volume > 0.0f))
        return PLAT_DSBVOLUME_MIN;
    // Volume 1.0 gives 0 and 0.5 gives about -602.
    const float centibels = 2000.0f * std::log10(volume);
    return int32_t(std::clamp(centibels, float(PLAT_DSBVOLUME_MIN), float(PLAT_DSBVOLUME_MAX)));
}

uint32_t ds8_frequency(float factor, uint32_t rate, const char* path) {
    // Compared as a whole number, yet before any conversion, so that no factor can overflow it.
    const double requested = double(factor) * rate;
    const double whole = std::trunc(requested);
    if (whole > DS8_FREQUENCY_MAX) {
        msg_warning("[ds8] set_freqency - value above maximum (%.1f) (%s)", requested, path);
        return DS8_FREQUENCY_MAX;
    }
    // Negated so that NaN, which fails the test above as well, ends here and not in the
    // conversion.
    if (!(whole >= DS8_FREQUENCY_MIN)) {
        msg_warning("[ds8] set_freqency - value below minimum (%.1f) (%s)", requested, path);
        return DS8_FREQUENCY_MIN;
    }
    return uint32_t(whole);
}

namespace sound {

void ds8_channel_t::apply_params(const snd_listener_t& listener) {
    const char* file = buffer->path.c_str();
    float volume = params.volume;
    if (buffer_3d) {
        const float knee =
            ds8_knee(params.min_distance, params.max_distance, listener.rolloff_factor);
        plat_ds3d_buffer_params_t p;
        // Position and velocity flip z together, so movement still agrees with place.
        p.position = {params.position.x, params.position.y, -params.position.z};
        p.velocity = {params.velocity.x, params.velocity.y, -params.velocity.z};
        p.inside_cone_angle = 360;
        p.outside_cone_angle = 360;
        p.cone_orientation = {1, 0, 0};
        p.cone_outside_volume = 0;
        p.min_distance = params.min_distance;
        // The device's own range ends at the knee, where the falloff computed below begins, and is
        // not allowed to drop under the minimum.
        p.max_distance = std::max(std::min(knee, params.max_distance), params.min_distance);
        p.mode = PLAT_DS3DMODE_NORMAL;
        const plat_ds_result_t result = buffer_3d->set_all_parameters(p, PLAT_DS3D_DEFERRED);
        if (result != PLAT_DS_OK)
            ds8_report(result, "Error setting 3D attributes");
        // Both points are in engine coordinates here, so z stays unflipped.
        const float distance = vec3_length(params.position - listener.position);
        volume *= ds8_attenuation(distance, params.min_distance, params.max_distance, knee);
    }
    plat_ds_result_t result = duplicate->set_volume(ds8_volume_to_centibels(volume));
    if (result != PLAT_DS_OK)
        ds8_report(result, "Error setting volume (%.3f)", volume);
    const uint32_t frequency = ds8_frequency(params.frequency, buffer->metadata.sample_rate, file);
    result = duplicate->set_frequency(frequency);
    if (result != PLAT_DS_OK)
        ds8_report(result, "Error setting frequency (%s)", file);
}

} // namespace sound
} // namespace kelvo

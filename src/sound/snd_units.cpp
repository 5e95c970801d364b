/*
 * Turns what callers ask of sounds into channels playing on the current device. Calls such as
 * play, stop and set_position only change flags and parameters; snd_update then walks the live
 * sounds, acquires or releases channels and pushes changed parameters, between applying the
 * listener and committing to the device. A sound may be requested without playing, for instance
 * while muted or out of range. Sounds started by snd_play_auto are owned here and destroyed once
 * they no longer play.
 */
#include "kernel/assert.h"
#include "kernel/mm/m_server.h"
#include "kernel/msg.h"
#include "sound/sound.h"
#include "sound/sound_device.h"

#include <utility>

namespace kelvo {
namespace {

constexpr float DEFAULT_MIN_DISTANCE = 6.0f;
constexpr float DEFAULT_MAX_DISTANCE = 666.0f;
// The flags that are passed on to the device; state bits such as SND_PLAYING stay behind.
constexpr uint32_t SND_CREATOR_FLAGS = SND_POSITIONAL | SND_LOOPED | SND_STREAMED | SND_MUSIC;

// Every live sound in creation order, and the sounds the core owns itself.
unit_container_t<link_ptr_t<sound_u>> live_sounds;
unit_container_t<owner_ptr_t<sound_u>> owned_sounds;

int32_t active_group = SND_GROUP_ALL;
float default_min_distance = DEFAULT_MIN_DISTANCE;
float default_max_distance = DEFAULT_MAX_DISTANCE;
snd_listener_t listener;

// With group 2 active, sounds of group 2 and of SND_GROUP_ALL pass and a sound of group 3 does
// not.
bool in_group(const sound_u* sound) {
    return sound->group == SND_GROUP_ALL || sound->group == active_group;
}

// A sound must carry all the required flags as well as SND_PLAYING; 0 selects every playing sound.
void snd_mark_playing_changed(uint32_t required_flags) {
    for (auto* link = live_sounds.first(); link != live_sounds.end(); link = link->next) {
        sound_u* sound = live_sounds.value(link).get();
        if (sound &&
            (sound->flags & (SND_PLAYING | required_flags)) == (SND_PLAYING | required_flags))
            sound->flags |= SND_CHANGED;
    }
}

// Channels exist only on the current device: selecting or releasing a device stops every
// voice first.
void snd_release_channel(sound_u* sound) {
    if (sound->channel) {
        sound::device_t* device = snd_current_device();
        K_ASSERT(device, "A sound holds a channel while no sound device is current.");
        device->release_channel(sound->channel);
        sound->channel = nullptr;
    }
    // Cleared even without a channel, so a repeated call does no harm.
    sound->flags &= ~(SND_HAS_CHANNEL | SND_PLAYING);
}

bool snd_acquire_channel(sound::device_t* device, sound_u* sound) {
    sound->channel = device->acquire_channel(sound->path.c_str(), sound->flags & SND_CREATOR_FLAGS);
    if (!sound->channel)
        return false;
    // A new channel knows nothing of the sound yet; the changed mark makes the first push send
    // everything.
    sound->flags |= SND_HAS_CHANNEL | SND_CHANGED;
    return true;
}

void snd_push_params(sound_u* sound) {
    if (!(sound->flags & SND_CHANGED))
        return;
    // The factor goes into a copy. Volume 0.5 with factor 0.8 gives 0.4 on each push; scaling the
    // sound's own value would give 0.32 the second time.
    snd_params_t block = sound->params;
    block.volume *= sound->get_volume_factor();
    sound->channel->set_params(block);
    sound->flags &= ~SND_CHANGED;
}

bool snd_audible(const sound_u* sound) {
    if (!(sound->flags & SND_POSITIONAL))
        return true;
    const vec3_t& a = sound->params.position;
    const vec3_t& b = listener.position;
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    const float max = sound->params.max_distance;
    // Squares are compared to avoid the root. A sound exactly at its maximum distance counts as
    // out of range.
    return dx * dx + dy * dy + dz * dz < max * max;
}

// One sound's step of the update (the order of the steps is the contract).
void snd_update_sound(sound_u* sound, bool music_on, bool sfx_on) {
    // A channel that has turned its own play off has reached its end. SND_PLAYING is still set, so
    // the sound passes the next test and is released further down.
    if (sound->channel && !sound->channel->play)
        sound->flags &= ~SND_REQUESTED;
    if (!(sound->flags & (SND_PLAYING | SND_REQUESTED))) {
        // An engine sound stopped before it ever played has nothing left to do either.
        if (sound->flags & SND_ENGINE_OWNED)
            owned_sounds.destroy(sound);
        return;
    }
    const bool enabled = sound->flags & SND_MUSIC ? music_on : sfx_on;
    bool should_play = (sound->flags & SND_REQUESTED) &&
                       !(sound->flags & (SND_MUTED | SND_UNAVAILABLE)) && enabled &&
                       snd_audible(sound);
    const bool playing = sound->flags & SND_PLAYING;
    if (should_play && !playing && !sound->channel &&
        !snd_acquire_channel(snd_current_device(), sound)) {
        // Keeps the sound from asking again on every update; snd_stop_all_voices lifts the mark.
        sound->flags |= SND_UNAVAILABLE;
        should_play = false;
    }
    // A one-shot sound that cannot play now is given up, while a looped one keeps its request and
    // starts again once it is audible, unmuted and enabled.
    if (!should_play && !(sound->flags & SND_LOOPED))
        sound->flags &= ~SND_REQUESTED;

    if (should_play && !playing) {
        // Parameters go before the start, so the sound does not begin with the channel's old
        // settings.
        snd_push_params(sound);
        sound->channel->play = 1;
        sound->flags |= SND_PLAYING;
    } else if (!should_play && playing) {
        sound->channel->play = 0;
        snd_release_channel(sound);
    } else if (should_play) {
        snd_push_params(sound);
    }
    // Applies to looped sounds too: an engine-owned loop that goes out of range is gone for good.
    // The sound must not be touched after this.
    if (!should_play && (sound->flags & SND_ENGINE_OWNED))
        owned_sounds.destroy(sound);
}

} // namespace

const unit_attribute_t sound_u::attributes[] = {
    {&sound_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t sound_u::descriptor = unit_describe(
    "sound", "sound_u", &unit_create<sound_u>, &unit_t::descriptor, sound_u::attributes);

const unit_descriptor_t* sound_u::get_descriptor() const {
    return &descriptor;
}

void sound_u::destroy() {
    // The channel goes back while the sound is still whole, then the sound leaves the live list
    // before the unit itself is destroyed.
    snd_release_channel(this);
    live_sounds.destroy(this);
    unit_t::destroy();
}

float sound_u::get_volume_factor() const {
    return flags & SND_MUSIC ? snd_get_music_volume() : snd_get_sfx_volume();
}

// Gives the channel back at once, whereas stop only withdraws the request and leaves the release
// to the next update.
void sound_u::halt() {
    flags &= ~SND_REQUESTED;
    snd_release_channel(this);
}

void sound_u::play() {
    // A repeated call while the request stands changes nothing and does not restart the sound.
    if (!(flags & SND_REQUESTED))
        flags |= SND_REQUESTED | SND_CHANGED;
}

void sound_u::stop() {
    flags &= ~SND_REQUESTED;
}

void sound_u::set_position(const vec3_t& position) {
    params.position = position;
    flags |= SND_CHANGED;
}

// Answers an empty pointer when there is no unit system or the unit cannot be made or listed. The
// caller owns the sound, which stays silent until play is called.
owner_ptr_t<sound_u> snd_create_sound(const char* path, uint32_t flags, int32_t group) {
    unit_system_t* system = mm_get_unit_system();
    if (!system) {
        msg_error("[snd] No unit system for the sound (%s).", path);
        return {};
    }
    auto* sound = static_cast<sound_u*>(system->create_unit(&sound_u::descriptor));
    if (!sound)
        return {};
    sound->path = path;
    sound->params.min_distance = default_min_distance;
    sound->params.max_distance = default_max_distance;
    sound->flags |= flags | SND_CHANGED;
    sound->group = group;
    if (!live_sounds.push_back(link_ptr_t<sound_u>(sound))) {
        // Never held: deleted directly.
        sound_u::descriptor.destroy(sound, system);
        return {};
    }
    // Applies the active group from the start; snd_set_active_group only reaches sounds that
    // already exist.
    if (!in_group(sound))
        sound->flags |= SND_MUTED;
    return owner_ptr_t<sound_u>(sound);
}

link_ptr_t<sound_u> snd_play_auto(const char* path, uint32_t flags, int32_t group) {
    owner_ptr_t<sound_u> sound = snd_create_sound(path, flags, group);
    sound_u* unit = sound.get();
    if (!unit)
        return {};
    unit->flags |= SND_ENGINE_OWNED;
    // Requested now, so that the update it first sees plays it or lets it go; an auto sound
    // nobody asked to play would otherwise live until shut-down.
    unit->play();
    // Taken before the owner is moved into the list, since the caller gets only this link.
    link_ptr_t<sound_u> link(unit);
    if (!owned_sounds.push_back(std::move(sound)))
        return {};
    return link;
}

void snd_update() {
    sound::device_t* device = snd_current_device();
    // Without a device the flags stay as they are, so requests wait for the next one.
    if (!device)
        return;
    device->listener = listener;
    device->apply_listener();
    const bool music_on = snd_music_enabled();
    const bool sfx_on = snd_sfx_enabled();
    for (auto* link = live_sounds.first(); link != live_sounds.end();) {
        // Fetched first, because the step may destroy the sound and with it its entry in the list.
        auto* next = link->next;
        if (sound_u* sound = live_sounds.value(link).get())
            snd_update_sound(sound, music_on, sfx_on);
        link = next;
    }
    device->commit();
}

void snd_set_listener(const placement_t& placement, const vec3_t& velocity) {
    listener.position = placement.position;
    listener.orientation = placement.orientation;
    listener.velocity = velocity;
    // Distance falloff depends on the listener, so positional sounds need a new push even if they
    // have not moved.
    snd_mark_playing_changed(SND_POSITIONAL);
}

void snd_set_distance_factor(float factor) {
    listener.distance_factor = factor;
}

// Read when a sound is created; existing sounds keep their range.
void snd_set_default_distance_range(float min_distance, float max_distance) {
    default_min_distance = min_distance;
    default_max_distance = max_distance;
}

// Only sets or clears the mute mark; channels are released or acquired in the next update.
void snd_set_active_group(int32_t group) {
    active_group = group;
    for (auto* link = live_sounds.first(); link != live_sounds.end(); link = link->next) {
        if (sound_u* sound = live_sounds.value(link).get()) {
            if (in_group(sound))
                sound->flags &= ~SND_MUTED;
            else
                sound->flags |= SND_MUTED;
        }
    }
}

void snd_refresh_playing() {
    snd_mark_playing_changed(0);
}

// Requests are left standing, so sounds still wanted acquire channels again on the next device.
void snd_stop_all_voices() {
    for (auto* link = live_sounds.first(); link != live_sounds.end(); link = link->next) {
        sound_u* sound = live_sounds.value(link).get();
        if (!sound)
            continue;
        if ((sound->flags & SND_PLAYING) && sound->channel)
            sound->channel->play = 0;
        snd_release_channel(sound);
        // The next device may serve what this one could not.
        sound->flags &= ~SND_UNAVAILABLE;
    }
}

void snd_finish() {
    // Engine-owned sounds go first; whatever is still live afterwards was left undestroyed by
    // another owner and is reported one by one.
    owned_sounds.clear();
    for (auto* link = live_sounds.first(); link != live_sounds.end(); link = link->next)
        if (live_sounds.value(link).get())
            msg_error("undestroyed sound unit in snd_finish - BUG!");
}

const snd_listener_t& snd_get_listener() {
    return listener;
}

} // namespace kelvo

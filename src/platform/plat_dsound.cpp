// The "dsound.dll" stand-in's objects: the sound object, its buffers, their 3D interfaces and
// the listener. The mixing itself is in plat_dsound_mix.cpp, the outputs in
// posix/plat_dsound_out.cpp.
#include "platform/plat_dsound_local.h"

#include <algorithm>
#include <new>

namespace kelvo {
namespace {

// 256 << 20 is 268435456 bytes. It bounds the single allocation create_sound_buffer makes for a
// secondary buffer.
constexpr uint32_t MAX_BUFFER_BYTES = 256u << 20;
constexpr uint32_t MIN_BUFFER_BYTES = 4;
// Despite the names, these rates bound secondary buffers too, because create_sound_buffer and
// set_output_format share format_is_valid.
constexpr uint32_t PRIMARY_RATE_MIN = 100;
constexpr uint32_t PRIMARY_RATE_MAX = 200000;

// The derived fields must agree with the basic ones, since later code divides and multiplies by
// block_align without checking it again. For 16-bit stereo at 44100 Hz, block_align must be 2 * 16
// / 8 = 4 and avg_bytes_per_sec 44100 * 4 = 176400. A format that passes has a block_align of 1, 2
// or 4, so it is never zero.
bool format_is_valid(const plat_ds_wave_format_t& f) {
    return f.format_tag == PLAT_WAVE_FORMAT_PCM && (f.channels == 1 || f.channels == 2) &&
           (f.bits_per_sample == 8 || f.bits_per_sample == 16) &&
           f.block_align == f.channels * f.bits_per_sample / 8 &&
           f.samples_per_sec >= PRIMARY_RATE_MIN && f.samples_per_sec <= PRIMARY_RATE_MAX &&
           f.avg_bytes_per_sec == f.samples_per_sec * f.block_align;
}

bool same_format(const plat_ds_wave_format_t& a, const plat_ds_wave_format_t& b) {
    return a.format_tag == b.format_tag && a.channels == b.channels &&
           a.samples_per_sec == b.samples_per_sec && a.avg_bytes_per_sec == b.avg_bytes_per_sec &&
           a.block_align == b.block_align && a.bits_per_sample == b.bits_per_sample;
}

// An exact comparison without tolerance. Applied to a cross product it detects parallel vectors:
// top (0, 1, 0) and front (0, 2, 0) give (0, 0, 0).
bool vector_is_zero(const plat_ds_vector_t& v) {
    return v.x == 0 && v.y == 0 && v.z == 0;
}

// Declared early because the list below and the interface template hold pointers to these classes
// before they are defined.
class ds_object_t;
class ds_buffer_t;

// The live sound objects on the null output, oldest first, for the tests' advance.
std::vector<ds_object_t*> null_objects;
// plat_dsound_create8 reads this to pick the output, and the ds_object_t constructor reads it
// within the same call to register the object, so the two choices agree.
bool use_null_output = false;

// An interface that a buffer hands out: counted with its buffer.
template <typename INTERFACE>
class ds_buffer_part_t : public INTERFACE {
  public:
    // The owner is stored without taking a reference. The part is a member of that buffer, so
    // counting it here would keep the buffer alive forever.
    explicit ds_buffer_part_t(ds_buffer_t* owner) : owner_(owner) {}
    uint32_t add_ref() override;
    uint32_t release() override;

  protected:
    ds_buffer_t* owner_;
};

// Holds only the deferred 3D settings. The effective ones are in the buffer's voice_.params_3d,
// which commit_3d overwrites from here.
class ds_3d_t final : public ds_buffer_part_t<plat_ds_3d_buffer_t> {
  public:
    using ds_buffer_part_t::ds_buffer_part_t;
    plat_ds_result_t set_all_parameters(const plat_ds3d_buffer_params_t& params,
                                        plat_ds3d_apply_t apply) override;
    plat_ds_result_t get_all_parameters(plat_ds3d_buffer_params_t* params) override;

    // Meaningful only while has_pending is true; after a commit the old values stay here unread.
    plat_ds3d_buffer_params_t pending;
    bool has_pending = false;
};

// The listener of the primary buffer; its settings are the sound object's.
class ds_listener_t final : public ds_buffer_part_t<plat_ds_3d_listener_t> {
  public:
    using ds_buffer_part_t::ds_buffer_part_t;
    plat_ds_result_t set_all_parameters(const plat_ds3d_listener_params_t& params,
                                        plat_ds3d_apply_t apply) override;
    plat_ds_result_t get_all_parameters(plat_ds3d_listener_params_t* params) override;
    plat_ds_result_t commit_deferred_settings() override;
};

// Ties one output to the voices mixed into it and keeps the listener settings that all its primary
// buffers share. The buffer lists don't own their entries: each buffer holds a reference on this
// object and unregisters itself when it dies, so the object outlives its buffers and the lists are
// empty by the time it is destroyed.
class ds_object_t final : public plat_ds_t {
  public:
    // Takes ownership of the output but does not open it. The default format is 16-bit stereo at
    // 44100 Hz, 4 bytes a frame and 176400 bytes a second.
    explicit ds_object_t(ds_output_t* output) : output_(output) {
        format_ = {PLAT_WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16};
        if (use_null_output)
            null_objects.push_back(this);
    }
    ~ds_object_t() {
        // Erasing does nothing for an object that was never registered, so this needs no look at
        // use_null_output, which may have changed since construction.
        std::erase(null_objects, this);
        delete output_;
    }

    uint32_t add_ref() override { return ++refs_; }
    uint32_t release() override {
        // The count is copied first because refs_ no longer exists once the object has deleted
        // itself.
        const uint32_t left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

    // The window is only tested for null and not kept. A successful call makes level_ nonzero,
    // which create_sound_buffer requires.
    plat_ds_result_t set_cooperative_level(plat_window_t* window, uint32_t level) override {
        if (!window || (level != PLAT_DSSCL_NORMAL && level != PLAT_DSSCL_PRIORITY))
            return PLAT_DSERR_INVALID_PARAM;
        level_ = level;
        return PLAT_DS_OK;
    }

    plat_ds_result_t create_sound_buffer(const plat_ds_buffer_desc_t& desc,
                                         plat_ds_buffer_t** buffer) override;
    plat_ds_result_t duplicate_sound_buffer(plat_ds_buffer_t* original,
                                            plat_ds_buffer_t** duplicate) override;

    void pump() override;

    // Opens the output in the format once it is valid and the level allows it.
    plat_ds_result_t set_output_format(const plat_ds_wave_format_t& format) {
        // The level is checked before the format, so at normal level even a valid format, or the
        // one already in use, is refused.
        if (level_ != PLAT_DSSCL_PRIORITY)
            return PLAT_DSERR_PRIO_LEVEL_NEEDED;
        if (!format_is_valid(format))
            return PLAT_DSERR_BAD_FORMAT;
        // An output already running in that format keeps running: reopening restarts the
        // device, which waits out its current period.
        if (output_open_ && same_format(format, format_))
            return PLAT_DS_OK;
        // format_ changes only after the new format has opened. On failure it still describes the
        // previous one, so mix and pump keep sizing frames for what the output was reopened with.
        if (!output_->open(format)) {
            output_open_ = output_->open(format_); // back to the format that worked
            return PLAT_DSERR_BAD_FORMAT;
        }
        output_open_ = true;
        format_ = format;
        return PLAT_DS_OK;
    }
    const plat_ds_wave_format_t& output_format() const { return format_; }

    void mix(void* out, uint32_t frames) {
        ds_mix(voices_.data(), uint32_t(voices_.size()), listener_, format_, out, frames);
    }

    // The buffer and its voice are added and removed together, so index i in one list belongs to
    // index i in the other. The voice is stored by address and must stay where it is until
    // remove_buffer.
    void add_buffer(ds_buffer_t* buffer, ds_voice_t* voice) {
        buffers_.push_back(buffer);
        voices_.push_back(voice);
    }
    void remove_buffer(ds_buffer_t* buffer, ds_voice_t* voice) {
        std::erase(buffers_, buffer);
        std::erase(voices_, voice);
    }
    void commit();

    plat_ds3d_listener_params_t listener_;
    // Valid only while listener_has_pending_ is true.
    plat_ds3d_listener_params_t listener_pending_;
    bool listener_has_pending_ = false;

  private:
    // Starts at 1 for the reference handed to the creator.
    uint32_t refs_ = 1;
    uint32_t level_ = 0;
    ds_output_t* output_; // owned
    plat_ds_wave_format_t format_;
    bool output_open_ = false;
    // Set by pump alone. A later set_output_format can still open the output after pump's attempt
    // has failed.
    bool output_tried_ = false;
    std::vector<ds_buffer_t*> buffers_; // secondary buffers
    std::vector<ds_voice_t*> voices_;   // theirs, in the same order
    std::vector<uint8_t> scratch_;      // the pump's mixed frames
};

// One class serves both kinds of buffer. A primary buffer forwards its format to the sound object
// and hands out the listener; it is not registered for mixing and gets no sample memory, so the
// methods that touch the memory must turn it away first. The two 3D interfaces are members that
// share the buffer's count.
class ds_buffer_t final : public plat_ds_buffer_t {
  public:
    ds_buffer_t(ds_object_t* object, uint32_t caps, bool primary)
        : object_(object), caps_(caps), primary_(primary), three_d_(this), listener_(this) {
        // This reference keeps the sound object alive until the destructor gives it back.
        object_->add_ref();
        if (!primary_)
            object_->add_buffer(this, &voice_);
    }
    // Unregistering must come before the release: that release may be the last one and delete the
    // sound object together with its lists.
    ~ds_buffer_t() {
        if (!primary_)
            object_->remove_buffer(this, &voice_);
        object_->release();
    }

    uint32_t add_ref() override { return ++refs_; }
    uint32_t release() override {
        const uint32_t left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

    plat_ds_result_t set_format(const plat_ds_wave_format_t& format) override {
        return primary_ ? object_->set_output_format(format) : PLAT_DSERR_INVALID_CALL;
    }
    plat_ds_result_t get_format(plat_ds_wave_format_t* format) override {
        *format = primary_ ? object_->output_format() : voice_.format;
        return PLAT_DS_OK;
    }
    plat_ds_result_t get_listener(plat_ds_3d_listener_t** listener) override {
        if (!primary_ || !(caps_ & PLAT_DSBCAPS_CTRL3D))
            return PLAT_DSERR_NO_INTERFACE;
        // The interface counts through its buffer, so this reference belongs to the pointer handed
        // out. The caller gives it back by releasing the interface, and the buffer lives until
        // then even if its own pointer was released earlier.
        add_ref();
        *listener = &listener_;
        return PLAT_DS_OK;
    }
    plat_ds_result_t get_3d_buffer(plat_ds_3d_buffer_t** buffer) override {
        if (primary_ || !(caps_ & PLAT_DSBCAPS_CTRL3D))
            return PLAT_DSERR_NO_INTERFACE;
        add_ref();
        *buffer = &three_d_;
        return PLAT_DS_OK;
    }

    plat_ds_result_t lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                          void** part2, uint32_t* bytes2) override {
        if (primary_)
            return PLAT_DSERR_INVALID_CALL;
        const uint32_t size = uint32_t(voice_.memory->size());
        if (offset >= size || bytes == 0 || bytes > size)
            return PLAT_DSERR_INVALID_PARAM;
        uint8_t* base = voice_.memory->data();
        // The first part stops at the end of the buffer and the rest wraps to its start. With 1000
        // bytes, offset 900 and 300 requested, the first part is 100 bytes at 900 and the second
        // is 200 bytes at 0.
        const uint32_t first = std::min(bytes, size - offset);
        *part1 = base + offset;
        *bytes1 = first;
        if (part2)
            *part2 = first < bytes ? base : nullptr;
        if (bytes2)
            *bytes2 = bytes - first;
        // A range that wraps cannot be described without a second pointer. A caller that passes
        // none must ask for a range that ends within the buffer.
        if (first < bytes && !part2)
            return PLAT_DSERR_INVALID_PARAM;
        return PLAT_DS_OK;
    }
    // Lock hands out the sample memory itself, so there is nothing to copy back. Only the first
    // part is checked to lie within the buffer; the second is ignored.
    plat_ds_result_t unlock(void* part1, uint32_t bytes1, void*, uint32_t) override {
        if (primary_)
            return PLAT_DSERR_INVALID_CALL;
        uint8_t* base = voice_.memory->data();
        const uint8_t* p = static_cast<const uint8_t*>(part1);
        if (p < base || p + bytes1 > base + voice_.memory->size())
            return PLAT_DSERR_INVALID_PARAM;
        return PLAT_DS_OK;
    }
    plat_ds_result_t restore() override { return PLAT_DS_OK; }

    // The position is left alone here and in stop, so playing after a stop goes on from where the
    // cursor stood.
    plat_ds_result_t play(uint32_t flags) override {
        if (primary_)
            return PLAT_DSERR_INVALID_CALL;
        voice_.looping = (flags & PLAT_DSBPLAY_LOOPING) != 0;
        voice_.playing = true;
        return PLAT_DS_OK;
    }
    plat_ds_result_t stop() override {
        voice_.playing = false;
        return PLAT_DS_OK;
    }
    plat_ds_result_t get_status(uint32_t* status) override {
        *status = voice_.playing
                      ? PLAT_DSBSTATUS_PLAYING | (voice_.looping ? PLAT_DSBSTATUS_LOOPING : 0u)
                      : 0u;
        return PLAT_DS_OK;
    }
    plat_ds_result_t get_current_position(uint32_t* play, uint32_t* write) override {
        if (primary_)
            return PLAT_DSERR_INVALID_CALL;
        // The upper 32 bits of the position count whole frames and the lower 32 the fraction
        // between two frames, which is dropped here. At 4 bytes a frame, position 250.5 is
        // reported as byte 1000. Both cursors get the same value.
        const uint32_t at = uint32_t(voice_.position >> 32) * voice_.format.block_align;
        if (play)
            *play = at;
        if (write)
            *write = at;
        return PLAT_DS_OK;
    }
    plat_ds_result_t set_current_position(uint32_t play) override {
        if (primary_)
            return PLAT_DSERR_INVALID_CALL;
        if (play >= voice_.memory->size())
            return PLAT_DSERR_INVALID_PARAM;
        // The division rounds down to a whole frame and the shift clears the fraction. At 4 bytes
        // a frame, byte 1003 becomes frame 250, which get_current_position reports as 1000.
        voice_.position = uint64_t(play / voice_.format.block_align) << 32;
        return PLAT_DS_OK;
    }

    plat_ds_result_t set_volume(int32_t volume) override {
        if (!has_control(PLAT_DSBCAPS_CTRL_VOLUME))
            return PLAT_DSERR_CONTROL_UNAVAIL;
        if (volume < PLAT_DSBVOLUME_MIN || volume > PLAT_DSBVOLUME_MAX)
            return PLAT_DSERR_INVALID_PARAM;
        voice_.volume = volume;
        return PLAT_DS_OK;
    }
    plat_ds_result_t get_volume(int32_t* volume) override {
        if (!has_control(PLAT_DSBCAPS_CTRL_VOLUME))
            return PLAT_DSERR_CONTROL_UNAVAIL;
        *volume = voice_.volume;
        return PLAT_DS_OK;
    }
    plat_ds_result_t set_pan(int32_t pan) override {
        // A 3D buffer is placed by its position, never panned by hand.
        if (!has_control(PLAT_DSBCAPS_CTRL_PAN) || (caps_ & PLAT_DSBCAPS_CTRL3D))
            return PLAT_DSERR_CONTROL_UNAVAIL;
        if (pan < PLAT_DSBPAN_LEFT || pan > PLAT_DSBPAN_RIGHT)
            return PLAT_DSERR_INVALID_PARAM;
        voice_.pan = pan;
        return PLAT_DS_OK;
    }
    plat_ds_result_t set_frequency(uint32_t frequency) override {
        if (!has_control(PLAT_DSBCAPS_CTRL_FREQUENCY))
            return PLAT_DSERR_CONTROL_UNAVAIL;
        // Replaced before the range check, because 0 lies below the minimum and would be refused.
        // The format's own rate passes, as format_is_valid uses the same limits of 100 and 200000.
        if (frequency == PLAT_DSBFREQUENCY_ORIGINAL)
            frequency = voice_.format.samples_per_sec;
        if (frequency < PLAT_DSBFREQUENCY_MIN || frequency > PLAT_DSBFREQUENCY_MAX)
            return PLAT_DSERR_INVALID_PARAM;
        voice_.frequency = frequency;
        return PLAT_DS_OK;
    }
    plat_ds_result_t get_frequency(uint32_t* frequency) override {
        if (!has_control(PLAT_DSBCAPS_CTRL_FREQUENCY))
            return PLAT_DSERR_CONTROL_UNAVAIL;
        *frequency = voice_.frequency;
        return PLAT_DS_OK;
    }

    // A secondary buffer made with the control flag.
    bool has_control(uint32_t flag) const { return !primary_ && (caps_ & flag) != 0; }

    // The deferred 3D settings become effective.
    void commit_3d() {
        // Without a pending set the voice keeps its parameters, so this may be called on every
        // buffer at each commit.
        if (three_d_.has_pending)
            voice_.params_3d = three_d_.pending;
        three_d_.has_pending = false;
    }

    ds_object_t* object() const { return object_; }
    uint32_t caps() const { return caps_; }
    bool is_primary() const { return primary_; }
    // Public because the 3D interface and the sound object's create and duplicate methods work on
    // it directly. The sound object holds its address for mixing.
    ds_voice_t voice_;

  private:
    uint32_t refs_ = 1;
    ds_object_t* object_; // one reference held
    uint32_t caps_;
    bool primary_;
    ds_3d_t three_d_;
    ds_listener_t listener_;
};

// Defined down here because the calls through owner_ need the complete ds_buffer_t.
template <typename INTERFACE>
uint32_t ds_buffer_part_t<INTERFACE>::add_ref() {
    return owner_->add_ref();
}
template <typename INTERFACE>
uint32_t ds_buffer_part_t<INTERFACE>::release() {
    return owner_->release();
}

plat_ds_result_t ds_3d_t::set_all_parameters(const plat_ds3d_buffer_params_t& params,
                                             plat_ds3d_apply_t apply) {
    // Written as !(x > 0) so that a NaN distance is refused as well; x <= 0 would let it through.
    if (!(params.min_distance > 0) || !(params.max_distance > 0) ||
        params.mode > PLAT_DS3DMODE_DISABLE || params.inside_cone_angle > 360 ||
        params.outside_cone_angle > 360 || params.cone_outside_volume < PLAT_DSBVOLUME_MIN ||
        params.cone_outside_volume > PLAT_DSBVOLUME_MAX)
        return PLAT_DSERR_INVALID_PARAM;
    // Both ways go through pending. An immediate call therefore replaces settings deferred earlier
    // on this buffer, and a later commit does not bring those back.
    pending = params;
    has_pending = true;
    if (apply == PLAT_DS3D_IMMEDIATE)
        owner_->commit_3d();
    return PLAT_DS_OK;
}

// Deferred settings are answered ahead of the effective ones, so a caller that reads, changes one
// value and writes back does not lose what it has already deferred.
plat_ds_result_t ds_3d_t::get_all_parameters(plat_ds3d_buffer_params_t* params) {
    *params = has_pending ? pending : owner_->voice_.params_3d;
    return PLAT_DS_OK;
}

plat_ds_result_t ds_listener_t::set_all_parameters(const plat_ds3d_listener_params_t& params,
                                                   plat_ds3d_apply_t apply) {
    // Front and top must span a plane, because their cross product gives the listener's right. A
    // zero or parallel pair leaves no such direction.
    if (vector_is_zero(params.front) || vector_is_zero(params.top) ||
        vector_is_zero(ds_cross(params.top, params.front)) || !(params.distance_factor > 0) ||
        params.rolloff_factor < 0 || params.doppler_factor < 0)
        return PLAT_DSERR_INVALID_PARAM;
    ds_object_t* object = owner_->object();
    object->listener_pending_ = params;
    object->listener_has_pending_ = true;
    // An immediate call applies the listener's settings only. Deferred settings of the 3D buffers
    // stay pending until commit_deferred_settings.
    if (apply == PLAT_DS3D_IMMEDIATE) {
        object->listener_ = params;
        object->listener_has_pending_ = false;
    }
    return PLAT_DS_OK;
}

plat_ds_result_t ds_listener_t::get_all_parameters(plat_ds3d_listener_params_t* params) {
    const ds_object_t* object = owner_->object();
    *params = object->listener_has_pending_ ? object->listener_pending_ : object->listener_;
    return PLAT_DS_OK;
}

plat_ds_result_t ds_listener_t::commit_deferred_settings() {
    owner_->object()->commit();
    return PLAT_DS_OK;
}

// Applies the listener's and the buffers' deferred settings in one call, with no mixing in
// between, so the next mix sees them all together.
void ds_object_t::commit() {
    if (listener_has_pending_)
        listener_ = listener_pending_;
    listener_has_pending_ = false;
    for (ds_buffer_t* buffer : buffers_)
        buffer->commit_3d();
}

plat_ds_result_t ds_object_t::create_sound_buffer(const plat_ds_buffer_desc_t& desc,
                                                  plat_ds_buffer_t** buffer) {
    if (!buffer)
        return PLAT_DSERR_INVALID_PARAM;
    *buffer = nullptr;
    // The level is 0 until set_cooperative_level has succeeded.
    if (level_ == 0)
        return PLAT_DSERR_INVALID_CALL;
    // Each request makes a separate primary buffer object, but they all act on this object's
    // single output and listener settings.
    if (desc.flags & PLAT_DSBCAPS_PRIMARY) {
        if (desc.buffer_bytes != 0 || desc.format)
            return PLAT_DSERR_INVALID_PARAM;
        *buffer = new ds_buffer_t(this, desc.flags, true);
        return PLAT_DS_OK;
    }
    const plat_ds_wave_format_t* format = desc.format;
    if (!format || !format_is_valid(*format))
        return PLAT_DSERR_BAD_FORMAT;
    // 3D buffers are mono; both placement flags at once are a contradiction.
    if ((desc.flags & PLAT_DSBCAPS_CTRL3D) && format->channels != 1)
        return PLAT_DSERR_INVALID_PARAM;
    if ((desc.flags & PLAT_DSBCAPS_LOC_HARDWARE) && (desc.flags & PLAT_DSBCAPS_LOC_SOFTWARE))
        return PLAT_DSERR_INVALID_PARAM;
    // The format was checked above, so block_align is not zero here. With 4-byte frames, 4410
    // bytes is refused (remainder 2), while 4408 gives 1102 frames.
    if (desc.buffer_bytes < MIN_BUFFER_BYTES || desc.buffer_bytes > MAX_BUFFER_BYTES ||
        desc.buffer_bytes % format->block_align != 0)
        return PLAT_DSERR_INVALID_PARAM;
    // Shared ownership lets duplicates use the same samples; they are freed with the last buffer
    // that refers to them.
    auto memory = std::make_shared<std::vector<uint8_t>>();
    // Silence of the format: the mid value for 8-bit samples.
    memory->assign(desc.buffer_bytes, format->bits_per_sample == 8 ? 128 : 0);
    // The constructor already registers the voice with the mixer, so its memory, format and frame
    // count must be filled in before anything mixes again.
    ds_buffer_t* made = new ds_buffer_t(this, desc.flags, false);
    made->voice_.memory = std::move(memory);
    made->voice_.format = *format;
    made->voice_.frames = desc.buffer_bytes / format->block_align;
    made->voice_.frequency = format->samples_per_sec;
    made->voice_.has_3d = (desc.flags & PLAT_DSBCAPS_CTRL3D) != 0;
    *buffer = made;
    return PLAT_DS_OK;
}

plat_ds_result_t ds_object_t::duplicate_sound_buffer(plat_ds_buffer_t* original,
                                                     plat_ds_buffer_t** duplicate) {
    if (!original || !duplicate)
        return PLAT_DSERR_INVALID_PARAM;
    *duplicate = nullptr;
    ds_buffer_t* source = static_cast<ds_buffer_t*>(original);
    // The original must belong to this sound object, and a primary buffer has no samples to share.
    if (source->is_primary() || source->object() != this)
        return PLAT_DSERR_INVALID_CALL;
    ds_buffer_t* made = new ds_buffer_t(this, source->caps(), false);
    // Copies the sample pointer, not the samples, along with volume, pan, frequency and the
    // effective 3D parameters. 3D settings still deferred on the original are kept outside the
    // voice and do not carry over.
    made->voice_ = source->voice_;
    // The copy also took the original's playback state, which is reset so that the duplicate
    // starts stopped at its first frame.
    made->voice_.playing = false;
    made->voice_.looping = false;
    made->voice_.position = 0;
    *duplicate = made;
    return PLAT_DS_OK;
}

void ds_object_t::pump() {
    // An object nobody gave a format to plays in the default one; a failed open is not
    // tried again on every pump.
    if (!output_open_ && !output_tried_) {
        // Set before the attempt, so a failure counts as tried too.
        output_tried_ = true;
        output_open_ = output_->open(format_);
    }
    const uint32_t frames = output_->frames_wanted();
    if (frames == 0)
        return;
    // format_ is the format the output was opened with, so the byte count matches the mixed
    // frames: 441 frames of the default format take 1764 bytes.
    const uint32_t bytes = frames * format_.block_align;
    scratch_.resize(bytes);
    mix(scratch_.data(), frames);
    output_->submit(scratch_.data(), bytes);
}

// Identifier, description and module of the default output.
constexpr const char* DEFAULT_OUTPUT_NAME = "Primary Sound Driver";

} // namespace

plat_ds_result_t plat_dsound_create8(const void* id, plat_ds_t** object, void* outer) {
    if (!object)
        return PLAT_DSERR_INVALID_PARAM;
    *object = nullptr;
    // Only the default output can be opened, so an identifier is refused, as is an outer object.
    if (id || outer)
        return PLAT_DSERR_INVALID_PARAM;
    ds_output_t* output = use_null_output ? ds_output_create_null() : ds_output_create_sdl();
    if (!output)
        return PLAT_DSERR_NO_DRIVER;
    // The output opens when the primary buffer gets its format, else at the first pump in the
    // default format: an object made only to see that sound works opens no device (closing
    // one waits out the device's period).
    *object = new ds_object_t(output);
    return PLAT_DS_OK;
}

plat_ds_result_t plat_dsound_enumerate(plat_ds_enum_callback_t callback, void* context) {
    if (!callback)
        return PLAT_DSERR_INVALID_PARAM;
    // A callback that stops after the default output is not an error; the enumeration still
    // succeeds.
    if (!callback(nullptr, DEFAULT_OUTPUT_NAME, "", context))
        return PLAT_DS_OK;
    // The identifier 1 is just a non-null marker, since null stands for the default output.
    if (use_null_output)
        callback(reinterpret_cast<const void*>(uintptr_t(1)), "Null output", "null", context);
    else
        ds_output_enumerate(callback, context);
    return PLAT_DS_OK;
}

void plat_dsound_set_null_output(bool on) {
    use_null_output = on;
}

// Mixes directly into the caller's memory without opening or feeding the output. Objects register
// in order of creation, so the last entry is the newest one alive.
bool plat_dsound_null_advance(uint32_t frames, void* out, uint32_t out_bytes) {
    if (null_objects.empty())
        return false;
    ds_object_t* object = null_objects.back();
    // Multiplied in 64 bits: 2^30 frames of 4 bytes would wrap to 0 in 32 bits and pass the check.
    if (uint64_t(frames) * object->output_format().block_align > out_bytes)
        return false;
    object->mix(out, frames);
    return true;
}

} // namespace kelvo

// The buffered input library over SDL2. Keyboard and mouse items come from an SDL event watch,
// which sees every event as it enters SDL's queue, whoever pumps it; joystick items come from
// comparing the controller's state at each poll with the state of the previous one.
#include "platform/plat_dinput.h"
#include "platform/posix/plat_sdl_local.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

namespace kelvo {
namespace {

constexpr uint32_t JOY_FORMAT_AXES = 8; // X ... Z rotation and two sliders
constexpr uint32_t JOY_FORMAT_HATS = 4;
constexpr uint32_t MOUSE_FORMAT_BUTTONS = 8;
constexpr uint32_t WHEEL_NOTCH = 120;
constexpr uint32_t AXIS_OBJECT_ID = 0x100; // object ids of the axes: this plus the axis index
constexpr int32_t FULL_SCALE = 10000;      // magnitudes, gains and dead zones

const char* const axis_names[JOY_FORMAT_AXES] = {"X Axis",     "Y Axis",     "Z Axis", "X Rotation",
                                                 "Y Rotation", "Z Rotation", "Slider", "Slider 2"};

class sdl_dinput_t;
class sdl_device_t;

// The SDL haptic kind of each effect; 0 for effects SDL cannot play (its square wave was
// dropped before release).
uint16_t sdl_kind_of(plat_di_effect_id_t id) {
    switch (id) {
    case PLAT_DI_EFFECT_CONSTANT:
        return SDL_HAPTIC_CONSTANT;
    case PLAT_DI_EFFECT_RAMP:
        return SDL_HAPTIC_RAMP;
    case PLAT_DI_EFFECT_SINE:
        return SDL_HAPTIC_SINE;
    case PLAT_DI_EFFECT_TRIANGLE:
        return SDL_HAPTIC_TRIANGLE;
    case PLAT_DI_EFFECT_SAWTOOTH_UP:
        return SDL_HAPTIC_SAWTOOTHUP;
    case PLAT_DI_EFFECT_SAWTOOTH_DOWN:
        return SDL_HAPTIC_SAWTOOTHDOWN;
    case PLAT_DI_EFFECT_SPRING:
        return SDL_HAPTIC_SPRING;
    case PLAT_DI_EFFECT_DAMPER:
        return SDL_HAPTIC_DAMPER;
    case PLAT_DI_EFFECT_INERTIA:
        return SDL_HAPTIC_INERTIA;
    case PLAT_DI_EFFECT_FRICTION:
        return SDL_HAPTIC_FRICTION;
    case PLAT_DI_EFFECT_SQUARE:
        break;
    }
    return 0;
}

// Relies on the order of the effect ids: everything from the spring on is a condition, and what
// remains after constant and ramp is periodic. An id added in the wrong place would make build()
// and set_parameters() read the wrong member of the effect's parameter block.
plat_di_effect_type_t type_of(plat_di_effect_id_t id) {
    if (id == PLAT_DI_EFFECT_CONSTANT)
        return PLAT_DI_TYPE_CONSTANT;
    if (id == PLAT_DI_EFFECT_RAMP)
        return PLAT_DI_TYPE_RAMP;
    return id >= PLAT_DI_EFFECT_SPRING ? PLAT_DI_TYPE_CONDITION : PLAT_DI_TYPE_PERIODIC;
}

// set_parameters() compares this with the caller's type_size before it copies the block, so it
// must name the same structure that build() reads for the type.
uint32_t block_size_of(plat_di_effect_type_t type) {
    switch (type) {
    case PLAT_DI_TYPE_CONSTANT:
        return sizeof(plat_di_constant_t);
    case PLAT_DI_TYPE_RAMP:
        return sizeof(plat_di_ramp_t);
    case PLAT_DI_TYPE_PERIODIC:
        return sizeof(plat_di_periodic_t);
    case PLAT_DI_TYPE_CONDITION:
        break;
    }
    return sizeof(plat_di_condition_t);
}

// -10000 ... 10000 (times the effect's gain) onto SDL's signed 16-bit levels.
int16_t level(int64_t value, uint32_t gain) {
    // The product is divided by 10000 twice, once for the value and once for the gain, in 64 bits
    // because it outgrows 32. A value of 5000 at gain 5000 gives 5000 * 32767 * 5000 / 100000000 =
    // 8191.
    const int64_t scaled = value * 32767 * int64_t(gain) / (int64_t(FULL_SCALE) * FULL_SCALE);
    return int16_t(std::clamp<int64_t>(scaled, -32767, 32767));
}

// 0 ... 10000 onto SDL's unsigned 16-bit saturations and dead band.
uint16_t span(int64_t value) {
    // 5000 becomes 32767 and 10000 becomes 65535; negative input ends at 0.
    return uint16_t(std::clamp<int64_t>(value * 65535 / FULL_SCALE, 0, 65535));
}

// SDL takes these times in milliseconds: 1500000 us becomes 1500, and anything under 1000 us
// becomes 0. The cap at 32767 holds finite times to about 32.8 seconds; build() handles an
// infinite duration before it gets here.
uint16_t milliseconds_of(uint32_t us) {
    return uint16_t(std::min<uint32_t>(us / 1000, 32767));
}

// One force feedback effect of a device. The parameters are kept here in the caller's units, and
// upload() rebuilds the whole SDL effect from them, so a call to set_parameters() may change just
// some parts. The device owns the object until release() takes it off the device's list.
class sdl_effect_t final : public plat_di_effect_t {
  public:
    sdl_effect_t(sdl_device_t* device, plat_di_effect_id_t id) : device_(device), id_(id) {}

    void release() override;
    plat_di_result_t set_parameters(const plat_di_effect_desc_t& desc, uint32_t parts) override;
    plat_di_result_t start(uint32_t iterations, uint32_t flags) override;
    plat_di_result_t stop() override;
    plat_di_result_t status(uint32_t* flags) override;

    // Drops the SDL effect (the device closes its haptic).
    void destroy();

  private:
    SDL_HapticEffect build() const;
    plat_di_result_t upload();

    // Never outlived by the effect, because the device's destructor deletes the effects still on
    // its list.
    sdl_device_t* device_;
    plat_di_effect_id_t id_;
    // The id SDL gave the effect, or -1 while it has not been uploaded; start() uploads it in that
    // case.
    int sdl_id_ = -1;
    bool playing_ = false; // for haptics that cannot report their status
    uint32_t duration_us_ = PLAT_DI_INFINITE;
    uint32_t gain_ = FULL_SCALE;
    uint32_t trigger_ = PLAT_DI_NO_TRIGGER;
    uint32_t axis_count_ = 0;
    int32_t direction_[3] = {};
    // The member in use follows from type_of(id_), which never changes during the effect's life.
    union {
        plat_di_constant_t constant;
        plat_di_ramp_t ramp;
        plat_di_periodic_t periodic;
        plat_di_condition_t condition;
    } block_ = {};
};

enum device_kind_t { KEYBOARD, MOUSE, JOYSTICK };

// Settings and last state of one joystick axis. The raw position is mapped onto minimum ...
// maximum by axis_value(); dead_zone is in steps of 1/10000 of the travel from the centre.
struct axis_state_t {
    int32_t minimum = 0, maximum = 65535;
    int32_t dead_zone = 0;
    uint32_t value = 0; // last value reported
};

// A keyboard, mouse or joystick with a buffer of input items. The caller sets a data format and a
// buffer size, acquires the device and then drains items with get_data(). Keyboard and mouse fill
// the buffer from on_event(), a joystick from poll(). Losing the focus or the hardware ends the
// acquisition, and the caller has to acquire again.
class sdl_device_t final : public plat_di_device_t {
  public:
    sdl_device_t(sdl_dinput_t* library, device_kind_t kind) : library_(library), kind_(kind) {}

    void release() override;
    plat_di_result_t set_data_format(plat_di_format_t format) override;
    plat_di_result_t set_cooperative_level(plat_window_t* window, uint32_t flags) override;
    plat_di_result_t set_property(plat_di_property_t property, plat_di_how_t how, uint32_t object,
                                  int32_t value) override;
    plat_di_result_t set_range(plat_di_how_t how, uint32_t object, int32_t minimum,
                               int32_t maximum) override;
    plat_di_result_t get_property(plat_di_property_t property, plat_di_how_t how, uint32_t object,
                                  int32_t* value) override;
    plat_di_result_t capabilities(plat_di_caps_t* caps) override;
    plat_di_result_t acquire() override;
    plat_di_result_t unacquire() override;
    plat_di_result_t poll() override;
    plat_di_result_t get_data(plat_di_item_t* items, uint32_t* count) override;
    plat_di_result_t enum_axes(plat_di_axis_visit_t visit, void* user) override;
    plat_di_result_t enum_effects(plat_di_effect_visit_t visit, void* user) override;
    plat_di_result_t create_effect(plat_di_effect_id_t id, const plat_di_effect_desc_t* desc,
                                   plat_di_effect_t** effect) override;

    bool open_joystick(SDL_JoystickID id);
    void on_event(const SDL_Event& event);
    void on_focus(uint32_t window_id, bool focused);
    // Unlinks without deleting; the effect's release() calls it just before deleting itself.
    void forget_effect(sdl_effect_t* effect) { std::erase(effects_, effect); }
    SDL_Haptic* haptic() const { return haptic_; }

  private:
    // Private, so that a device can end only through release(), which also gives back its
    // reference to the library.
    ~sdl_device_t() override;
    void add_item(uint32_t offset, uint32_t data, uint32_t stamp_ms);
    // A device without a known window takes events from every window.
    bool takes_window(uint32_t window_id) const { return !window_id_ || window_id == window_id_; }
    uint32_t axis_count() const;
    axis_state_t* axis_by_object(uint32_t object);
    bool object_of(plat_di_how_t how, uint32_t object, axis_state_t** axis);
    uint32_t axis_value(uint32_t axis) const;
    uint32_t hat_value(uint32_t hat) const;
    void take_joystick_state(bool report);

    // Valid for the device's whole life, because create_device() takes a reference that release()
    // drops.
    sdl_dinput_t* library_;
    device_kind_t kind_;
    // 0 until set_data_format() succeeds, and acquire() refuses to work before that.
    uint32_t format_ = 0;
    uint32_t window_id_ = 0;
    uint32_t cooperation_ = 0;
    bool acquired_ = false;
    // Set when the acquisition ended without the caller asking for it. It makes the next
    // get_data() answer input lost rather than not acquired.
    bool lost_ = false;
    // Never cleared: a controller plugged in again has to be created as a new device.
    bool unplugged_ = false;
    bool overflow_ = false;
    // The most items kept between calls of get_data(). At the initial 0 no item is stored, and the
    // first one to arrive marks an overflow.
    uint32_t buffer_size_ = 0;
    uint32_t sequence_ = 0;
    std::deque<plat_di_item_t> items_;

    SDL_Joystick* joystick_ = nullptr;
    SDL_Haptic* haptic_ = nullptr;
    int32_t device_dead_zone_ = 0;
    axis_state_t axes_[JOY_FORMAT_AXES];
    // Starts as 0, which is also the value for up, but acquire() overwrites it with the real
    // position before anything is compared.
    uint32_t hats_[JOY_FORMAT_HATS] = {};
    uint8_t buttons_[PLAT_DI_JOY_BUTTONS] = {};
    // Owned: what the caller has not released is deleted with the device.
    std::vector<sdl_effect_t*> effects_;
};

// The library object: it lists controllers, creates devices and hands SDL's events to them. It is
// counted by reference, one for the creator and one for each device, so the caller may release it
// before its devices.
class sdl_dinput_t final : public plat_di_t {
  public:
    explicit sdl_dinput_t(uint32_t subsystems) : subsystems_(subsystems) {
        SDL_AddEventWatch(watch, this);
    }

    void release() override { drop(); }
    plat_di_result_t enum_game_controllers(plat_di_device_visit_t visit, void* user) override;
    plat_di_result_t create_device(uint32_t id, plat_di_device_t** device) override;

    // Devices keep the library alive.
    void keep() { ++references_; }
    void drop();
    // Does nothing for a device that is not listed, which is the case when create_device()
    // releases one whose joystick did not open.
    void forget_device(sdl_device_t* device) { std::erase(devices_, device); }
    // A window that has sent no focus event yet counts as focused.
    bool has_focus(uint32_t window_id) const {
        const auto it = unfocused_.find(window_id);
        return it == unfocused_.end() || !it->second;
    }

  private:
    ~sdl_dinput_t() override {
        // The watch goes first, so that no event reaches an object being destroyed. No device is
        // left here, since each holds a reference, and so their joysticks are closed before the
        // subsystems quit.
        SDL_DelEventWatch(watch, this);
        // SDL counts the starts of a subsystem, so this undoes just this library's own and leaves
        // other users running.
        SDL_QuitSubSystem(subsystems_);
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
            SDL_Quit();
    }
    static int watch(void* user, SDL_Event* event);

    uint32_t subsystems_; // SDL's, as initialised for this library
    uint32_t references_ = 1;
    // Not owned: a device takes itself off the list in its release().
    std::vector<sdl_device_t*> devices_;
    std::map<uint32_t, bool> unfocused_; // by SDL window id, from its focus events
};

// sdl_effect_t

void sdl_effect_t::release() {
    destroy();
    device_->forget_effect(this);
    delete this;
}

// Keeps the object and its parameters, so it can be called for an effect that was never uploaded
// or is already dropped. It must run while the device's haptic is still open.
void sdl_effect_t::destroy() {
    if (sdl_id_ >= 0 && device_->haptic())
        SDL_HapticDestroyEffect(device_->haptic(), sdl_id_);
    sdl_id_ = -1;
    playing_ = false;
}

// Turns the stored parameters into a complete SDL effect. Only the first axis_count_ directions
// are used and the others stay 0, so components kept from an earlier call with more axes have no
// influence.
SDL_HapticEffect sdl_effect_t::build() const {
    SDL_HapticEffect e{};
    SDL_HapticDirection direction{};
    direction.type = SDL_HAPTIC_CARTESIAN;
    for (uint32_t i = 0; i < axis_count_ && i < 3; ++i)
        direction.dir[i] = direction_[i];
    const uint32_t length =
        duration_us_ == PLAT_DI_INFINITE ? SDL_HAPTIC_INFINITY : milliseconds_of(duration_us_);
    // Buttons are shifted by one to keep 0 for no trigger: button 0 is sent as 1, button 3 as 4.
    const uint16_t button = trigger_ == PLAT_DI_NO_TRIGGER ? 0 : uint16_t(trigger_ + 1);
    // The fields every kind shares, then the kind's own.
    auto common = [&](auto& effect) {
        effect.type = sdl_kind_of(id_);
        effect.direction = direction;
        effect.length = length;
        effect.button = button;
    };
    switch (type_of(id_)) {
    case PLAT_DI_TYPE_CONSTANT:
        common(e.constant);
        e.constant.level = level(block_.constant.magnitude, gain_);
        break;
    case PLAT_DI_TYPE_RAMP:
        common(e.ramp);
        e.ramp.start = level(block_.ramp.start, gain_);
        e.ramp.end = level(block_.ramp.end, gain_);
        break;
    case PLAT_DI_TYPE_PERIODIC:
        common(e.periodic);
        e.periodic.period = milliseconds_of(block_.periodic.period_us);
        e.periodic.magnitude = level(block_.periodic.magnitude, gain_);
        // The offset is a shift of the wave and not a strength, so it is scaled at full gain and
        // does not shrink with the effect's gain.
        e.periodic.offset = level(block_.periodic.offset, FULL_SCALE);
        // Hundredths of a degree, wrapped to one turn: 45000 becomes 9000, a quarter turn.
        e.periodic.phase = uint16_t(block_.periodic.phase % 36000);
        break;
    case PLAT_DI_TYPE_CONDITION: {
        common(e.condition);
        const plat_di_condition_t& c = block_.condition;
        // The effect has a single condition block, so the same values go to all three of SDL's
        // axes. The gain applies to the coefficients but not to the saturations, the dead band or
        // the centre.
        for (int axis = 0; axis < 3; ++axis) {
            e.condition.right_sat[axis] = span(c.positive_saturation);
            e.condition.left_sat[axis] = span(c.negative_saturation);
            e.condition.right_coeff[axis] = level(c.positive_coefficient, gain_);
            e.condition.left_coeff[axis] = level(c.negative_coefficient, gain_);
            e.condition.deadband[axis] = span(c.dead_band);
            e.condition.center[axis] = level(c.offset, FULL_SCALE);
        }
        break;
    }
    }
    return e;
}

plat_di_result_t sdl_effect_t::upload() {
    SDL_Haptic* haptic = device_->haptic();
    if (!haptic)
        return PLAT_DI_ERR_UNPLUGGED;
    SDL_HapticEffect e = build();
    // An existing SDL effect is updated in place and keeps its id; a new one is made only for the
    // first upload or after an earlier attempt to create it failed.
    if (sdl_id_ >= 0)
        return SDL_HapticUpdateEffect(haptic, sdl_id_, &e) == 0 ? PLAT_DI_OK : PLAT_DI_ERR_GENERIC;
    sdl_id_ = SDL_HapticNewEffect(haptic, &e);
    return sdl_id_ >= 0 ? PLAT_DI_OK : PLAT_DI_ERR_GENERIC;
}

plat_di_result_t sdl_effect_t::set_parameters(const plat_di_effect_desc_t& desc, uint32_t parts) {
    // All checks come before the first assignment, so a rejected call leaves the stored parameters
    // as they were. The size check also keeps the memcpy below within block_.
    if ((parts & PLAT_DI_EP_TYPE_PARAMS) &&
        (!desc.type_params || desc.type_size != block_size_of(type_of(id_))))
        return PLAT_DI_ERR_INVALID_PARAM;
    if ((parts & (PLAT_DI_EP_AXES | PLAT_DI_EP_DIRECTION)) &&
        (desc.axis_count > 3 || (desc.axis_count && !desc.direction)))
        return PLAT_DI_ERR_INVALID_PARAM;
    if (parts & PLAT_DI_EP_DURATION)
        duration_us_ = desc.duration_us;
    if (parts & PLAT_DI_EP_GAIN)
        gain_ = std::min<uint32_t>(desc.gain, FULL_SCALE);
    if (parts & PLAT_DI_EP_TRIGGER_BUTTON)
        trigger_ = desc.trigger_button;
    if (parts & PLAT_DI_EP_AXES)
        axis_count_ = desc.axis_count;
    // Components past desc.axis_count keep their old values; the check above limits the count to
    // the three that direction_ holds.
    if (parts & PLAT_DI_EP_DIRECTION)
        for (uint32_t i = 0; i < desc.axis_count; ++i)
            direction_[i] = desc.direction[i];
    if (parts & PLAT_DI_EP_TYPE_PARAMS)
        memcpy(&block_, desc.type_params, desc.type_size);
    // The new values stay stored even when the upload fails, and a later start() or
    // set_parameters() sends them again if no SDL effect exists yet.
    return upload();
}

plat_di_result_t sdl_effect_t::start(uint32_t iterations, uint32_t flags) {
    SDL_Haptic* haptic = device_->haptic();
    if (!haptic)
        return PLAT_DI_ERR_UNPLUGGED;
    // There is no SDL effect yet if the effect was created without a description or its upload
    // failed, so the stored or default parameters are sent now.
    if (sdl_id_ < 0) {
        const plat_di_result_t uploaded = upload();
        if (uploaded < 0)
            return uploaded;
    }
    // This has to come before the run, or it would stop the new effect too.
    if (flags & PLAT_DI_START_SOLO)
        SDL_HapticStopAll(haptic);
    const uint32_t runs = iterations == PLAT_DI_INFINITE ? SDL_HAPTIC_INFINITY : iterations;
    if (SDL_HapticRunEffect(haptic, sdl_id_, runs) != 0)
        return PLAT_DI_ERR_GENERIC;
    playing_ = true;
    return PLAT_DI_OK;
}

plat_di_result_t sdl_effect_t::stop() {
    if (!device_->haptic())
        return PLAT_DI_ERR_UNPLUGGED;
    playing_ = false;
    // An effect never sent to the device is not playing.
    if (sdl_id_ < 0)
        return PLAT_DI_OK;
    return SDL_HapticStopEffect(device_->haptic(), sdl_id_) == 0 ? PLAT_DI_OK : PLAT_DI_ERR_GENERIC;
}

plat_di_result_t sdl_effect_t::status(uint32_t* flags) {
    *flags = 0;
    SDL_Haptic* haptic = device_->haptic();
    if (sdl_id_ < 0 || !haptic)
        return PLAT_DI_OK;
    // A haptic that reports its status overrules the remembered flag. For any other, the answer is
    // what start() and stop() last recorded.
    if (SDL_HapticQuery(haptic) & SDL_HAPTIC_STATUS)
        playing_ = SDL_HapticGetEffectStatus(haptic, sdl_id_) == 1;
    *flags = playing_ ? PLAT_DI_STATUS_PLAYING : 0;
    return PLAT_DI_OK;
}

// sdl_device_t

sdl_device_t::~sdl_device_t() {
    // Uses destroy() and not release(), because release() would erase from effects_ during the
    // loop. The effects go before the haptic is closed, and the haptic before the joystick it was
    // opened from.
    for (sdl_effect_t* effect : effects_) {
        effect->destroy();
        delete effect;
    }
    if (haptic_)
        SDL_HapticClose(haptic_);
    if (joystick_)
        SDL_JoystickClose(joystick_);
}

void sdl_device_t::release() {
    library_->forget_device(this);
    // The pointer is copied because the member is gone after the delete. The reference is dropped
    // last: it may be the final one, and the library's destructor quits the SDL subsystems that
    // the device's destructor still needs.
    sdl_dinput_t* library = library_;
    delete this;
    library->drop();
}

bool sdl_device_t::open_joystick(SDL_JoystickID id) {
    // SDL opens by index, while callers hold an instance id. Indices move as controllers come and
    // go, so the current one is looked up here; if none matches, joystick_ stays null and the call
    // fails.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            joystick_ = SDL_JoystickOpen(i);
            break;
        }
    }
    if (!joystick_)
        return false;
    // A failure to open the haptic is not an error: haptic_ stays null and the device works
    // without force feedback.
    if (SDL_JoystickIsHaptic(joystick_) == 1)
        haptic_ = SDL_HapticOpenFromJoystick(joystick_);
    return true;
}

plat_di_result_t sdl_device_t::set_data_format(plat_di_format_t format) {
    const bool fits = (kind_ == KEYBOARD && format == PLAT_DI_FORMAT_KEYBOARD) ||
                      (kind_ == MOUSE && format == PLAT_DI_FORMAT_MOUSE) ||
                      (kind_ == JOYSTICK && format == PLAT_DI_FORMAT_JOYSTICK);
    if (!fits)
        return PLAT_DI_ERR_INVALID_PARAM;
    format_ = format;
    return PLAT_DI_OK;
}

plat_di_result_t sdl_device_t::set_cooperative_level(plat_window_t* window, uint32_t flags) {
    // Exactly one flag of each pair is required. Exclusive with foreground passes; exclusive
    // alone, or exclusive together with nonexclusive, does not.
    const bool one_of_each =
        ((flags & PLAT_DI_EXCLUSIVE) != 0) != ((flags & PLAT_DI_NONEXCLUSIVE) != 0) &&
        ((flags & PLAT_DI_FOREGROUND) != 0) != ((flags & PLAT_DI_BACKGROUND) != 0);
    if (!one_of_each)
        return PLAT_DI_ERR_INVALID_PARAM;
    // Only a live window of the SDL host has events of its own.
    window_id_ = 0;
    for (plat_sdl_window_t* w = plat_sdl_windows(); w && window; w = w->next)
        if (w == window)
            window_id_ = SDL_GetWindowID(w->sdl);
    cooperation_ = flags;
    return PLAT_DI_OK;
}

uint32_t sdl_device_t::axis_count() const {
    // Keyboard and mouse have no joystick_ and so no axes, and SDL's negative error value also
    // counts as none. The cap keeps every index below the size of axes_.
    const int count = joystick_ ? SDL_JoystickNumAxes(joystick_) : 0;
    return std::min<uint32_t>(count > 0 ? uint32_t(count) : 0, JOY_FORMAT_AXES);
}

axis_state_t* sdl_device_t::axis_by_object(uint32_t object) {
    // For an id below 0x100 the unsigned subtraction wraps to a huge number, which the test of the
    // object itself also rejects. Id 0x102 is axis 2, provided the joystick has at least three.
    const uint32_t axis = object - AXIS_OBJECT_ID;
    return object >= AXIS_OBJECT_ID && axis < axis_count() ? &axes_[axis] : nullptr;
}

// A property names the whole device (object 0) or an axis by its id: *axis is null for the
// device. False when it names neither.
bool sdl_device_t::object_of(plat_di_how_t how, uint32_t object, axis_state_t** axis) {
    *axis = how == PLAT_DI_HOW_BY_ID ? axis_by_object(object) : nullptr;
    return *axis || (how == PLAT_DI_HOW_DEVICE && object == 0);
}

plat_di_result_t sdl_device_t::set_property(plat_di_property_t property, plat_di_how_t how,
                                            uint32_t object, int32_t value) {
    axis_state_t* axis = nullptr;
    if (!object_of(how, object, &axis))
        return PLAT_DI_ERR_NOT_FOUND;
    const bool device = axis == nullptr;
    switch (property) {
    case PLAT_DI_PROP_BUFFER_SIZE:
        if (!device || value < 0)
            return PLAT_DI_ERR_INVALID_PARAM;
        buffer_size_ = uint32_t(value);
        return PLAT_DI_OK;
    case PLAT_DI_PROP_DEAD_ZONE:
        if (kind_ != JOYSTICK || value < 0 || value > FULL_SCALE)
            return PLAT_DI_ERR_INVALID_PARAM;
        if (axis) {
            axis->dead_zone = value;
        } else {
            device_dead_zone_ = value;
            // Setting the device's dead zone overwrites those set earlier for single axes. The
            // reverse does not hold: an axis set later leaves device_dead_zone_ as it is, and
            // get_property() then answers differently for the two.
            for (axis_state_t& a : axes_)
                a.dead_zone = value;
        }
        return PLAT_DI_OK;
    case PLAT_DI_PROP_AUTOCENTER:
        if (!device || kind_ != JOYSTICK)
            return PLAT_DI_ERR_INVALID_PARAM;
        // A device without force feedback has nothing that centres it.
        if (haptic_ && (SDL_HapticQuery(haptic_) & SDL_HAPTIC_AUTOCENTER))
            return SDL_HapticSetAutocenter(haptic_, value ? 100 : 0) == 0 ? PLAT_DI_OK
                                                                          : PLAT_DI_ERR_GENERIC;
        return PLAT_DI_OK;
    case PLAT_DI_PROP_AXIS_MODE:
        // SDL reports absolute axes only.
        return device && value == 0 ? PLAT_DI_OK : PLAT_DI_ERR_UNSUPPORTED;
    // A range needs two values and is set through set_range().
    case PLAT_DI_PROP_RANGE:
        break;
    }
    return PLAT_DI_ERR_INVALID_PARAM;
}

plat_di_result_t sdl_device_t::set_range(plat_di_how_t how, uint32_t object, int32_t minimum,
                                         int32_t maximum) {
    if (kind_ != JOYSTICK || minimum >= maximum)
        return PLAT_DI_ERR_INVALID_PARAM;
    axis_state_t* axis = nullptr;
    if (!object_of(how, object, &axis))
        return PLAT_DI_ERR_NOT_FOUND;
    // The last reported values are not converted. If the device is acquired, the next poll() may
    // therefore report an axis that has not moved but reads differently in the new range.
    for (axis_state_t& a : axes_) {
        if (!axis || &a == axis) {
            a.minimum = minimum;
            a.maximum = maximum;
        }
    }
    return PLAT_DI_OK;
}

plat_di_result_t sdl_device_t::get_property(plat_di_property_t property, plat_di_how_t how,
                                            uint32_t object, int32_t* value) {
    axis_state_t* axis = nullptr;
    if (!object_of(how, object, &axis))
        return PLAT_DI_ERR_NOT_FOUND;
    const bool device = axis == nullptr;
    switch (property) {
    case PLAT_DI_PROP_BUFFER_SIZE:
        *value = int32_t(buffer_size_);
        return device ? PLAT_DI_OK : PLAT_DI_ERR_INVALID_PARAM;
    case PLAT_DI_PROP_DEAD_ZONE:
        if (kind_ != JOYSTICK)
            return PLAT_DI_ERR_INVALID_PARAM;
        *value = axis ? axis->dead_zone : device_dead_zone_;
        return PLAT_DI_OK;
    default:
        return PLAT_DI_ERR_UNSUPPORTED;
    }
}

plat_di_result_t sdl_device_t::capabilities(plat_di_caps_t* caps) {
    *caps = {};
    if (kind_ == KEYBOARD) {
        caps->buttons = 256;
    } else if (kind_ == MOUSE) {
        caps->axes = 3;
        caps->buttons = MOUSE_FORMAT_BUTTONS;
    } else {
        // These are the controller's own counts, without the limits of the data format: one with
        // ten axes says 10 here, though only the first eight are enumerated and reported. Negative
        // error values from SDL read as 0.
        caps->axes = uint32_t(std::max(SDL_JoystickNumAxes(joystick_), 0));
        caps->buttons = uint32_t(std::max(SDL_JoystickNumButtons(joystick_), 0));
        caps->hats = uint32_t(std::max(SDL_JoystickNumHats(joystick_), 0));
        caps->flags = haptic_ ? PLAT_DI_CAPS_FORCE_FEEDBACK : 0;
    }
    return PLAT_DI_OK;
}

plat_di_result_t sdl_device_t::acquire() {
    if (!format_)
        return PLAT_DI_ERR_NO_FORMAT;
    if (unplugged_)
        return PLAT_DI_ERR_UNPLUGGED;
    // Acquiring twice is harmless and keeps the items already buffered.
    if (acquired_)
        return PLAT_DI_OK;
    // Without a known window there is no focus to check, and the device is acquired regardless.
    if ((cooperation_ & PLAT_DI_FOREGROUND) && window_id_ && !library_->has_focus(window_id_))
        return PLAT_DI_ERR_OTHER_HAS_FOCUS;
    acquired_ = true;
    lost_ = false;
    // Items from an earlier acquisition are thrown away, so the caller sees only input from now
    // on. The sequence numbers carry on.
    items_.clear();
    overflow_ = false;
    // Records the current position without reporting it. Otherwise the first poll() would compare
    // with stale values and report, for example, a button that was already held.
    if (kind_ == JOYSTICK)
        take_joystick_state(false);
    return PLAT_DI_OK;
}

plat_di_result_t sdl_device_t::unacquire() {
    acquired_ = false;
    // Giving up the device by choice is not a loss, so a pending one is forgotten as well.
    lost_ = false;
    return PLAT_DI_OK;
}

uint32_t sdl_device_t::axis_value(uint32_t axis) const {
    const int16_t raw = SDL_JoystickGetAxis(joystick_, int(axis));
    const axis_state_t& a = axes_[axis];
    // The raw range is -32768 ... 32767, so each side has its own divisor and both ends reach
    // exactly -1 and 1.
    float f = raw >= 0 ? float(raw) / 32767.0f : float(raw) / 32768.0f;
    // A dead zone of 2500 gives 0.25. A stick at 0.5 then reads (0.5 - 0.25) / 0.75, or about
    // 0.33. The test for a dead zone of 1 or more also keeps the division from having a divisor of
    // 0.
    const float dead = float(a.dead_zone) / float(FULL_SCALE);
    // Inside the dead zone the axis reads centred; outside it the rest of the travel spans the
    // whole range.
    f = std::fabs(f) <= dead || dead >= 1.0f
            ? 0.0f
            : std::copysign((std::fabs(f) - dead) / (1.0f - dead), f);
    // Maps -1 ... 1 onto minimum ... maximum. At the default range a centred axis gives 32767.5,
    // which rounds to 32768. The subtraction is done in double because the distance between two
    // 32-bit limits may not fit in 32 bits.
    const double value =
        double(a.minimum) + (double(f) + 1.0) * 0.5 * (double(a.maximum) - double(a.minimum));
    // A negative position is carried in the unsigned item data as its two's complement; the reader
    // gets it back by converting to int32_t.
    return uint32_t(int32_t(std::lround(value)));
}

uint32_t sdl_device_t::hat_value(uint32_t hat) const {
    // Hundredths of a degree, clockwise from up. A centred hat, or a combination not listed, gives
    // PLAT_DI_INFINITE, which cannot be confused with 0 for up.
    switch (SDL_JoystickGetHat(joystick_, int(hat))) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return PLAT_DI_INFINITE;
    }
}

// Compares the controller's state with the last one, adding an item per change when reporting.
void sdl_device_t::take_joystick_state(bool report) {
    // All changes found in one pass share this time and are queued as axes, then hats, then
    // buttons. Their order within the pass says nothing about which came first.
    const uint32_t now = SDL_GetTicks();
    for (uint32_t i = 0; i < axis_count(); ++i) {
        const uint32_t value = axis_value(i);
        if (report && value != axes_[i].value)
            add_item(PLAT_DI_JOY_X + 4 * i, value, now);
        // Stored even when not reporting or when the buffer is full, so a change that was dropped
        // is not reported again at the next poll.
        axes_[i].value = value;
    }
    const uint32_t hats =
        std::min<uint32_t>(uint32_t(std::max(SDL_JoystickNumHats(joystick_), 0)), JOY_FORMAT_HATS);
    for (uint32_t i = 0; i < hats; ++i) {
        const uint32_t value = hat_value(i);
        if (report && value != hats_[i])
            add_item(PLAT_DI_JOY_HAT0 + 4 * i, value, now);
        hats_[i] = value;
    }
    const uint32_t buttons = std::min<uint32_t>(
        uint32_t(std::max(SDL_JoystickNumButtons(joystick_), 0)), PLAT_DI_JOY_BUTTONS);
    for (uint32_t i = 0; i < buttons; ++i) {
        const uint8_t down = SDL_JoystickGetButton(joystick_, int(i)) ? 0x80 : 0;
        if (report && down != buttons_[i])
            add_item(PLAT_DI_JOY_BUTTON0 + i, down, now);
        buttons_[i] = down;
    }
}

plat_di_result_t sdl_device_t::poll() {
    if (kind_ != JOYSTICK)
        return PLAT_DI_OK;
    // Tells of the loss without clearing it; only get_data(), unacquire() or a new acquisition
    // does that.
    if (!acquired_)
        return lost_ ? PLAT_DI_ERR_INPUT_LOST : PLAT_DI_ERR_NOT_ACQUIRED;
    // Refreshes SDL's view of the controllers, which the check for removal and the state read
    // below depend on.
    SDL_JoystickUpdate();
    if (!SDL_JoystickGetAttached(joystick_)) {
        unplugged_ = true;
        acquired_ = false;
        lost_ = true;
        return PLAT_DI_ERR_INPUT_LOST;
    }
    take_joystick_state(true);
    return PLAT_DI_OK;
}

plat_di_result_t sdl_device_t::get_data(plat_di_item_t* items, uint32_t* count) {
    if (!acquired_) {
        *count = 0;
        // The loss is told once; afterwards the device is only not acquired.
        const bool lost = lost_;
        lost_ = false;
        return lost ? PLAT_DI_ERR_INPUT_LOST : PLAT_DI_ERR_NOT_ACQUIRED;
    }
    // On entry *count is the room in items, on return the number written. What does not fit stays
    // queued for the next call.
    const uint32_t n = std::min<uint32_t>(*count, uint32_t(items_.size()));
    for (uint32_t i = 0; i < n; ++i) {
        items[i] = items_.front();
        items_.pop_front();
    }
    *count = n;
    // The overflow is told once, together with the items that were kept, so this result still
    // comes with valid data.
    const bool overflow = overflow_;
    overflow_ = false;
    return overflow ? PLAT_DI_BUFFER_OVERFLOW : PLAT_DI_OK;
}

plat_di_result_t sdl_device_t::enum_axes(plat_di_axis_visit_t visit, void* user) {
    const int haptic_axes = haptic_ ? SDL_HapticNumAxes(haptic_) : 0;
    for (uint32_t i = 0; i < axis_count(); ++i) {
        plat_di_object_t object{};
        // Axes beyond the slider type are given that type too, so several axes can share it; they
        // differ by id and offset.
        object.type = plat_di_axis_type_t(std::min<uint32_t>(i, PLAT_DI_AXIS_SLIDER));
        object.id = AXIS_OBJECT_ID + i;
        object.offset = PLAT_DI_JOY_X + 4 * i;
        // SDL tells only how many axes the haptic has, so the first ones are taken to be those:
        // with two, axes 0 and 1 are marked.
        object.actuator = int(i) < haptic_axes;
        snprintf(object.name, sizeof object.name, "%s", axis_names[i]);
        if (!visit(object, user))
            break;
    }
    return PLAT_DI_OK;
}

plat_di_result_t sdl_device_t::enum_effects(plat_di_effect_visit_t visit, void* user) {
    const uint32_t supported = haptic_ ? SDL_HapticQuery(haptic_) : 0;
    // The ids from constant to friction must be consecutive. Each SDL kind is a bit in the queried
    // mask, so one test tells whether the device supports it; without a haptic the mask is 0 and
    // nothing is visited.
    for (uint32_t id = PLAT_DI_EFFECT_CONSTANT; id <= PLAT_DI_EFFECT_FRICTION; ++id) {
        const plat_di_effect_id_t effect = plat_di_effect_id_t(id);
        const uint16_t kind = sdl_kind_of(effect);
        if (kind && (supported & kind) && !visit({effect, type_of(effect)}, user))
            break;
    }
    return PLAT_DI_OK;
}

plat_di_result_t sdl_device_t::create_effect(plat_di_effect_id_t id,
                                             const plat_di_effect_desc_t* desc,
                                             plat_di_effect_t** effect) {
    *effect = nullptr;
    if (!haptic_)
        return PLAT_DI_ERR_UNSUPPORTED;
    const uint16_t kind = sdl_kind_of(id);
    if (!kind || !(SDL_HapticQuery(haptic_) & kind))
        return PLAT_DI_ERR_UNSUPPORTED;
    sdl_effect_t* created = new sdl_effect_t(this, id);
    if (desc) {
        const uint32_t all = PLAT_DI_EP_DURATION | PLAT_DI_EP_GAIN | PLAT_DI_EP_TRIGGER_BUTTON |
                             PLAT_DI_EP_AXES | PLAT_DI_EP_DIRECTION | PLAT_DI_EP_TYPE_PARAMS;
        const plat_di_result_t set = created->set_parameters(*desc, all);
        if (set < 0) {
            // A plain delete is enough: the effect is not on the list yet, and set_parameters()
            // can fail here only before SDL has created anything.
            delete created;
            return set;
        }
    }
    effects_.push_back(created);
    *effect = created;
    return PLAT_DI_OK;
}

void sdl_device_t::add_item(uint32_t offset, uint32_t data, uint32_t stamp_ms) {
    if (!acquired_)
        return;
    // When the buffer is full the new item is dropped and the older ones stay. A dropped item uses
    // up no sequence number, so the loss shows only in the overflow flag and not as a gap.
    if (items_.size() >= buffer_size_) {
        overflow_ = true;
        return;
    }
    items_.push_back({offset, data, stamp_ms, ++sequence_});
}

void sdl_device_t::on_event(const SDL_Event& e) {
    if (kind_ == KEYBOARD && (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP)) {
        const uint8_t code = plat_sdl_key_code(e.key.keysym.scancode);
        // Automatic repeats are left out, so a held key gives one press and one release. Keys with
        // code 0 are skipped.
        if (!e.key.repeat && code && takes_window(e.key.windowID))
            add_item(code, e.type == SDL_KEYDOWN ? 0x80 : 0, e.key.timestamp);
    } else if (kind_ == MOUSE && e.type == SDL_MOUSEMOTION && takes_window(e.motion.windowID)) {
        // Movement is relative, and each direction is its own item with the same time. A step of
        // -3 travels as the two's complement of 3.
        if (e.motion.xrel)
            add_item(PLAT_DI_MOUSE_X, uint32_t(e.motion.xrel), e.motion.timestamp);
        if (e.motion.yrel)
            add_item(PLAT_DI_MOUSE_Y, uint32_t(e.motion.yrel), e.motion.timestamp);
    } else if (kind_ == MOUSE && (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) &&
               takes_window(e.button.windowID)) {
        // SDL numbers left, middle, right, X1, X2; the format left, right, middle, X1, X2.
        static const uint8_t button_of[] = {0xFF, 0, 2, 1, 3, 4};
        // Entry 0 is a filler, since SDL counts buttons from 1. Those past the table just move
        // down by one: 6 becomes 5 and 8 becomes 7, while 9 becomes 8 and is rejected below.
        const uint8_t button = e.button.button < std::size(button_of)
                                   ? button_of[e.button.button]
                                   : uint8_t(e.button.button - 1);
        if (button < MOUSE_FORMAT_BUTTONS)
            add_item(PLAT_DI_MOUSE_BUTTON0 + button, e.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0,
                     e.button.timestamp);
    } else if (kind_ == MOUSE && e.type == SDL_MOUSEWHEEL && takes_window(e.wheel.windowID)) {
        // SDL reverses the sign for a flipped wheel, and this undoes it. Two notches in the
        // negative direction are then sent as -240.
        const int32_t notches =
            e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (notches)
            add_item(PLAT_DI_MOUSE_WHEEL, uint32_t(notches * int32_t(WHEEL_NOTCH)),
                     e.wheel.timestamp);
    } else if (kind_ == JOYSTICK && e.type == SDL_JOYDEVICEREMOVED && joystick_ &&
               e.jdevice.which == SDL_JoystickInstanceID(joystick_)) {
        unplugged_ = true;
        lost_ = acquired_;
        acquired_ = false;
    }
}

void sdl_device_t::on_focus(uint32_t window_id, bool focused) {
    // Background devices and those without a known window keep their acquisition. Regaining the
    // focus restores nothing; the caller has to call acquire() again.
    if (!focused && acquired_ && (cooperation_ & PLAT_DI_FOREGROUND) && window_id_ == window_id) {
        acquired_ = false;
        lost_ = true;
    }
}

// sdl_dinput_t

void sdl_dinput_t::drop() {
    if (--references_ == 0)
        delete this;
}

int sdl_dinput_t::watch(void* user, SDL_Event* event) {
    // SDL calls watches also from its own threads (audio devices coming and going): only the
    // input events, which the program's thread pumps, may touch the devices.
    switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_WINDOWEVENT:
    case SDL_JOYDEVICEREMOVED:
        break;
    default:
        // SDL ignores what an event watch returns, so the value does not filter anything.
        return 1;
    }
    sdl_dinput_t* self = static_cast<sdl_dinput_t*>(user);
    if (event->type == SDL_WINDOWEVENT && (event->window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
                                           event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED)) {
        const bool focused = event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
        // Recorded even when no device uses the window, because acquire() later asks has_focus()
        // about it.
        self->unfocused_[event->window.windowID] = !focused;
        for (sdl_device_t* device : self->devices_)
            device->on_focus(event->window.windowID, focused);
        return 1;
    }
    for (sdl_device_t* device : self->devices_)
        device->on_event(*event);
    return 1;
}

plat_di_result_t sdl_dinput_t::enum_game_controllers(plat_di_device_visit_t visit, void* user) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        plat_di_instance_t instance{};
        // The instance id stays with a controller while it is connected, unlike the index;
        // create_device() expects this id back.
        instance.id = uint32_t(SDL_JoystickGetDeviceInstanceID(i));
        const char* name = SDL_JoystickNameForIndex(i);
        snprintf(instance.product, sizeof instance.product, "%s", name ? name : "Game controller");
        if (!visit(instance, user))
            break;
    }
    return PLAT_DI_OK;
}

plat_di_result_t sdl_dinput_t::create_device(uint32_t id, plat_di_device_t** device) {
    *device = nullptr;
    // Any id other than the two system ones is taken as a joystick's instance id, and
    // open_joystick() decides whether it exists.
    const device_kind_t kind = id == PLAT_DI_SYSTEM_KEYBOARD ? KEYBOARD
                               : id == PLAT_DI_SYSTEM_MOUSE  ? MOUSE
                                                             : JOYSTICK;
    // Taken before anything can fail, so that release() has a reference to drop on the error path
    // as well.
    keep();
    sdl_device_t* created = new sdl_device_t(this, kind);
    if (kind == JOYSTICK && !created->open_joystick(SDL_JoystickID(id))) {
        created->release();
        return PLAT_DI_ERR_NOT_FOUND;
    }
    // Listed only once it is fully set up; from here on the device receives events.
    devices_.push_back(created);
    *device = created;
    return PLAT_DI_OK;
}

} // namespace

plat_di_result_t plat_dinput_create(uint32_t version, plat_di_t** out) {
    *out = nullptr;
    if (version != PLAT_DI_VERSION)
        return PLAT_DI_ERR_VERSION;
    // SDL's joystick functions need its events.
    plat_sdl_prepare();
    // The subsystems started here are passed to the library object, whose destructor quits exactly
    // those.
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        return PLAT_DI_ERR_GENERIC;
    // Without haptic support there is no force feedback; the rest works.
    const bool haptic = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
    *out = new sdl_dinput_t(SDL_INIT_JOYSTICK | (haptic ? SDL_INIT_HAPTIC : 0));
    return PLAT_DI_OK;
}

} // namespace kelvo

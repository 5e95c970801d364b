// The buffered input library the input driver is written against ("dinput8.dll"), served by a
// stand-in of our own over SDL2: the system keyboard and mouse from SDL's key, button, wheel
// and motion events, game controllers from SDL's joysticks, force feedback from SDL's haptic
// functions.
//
// Objects are created by the library or a device and given up with `release`; a device keeps
// its effects alive until they are released. Every call answers a result code: 0 or above
// succeeds, below 0 fails (PLAT_DI_ERR_...); the codes are what callers log.
//
// Devices collect buffered items while acquired: one item per key change (offset = the set-1
// key code, 0x80 added for extended keys; data bit 0x80 for a press), per mouse axis change or
// button (the PLAT_DI_MOUSE_ offsets), per joystick axis, hat or button change found by `poll`
// (the PLAT_DI_JOY_ offsets). Key repeats of the host are not items. A full buffer drops the
// newest items and the next read answers PLAT_DI_BUFFER_OVERFLOW (a success). A foreground
// device whose window loses the focus is unacquired: its next read answers
// PLAT_DI_ERR_INPUT_LOST, and acquiring fails until the window has the focus again. A device
// given a window with `set_cooperative_level` takes only that window's events. One thread.
#pragma once

#include "platform/plat_window.h"

#include <cstdint>

namespace kelvo {

using plat_di_result_t = int32_t;

inline constexpr plat_di_result_t PLAT_DI_OK = 0;
inline constexpr plat_di_result_t PLAT_DI_BUFFER_OVERFLOW = 1;
inline constexpr plat_di_result_t PLAT_DI_ERR_GENERIC = int32_t(0x80040100u);
inline constexpr plat_di_result_t PLAT_DI_ERR_INVALID_PARAM = int32_t(0x80040101u);
inline constexpr plat_di_result_t PLAT_DI_ERR_NOT_FOUND = int32_t(0x80040102u);
inline constexpr plat_di_result_t PLAT_DI_ERR_UNSUPPORTED = int32_t(0x80040103u);
inline constexpr plat_di_result_t PLAT_DI_ERR_INPUT_LOST = int32_t(0x80040104u);
inline constexpr plat_di_result_t PLAT_DI_ERR_NOT_ACQUIRED = int32_t(0x80040105u);
inline constexpr plat_di_result_t PLAT_DI_ERR_OTHER_HAS_FOCUS = int32_t(0x80040106u);
inline constexpr plat_di_result_t PLAT_DI_ERR_UNPLUGGED = int32_t(0x80040107u);
inline constexpr plat_di_result_t PLAT_DI_ERR_NO_FORMAT = int32_t(0x80040108u);
inline constexpr plat_di_result_t PLAT_DI_ERR_DEVICE_FULL = int32_t(0x80040109u);
inline constexpr plat_di_result_t PLAT_DI_ERR_VERSION = int32_t(0x8004010Au);

inline constexpr uint32_t PLAT_DI_VERSION = 0x0800;
inline constexpr uint32_t PLAT_DI_INFINITE = 0xFFFFFFFFu;

// Devices: the system keyboard and mouse, or a game controller by the id it was listed with.
inline constexpr uint32_t PLAT_DI_SYSTEM_KEYBOARD = 0xFFFF0001u;
inline constexpr uint32_t PLAT_DI_SYSTEM_MOUSE = 0xFFFF0002u;

enum plat_di_format_t : uint32_t {
    PLAT_DI_FORMAT_KEYBOARD = 1,
    PLAT_DI_FORMAT_MOUSE = 2,
    PLAT_DI_FORMAT_JOYSTICK = 3,
};

// Cooperative level bits.
inline constexpr uint32_t PLAT_DI_EXCLUSIVE = 1, PLAT_DI_NONEXCLUSIVE = 2, PLAT_DI_FOREGROUND = 4,
                          PLAT_DI_BACKGROUND = 8, PLAT_DI_NO_WIN_KEY = 16;

// Item offsets of the mouse format.
inline constexpr uint32_t PLAT_DI_MOUSE_X = 0, PLAT_DI_MOUSE_Y = 4, PLAT_DI_MOUSE_WHEEL = 8,
                          PLAT_DI_MOUSE_BUTTON0 = 12; // buttons 0 left, 1 right, 2 middle ... 7
// Item offsets of the joystick format: axes X, Y, Z, X rotation, Y rotation, Z rotation at
// 4-byte steps, two sliders, four hats, 32 buttons.
inline constexpr uint32_t PLAT_DI_JOY_X = 0, PLAT_DI_JOY_SLIDER0 = 24, PLAT_DI_JOY_HAT0 = 32,
                          PLAT_DI_JOY_BUTTON0 = 48, PLAT_DI_JOY_BUTTONS = 32;

// A buffered item. Key and button data: 0x80 pressed. Mouse axes: the signed motion (the
// wheel 120 per notch away from the user). Joystick axes: the value in the axis's range; hats:
// hundredths of a degree clockwise from up, PLAT_DI_INFINITE centred.
struct plat_di_item_t {
    uint32_t offset;
    uint32_t data;
    uint32_t stamp_ms;
    uint32_t sequence;
};

enum plat_di_property_t : uint32_t {
    PLAT_DI_PROP_BUFFER_SIZE = 1, // items; device only
    PLAT_DI_PROP_RANGE = 2,       // minimum, maximum of an axis
    PLAT_DI_PROP_DEAD_ZONE = 3,   // 0 ... 10000 of the range around the centre
    PLAT_DI_PROP_AUTOCENTER = 4,  // 0 off, 1 on; device only
    PLAT_DI_PROP_AXIS_MODE = 5,   // 0 absolute, 1 relative; device only
};

// How a property names its object.
enum plat_di_how_t : uint32_t {
    PLAT_DI_HOW_DEVICE = 0, // the whole device (object 0)
    PLAT_DI_HOW_BY_ID = 1,  // an object id of plat_di_object_t
};

// Device capabilities.
inline constexpr uint32_t PLAT_DI_CAPS_FORCE_FEEDBACK = 1;
struct plat_di_caps_t {
    uint32_t flags;
    uint32_t axes;
    uint32_t buttons;
    uint32_t hats;
};

struct plat_di_instance_t {
    uint32_t id; // to create the device with
    char product[128];
};

enum plat_di_axis_type_t : uint32_t {
    PLAT_DI_AXIS_X,
    PLAT_DI_AXIS_Y,
    PLAT_DI_AXIS_Z,
    PLAT_DI_AXIS_RX,
    PLAT_DI_AXIS_RY,
    PLAT_DI_AXIS_RZ,
    PLAT_DI_AXIS_SLIDER,
    PLAT_DI_AXIS_UNKNOWN,
};

// An axis object of a device.
struct plat_di_object_t {
    plat_di_axis_type_t type;
    uint32_t id;
    uint32_t offset; // in the joystick format
    bool actuator;   // force feedback acts on the axis
    char name[64];   // empty when the device names none
};

// Effects, by what they do, and the four families (types) they belong to.
enum plat_di_effect_id_t : uint32_t {
    PLAT_DI_EFFECT_CONSTANT,
    PLAT_DI_EFFECT_RAMP,
    PLAT_DI_EFFECT_SQUARE,
    PLAT_DI_EFFECT_SINE,
    PLAT_DI_EFFECT_TRIANGLE,
    PLAT_DI_EFFECT_SAWTOOTH_UP,
    PLAT_DI_EFFECT_SAWTOOTH_DOWN,
    PLAT_DI_EFFECT_SPRING,
    PLAT_DI_EFFECT_DAMPER,
    PLAT_DI_EFFECT_INERTIA,
    PLAT_DI_EFFECT_FRICTION,
};
enum plat_di_effect_type_t : uint32_t {
    PLAT_DI_TYPE_CONSTANT = 1,
    PLAT_DI_TYPE_RAMP = 2,
    PLAT_DI_TYPE_PERIODIC = 3,
    PLAT_DI_TYPE_CONDITION = 4,
};
struct plat_di_effect_info_t {
    plat_di_effect_id_t id;
    plat_di_effect_type_t type;
};

// Type-specific blocks; magnitudes -10000 ... 10000, saturations and dead band 0 ... 10000,
// times in microseconds, the phase in hundredths of a degree.
struct plat_di_constant_t {
    int32_t magnitude;
};
struct plat_di_ramp_t {
    int32_t start, end;
};
struct plat_di_periodic_t {
    uint32_t magnitude;
    int32_t offset;
    uint32_t phase;
    uint32_t period_us;
};
struct plat_di_condition_t {
    int32_t offset;
    int32_t positive_coefficient, negative_coefficient;
    uint32_t positive_saturation, negative_saturation;
    int32_t dead_band;
};

// Effect description bits.
inline constexpr uint32_t PLAT_DI_EFF_CARTESIAN = 1, PLAT_DI_EFF_OBJECT_OFFSETS = 2;
inline constexpr uint32_t PLAT_DI_NO_TRIGGER = 0xFFFFFFFFu;

struct plat_di_effect_desc_t {
    uint32_t flags = PLAT_DI_EFF_CARTESIAN | PLAT_DI_EFF_OBJECT_OFFSETS;
    uint32_t duration_us = PLAT_DI_INFINITE;
    uint32_t gain = 10000;
    uint32_t trigger_button = PLAT_DI_NO_TRIGGER;
    uint32_t axis_count = 0;
    const uint32_t* axes = nullptr;     // joystick-format offsets of the axes
    const int32_t* direction = nullptr; // one Cartesian component per axis
    const void* envelope = nullptr;     // none is used here
    uint32_t type_size = 0;             // bytes of the type-specific block
    const void* type_params = nullptr;
};

// Which parts of a description `set_parameters` sends.
inline constexpr uint32_t PLAT_DI_EP_DURATION = 1, PLAT_DI_EP_GAIN = 2,
                          PLAT_DI_EP_TRIGGER_BUTTON = 4, PLAT_DI_EP_AXES = 8,
                          PLAT_DI_EP_DIRECTION = 16, PLAT_DI_EP_ENVELOPE = 32,
                          PLAT_DI_EP_TYPE_PARAMS = 64;
// Start bits; status bits.
inline constexpr uint32_t PLAT_DI_START_SOLO = 1;
inline constexpr uint32_t PLAT_DI_STATUS_PLAYING = 1;

class plat_di_effect_t {
  public:
    virtual void release() = 0;
    virtual plat_di_result_t set_parameters(const plat_di_effect_desc_t& desc, uint32_t parts) = 0;
    // PLAT_DI_INFINITE iterations play until stopped.
    virtual plat_di_result_t start(uint32_t iterations, uint32_t flags) = 0;
    virtual plat_di_result_t stop() = 0;
    virtual plat_di_result_t status(uint32_t* flags) = 0;

  protected:
    virtual ~plat_di_effect_t() = default;
};

using plat_di_axis_visit_t = bool (*)(const plat_di_object_t& object, void* user);
using plat_di_effect_visit_t = bool (*)(const plat_di_effect_info_t& effect, void* user);

class plat_di_device_t {
  public:
    virtual void release() = 0;
    virtual plat_di_result_t set_data_format(plat_di_format_t format) = 0;
    // window may be null (events of every window).
    virtual plat_di_result_t set_cooperative_level(plat_window_t* window, uint32_t flags) = 0;
    virtual plat_di_result_t set_property(plat_di_property_t property, plat_di_how_t how,
                                          uint32_t object, int32_t value) = 0;
    virtual plat_di_result_t set_range(plat_di_how_t how, uint32_t object, int32_t minimum,
                                       int32_t maximum) = 0;
    virtual plat_di_result_t get_property(plat_di_property_t property, plat_di_how_t how,
                                          uint32_t object, int32_t* value) = 0;
    virtual plat_di_result_t capabilities(plat_di_caps_t* caps) = 0;
    virtual plat_di_result_t acquire() = 0;
    virtual plat_di_result_t unacquire() = 0;
    // Joysticks: takes the controller's state and adds an item per change since the last poll.
    virtual plat_di_result_t poll() = 0;
    // Moves up to *count buffered items into items, oldest first; *count becomes the number
    // moved.
    virtual plat_di_result_t get_data(plat_di_item_t* items, uint32_t* count) = 0;
    // Calls visit for each axis object until it answers false.
    virtual plat_di_result_t enum_axes(plat_di_axis_visit_t visit, void* user) = 0;
    virtual plat_di_result_t enum_effects(plat_di_effect_visit_t visit, void* user) = 0;
    // An effect without parameters (desc null) or with the whole description.
    virtual plat_di_result_t create_effect(plat_di_effect_id_t id,
                                           const plat_di_effect_desc_t* desc,
                                           plat_di_effect_t** effect) = 0;

  protected:
    virtual ~plat_di_device_t() = default;
};

using plat_di_device_visit_t = bool (*)(const plat_di_instance_t& instance, void* user);

class plat_di_t {
  public:
    virtual void release() = 0;
    // The attached game controllers, in the host's order, until visit answers false.
    virtual plat_di_result_t enum_game_controllers(plat_di_device_visit_t visit, void* user) = 0;
    virtual plat_di_result_t create_device(uint32_t id, plat_di_device_t** device) = 0;

  protected:
    virtual ~plat_di_t() = default;
};

// The library's entry point "DirectInput8Create", served by the stand-in: version must be
// PLAT_DI_VERSION.
using plat_di_create_t = plat_di_result_t (*)(uint32_t version, plat_di_t** out);
plat_di_result_t plat_dinput_create(uint32_t version, plat_di_t** out);

} // namespace kelvo

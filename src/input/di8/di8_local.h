// The input device "di8": keyboard, mouse and up to ten joysticks read in buffered mode through
// the buffered input library ("dinput8.dll", platform/plat_dinput.h), with force feedback and
// a head-tracker client. What only the driver's files share.
#pragma once

#include "input/di8/di8_tracker.h"
#include "input/input_device.h"
#include "kernel/process/process.h"
#include "platform/plat_dinput.h"

#include <memory>
#include <string>
#include <vector>

namespace kelvo {

inline constexpr uint32_t DI8_JOYSTICKS = 10;
inline constexpr uint32_t DI8_EFFECT_SLOTS = 64;
inline constexpr uint32_t DI8_FEEDBACK_PARAMS = 10;
inline constexpr uint32_t DI8_KEYBOARD_ITEMS = 20;
inline constexpr uint32_t DI8_MOUSE_ITEMS = 128;
inline constexpr uint32_t DI8_JOYSTICK_ITEMS = 512;
inline constexpr int32_t DI8_AXIS_RANGE = 65535; // axes read -65535 ... 65535
inline constexpr float DI8_NO_DEAD_ZONE = 1.0f;  // remembered dead zone: none remembered
inline constexpr float DI8_SET_UP_DEAD_ZONE = 0.9f;

// Force-feedback kind bits of a joystick: 1 << the library's effect type.
inline constexpr uint8_t DI8_FEEDBACK_CONSTANT = 2, DI8_FEEDBACK_RAMP = 4,
                         DI8_FEEDBACK_PERIODIC = 8, DI8_FEEDBACK_CONDITION = 16;

struct di_joystick_axis_t {
    uint32_t data_offset = 0; // in the joystick format: slot x 4
    plat_di_axis_type_t type = PLAT_DI_AXIS_UNKNOWN;
    uint32_t object_id = 0;
    uint32_t reported_offset = 0;
    bool present = false;
    std::string name = "Unknown axis";
    float dead_zone = DI8_NO_DEAD_ZONE; // remembered
    bool actuator = false;
};

struct di_joystick_effect_t {
    plat_di_effect_t* effect = nullptr; // null: the slot is free
    uint32_t kind = 0;
    inp_feedback_params_t params = {};
    bool params_set = false; // parameters were given since creation
    bool first_set = false;  // the next set also sends envelope, axes and trigger button
};

struct di_joystick_record_t {
    plat_di_device_t* device = nullptr; // null when its set-up failed
    std::string product;
    plat_di_caps_t caps = {};
    uint32_t axes_found = 0;
    uint32_t feedback_axes = 0;
    di_joystick_axis_t axes[INP_JOY_AXES];
    bool has_feedback = false;
    uint8_t feedback_kinds = 0;
    di_joystick_effect_t effects[DI8_EFFECT_SLOTS];
};

class di8_device_t final : public inp_device_t {
  public:
    explicit di8_device_t(vprocess_t* guard);
    ~di8_device_t() override;

    bool detect() override;
    bool init() override;
    void shutdown() override;
    void suspend() override;
    void resume() override;
    void update() override {}

    void acquire(bool take) override;
    void poll() override;

    uint32_t joystick_count() override { return uint32_t(joysticks_.size()); }
    // The record of a joystick as set up (read-only), null past the count.
    const di_joystick_record_t* joystick_record(uint32_t joystick) const {
        return joystick < joysticks_.size() ? &joysticks_[joystick] : nullptr;
    }
    bool joystick_name(mstring_t& text, uint32_t joystick) override;
    bool axis_name(mstring_t& text, uint32_t joystick, int32_t axis) override;
    bool set_dead_zone(uint32_t joystick, float dead_zone, int32_t axis, bool remember) override;
    float get_dead_zone(uint32_t joystick, int32_t axis) override;
    uint8_t feedback_kinds(uint32_t joystick) override;

    int32_t create_effect(uint32_t joystick, uint32_t kind) override;
    void release_effect(uint32_t joystick, int32_t slot) override;
    bool set_effect(uint32_t joystick, int32_t slot, const inp_feedback_params_t& params) override;
    bool start_effect(uint32_t joystick, int32_t slot, uint32_t iterations, bool solo) override;
    bool stop_effect(uint32_t joystick, int32_t slot) override;
    bool effect_playing(uint32_t joystick, int32_t slot) override;

    bool tracker_start(uint16_t profile_id) override;
    bool tracker_present() override { return tracker_ != nullptr; }
    bool tracker_live() override { return tracker_ && tracker_->live(); }
    float tracker_value(uint32_t index) override { return tracker_ ? tracker_->value(index) : 0; }
    bool tracker_start_transmission() override;
    bool tracker_stop_transmission() override;

  private:
    // What a resume gives back to the rebuilt joystick records.
    struct kept_effect_t {
        bool used;
        uint32_t kind;
        inp_feedback_params_t params;
        bool params_set;
    };
    struct kept_joystick_t {
        std::string product; // empty for a record whose set-up failed
        float dead_zones[INP_JOY_AXES];
        kept_effect_t effects[DI8_EFFECT_SLOTS];
    };

    void release_all();
    void set_up_mouse(plat_window_t* window);
    void set_up_keyboard(plat_window_t* window);
    void set_up_joysticks(plat_window_t* window);
    bool set_up_joystick(di_joystick_record_t& record, plat_window_t* window);
    void find_axes(di_joystick_record_t& record);
    void find_feedback_kinds(di_joystick_record_t& record);
    void keep_joysticks();
    void restore_joysticks();
    plat_di_result_t acquire_keyboard();
    plat_di_result_t acquire_mouse();
    plat_di_result_t acquire_joystick(di_joystick_record_t& record);
    void read_keyboard();
    void read_mouse();
    void read_joystick(uint32_t number, di_joystick_record_t& record);
    // The record of a joystick number, null when unknown or empty.
    di_joystick_record_t* record_of(uint32_t joystick);
    di_joystick_effect_t* slot_of(uint32_t joystick, int32_t slot);
    // Creates the effect of the kind in a free slot; false (logged) when the library refuses.
    bool create_effect_in(uint32_t joystick, uint32_t slot, uint32_t kind);
    void restart_effects(di_joystick_record_t& record);
    void release_effects(di_joystick_record_t& record);

    vprocess_t* guard_; // the module's guard process, held while initialised
    plat_di_t* input_ = nullptr;
    plat_di_device_t* keyboard_ = nullptr;
    plat_di_device_t* mouse_ = nullptr;
    std::vector<di_joystick_record_t> joysticks_;
    std::vector<kept_joystick_t> kept_;
    uint32_t modifiers_ = 0;
    bool acquired_ = false;
    std::unique_ptr<tracker_client_t> tracker_;
};

// Buffered items of a device: the read that takes the items, retried once after reacquire
// when the input was lost or the device is not acquired. Answers the number of items; 0 when
// the read failed.
using di8_reacquire_t = plat_di_result_t (*)(void* user);
uint32_t di8_read_items(plat_di_device_t* device, plat_di_item_t* items, uint32_t capacity,
                        di8_reacquire_t reacquire, void* user);

// The trigger number of a key code, and the character the key gives with the modifiers.
uint32_t di8_trigger_of_key(uint32_t key_code);
uint8_t di8_character_of(uint32_t trigger, uint32_t modifiers);

// The render window, which the devices are bound to (null without one).
plat_window_t* di8_render_window();

} // namespace kelvo

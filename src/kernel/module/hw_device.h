// Hardware devices and the device table.
//
// Every device (render, sound, input) is an `hw_device_t`. Sound and input modules register
// theirs in the device table, which updates every active device once per scheduler tick. The
// table holds at most 32 devices and does not own them: a device's module unregisters it
// before destroying it (the base destructor does neither).
#pragma once

#include <cstdint>

namespace kelvo {

enum hw_device_state_t : uint32_t {
    HW_DEVICE_ACTIVE = 0,
    HW_DEVICE_SUSPENDED = 1,
    HW_DEVICE_SHUT_DOWN = 2,
};

enum hw_device_kind_t : uint32_t {
    HW_DEVICE_KIND_NONE = 0,
    HW_DEVICE_KIND_RENDER = 1,
    HW_DEVICE_KIND_SOUND = 2,
    HW_DEVICE_KIND_INPUT = 3,
};

// A device is constructed shut down; each device class sets its kind and name.
struct hw_device_t {
    virtual ~hw_device_t() = default;
    virtual bool detect() { return false; }
    virtual bool init() { return false; }
    // The base state changes only store the new state.
    virtual void shutdown() { state = HW_DEVICE_SHUT_DOWN; }
    virtual void suspend() { state = HW_DEVICE_SUSPENDED; }
    virtual void resume() { state = HW_DEVICE_ACTIVE; }
    virtual void update() {}

    uint32_t state = HW_DEVICE_SHUT_DOWN;
    uint32_t kind = HW_DEVICE_KIND_NONE;
    uint8_t detected = 0; // what `detect` answered at registration
    const char* name = nullptr;
    uint32_t reserved = 0;
};

inline constexpr uint32_t HW_DEVICE_TABLE_SIZE = 32;

// Asks the device to detect itself (a device not detected is logged and registered all the
// same) and appends it to the table. With the table full the device is refused with an error
// and false.
bool hw_device_register(hw_device_t* device);
// Removes the device; the last entry takes its place. Nothing when it is not registered.
void hw_device_unregister(hw_device_t* device);
uint32_t hw_device_count();
// Null past the count.
hw_device_t* hw_device_get(uint32_t index);

// Step of every scheduler tick: updates every active device in table order.
void hw_devices_update();
// Shuts down every registered render device that is not shut down.
void hw_shutdown_render_devices();
void hw_device_shutdown(hw_device_t* device);
// Initialises a render device; logs and answers false when it refuses.
bool hw_device_create_init(hw_device_t* device);

// The renderer drivers own their devices, which are not in this table (r_device.h). The game
// reaches them through these two, which the render library defines: the driver's device count,
// and its device of that index (null past the count).
struct r_driver_t;
struct r_device_t;
uint32_t gfx_driver_device_count(const r_driver_t* driver);
r_device_t* gfx_driver_device_get(const r_driver_t* driver, uint32_t index);

} // namespace kelvo

/*
 * Keeps registered devices in a fixed array whose first device_count slots are in use without
 * gaps, so the loops need no null tests. The update and render shutdown passes pick devices by
 * their state and kind; the last two functions act on a device directly, whether or not it is in
 * the table.
 */
#include "kernel/module/hw_device.h"

#include "kernel/msg.h"

namespace kelvo {
namespace {

hw_device_t* devices[HW_DEVICE_TABLE_SIZE];
uint32_t device_count = 0;

const char* name_of(const hw_device_t* device) {
    return device->name ? device->name : "";
}

} // namespace

bool hw_device_register(hw_device_t* device) {
    if (device_count == HW_DEVICE_TABLE_SIZE) {
        msg_error("[hw] device %s not registered: the device table is full (%u devices).",
                  name_of(device), HW_DEVICE_TABLE_SIZE);
        return false;
    }
    // Runs after the room check, so a refused device is never asked and its detected field stays
    // unchanged.
    device->detected = device->detect();
    if (!device->detected)
        msg_warning("[hw] device %s not detected...", name_of(device));
    devices[device_count++] = device;
    return true;
}

void hw_device_unregister(hw_device_t* device) {
    for (uint32_t i = 0; i < device_count; ++i) {
        if (devices[i] == device) {
            // Fills the gap from the end: removing A from A, B, C leaves C, B and a count of 2.
            // When the last entry itself is removed it is copied onto itself and then cleared.
            devices[i] = devices[--device_count];
            devices[device_count] = nullptr;
            return;
        }
    }
}

uint32_t hw_device_count() {
    return device_count;
}

hw_device_t* hw_device_get(uint32_t index) {
    return index < device_count ? devices[index] : nullptr;
}

void hw_devices_update() {
    // Suspended and shut-down devices keep their slot but are passed over.
    for (uint32_t i = 0; i < device_count; ++i)
        if (devices[i]->state == HW_DEVICE_ACTIVE)
            devices[i]->update();
}

void hw_shutdown_render_devices() {
    for (uint32_t i = 0; i < device_count; ++i)
        if (devices[i]->kind == HW_DEVICE_KIND_RENDER && devices[i]->state != HW_DEVICE_SHUT_DOWN)
            devices[i]->shutdown();
}

void hw_device_shutdown(hw_device_t* device) {
    device->shutdown();
}

bool hw_device_create_init(hw_device_t* device) {
    if (device->init())
        return true;
    msg_error("[gfx] failed to create & init device");
    return false;
}

} // namespace kelvo

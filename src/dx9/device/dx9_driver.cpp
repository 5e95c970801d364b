/*
 * Lets the probe decide whether the single new device joins the base's list; once count is
 * nonzero, another create_devices call does nothing.
 */
#include "dx9/device/dx9_driver.h"

#include "dx9/device/dx9_device.h"

namespace kelvo::dx9 {

driver_t::driver_t() {
    name = "dx9";
}

driver_t::~driver_t() {
    for (uint32_t i = 0; i < count; ++i)
        delete devices[i];
    count = 0;
}

void driver_t::create_devices() {
    if (count)
        return;
    auto* device = new device_t;
    if (device->probe())
        add_device(device);
    else
        delete device;
}

} // namespace kelvo::dx9

// The Direct3D 9 renderer driver "dx9": one device, also named "dx9", kept when its probe
// succeeds.
#pragma once

#include "render/front/r_device.h"

namespace kelvo::dx9 {

struct driver_t : r_driver_t {
    driver_t();
    // Frees the device it made.
    ~driver_t() override;
    const char* get_name() override { return "dx9"; }
    // Creates the device and keeps it when its probe succeeds; at most one.
    void create_devices() override;
};

} // namespace kelvo::dx9

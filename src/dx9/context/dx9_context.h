// The Direct3D 9 render context: the shader path of the render core's context interface over
// the device of a dx9::device_t.
#pragma once

#include "dx9/dx9_com.h"
#include "render/front/r_context.h"

#include <d3d9.h>

namespace kelvo::dx9 {

struct device_t;

struct context_t : r_context_base_t {
    // Takes the owner's Direct3D device; open_context then readies it for drawing.
    explicit context_t(device_t* owner);
    ~context_t() override;
};

} // namespace kelvo::dx9

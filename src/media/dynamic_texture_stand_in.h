// Stand-in for the render core's list of dynamic textures, until the render core provides it:
// the procedural-texture base and its registration, as much as the video texture uses. The
// render core calls every registered texture's update with the frame time step once a frame.
#pragma once

#include <cstdint>

namespace kelvo {

class dynamic_texture_t {
  public:
    dynamic_texture_t() = default;
    dynamic_texture_t(const dynamic_texture_t&) = delete;
    dynamic_texture_t& operator=(const dynamic_texture_t&) = delete;
    virtual ~dynamic_texture_t() = default;

    virtual void update(float time_step) = 0;
    virtual void set_parameter(uint32_t id, float value) = 0;
    virtual float get_parameter(uint32_t id) = 0;
};

void dynamic_texture_add(dynamic_texture_t* texture);
void dynamic_texture_remove(dynamic_texture_t* texture);
// Updates every registered texture with the time step.
void dynamic_textures_update(float time_step);

} // namespace kelvo

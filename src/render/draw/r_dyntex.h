// Dynamic textures: textures whose pixels the program recomputes over time. The render core
// keeps one global list of them (not owned) and updates every one once per tick with the
// frame's time step; the game's module adds, updates and removes its textures.
#pragma once

#include <cstdint>

namespace kelvo {

// Bit of c_item_t::flags: the texture's pixels changed since the driver last uploaded them.
// Set on the texture object and its image by the writer, cleared by the driver's upload.
inline constexpr uint32_t R_ITEM_REUPLOAD = 0x8;

class dynamic_texture_t {
  public:
    dynamic_texture_t() = default;
    dynamic_texture_t(const dynamic_texture_t&) = delete;
    dynamic_texture_t& operator=(const dynamic_texture_t&) = delete;
    virtual ~dynamic_texture_t() = default;

    // dt: the time step in seconds.
    virtual void update(float dt) = 0;
    // The base ignores parameters.
    virtual void set_param(uint32_t param, float value) {}
    virtual void set_param_vector(uint32_t param, const float value[4]) {}
};

// Appends texture to the list.
void dynamic_texture_add(dynamic_texture_t* texture);
// Takes texture out of the list; nothing when it is not in it.
void dynamic_texture_remove(dynamic_texture_t* texture);
// Updates every listed texture in list order.
void dynamic_textures_update(float dt);

} // namespace kelvo

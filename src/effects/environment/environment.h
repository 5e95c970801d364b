// The environment: the single object that gives a running world its light and sky. It reads the
// sun table "/def/sun_data.def" (sun light colours and direction, the tunnel light, the lamps
// and night switches) and the sky table "/def/sky_data.def" (skybox textures, fog, rain and
// snow), applies one row of each to the global render packets, draws the skybox, owns the rain
// and the snow and offers "g_set_sun" and "g_set_sky". The controllers create it when a world
// starts and destroy it with the world.
//
// Table colours are stored as integers 0-255 and held as floats 0..1 (divided by 255 on
// reading, truncated after multiplying by 255 on writing). A row index outside its table is
// refused with an error from every caller; with an empty table the default light and fog stay.
#pragma once

#include "effects/packets/rpp_packets.h"
#include "kernel/math/math_types.h"
#include "kernel/mm/c_item.h"
#include "models/model_object.h"
#include "render/front/r_param_packet.h"
#include "units/unit_ptr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

class def_t;
class file_t;
class rain_u;
class snow_u;
struct r_context_t;

inline constexpr const char* SUN_TABLE_PATH = "/def/sun_data.def";
inline constexpr const char* SKY_TABLE_PATH = "/def/sky_data.def";
inline constexpr const char* SKYBOX_MODEL_PATH = "/model/skybox/skybox.kmd";
// Rows read from one table at most; a larger count is cut with an error.
inline constexpr uint32_t ENVIRONMENT_TABLE_MAX = 1000;

// What the environment and its weather need of the running world, a later subsystem: the world
// container registers itself while it exists. Without one there is no frame step, no lamp to
// switch and no camera.
class environment_world_t {
  public:
    virtual ~environment_world_t() = default;
    // The game's frame step in seconds.
    virtual float frame_step() = 0;
    // A newly applied sun row's lamps switch; a change makes the world relight its items.
    virtual void set_night_lights(bool lamps) = 0;
    // Whether the world has an active camera.
    virtual bool has_camera() = 0;
};

// Null unregisters.
void environment_set_world(environment_world_t* world);
environment_world_t* environment_get_world();

// A place without rain or snow, such as a tunnel: the world's no-weather items are such areas.
class weather_area_t {
  public:
    virtual ~weather_area_t() = default;
    virtual vec3_t area_centre() const = 0;
    // Inside the area; the height is not tested.
    virtual bool contains_point(const vec3_t& point) const = 0;
};

// "environment".
class environment_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    struct sun_data_t {
        std::string name;
        vec3_t ambient = {0, 0, 0};
        vec3_t diffuse = {0, 0, 0};
        vec3_t specular = {0, 0, 0};
        vec3_t environment = {0, 0, 0};
        vec3_t skybox_color = {0, 0, 0};
        vec3_t direction = {0, 0, 0};
        bool lamps = false;
        bool night = false;
        // The descriptor path as read: written back whole even when the model cannot be had.
        std::string sun_model_path;
        owner_ptr_t<unit_base_t> sun_model; // a model template, or null
    };

    struct sky_data_t {
        std::string name;
        // Full resource paths (prefix and file name).
        std::string texture_path;
        std::string top_path;
        c_item_ptr_t texture;
        c_item_ptr_t top;
        vec3_t fog_color = {0, 0, 0};
        float fog_density = 0.0f;
        bool rain = false;
        bool snow = false;
    };

    // Starting values only: the world's environment is made by create().
    explicit environment_u(unit_system_t* system);
    ~environment_u() override;
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    // A new environment in the default unit system, built and with row 0 of each table
    // selected (when the table has one). Null when no unit can be made.
    static environment_u* create();
    // The environment of the running world, or null.
    static environment_u* current();

    // The creation steps after the starting values: weather, skybox, tables, commands, row 0.
    void build();
    // Acquires the skybox model and gives it its packet list. A missing model logs an error
    // and the world runs without a skybox.
    void create_skybox();

    // Apply row n and make it current; false, with an error, when n lies outside the table.
    bool set_sun(uint32_t n);
    bool set_sky(uint32_t n);
    // Writes sun row n into the packets without changing the current row.
    bool apply_sun(uint32_t n);
    // The current sky row's fog into rpp_fog; nothing without rows.
    void apply_fog();
    // Skybox drawing and the flush of every render queue into context.
    void render_sky(r_context_t* context);
    // Intensity variation, then the rain's and the snow's steps.
    void update();
    // Links the nearest no-weather area the camera stands in (leaving false) or releases it;
    // area is a unit that is a weather_area_t (anything else is not linked).
    void set_no_weather_area(unit_base_t* area, bool leaving);
    // The linked no-weather area, or null.
    weather_area_t* no_weather() const;
    // Records a fade request for falling rain and snow; no weather step consumes it.
    void fade_out_precipitation();

    // Row editing; colours travel as 0x00BBGGRR. Rows outside the table read 0 and ignore
    // writes. The fog setters re-apply the fog at once.
    uint32_t get_sun_ambient(uint32_t row) const;
    void set_sun_ambient(uint32_t row, uint32_t color);
    uint32_t get_sun_diffuse(uint32_t row) const;
    void set_sun_diffuse(uint32_t row, uint32_t color);
    uint32_t get_sun_specular(uint32_t row) const;
    void set_sun_specular(uint32_t row, uint32_t color);
    uint32_t get_fog_color(uint32_t row) const;
    void set_fog_color(uint32_t row, uint32_t color);
    float get_fog_density(uint32_t row) const;
    void set_fog_density(uint32_t row, float density);

    // Read the tables; a missing file or one without its block leaves the table as it was.
    void load_sun_table();
    void load_sky_table();
    // Write the tables through the read-write mount of the base folder; the old file is
    // replaced only when every write succeeded. False, logged, otherwise.
    bool save_sun_table();
    bool save_sky_table();

    // The current sun row's night flag (false without rows).
    bool night() const;

    link_ptr_t<unit_base_t> no_weather_area;
    float rain_intensity = 0.0f;
    float snow_intensity = 0.0f;
    float weather_timer = 0.0f;
    float weather_interval = 20.0f;
    bool lightning_flash = false;
    std::vector<sun_data_t> sun_table;
    std::vector<sky_data_t> sky_table;
    vec3_t skybox_color = {0.9f, 0.9f, 0.9f};
    owner_ptr_t<model_object_u> skybox;
    owner_ptr_t<rain_u> rain;
    owner_ptr_t<snow_u> snow;
    owner_ptr_t<ombpp_paint_u> skybox_paint;
    owner_ptr_t<pp_scene_light_u> skybox_light;
    uint32_t current_sun = 0;
    uint32_t current_sky = 0;
    vec3_t tunnel_light = {0.9f, 0.62f, 0.11f};
    float head_light_offset = 0.0f;

    struct fade_t {
        bool active = false;
        float start = 0.0f;
        float rate = 0.0f;
        float elapsed = 0.0f;
    };
    fade_t rain_fade;
    fade_t snow_fade;

  private:
    bool commands_registered = false;
};

// The table texts and their readers, apart from the environment so that they can be checked
// on their own. The readers take the block of a parsed tree ("sun_data", "sky_data"); false
// when it is absent (the rows are then untouched). Sun models and sky textures are acquired as
// resources.
bool environment_read_sun_table(const def_t* root, vec3_t& tunnel_light,
                                std::vector<environment_u::sun_data_t>& rows);
bool environment_read_sky_table(const def_t* root, std::vector<environment_u::sky_data_t>& rows);
// The exact texts the editor writes. False when a write fails.
bool environment_write_sun_table(file_t* file, const vec3_t& tunnel_light,
                                 const std::vector<environment_u::sun_data_t>& rows);
bool environment_write_sky_table(file_t* file, const std::vector<environment_u::sky_data_t>& rows);

} // namespace kelvo

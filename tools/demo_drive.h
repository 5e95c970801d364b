// The demo drives behind the menus: the demo bus driven round the demo city's loop by a simple
// path follower, each physics step recorded as a driver_recorder entry. recordwrite writes the
// recordings into the demo data; the tests run the same drives in process, so that they know the
// poses the recorder saw.
//
// demo_city_t builds the city headless from a data folder: the engine's services, the render
// front without a context (materials and effects load, nothing is drawn), the world with its
// physics scene, the map "/map/ui.mbd" with every road and junction built (their collision
// shapes are the ground) and the demo bus's definition. Everything is placed from fixed
// numbers, so a drive gives the same bytes on every run of the same program.
#pragma once

#include "kernel/math/math_types.h"
#include "kernel/msg.h"
#include "units/unit_ptr.h"
#include "vehicle/vehicle_recorded.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelvo {

class base_ctrl_u;
class driveable_vehicle_data_u;
class physics_scene_t;
class unit_bank_t;
class unit_system_t;
struct fs_device_t;

// One recorded drive: where on the loop the bus starts, how long it drives before the recording
// starts and how long it is recorded, and its switch presses (seconds into the recording).
struct demo_drive_plan_t {
    const char* path;   // the recording's path in the data ("/def/menu/demo_drive_1.sii")
    float start;        // metres along the loop's lane from its first point
    float warm_up;      // seconds driven before the recording starts
    float seconds;      // seconds recorded
    float cruise_speed; // m/s on the straights
    float headlight_at; // the headlight switch
};
inline constexpr uint32_t DEMO_DRIVE_COUNT = 2;
extern const demo_drive_plan_t DEMO_DRIVES[DEMO_DRIVE_COUNT];

// Counts the error lines logged while it lives.
struct demo_error_count_t : message_handler_t {
    void handle(const string& text, uint32_t level) override;
    uint32_t errors = 0;
    bool print = false; // errors and warnings also to standard error
};

// One city at a time: it holds the world's services and the file system's root.
class demo_city_t {
  public:
    // Mounts data (a host folder) as the file system's root and builds the city; `ok` says
    // whether everything was had without an error line.
    explicit demo_city_t(const char* data, bool print_messages = false);
    ~demo_city_t();
    demo_city_t(const demo_city_t&) = delete;
    demo_city_t& operator=(const demo_city_t&) = delete;

    physics_scene_t* scene() const;
    // Advances the scene by exactly one physics step.
    void step();
    // Starts the physics solver's random order of constraints afresh (the solver keeps one
    // seed for the whole process): a drive or a replay from the same state then runs the same,
    // whatever ran before it.
    static void reset_solver();

    demo_error_count_t messages;
    bool ok = false;
    std::unique_ptr<unit_bank_t> bank;
    std::unique_ptr<unit_system_t> units;
    owner_ptr_t<base_ctrl_u> world;
    owner_ptr_t<unit_base_t> bus_definition;
    driveable_vehicle_data_u* bus = nullptr;

  private:
    fs_device_t* device = nullptr;
};

// A recorded drive and the chassis pose the recorder saw after each recorded step (poses[n]
// after the step of entries[n]).
struct demo_recording_t {
    owner_ptr_t<driver_recorder_u> recorder;
    std::vector<placement_t> poses;
};

// The point of the loop's lane at distance metres from its first point (any distance, taken
// round the loop), facing along the lane.
placement_t demo_lane_at(float distance);
// The distance along the lane of its point nearest to position (seen from above).
float demo_lane_distance_of(const vec3_t& position);

// Drives the plan on the city's scene with a new bus (the solver reset first) and records it; a
// null recorder when the bus cannot be made. The bus is released before the call returns.
demo_recording_t demo_drive_record(demo_city_t& city, const demo_drive_plan_t& plan);

} // namespace kelvo

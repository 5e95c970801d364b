// Recorded drives: the input read as a recording file the way the menus read one, and a
// recording that loads replayed by the demo bus on the vehicle world's flat ground (a
// vehicle_recorded built from the staged demo bus) over all its entries and a few steps more;
// every body stays finite and the replay ends.
#include "vehicle/vehicle_recorded.h"
#include "vehicle_world_fuzz.h"

using namespace kelvo;

namespace {

// Steps replayed after the last entry: the bus coasting under physics alone.
constexpr uint32_t COAST_STEPS = 10;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::vehicle_world_t& world = kelvo_fuzz::vehicle_world();
    static owner_ptr_t<unit_base_t> bus = kelvo_fuzz::load_demo_bus();
    auto* definition = vehicle_unit_as<driveable_vehicle_data_u>(bus);
    if (!definition || !definition->has_models())
        abort();
    unit_system_t& units = kelvo_fuzz::default_units();
    const char* path = kelvo_fuzz::serve_input("/demo/recording.sii", data, size);
    owner_ptr_t<driver_recorder_u> recorder = driver_recorder_load(path);
    if (recorder.get()) {
        owner_ptr_t<vehicle_recorded_u> vehicle(
            static_cast<vehicle_recorded_u*>(units.create_unit(&vehicle_recorded_u::descriptor)));
        if (!vehicle.get() || !vehicle->load(world.scene, definition))
            abort();
        vehicle->start_replay(recorder.get());
        const uint32_t steps = recorder->entries.count() + COAST_STEPS;
        for (uint32_t i = 0; i < steps; ++i)
            world.scene->advance(world.scene->step_length * 1.001f);
        if (!vehicle->is_replay_ending(0.0f) || !kelvo_fuzz::vehicle_bodies_finite(vehicle.get()))
            abort();
        vehicle.reset();
    }
    recorder.reset();
    kelvo_fuzz::flush_resources();
    return 0;
}

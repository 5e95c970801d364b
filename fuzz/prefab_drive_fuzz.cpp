// Prefab descriptors driven as the game drives them: the input is served over the demo city's
// junction descriptor, and the drive on the demo city (drive_fuzz.h) builds the junctions'
// geometry, terrain and collision from it, joins them to the traffic, spawns and steps the cars
// through them and drives the bus among them, every body finite.
#include "drive_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::drive_engine();
    kelvo_fuzz::serve_input("/model/demo/ground.kdd", data, size);
    kelvo_fuzz::run_drive("/map/demo.mbd");
    return 0;
}

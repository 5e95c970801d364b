// Map files driven as the game drives them: the input is the map of a drive started on the demo
// data (drive_fuzz.h): its roads, junctions and terrain built with their collision, the traffic
// spawned on them and the demo bus driven among the cars, every body finite.
#include "drive_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::drive_engine();
    kelvo_fuzz::run_drive(kelvo_fuzz::serve_input("/map/fuzz_input.mbd", data, size));
    return 0;
}

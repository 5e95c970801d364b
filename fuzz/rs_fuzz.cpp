// ".rs" texts through the resource manager and the render state loader, then drawn: the input
// is the state of an effect's pass (frame_fuzz.h), applied by the pass as it draws the demo
// texture on each path.
#include "frame_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::frame_engine();
    kelvo_fuzz::frame_pass_files_t files;
    files.state = kelvo_fuzz::serve_input("/effect/input.rs", data, size);
    kelvo_fuzz::draw_effect_files("/effect/fuzz/rs.rfx", files);
    return 0;
}

// ".kmg" geometry files through the resource manager, every part, piece, stream, locator and
// bone read.
#include "model_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_models();
    if (kelvo::model_geom_u* geom = kelvo::get_model_geom_resource(
            kelvo_fuzz::serve_input("/model/input.kmg", data, size))) {
        volatile float sum = kelvo_fuzz::read_geometry(*geom);
        (void)sum;
    }
    kelvo_fuzz::flush_resources();
    return 0;
}

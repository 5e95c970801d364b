// ".kmg" geometry files through the resource manager, every part, piece, stream, locator and
// bone read, then instanced skinned and rigid with its pose skinned.
#include "model_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_models();
    if (kelvo::model_geom_u* geom = kelvo::get_model_geom_resource(
            kelvo_fuzz::serve_input("/model/input.kmg", data, size))) {
        float sum = kelvo_fuzz::read_geometry(*geom);
        // Instanced, skinned and rigid, under a descriptor that fits it.
        if (kelvo::model_desc_u* desc = kelvo_fuzz::fitting_descriptor(*geom)) {
            sum += kelvo_fuzz::instance_model(*desc);
            // Untied here, the geometry leaves with this input's resources.
            desc->geometry.reset();
        }
        volatile float kept = sum;
        (void)kept;
    }
    kelvo_fuzz::flush_resources();
    return 0;
}

// DDS images through the resource manager.
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kelvo_fuzz::load_image("/textures/input.dds", data, size);
}

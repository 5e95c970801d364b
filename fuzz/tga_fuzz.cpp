// Targa images through the resource manager and the Targa loader.
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kelvo_fuzz::load_image(
        "/textures/input.tga", data, size, [](const std::string& bytes, auto& sink) {
            return kelvo::tga_load(reinterpret_cast<const uint8_t*>(bytes.data()),
                                   uint32_t(bytes.size()), "input.tga", sink);
        });
}

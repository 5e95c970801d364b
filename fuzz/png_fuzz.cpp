// PNG images through the resource manager and the PNG loader.
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kelvo_fuzz::load_image("/textures/input.png", data, size,
                                  [](const std::string& bytes, auto& sink) {
                                      image_test::memory_file_t file(bytes);
                                      return kelvo::png_load(&file, "input.png", sink);
                                  });
}

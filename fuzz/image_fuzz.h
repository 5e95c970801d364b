// The image targets: the input served as an image file and loaded through the resource
// manager, with the memory server and its image loaders running as in the program. The same
// bytes are also decoded by the format's loader into an exactly-sized heap block: inside the
// resource pool a write past an image's block stays in the pool, where the sanitizer cannot
// see it.
#pragma once

#include "fuzz_support.h"
#include "kernel/image/image_decode.h"

namespace kelvo_fuzz {

// Decodes the bytes of a file into the sink; the loader's answer.
using image_decode_t = bool (*)(const std::string& bytes, image_test::heap_sink_t& sink);

inline int load_image(const char* path, const uint8_t* data, size_t size, image_decode_t decode) {
    start_memory_server();
    kelvo::mm_get_resource(kelvo::MM_GET_LOADED, serve_input(path, data, size), nullptr, 0);
    flush_resources();

    image_test::heap_sink_t sink;
    decode(std::string(reinterpret_cast<const char*>(data), size), sink);
    return 0;
}

} // namespace kelvo_fuzz

// Stamp files: the input read as the stamp of a world definition (a width byte, a height byte,
// then one byte per cell), every cell read back.
#include "fuzz_support.h"
#include "world/defs/resource_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_memory_server();
    kelvo::stamp_template_t stamp;
    kelvo::read_stamp_file(kelvo_fuzz::serve_input("/def/world/stamp/input.stamp", data, size),
                           stamp);
    if (stamp.cells.count() != stamp.width * stamp.height)
        abort();
    uint32_t sum = 0;
    for (uint32_t cell : stamp.cells)
        sum += cell;
    volatile uint32_t kept = sum;
    (void)kept;
    return 0;
}

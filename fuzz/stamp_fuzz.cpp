// Stamp files: the input read as the stamp of a world definition (a width byte, a height byte,
// then one byte per cell), every cell read back; then served as the demo's arrow stamp and
// stamped into the road builds of a drive on the demo city whose roads carry stamps
// (drive_fuzz.h).
#include "drive_fuzz.h"
#include "world/defs/resource_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::drive_engine();
    const char* map = kelvo_fuzz::stamped_demo_map();
    kelvo::stamp_template_t stamp;
    kelvo::read_stamp_file(kelvo_fuzz::serve_input("/def/world/stamp/arrow.stamp", data, size),
                           stamp);
    if (stamp.cells.count() != stamp.width * stamp.height)
        abort();
    uint32_t sum = 0;
    for (uint32_t cell : stamp.cells)
        sum += cell;
    volatile uint32_t kept = sum;
    (void)kept;
    kelvo_fuzz::run_drive(map);
    return 0;
}

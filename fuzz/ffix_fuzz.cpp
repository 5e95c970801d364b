// ".fgl" texts: the input parsed into a stage table.
#include "fuzz_support.h"
#include "gl/lang/ffix/gl_ffix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kelvo_fuzz::READ_LIMIT)
        return 0;
    kelvo::mm_sys_free(
        kelvo::ffix_parse_text(reinterpret_cast<const char*>(data), uint32_t(size), "/input.fgl"));
    return 0;
}

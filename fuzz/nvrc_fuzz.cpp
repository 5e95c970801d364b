// ".nvrc" texts: the input parsed into a register-combiner upload record.
#include "fuzz_support.h"
#include "gl/lang/nvrc/gl_nvrc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kelvo_fuzz::READ_LIMIT)
        return 0;
    kelvo::mm_sys_free(
        kelvo::frc_parse_text(reinterpret_cast<const char*>(data), uint32_t(size), "/input.nvrc"));
    return 0;
}

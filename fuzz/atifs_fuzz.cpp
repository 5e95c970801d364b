// ".atifs" texts: the input parsed into constants and an instruction list.
#include "fuzz_support.h"
#include "gl/lang/atifs/gl_atifs.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kelvo_fuzz::READ_LIMIT)
        return 0;
    static const auto program = std::make_unique<kelvo::atifs_program_t>();
    kelvo::atifs_parse_text(reinterpret_cast<const char*>(data), uint32_t(size), "/input.atifs",
                            *program);
    return 0;
}

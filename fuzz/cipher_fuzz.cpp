// The cipher check: the input read as a data file that may be enciphered.
#include "fuzz_support.h"
#include "ufs/cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    delete kelvo::cipher_load_file(kelvo_fuzz::serve_input("/input.sii", data, size));
    return 0;
}

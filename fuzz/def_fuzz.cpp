// `.def` texts: the input loaded as a definition file (plain or enciphered, with its includes
// and extdefs lines resolved through the virtual file system).
#include "fuzz_support.h"
#include "units/def/def.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    delete kelvo::def_load_file(kelvo_fuzz::serve_input("/def/input.def", data, size), false);
    return 0;
}

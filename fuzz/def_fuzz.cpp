// `.def` texts: the input loaded as a definition file (plain or enciphered, with its includes
// resolved through the virtual file system and its extdefs files shared as resource items).
#include "fuzz_support.h"
#include "units/def/def.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_memory_server();
    delete kelvo::def_load_file(kelvo_fuzz::serve_input("/def/input.def", data, size), false);
    kelvo_fuzz::flush_resources();
    return 0;
}

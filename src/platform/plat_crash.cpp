#include "platform/plat_crash.h"
#include "platform/plat_crash_local.h"

#include <cstring>

namespace kelvo {
namespace {

struct demangle_out_t {
    char* text;
    size_t size;
    size_t length;
};

void demangle_append(const char* part, size_t length, void* arg) {
    demangle_out_t* out = static_cast<demangle_out_t*>(arg);
    const size_t room = out->size - 1 - out->length;
    const size_t taken = length < room ? length : room;
    memcpy(out->text + out->length, part, taken);
    out->length += taken;
    out->text[out->length] = 0;
}

} // namespace

void plat_code_place(uint64_t address, bool return_address, plat_code_place_t* place) {
    // A return address points past its call: the place is looked up one byte back (inside the
    // call) and the offsets moved back onto the address itself.
    const uint64_t back = return_address && address > 0 ? 1 : 0;
    plat_find_code_place(address - back, place);
    if (place->section != 0xDEAD)
        place->offset += static_cast<uint32_t>(back);
    if (place->symbol)
        place->symbol_offset += back;
}

void plat_demangle(const char* name, char* out, size_t size) {
    if (size == 0)
        return;
    demangle_out_t text = {out, size, 0};
    out[0] = 0;
    // A name that is not mangled, or cannot be demangled, is given as it is.
    if (!plat_demangle_parts(name, demangle_append, &text)) {
        text.length = 0;
        demangle_append(name, strlen(name), &text);
    }
}

} // namespace kelvo

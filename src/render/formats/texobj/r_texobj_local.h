// The ".tobj" file reader, shared by the texture object's load and reload.
#pragma once

#include "k3core/strings/strings_dyn.h"
#include "render/formats/texobj/r_texobj.h"

#include <cstdint>

namespace kelvo {

struct tobj_file_t {
    tobj_header_t header = {};
    uint32_t map_count = 0;
    string_heap_t names[TOBJ_MAPS_MAX];
};

// Reads the header and map names of the file at path; false, with the error logged, when it
// cannot be opened or read or is malformed. Nothing past the file's end is read, and a name is
// checked against the file's remaining bytes before its text is allocated.
bool tobj_read_file(const char* path, tobj_file_t& out);

} // namespace kelvo

// One field of the item, node and area records of a map file. The records are little-endian
// like the engine's own memory: fields go out and come in as they are held.
#pragma once

#include "ufs/ufs.h"

namespace kelvo {

template <typename T>
bool write_record_field(file_t* file, const T& value) {
    return file->write(&value, sizeof value);
}

template <typename T>
bool read_record_field(file_t* file, T& value) {
    return file->read(&value, sizeof value);
}

} // namespace kelvo

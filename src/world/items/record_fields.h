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

// As read_record_field; a value that cannot be read is stored as 0.
template <typename T>
bool read_record_field_or_zero(file_t* file, T& value) {
    if (read_record_field(file, value))
        return true;
    value = T{};
    return false;
}

} // namespace kelvo

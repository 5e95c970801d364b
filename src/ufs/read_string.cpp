/*
 * Reads one length-prefixed string, making sure that the destination can hold it before the text
 * itself is read.
 */
#include "ufs/ufs.h"

namespace kelvo {

bool read_string(file_t* file, mstring_t* out) {
    uint8_t bytes[8];
    auto fail = [out] {
        if (out)
            out->assign("");
        return false;
    };
    if (!file->read(bytes, sizeof bytes))
        return fail();
    const uint32_t count = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                           uint32_t(bytes[3]) << 24;
    if (!out) {
        file->position += count;
        return true;
    }
    // For this count, count + 1 would wrap to 0 and the reserve below would ask for no room.
    if (count == 0xFFFFFFFFu)
        return fail();
    // A count equal to the capacity is too large as well, since the terminator needs a byte.
    if (count >= out->capacity() && (!out->can_grow() || !out->reserve(count + 1)))
        return fail();
    if (count == 0)
        return out->assign("");
    if (!file->read(&(*out)[0], count))
        return fail();
    (*out)[count] = 0;
    return true;
}

} // namespace kelvo

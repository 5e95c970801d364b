/*
 * Turns a stored texture object into a header and its map names, reading strictly front to back
 * since each read moves the file's position on. The size taken at the start bounds every name. A
 * failure returns false at once and can leave out partly filled.
 */
#include "k3core/collections/pointers/pointers_auto.h"
#include "kernel/msg.h"
#include "render/formats/r_text_format.h"
#include "render/formats/texobj/r_texobj_local.h"
#include "ufs/ufs.h"

namespace kelvo {

namespace {

// One map name at the file's position: a u64 length of at most TOBJ_NAME_MAX that the rest of
// the file can hold, and the characters.
bool tobj_read_name(file_t* file, uint64_t size, string_heap_t& out) {
    uint64_t length = 0;
    if (!file->read(&length, sizeof length))
        return false;
    // Subtracting avoids the overflow that adding a huge length to the position could give. In a
    // 60-byte file the first length ends at 48, leaving 12 bytes: a length of 12 passes, 13 is
    // refused.
    if (length > TOBJ_NAME_MAX || length > size - file->position)
        return false;
    char text[TOBJ_NAME_MAX + 1];
    if (length != 0 && !file->read(text, size_t(length)))
        return false;
    text[length] = 0;
    return out.assign(text);
}

} // namespace

bool tobj_read_file(const char* path, tobj_file_t& out) {
    static const text_file_messages_t messages = {
        .cannot_open = "[tobj] Can not open '%s'",
        .too_big = "[tobj] The .tobj file '%s' is bigger than we can handle: size %llu.",
    };
    auto_ptr_t<file_t> file(text_file_open(path, messages));
    uint64_t size;
    if (!file || !text_file_size(file.get(), path, messages, size))
        return false;
    // A bare 40-byte header is refused here, as at least one name length must follow; 41 to 47
    // bytes pass and fail at that length's read.
    if (size <= TOBJ_HEADER_SIZE) {
        msg_error("[tobj] The .tobj file '%s' is malformed.", path);
        return false;
    }
    if (!file->read(&out.header, TOBJ_HEADER_SIZE)) {
        msg_error("[tobj] Can not read '%s'", path);
        return false;
    }
    if (out.header.magic != TOBJ_MAGIC) {
        msg_error("[tobj] The file '%s' has incorrect version - found %x, expected %x.", path,
                  out.header.magic, TOBJ_MAGIC);
        return false;
    }
    // Taken as signed, so a stored 200 is reported as -56.
    const int type = int8_t(out.header.map_type);
    if (type == TOBJ_MAP_1D || type == TOBJ_MAP_2D) {
        out.map_count = 1;
        if (!tobj_read_name(file.get(), size, out.names[0])) {
            msg_error("[tobj] Failed reading map name from file '%s'.", path);
            return false;
        }
    } else if (type == TOBJ_MAP_CUBE) {
        out.map_count = TOBJ_MAPS_MAX;
        for (string_heap_t& name : out.names) {
            if (!tobj_read_name(file.get(), size, name)) {
                msg_error("[tobj] Failed reading cubemap name from file '%s'.", path);
                return false;
            }
        }
    } else {
        msg_error("[tobj] Unexpected texture map type %d in file '%s'.", type, path);
        return false;
    }
    return true;
}

} // namespace kelvo

/*
 * Saves one segment's geometry as a binary sector file. The entry point rejects an empty segment
 * or an unusable map name, builds the path, opens a replacement file, streams the record into it
 * and finally commits with the outcome of the writes. The writer helpers only pass success or
 * failure upwards; the logging is done at the entry point.
 */
#include "kernel/msg.h"
#include "segment/segment.h"
#include "ufs/ufs.h"

#include <cstdio>
#include <cstring>

namespace kelvo {

namespace {

// The file's records are little-endian and unpadded, as the engine's own memory is.
static_assert(sizeof(uint32_t) == 4 && sizeof(uint16_t) == 2 && sizeof(pnct_vertex_t) == 36);

bool write_u32(file_t* file, uint32_t value) {
    return file->write(&value, sizeof value);
}

bool write_segment(file_t* file, const segment_t* s) {
    if (!write_u32(file, uint32_t(s->kind)) || !write_u32(file, s->part_count))
        return false;
    for (uint32_t i = 0; i < s->part_count; ++i) {
        const bool drawn = s->protos[i] != nullptr;
        // The table has an entry for every part, so part numbers survive even though the data loop
        // skips parts without a proto. With three parts and no proto on part 1, six counts are
        // written, the middle pair 0 and 0, then the data of parts 0 and 2.
        if (!write_u32(file, drawn ? s->vertex_counts[i] : 0) ||
            !write_u32(file, drawn ? s->index_counts[i] : 0))
            return false;
    }
    for (uint32_t i = 0; i < s->part_count; ++i) {
        if (!s->protos[i])
            continue;
        const size_t vertex_bytes = size_t(s->vertex_counts[i]) * sizeof(pnct_vertex_t);
        const size_t index_bytes = size_t(s->index_counts[i]) * sizeof(uint16_t);
        if ((vertex_bytes && !file->write(s->vertex_data[i], vertex_bytes)) ||
            (index_bytes && !file->write(s->index_data[i], index_bytes)))
            return false;
    }
    return true;
}

// A map name is one folder name below "/map": no separators, not "." or "..".
bool valid_map_name(const char* name) {
    if (!name || !*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    return !strpbrk(name, "/\\:");
}

} // namespace

bool segment_t::save_sbd(uint32_t item_index, const char* map_name, const segment_t* segment) {
    if (!segment || segment->part_count == 0 || !segment->protos)
        return false;
    if (!valid_map_name(map_name)) {
        msg_error("[segment] Invalid map name '%s' for sector files.", map_name ? map_name : "");
        return false;
    }
    char path[512];
    const int length = snprintf(path, sizeof path, "/map/%s/%u.sbd", map_name, item_index);
    // snprintf returns the length it wanted to write, so 512 or more means the path was cut; 511
    // characters plus the terminator just fit.
    if (length < 0 || size_t(length) >= sizeof path) {
        msg_error("[segment] Sector file path too long for map '%s'.", map_name);
        return false;
    }
    file_t* file = fs_create_replacement(path);
    if (!file) {
        msg_error("[segment] Unable to write sector file '%s'.", path);
        return false;
    }
    const bool written = write_segment(file, segment);
    // Reached after failed writes too: the flag carries the outcome, and the file is not used
    // again after this call.
    if (!fs_commit_replacement(file, path, written)) {
        msg_error("[segment] Unable to write sector file '%s'.", path);
        return false;
    }
    return true;
}

} // namespace kelvo

// Helpers that only the model resource classes share.
#pragma once

#include "kernel/mm/c_item.h"
#include "kernel/mm/resource_unit.h"

#include <cstdint>
#include <cstring>

namespace kelvo {

// The item's data made resident: a resident item is touched in the LRU, an evicted one loaded
// again through its unit. Null (size 0) when there is no item or the data cannot be had.
const uint8_t* model_resident_data(const resource_unit_u* unit, uint32_t* size = nullptr);

// The shared attach and detach steps: the base's, then the module's hold (held records it) /
// its release.
void model_attach(resource_unit_u* unit, c_item_t* target, bool& held);
void model_detach(resource_unit_u* unit, bool& held);

// The unit's file as the file system describes it now.
struct model_file_state_t {
    bool found = false; // the file exists
    uint64_t time = 0;
    uint64_t size = 0;
};
model_file_state_t model_file_state(const resource_unit_u* unit);
// Whether the unit's class refused its file last time and the file is still in state.
bool model_refused_unchanged(const resource_unit_u* unit, const model_file_state_t& state);
// Remembers the file in state as refused, or forgets it when it loaded.
void model_remember_load(const resource_unit_u* unit, const model_file_state_t& state, bool loaded);

// The load of a model resource (model_forget_refusals): read, the class's reading and checks
// (false refuses), runs unless the file is one refused before and unchanged since.
template <typename F>
bool model_load_once(const resource_unit_u* unit, F read) {
    const model_file_state_t state = model_file_state(unit);
    if (model_refused_unchanged(unit, state))
        return false;
    const bool loaded = read();
    model_remember_load(unit, state, loaded);
    return loaded;
}

// The load of a versioned model file (model_load_once): the whole file read, its u32 version
// at offset 0 compared ("[model] Model <kind> '<name>' has incorrect file version %u -
// expected version %u"), then at least header_size bytes and fits asked (the malformed
// message); a refused file's data is unloaded.
bool model_load_versioned(resource_unit_u* unit, const char* kind, uint32_t version,
                          uint32_t header_size, bool (*fits)(const uint8_t* data, uint64_t size));

// Reads the item's whole file; false when it cannot (the file loader reports why).
bool model_read_file(resource_unit_u* unit);
// Logs "[model] Model <kind> '<name>' is malformed.", unloads the data and returns false.
bool model_refuse_malformed(resource_unit_u* unit, const char* kind);

// Whether count records of record bytes from offset lie inside [begin, end) and the offset is a
// multiple of align; no sum or product can wrap.
inline bool model_span_inside(uint64_t offset, uint64_t count, uint64_t record, uint64_t begin,
                              uint64_t end, uint32_t align = 4) {
    if (offset < begin || offset > end || offset % align != 0)
        return false;
    return record == 0 || count <= (end - offset) / record;
}

// Whether a zero-terminated text starts at offset and ends inside the size bytes of data.
inline bool model_text_inside(const uint8_t* data, uint64_t size, uint64_t offset) {
    return offset < size && memchr(data + offset, 0, size_t(size - offset)) != nullptr;
}

// A u32 of the data at offset (no alignment needed); the caller checked the bounds.
inline uint32_t model_read_u32(const uint8_t* data, uint64_t offset) {
    uint32_t v;
    memcpy(&v, data + offset, sizeof v);
    return v;
}

} // namespace kelvo

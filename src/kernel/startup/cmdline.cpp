/*
 * Keeps a private copy of the command line in static storage and answers every lookup from it. A
 * hit in cmdline_find sets the index and end that the parameter functions read, so they describe
 * the latest hit; a failed search leaves the earlier one in place, and cmdline_set clears it.
 */
#include "kernel/startup/cmdline.h"

#include <cstring>

namespace kelvo {
namespace {

char arg_store[CMDLINE_STORE_SIZE];
const char* stored_args[CMDLINE_MAX_ARGS];
int32_t stored_count = 0;
int32_t found_index = -1;
int32_t found_end = 0;

} // namespace

void cmdline_set(int32_t count, const char* const* args) {
    if (count > CMDLINE_MAX_ARGS)
        count = CMDLINE_MAX_ARGS;
    uint32_t used = 0;
    stored_count = 0;
    for (int32_t i = 0; i < count; ++i) {
        // A null entry is stored as empty text, so the arguments after it keep their indices.
        const char* text = args[i] ? args[i] : "";
        size_t size = strlen(text) + 1;
        // The store is shared by all texts: an argument that does not fit ends the command line
        // there, so that no later argument moves up into its place.
        if (size > CMDLINE_STORE_SIZE - used)
            break;
        memcpy(arg_store + used, text, size);
        stored_args[stored_count++] = arg_store + used;
        used += static_cast<uint32_t>(size);
    }
    found_index = -1;
    found_end = 0;
}

int32_t cmdline_find(const char* name, int32_t start) {
    if (start < 0)
        start = 0;
    for (int32_t i = start; i < stored_count; ++i) {
        if (strcmp(stored_args[i], name) != 0)
            continue;
        found_index = i;
        found_end = i + 1;
        // An empty argument counts as a parameter, since its first character is the terminator and
        // not '-'.
        while (found_end < stored_count && stored_args[found_end][0] != '-')
            ++found_end;
        return i;
    }
    return -1;
}

int32_t cmdline_param_count() {
    return found_index < 0 ? 0 : found_end - found_index;
}

const char* cmdline_param(int32_t i) {
    if (found_index < 0 || i < 0)
        return nullptr;
    int32_t index = found_index + i;
    // The limit is the stored count, not found_end: with "-log a -x", parameter 2 of "-log" is
    // "-x" although the count is 2.
    return index < stored_count ? stored_args[index] : nullptr;
}

int32_t cmdline_count() {
    return stored_count;
}

const char* cmdline_arg(int32_t index) {
    return index >= 0 && index < stored_count ? stored_args[index] : nullptr;
}

} // namespace kelvo

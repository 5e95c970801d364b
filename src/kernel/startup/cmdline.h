// The stored command line and its switch search.
//
// `cmdline_set` copies at most CMDLINE_MAX_ARGS arguments into one kernel-owned store of
// CMDLINE_STORE_SIZE bytes; arguments that no longer fit in the store are dropped (with all
// after them), never written past it. `cmdline_find` remembers the switch it found and the end
// of that switch's parameters: the next argument that begins with "-", or the argument count.
#pragma once

#include <cstdint>

namespace kelvo {

inline constexpr int32_t CMDLINE_MAX_ARGS = 128;
inline constexpr uint32_t CMDLINE_STORE_SIZE = 2048;

void cmdline_set(int32_t count, const char* const* args);
// Index of the first stored argument from start on that equals name exactly (case-sensitive);
// -1 when none does.
int32_t cmdline_find(const char* name, int32_t start = 0);
// Arguments of the found switch, the switch itself included ("-log a b" gives 3).
int32_t cmdline_param_count();
// Argument i counted from the found switch (0 = the switch); null past the stored arguments.
const char* cmdline_param(int32_t i);
// Number of stored arguments, and the stored argument at index (null past them).
int32_t cmdline_count();
const char* cmdline_arg(int32_t index);

} // namespace kelvo

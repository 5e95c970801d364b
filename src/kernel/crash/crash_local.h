// Inside the crash log: the record writer and the path, open to the crash log's tests.
#pragma once

#include "platform/plat_crash.h"

namespace kelvo {

enum crash_stack_mode_t {
    CRASH_STACK_UNWIND,      // the unwinder, falling back to the frame chain when it fails
    CRASH_STACK_FRAME_CHAIN, // the frame-pointer chain alone
};

inline constexpr uint32_t CRASH_PATH_SIZE = 261;

// Appends one record for crash to the file at path; nothing when it cannot be opened.
void crash_write_record(const char* path, const plat_crash_t& crash, crash_stack_mode_t mode);
const char* crash_handler_path();

} // namespace kelvo

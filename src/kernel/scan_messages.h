// Messages of the text scanners, held to a number per scanned text. A scanner reports every
// character that forms no token; hostile data (megabytes of such bytes) would log once per
// byte. A scan_messages_t lives for one parse: the first SCAN_MESSAGES_MAX messages of the
// scanner are logged, then one line says that the rest are suppressed, then nothing more.
// Parses may run inside each other (a definition file that loads another one): each counts
// its own messages, and the outer count resumes when the inner parse ends. Messages outside any
// parse are logged as they come.
#pragma once

#include "kernel/printf_format.h"

#include <cstdint>

namespace kelvo {

inline constexpr uint32_t SCAN_MESSAGES_MAX = 20;

class scan_messages_t {
  public:
    // source names the text in the line that ends the messages (null: no name).
    explicit scan_messages_t(const char* source);
    scan_messages_t(const scan_messages_t&) = delete;
    scan_messages_t& operator=(const scan_messages_t&) = delete;
    ~scan_messages_t();

  private:
    friend void scan_error(const char* fmt, ...);

    const char* source;
    uint32_t given = 0;
    scan_messages_t* outer;
};

// An error of the scanner of the innermost running parse, counted against its cap.
void scan_error(const char* fmt, ...) KELVO_PRINTF(1, 2);

} // namespace kelvo

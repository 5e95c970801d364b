// The log object: a log file with an optional size limit and the history of the last 256
// messages, both message handlers (src/kernel/msg.h). At most one exists; the kernel opens it
// from the "-log" switch at start and closes it at the end.
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/strings/strings.h"
#include "kernel/msg.h"

#include <cstdint>

namespace kelvo {

class file_t;

// Writes every message but console ones to a host file, created through the direct host folder
// device (which makes missing parent folders): a header line, then one line per message
// "<local time> : <text>\r\n". The counted size (70 for the header, 10 for each time prefix
// plus the text's length) stops the file at its limit with one truncation line. After the
// first failed write the file is written no more.
class file_message_handler_t : public message_handler_t {
  public:
    // An empty name gives a handler without a file. limit 0: no limit.
    file_message_handler_t(const string& file_name, uint32_t limit);
    ~file_message_handler_t() override;
    void handle(const string& text, uint32_t level) override;
    bool has_file() const { return file != nullptr; }

  private:
    bool write_text(const char* text, uint32_t length);

    file_t* file = nullptr;
    uint32_t written = 0;
    uint32_t limit;
};

struct message_t {
    string_heap_t text;
    uint32_t level = 0;
    uint32_t length = 0;
};

// A ring of the last `capacity` messages of every level.
class buffer_message_handler_t : public message_handler_t {
  public:
    explicit buffer_message_handler_t(uint32_t capacity);
    void handle(const string& text, uint32_t level) override;
    uint32_t history_count() const { return newest_end - oldest; }
    // The message i places older than the newest (0 = newest).
    const message_t& history_line(uint32_t i) const;

  private:
    array_dyn_t<message_t> messages;
    uint32_t oldest = 0;
    uint32_t newest_end = 0;
    uint32_t capacity;
};

inline constexpr uint32_t LOG_HISTORY_CAPACITY = 256;

// Opens a new log (file name empty: no file), then deletes the previous one.
void log_open(const string& file_name, uint32_t limit);
void log_close();
uint32_t log_get_history_count();
// i places older than the newest; an index beyond the history is a fatal assertion.
const message_t& log_get_history_line(uint32_t i);

} // namespace kelvo

#include "kernel/log.h"

#include "kernel/assert.h"
#include "platform/plat_time.h"
#include "ufs/ufs.h"

#include <cstring>
#include <ctime>

namespace kelvo {
namespace {

// The counted size of a line's time prefix and of the header, whatever their real length.
constexpr uint32_t LOG_TIME_PREFIX_COUNT = 10;
constexpr uint32_t LOG_HEADER_COUNT = 70;
constexpr uint32_t LOG_LINE_BUFFER = 10240;

// Members are destroyed in reverse order: the history goes first, then the file handler.
struct log_t {
    file_message_handler_t file;
    buffer_message_handler_t history;

    log_t(const string& file_name, uint32_t limit)
        : file(file_name, limit), history(LOG_HISTORY_CAPACITY) {}
};

log_t* current_log = nullptr;

void local_time_text(char* out, size_t size, const char* fmt) {
    time_t now = time(nullptr);
    struct tm local;
    if (!plat_local_time(now, &local) || strftime(out, size, fmt, &local) == 0)
        out[0] = 0;
}

} // namespace

file_message_handler_t::file_message_handler_t(const string& file_name, uint32_t limit)
    : limit(limit) {
    if (file_name.length() == 0)
        return;
    // A failure has been reported as "[fs] Unable to create file. (...)".
    file = fs_create_host(file_name);
    if (!file)
        return;
    char when[128];
    local_time_text(when, sizeof when, "%A %B %d %Y @ %H:%M:%S");
    char header[256];
    string_format_bounded(header, sizeof header, "******** : log created on : %s\r\n", when);
    write_text(header, static_cast<uint32_t>(strlen(header)));
    written += LOG_HEADER_COUNT;
}

file_message_handler_t::~file_message_handler_t() {
    delete file;
}

bool file_message_handler_t::write_text(const char* text, uint32_t length) {
    if (file->write(text, length))
        return true;
    // A log that cannot be written is given up: the messages about it reach the standard
    // output only (the broadcast is guarded), and later messages do not try again.
    delete file;
    file = nullptr;
    msg_error("[fs] Unable to write the log file; it is closed.");
    return false;
}

void file_message_handler_t::handle(const string& text, uint32_t level) {
    if (!file || level == MSG_CONSOLE)
        return;
    if (limit != 0 && written > limit)
        return;
    char line[LOG_LINE_BUFFER];
    char when[64];
    local_time_text(when, sizeof when, "%X : ");
    uint32_t prefix = static_cast<uint32_t>(strlen(when));
    uint32_t room = LOG_LINE_BUFFER - prefix - 3; // line end and terminator
    uint32_t length = text.length();
    if (length > room)
        length = room;
    memcpy(line, when, prefix);
    memcpy(line + prefix, text.c_str(), length);
    memcpy(line + prefix + length, "\r\n", 3);
    written += LOG_TIME_PREFIX_COUNT;
    if (!write_text(line, prefix + length + 2))
        return;
    written += length;
    if (limit != 0 && written > limit) {
        static const char truncated[] = "****** The log file exceeded its limit size, truncated.";
        write_text(truncated, sizeof truncated - 1);
    }
}

buffer_message_handler_t::buffer_message_handler_t(uint32_t capacity) : capacity(capacity) {
    messages.grow_by(capacity);
}

void buffer_message_handler_t::handle(const string& text, uint32_t level) {
    if (messages.count() != capacity)
        return; // the ring could not be allocated
    message_t& slot = messages[newest_end % capacity];
    slot.text.assign(text);
    slot.level = level;
    slot.length = text.length();
    if (newest_end - oldest == capacity)
        ++oldest;
    ++newest_end;
    if (oldest >= capacity) {
        oldest -= capacity;
        newest_end -= capacity;
    }
}

const message_t& buffer_message_handler_t::history_line(uint32_t i) const {
    // An index beyond the history names no slot: the array's bounds check stops the program.
    uint32_t slot = i < history_count() ? (newest_end - 1 - i) % capacity : messages.count();
    return messages[slot];
}

void log_open(const string& file_name, uint32_t limit) {
    log_t* previous = current_log;
    current_log = new log_t(file_name, limit);
    delete previous;
}

void log_close() {
    delete current_log;
    current_log = nullptr;
}

uint32_t log_get_history_count() { return current_log ? current_log->history.history_count() : 0; }

const message_t& log_get_history_line(uint32_t i) {
    K_ASSERT(current_log != nullptr, "The log is not open.");
    return current_log->history.history_line(i);
}

} // namespace kelvo

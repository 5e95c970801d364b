// The field rules shared by the world definition loaders.
#pragma once

#include "kernel/printf_format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

class def_object_t;

// The value of the numbered key "<name><n>" (looked up in lower case; "" when missing).
const char* def_numbered(const def_object_t* block, const char* name, uint32_t n);
// The value split at separator by the engine's tokenizer rules (quotes keep a field whole, a
// backslash takes the next character, runs of separators are one, no variable expansion),
// each field trimmed of " \t\n\r\f". Lists of any length are read whole; false only when
// memory runs out.
bool def_split(const char* value, char separator, std::vector<std::string>& out);
std::string def_trim(const char* text);
// Decimal real; 0 for a text that is no number. A NaN or an infinity (also one reached by
// overflow) is refused: false, and out is 0.
bool def_float(const std::string& text, float& out);
// C integer of any base (0x hexadecimal, leading 0 octal); 0 for a text that is no number.
int32_t def_int(const std::string& text);
// Exactly "true" (or any case when ignore_case).
bool def_bool(const std::string& text, bool ignore_case = false);
// path with its extension (from the last '.' after the last separator) replaced by ext.
std::string def_replace_extension(const std::string& path, const char* ext);

// What a number field of a definition entry may hold: its name in messages (the record's
// member) and its closed range.
struct def_range_t {
    const char* field;
    float lo;
    float hi;
};

// The faults of one table of one definition file. The first is logged as an error; the others
// are only counted, and their number is logged once as a warning when the table is done, so
// that thousands of faulty entries do not flood the log.
class def_table_faults_t {
  public:
    // path names the file, table the entries' key (as "sign" of "sign%u").
    def_table_faults_t(const char* path, const char* table);
    ~def_table_faults_t();
    def_table_faults_t(const def_table_faults_t&) = delete;
    def_table_faults_t& operator=(const def_table_faults_t&) = delete;

    // An error in printf form.
    void error(const char* format, ...) KELVO_PRINTF(2, 3);
    // A float field of the entry "<table><n>": def_float of text into out when it is finite and
    // within range. Otherwise a fault, "[game] '<table><n>' defined in file '<path>': its
    // <field> '<text>' is no finite number within [<lo>, <hi>]; <out> is kept.", and out keeps
    // its value (the entry's default). True when the number was taken.
    bool real(const std::string& text, uint32_t n, const def_range_t& range, float& out);
    // The same for an entry of another key than the table's.
    bool real(const std::string& text, const char* key, uint32_t n, const def_range_t& range,
              float& out);
    // The same for an integer field (def_int's syntax), read wide so that no value wraps.
    bool integer(const std::string& text, uint32_t n, const def_range_t& range, int32_t& out);

  private:
    bool refuse(const std::string& text, const char* key, uint32_t n, const def_range_t& range,
                double kept);

    const char* path_;
    const char* table_;
    uint32_t faults_ = 0;
};

} // namespace kelvo

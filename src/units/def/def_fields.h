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
    // def_float of a field of the entry "<table><n>"; a refused number is a fault.
    float real(const std::string& text, uint32_t n);
    // The same for an entry of another key than the table's.
    float real(const std::string& text, const char* key, uint32_t n);

  private:
    const char* path_;
    const char* table_;
    uint32_t faults_ = 0;
};

} // namespace kelvo

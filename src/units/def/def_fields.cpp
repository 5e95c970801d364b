/*
 * Turns the text of definition entries into trimmed fields, numbers and flags, and keeps the
 * faults of a table from filling the log. A numbered key's value can be split into fields, which
 * then go to the plain converters or to the range-checked readers of def_table_faults_t. Those
 * readers leave the output as it was when they refuse a text. The fault object counts over its
 * whole lifetime and reports the remainder when destroyed, so one object should span the reading
 * of one table.
 */
#include "units/def/def_fields.h"

#include "k3core/strings/tokenizer.h"
#include "kernel/msg.h"
#include "units/def/def.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace kelvo {

const char* def_numbered(const def_object_t* block, const char* name, uint32_t n) {
    char key[DEF_NAME_MAX + 1];
    // The number is not padded, unlike the index of def_make_key: "sign" and 3 give "sign3", not
    // "sign03".
    snprintf(key, sizeof key, "%s%u", name, n);
    return block->get_string(key);
}

std::string def_trim(const char* text) {
    std::string s(text ? text : "");
    const char* blanks = " \t\n\r\f";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    // A non-blank character exists here, so last is at least first: " a b " gives 1 and 3, hence
    // three characters.
    const size_t last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

bool def_split(const char* value, char separator, std::vector<std::string>& out) {
    out.clear();
    // The lambda captures nothing; the output vector reaches it through the context pointer.
    auto add = [](void* context, const char* token, size_t) {
        static_cast<std::vector<std::string>*>(context)->push_back(def_trim(token));
    };
    return tokenize_whole(value, separator, add, &out);
}

bool def_float(const std::string& text, float& out) {
    out = strtof(text.c_str(), nullptr);
    if (std::isfinite(out))
        return true;
    out = 0.0f;
    return false;
}

int32_t def_int(const std::string& text) {
    return int32_t(strtol(text.c_str(), nullptr, 0));
}

bool def_bool(const std::string& text, bool ignore_case) {
    return ignore_case ? strcasecmp(text.c_str(), "true") == 0 : text == "true";
}

std::string def_replace_extension(const std::string& path, const char* ext) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    // A dot in a folder name is no extension: "maps.v2/town" gets ext appended instead of being
    // cut at "maps".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ext;
    return path.substr(0, dot) + ext;
}

// Both pointers are kept, not copied, so the strings must outlive this object; the destructor
// still prints them.
def_table_faults_t::def_table_faults_t(const char* path, const char* table)
    : path_(path), table_(table) {}

def_table_faults_t::~def_table_faults_t() {
    if (faults_ > 1)
        msg_warning("[game] Faults not listed for the '%s' table of file '%s': %u more.", table_,
                    path_, faults_ - 1);
}

void def_table_faults_t::error(const char* format, ...) {
    if (faults_++ > 0)
        return;
    va_list args;
    va_start(args, format);
    msg_error_v(format, args);
    va_end(args);
}

bool def_table_faults_t::refuse(const std::string& text, const char* key, uint32_t n,
                                const def_range_t& range, double kept) {
    error("[game] '%s%u' defined in file '%s': its %s '%s' is no finite number within [%g, "
          "%g]; %g is kept.",
          key, n, path_, range.field, text.c_str(), double(range.lo), double(range.hi), kept);
    return false;
}

bool def_table_faults_t::real(const std::string& text, uint32_t n, const def_range_t& range,
                              float& out) {
    return real(text, table_, n, range, out);
}

bool def_table_faults_t::real(const std::string& text, const char* key, uint32_t n,
                              const def_range_t& range, float& out) {
    float value = 0.0f;
    // A NaN was already turned into a refusal by def_float.
    if (!def_float(text, value) || value < range.lo || value > range.hi)
        return refuse(text, key, n, range, double(out));
    out = value;
    return true;
}

bool def_table_faults_t::integer(const std::string& text, uint32_t n, const def_range_t& range,
                                 int32_t& out) {
    // Past the range of long long strtoll answers its limit, which no range holds.
    const long long value = strtoll(text.c_str(), nullptr, 0);
    // Compared before narrowing: 4294967297 would turn into 1 as an int32_t, but a range of 0 to
    // 10 refuses it here.
    if (double(value) < double(range.lo) || double(value) > double(range.hi))
        return refuse(text, table_, n, range, double(out));
    out = int32_t(value);
    return true;
}

} // namespace kelvo

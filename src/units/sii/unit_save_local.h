// Private to the SII writer: the buffered text output and the unit text.
#pragma once

#include "units/unit_structs.h"

#include <cstdint>

namespace kelvo {

class file_t;

// Collects the text and hands it to the file in large pieces. After the first failure (a write
// or a value that could not be read) everything further is dropped and `failed` stays set.
class sii_out_t {
  public:
    static constexpr uint32_t FLUSH_SIZE = 64 * 1024;

    explicit sii_out_t(file_t* file);
    sii_out_t(const sii_out_t&) = delete;
    sii_out_t& operator=(const sii_out_t&) = delete;
    ~sii_out_t();

    void put(const char* text, uint32_t length);
    void put(const char* text);
    // Decimal numbers without a format string (the writer's most frequent text).
    void put_unsigned(uint64_t value);
    void put_signed(int64_t value);
    // Writes what is buffered; false once anything failed.
    bool flush();

    bool failed = false;

  private:
    bool reserve(uint32_t more);

    file_t* file;
    char* data = nullptr;
    uint32_t length = 0;
    uint32_t capacity = 0;
};

// Writes the unit's block: header line, the lines of every attribute of every class level (own
// class first), the closing brace and an empty line.
void sii_write_unit(sii_out_t& out, const unit_base_t* unit);

} // namespace kelvo

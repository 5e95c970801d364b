// Zip archives for the file system benchmarks, written byte by byte: Unix regular files,
// stored (method 0) or raw-deflated (method 8), without extra fields or comments.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench_zip {

struct entry_t {
    std::string name;
    std::string data; // uncompressed
    // Goes into the headers as given; any value but 8 leaves the data unpacked.
    uint16_t method;  // 0 or 8
};

// Low byte first, as zip wants it: 0x4B50 becomes 50 4B. Bits above the low 16 are dropped.
inline void put16(std::string& out, uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
inline void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

inline std::string raw_deflate(const std::string& data) {
    z_stream s{};
    // Negative window bits leave out the zlib header and trailer, which a zip entry must not have.
    deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound for the whole input lets a single Z_FINISH call complete the stream.
    std::string out(deflateBound(&s, uLong(data.size())), 0);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Local headers and data go straight to out while the central directory grows separately, to be
// appended once all offsets are known.
inline std::string build(const std::vector<entry_t>& entries) {
    std::string out, directory;
    for (const entry_t& e : entries) {
        const std::string packed = e.method == 8 ? raw_deflate(e.data) : e.data;
        // Taken over the uncompressed bytes, even for a deflated entry.
        const auto crc =
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size())));
        // Read before the header is written: after a first entry with a 1-byte name and 5 stored
        // bytes, the next starts at 30 + 1 + 5 = 36.
        const auto local = uint32_t(out.size());
        for (std::string* part : {&out, &directory}) {
            const bool central = part == &directory;
            put32(*part, central ? 0x02014B50 : 0x04034B50);
            // Host 3 (Unix) in the high byte makes readers take the mode below as Unix
            // permissions.
            if (central)
                put16(*part, 3u << 8 | 20);
            put16(*part, 20);
            put16(*part, 0);
            put16(*part, e.method);
            put32(*part, 0);
            put32(*part, crc);
            put32(*part, uint32_t(packed.size()));
            put32(*part, uint32_t(e.data.size()));
            put16(*part, uint32_t(e.name.size()));
            put16(*part, 0);
            if (central) {
                put16(*part, 0);
                put16(*part, 0);
                put16(*part, 0);
                // The upper half holds the Unix mode: a regular file, rw-r--r--.
                put32(*part, 0100644u << 16);
                put32(*part, local);
            }
            *part += e.name;
        }
        out += packed;
    }
    // Must be taken before the directory is appended, as the end record points to its start.
    const auto directory_offset = uint32_t(out.size());
    out += directory;
    put32(out, 0x06054B50);
    put32(out, 0);
    // Entries on this disk, then in total; equal, as the archive is a single part.
    put16(out, uint32_t(entries.size()));
    put16(out, uint32_t(entries.size()));
    put32(out, uint32_t(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

// Replaces an existing file but creates no folders, so the parent must exist.
inline void write_file(const std::filesystem::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

} // namespace bench_zip

// krvpack: packs data files into a ".krv" archive, a zip archive the engine mounts.
//
//   krvpack <archive> <folder> <file>...
//
// Each file is named relative to the folder ("ui/menu.sii") and stored under that name,
// deflated, in the given order; Ogg sounds and videos (".ogg", ".ogv") are stored as they are,
// since their players seek in them and the engine seeks only in entries that are not deflated.
// Entries are marked as regular files of a Unix host and carry a fixed date (1980-01-01), so
// the same files always give the same archive. The archive is written under a temporary name
// and renamed over the old one only when complete. Exit code 0 on success, 1 on a usage error
// or a name the engine cannot read, 2 when a file cannot be read or written.
#include "replace_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The engine reads names of at most 255 bytes and at most 40000 entries.
constexpr size_t NAME_MAX_LENGTH = 255;
constexpr size_t ENTRIES_MAX = 40000;
constexpr uint32_t DOS_DATE_1980_01_01 = (0 << 9) | (1 << 5) | 1;
constexpr uint32_t UNIX_REGULAR_FILE = 0100644u;
constexpr uint32_t MADE_BY_UNIX = 3 << 8 | 20; // host 3, zip version 2.0
constexpr uint32_t VERSION_NEEDED = 20;
constexpr uint32_t METHOD_STORE = 0;
constexpr uint32_t METHOD_DEFLATE = 8;

void put16(std::string& out, uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

bool read_all(const std::string& path, std::string& out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0)
        out.append(chunk, got);
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

bool raw_deflate(const std::string& data, std::string& out) {
    z_stream s{};
    if (deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out.resize(deflateBound(&s, uLong(data.size())));
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    const bool ok = deflate(&s, Z_FINISH) == Z_STREAM_END;
    out.resize(s.total_out);
    deflateEnd(&s);
    return ok;
}

// A name the engine finds again: relative, '/' separators, no empty, "." or ".." component.
bool name_valid(const std::string& name) {
    if (name.empty() || name.size() > NAME_MAX_LENGTH || name.find('\\') != std::string::npos)
        return false;
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string component = name.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            return false;
        if (end == name.size())
            return true;
        start = end + 1;
    }
}

// Appends the entry's local header and data to the archive and its record to the directory.
bool add_entry(const std::string& name, const std::string& data, std::string& archive,
               std::string& directory) {
    const std::string extension = name.substr(name.size() - std::min<size_t>(name.size(), 4));
    const bool stored = extension == ".ogg" || extension == ".ogv";
    const uint32_t method = stored ? METHOD_STORE : METHOD_DEFLATE;
    std::string packed;
    if (data.size() > UINT32_MAX || archive.size() > UINT32_MAX)
        return false;
    if (stored)
        packed = data;
    else if (!raw_deflate(data, packed))
        return false;
    const auto crc =
        uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    const auto local = uint32_t(archive.size());

    put32(archive, 0x04034B50);
    put16(archive, VERSION_NEEDED);
    put16(archive, 0); // flags
    put16(archive, method);
    put16(archive, 0); // time
    put16(archive, DOS_DATE_1980_01_01);
    put32(archive, crc);
    put32(archive, uint32_t(packed.size()));
    put32(archive, uint32_t(data.size()));
    put16(archive, uint32_t(name.size()));
    put16(archive, 0); // extra field
    archive += name;
    archive += packed;

    put32(directory, 0x02014B50);
    put16(directory, MADE_BY_UNIX);
    put16(directory, VERSION_NEEDED);
    put16(directory, 0);
    put16(directory, method);
    put16(directory, 0);
    put16(directory, DOS_DATE_1980_01_01);
    put32(directory, crc);
    put32(directory, uint32_t(packed.size()));
    put32(directory, uint32_t(data.size()));
    put16(directory, uint32_t(name.size()));
    put16(directory, 0); // extra field
    put16(directory, 0); // comment
    put16(directory, 0); // disk
    put16(directory, 0); // internal attributes
    put32(directory, UNIX_REGULAR_FILE << 16);
    put32(directory, local);
    directory += name;
    return true;
}

bool write_replacing(const std::string& path, const std::string& data) {
    std::string error;
    return tools::replace_file(path, data, error);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: krvpack <archive> <folder> <file relative to folder>...\n");
        return 1;
    }
    const std::string folder = argv[2];
    const size_t count = size_t(argc - 3);
    if (count > ENTRIES_MAX) {
        fprintf(stderr, "krvpack: more than %zu files\n", ENTRIES_MAX);
        return 1;
    }
    std::string archive, directory;
    for (int i = 3; i < argc; ++i) {
        const std::string name = argv[i];
        if (!name_valid(name)) {
            fprintf(stderr, "krvpack: '%s' is no valid archive name\n", name.c_str());
            return 1;
        }
        std::string data;
        if (!read_all(folder + "/" + name, data)) {
            fprintf(stderr, "krvpack: cannot read '%s/%s'\n", folder.c_str(), name.c_str());
            return 2;
        }
        if (!add_entry(name, data, archive, directory)) {
            fprintf(stderr, "krvpack: cannot pack '%s'\n", name.c_str());
            return 2;
        }
    }
    if (archive.size() + directory.size() > UINT32_MAX) {
        fprintf(stderr, "krvpack: the archive would exceed 4 GiB\n");
        return 2;
    }
    const auto directory_offset = uint32_t(archive.size());
    archive += directory;
    put32(archive, 0x06054B50);
    put16(archive, 0); // this disk
    put16(archive, 0); // disk of the directory
    put16(archive, uint32_t(count));
    put16(archive, uint32_t(count));
    put32(archive, uint32_t(directory.size()));
    put32(archive, directory_offset);
    put16(archive, 0); // comment
    if (!write_replacing(argv[1], archive)) {
        fprintf(stderr, "krvpack: cannot write '%s'\n", argv[1]);
        return 2;
    }
    return 0;
}

// Fixtures of the virtual file system tests: temporary host folders, a message recorder and a
// zip writer that builds archives byte by byte (stored or deflated with zlib).
#pragma once

#include "kernel/msg.h"
#include "support/temp_folder.h"
#include "ufs/ufs.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ufs_test {

namespace fs = std::filesystem;

using kelvo::read_host_file;
using kelvo::write_host_file;

// A new temporary folder that the caller removes.
inline fs::path make_temp_folder() {
    return kelvo::make_temp_folder("ufs_test_");
}

// Every message while it exists.
class message_log_t : public kelvo::message_handler_t {
  public:
    void handle(const kelvo::string& text, uint32_t level) override {
        lines.push_back({text.c_str(), level});
    }
    bool has(const std::string& text, uint32_t level = kelvo::MSG_ERROR) const {
        for (const auto& line : lines)
            if (line.first == text && line.second == level)
                return true;
        return false;
    }
    size_t errors() const {
        size_t n = 0;
        for (const auto& line : lines)
            n += line.second == kelvo::MSG_ERROR;
        return n;
    }
    std::vector<std::pair<std::string, uint32_t>> lines;
};

// The whole content of a virtual file read in steps of `step` bytes; "<null>" when it cannot
// be opened, "<fail>" when a read fails.
inline std::string ufs_read_all(const char* path, size_t step = 8192) {
    kelvo::auto_ptr_t<kelvo::file_t> file(kelvo::fs_open(path));
    if (!file)
        return "<null>";
    std::string out;
    const uint64_t size = file->get_size();
    std::vector<char> buffer(step);
    while (out.size() < size) {
        const size_t n = std::min<uint64_t>(step, size - out.size());
        if (!file->read(buffer.data(), n))
            return "<fail>";
        out.append(buffer.data(), n);
    }
    return out;
}

// Deterministic bytes that deflate to about half their size.
inline std::string test_bytes(size_t n, uint32_t seed) {
    std::string out(n, 0);
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = char((x >> 16) % 32 + 'A' + (i % 7 == 0 ? 1 : 0));
    }
    return out;
}

enum : uint8_t { HOST_MSDOS = 0, HOST_UNIX = 3, HOST_NTFS = 10 };

struct zip_entry_t {
    std::string name;
    std::string data;
    uint16_t method = 0; // 8 deflates; any other number stores the bytes under that method
    uint8_t host = HOST_UNIX;
    uint32_t external = 0xFFFFFFFF; // default: a regular file or, for names ending in "/", a folder
    uint32_t size_delta = 0;        // added to the uncompressed size written in the directory
};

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
    EXPECT_EQ(deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&s, uLong(data.size())), 0);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

inline std::string zip_build(const std::vector<zip_entry_t>& entries,
                             const std::string& comment = "") {
    std::string out, directory;
    for (const zip_entry_t& e : entries) {
        const bool folder = !e.name.empty() && e.name.back() == '/';
        uint32_t external = e.external;
        if (external == 0xFFFFFFFF) {
            if (e.host == HOST_UNIX)
                external = (folder ? 040755u : 0100644u) << 16;
            else
                external = folder ? 0x10 : 0x20;
        }
        const std::string packed = e.method == 8 ? raw_deflate(e.data) : e.data;
        const auto crc =
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size())));
        const auto local = uint32_t(out.size());
        put32(out, 0x04034B50);
        put16(out, 20);
        put16(out, 0);
        put16(out, e.method);
        put32(out, 0);
        put32(out, crc);
        put32(out, uint32_t(packed.size()));
        put32(out, uint32_t(e.data.size()) + e.size_delta);
        put16(out, uint32_t(e.name.size()));
        put16(out, 4);
        out += e.name;
        out += "XXXX"; // an extra field, so that the data offset depends on it
        out += packed;

        put32(directory, 0x02014B50);
        put16(directory, uint32_t(e.host) << 8 | 20);
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, e.method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, uint32_t(packed.size()));
        put32(directory, uint32_t(e.data.size()) + e.size_delta);
        put16(directory, uint32_t(e.name.size()));
        put16(directory, 2);
        put16(directory, 3);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, external);
        put32(directory, local);
        directory += e.name;
        directory += "ee";
        directory += "ccc";
    }
    const auto directory_offset = uint32_t(out.size());
    out += directory;
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, uint32_t(entries.size()));
    put16(out, uint32_t(entries.size()));
    put32(out, uint32_t(directory.size()));
    put32(out, directory_offset);
    put16(out, uint32_t(comment.size()));
    out += comment;
    return out;
}

// Fresh global devices over a temporary folder, removed with the fixture.
class ufs_fixture_t : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(root.empty());
        kelvo::fs_create_devices();
    }
    void TearDown() override {
        for (kelvo::fs_device_t* device : mounted) {
            kelvo::ufs_get_device()->unmount(device);
            delete device;
        }
        kelvo::fs_destroy_devices();
    }

    // Mounts a device (the host folder root/source for host types) and keeps it for TearDown.
    kelvo::fs_device_t* mount(uint32_t type, const std::string& source, const char* mount_point,
                              int32_t priority, bool read_only = false) {
        const std::string native = source.empty() ? source : (root / source).string();
        if (type != kelvo::FS_TYPE_ZIP && type != kelvo::FS_TYPE_RESCONVERT)
            fs::create_directories(native);
        kelvo::fs_device_t* device =
            kelvo::ufs_mount(read_only, native.c_str(), type, mount_point, priority);
        EXPECT_NE(device, nullptr) << source;
        if (device)
            mounted.push_back(device);
        return device;
    }

    kelvo::temp_folder_t temp{"ufs_test_"};
    const fs::path& root = temp.path();
    std::vector<kelvo::fs_device_t*> mounted;
};

} // namespace ufs_test

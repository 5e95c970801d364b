// Reading 64 MiB through the virtual file system in 8 KB steps: a stored and a deflated entry
// of a ".krv" archive and a file of a mounted host folder, against the same bytes read from a
// plain host file with the platform's own reads.
#include "platform/plat_file.h"
#include "ufs/ufs.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kelvo;

namespace {

constexpr size_t DATA_SIZE = 64u << 20;
constexpr size_t STEP = 8192;

void put16(std::string& out, uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Text-like bytes that deflate to about a third of their size.
std::string bench_bytes() {
    std::string out(DATA_SIZE, 0);
    uint32_t x = 1;
    for (size_t i = 0; i < DATA_SIZE; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = char("etaoin shrdlu\n"[(x >> 16) % 14]);
    }
    return out;
}

std::string raw_deflate(const std::string& data) {
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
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

// An archive with the entries "stored.bin" (method 0) and "deflated.bin" (method 8).
std::string zip_of(const std::string& data) {
    struct entry_t {
        const char* name;
        uint16_t method;
        std::string packed;
    };
    const entry_t entries[] = {{"stored.bin", 0, data}, {"deflated.bin", 8, raw_deflate(data)}};
    const auto crc =
        uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    std::string out, directory;
    for (const entry_t& e : entries) {
        const auto local = uint32_t(out.size());
        const auto name_length = uint32_t(strlen(e.name));
        for (std::string* part : {&out, &directory}) {
            const bool central = part == &directory;
            put32(*part, central ? 0x02014B50 : 0x04034B50);
            if (central)
                put16(*part, 3u << 8 | 20);
            put16(*part, 20);
            put16(*part, 0);
            put16(*part, e.method);
            put32(*part, 0);
            put32(*part, crc);
            put32(*part, uint32_t(e.packed.size()));
            put32(*part, uint32_t(data.size()));
            put16(*part, name_length);
            put16(*part, 0);
            if (central) {
                put16(*part, 0);
                put16(*part, 0);
                put16(*part, 0);
                put32(*part, 0100644u << 16);
                put32(*part, local);
            }
            *part += e.name;
        }
        out += e.packed;
    }
    const auto directory_offset = uint32_t(out.size());
    out += directory;
    put32(out, 0x06054B50);
    put32(out, 0);
    put16(out, 2);
    put16(out, 2);
    put32(out, uint32_t(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

void write_file(const std::filesystem::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

// The files, written once, and the mounts over them.
struct bench_data_t {
    bench_data_t() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ufs_bench_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            abort();
        folder = pattern;
        const std::string data = bench_bytes();
        std::filesystem::create_directories(folder / "host");
        write_file(folder / "host/plain.bin", data);
        write_file(folder / "data.krv", zip_of(data));
        fs_create_devices();
        zip = ufs_mount(true, (folder / "data.krv").c_str(), FS_TYPE_ZIP, "/zip", 50);
        host = ufs_mount(true, (folder / "host").c_str(), FS_TYPE_HOST_DIR, "/host", 40);
        if (!zip || !host)
            abort();
    }
    ~bench_data_t() {
        ufs_get_device()->unmount(zip);
        ufs_get_device()->unmount(host);
        delete zip;
        delete host;
        fs_destroy_devices();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
    fs_device_t* zip = nullptr;
    fs_device_t* host = nullptr;
};

bench_data_t& bench_data() {
    static bench_data_t data;
    return data;
}

void read_virtual(benchmark::State& state, const char* path) {
    bench_data();
    std::vector<char> buffer(STEP);
    for (auto _ : state) {
        auto_ptr_t<file_t> file(fs_open(path));
        for (size_t at = 0; at < DATA_SIZE; at += STEP)
            if (!file || !file->read(buffer.data(), STEP)) {
                state.SkipWithError("read failed");
                return;
            }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DATA_SIZE));
}

void BM_plain_host_file(benchmark::State& state) {
    const std::string path = (bench_data().folder / "host/plain.bin").string();
    std::vector<char> buffer(STEP);
    for (auto _ : state) {
        plat_file_t* file = plat_file_open_read(path.c_str());
        for (size_t at = 0; at < DATA_SIZE; at += STEP)
            if (!file || !plat_file_read_at(file, buffer.data(), STEP, at)) {
                state.SkipWithError("read failed");
                break;
            }
        plat_file_close(file);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DATA_SIZE));
}

void BM_vfs_host_file(benchmark::State& state) {
    read_virtual(state, "/host/plain.bin");
}
void BM_vfs_zip_stored(benchmark::State& state) {
    read_virtual(state, "/zip/stored.bin");
}
void BM_vfs_zip_deflated(benchmark::State& state) {
    read_virtual(state, "/zip/deflated.bin");
}

} // namespace

BENCHMARK(BM_plain_host_file)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vfs_host_file)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vfs_zip_stored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vfs_zip_deflated)->Unit(benchmark::kMillisecond);

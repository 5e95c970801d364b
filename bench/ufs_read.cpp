// Reading 64 MiB through the virtual file system in 8 KB steps: a stored and a deflated entry
// of a ".krv" archive and a file of a mounted host folder, against the same bytes read from a
// plain host file with the platform's own reads.
#include "bench_zip.h"
#include "platform/plat_file.h"
#include "ufs/ufs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace kelvo;

namespace {

constexpr size_t DATA_SIZE = 64u << 20;
constexpr size_t STEP = 8192;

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
        bench_zip::write_file(folder / "host/plain.bin", data);
        bench_zip::write_file(folder / "data.krv", bench_zip::build({{"stored.bin", data, 0},
                                                                     {"deflated.bin", data, 8}}));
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

// The whole file in STEP-byte reads through the virtual file system; false when a read fails.
bool read_virtual_once(const char* path, std::vector<char>& buffer) {
    auto_ptr_t<file_t> file(fs_open(path));
    for (size_t at = 0; at < DATA_SIZE; at += STEP)
        if (!file || !file->read(buffer.data(), STEP))
            return false;
    benchmark::DoNotOptimize(buffer.data());
    return true;
}

// The same bytes with the platform's own reads at the same offsets.
bool read_plain_once(const std::string& path, std::vector<char>& buffer) {
    plat_file_t* file = plat_file_open_read(path.c_str());
    bool ok = file != nullptr;
    for (size_t at = 0; ok && at < DATA_SIZE; at += STEP)
        ok = plat_file_read_at(file, buffer.data(), STEP, at);
    plat_file_close(file);
    benchmark::DoNotOptimize(buffer.data());
    return ok;
}

void read_virtual(benchmark::State& state, const char* path) {
    bench_data();
    std::vector<char> buffer(STEP);
    for (auto _ : state)
        if (!read_virtual_once(path, buffer)) {
            state.SkipWithError("read failed");
            return;
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DATA_SIZE));
}

void BM_plain_host_file(benchmark::State& state) {
    const std::string path = (bench_data().folder / "host/plain.bin").string();
    std::vector<char> buffer(STEP);
    for (auto _ : state)
        if (!read_plain_once(path, buffer)) {
            state.SkipWithError("read failed");
            return;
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

// The mounted host folder against the plain reads, taken in turns within each iteration so that
// both meet the same machine load. The reported time is the mounted folder's; "ratio" is its
// total time over the plain reads' total (the limit is 1.3).
void BM_vfs_host_file_vs_plain(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    const std::string path = (bench_data().folder / "host/plain.bin").string();
    std::vector<char> buffer(STEP);
    double plain_s = 0, vfs_s = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        const bool plain_ok = read_plain_once(path, buffer);
        const auto t1 = clock::now();
        const bool vfs_ok = read_virtual_once("/host/plain.bin", buffer);
        const auto t2 = clock::now();
        if (!plain_ok || !vfs_ok) {
            state.SkipWithError("read failed");
            return;
        }
        plain_s += std::chrono::duration<double>(t1 - t0).count();
        vfs_s += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["plain_ms"] = 1000 * plain_s / double(state.iterations());
    state.counters["ratio"] = plain_s > 0 ? vfs_s / plain_s : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DATA_SIZE));
}

} // namespace

BENCHMARK(BM_plain_host_file)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vfs_host_file)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vfs_zip_stored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vfs_zip_deflated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vfs_host_file_vs_plain)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);

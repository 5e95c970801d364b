// Mounting a flat archive of 40,000 small entries (the most a ".krv" may hold, all in one folder)
// against reading its central directory alone: the same buffered reads of every directory record
// and name through the direct host folder device, without building the tree.
#include "bench_zip.h"
#include "ufs/ufs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace kelvo;

namespace {

constexpr uint32_t ENTRIES = 40000;

struct bench_archive_t {
    bench_archive_t() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zip_bench_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            abort();
        folder = pattern;
        path = (folder / "flat.krv").string();
        std::vector<bench_zip::entry_t> entries;
        for (uint32_t i = 0; i < ENTRIES; ++i) {
            char name[32];
            snprintf(name, sizeof name, "unit_%05u.sii", (i * 7919u) % ENTRIES);
            entries.push_back(
                {name, "SiiNunit\n{\nunit : .u" + std::to_string(i) + " {\n}\n}\n", 0});
        }
        bench_zip::write_file(path, bench_zip::build(entries));
        fs_create_devices();
    }
    ~bench_archive_t() {
        fs_destroy_devices();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
    std::string path;
};

bench_archive_t& bench_archive() {
    static bench_archive_t archive;
    return archive;
}

uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Every central directory record and name read as the mount reads them; the number of records
// read, 0 on a failure.
uint32_t read_central_directory(const std::string& path) {
    auto_ptr_t<file_t> file(fs_open_read_on_device(path.c_str(), FS_DEVICE_HOST));
    if (!file)
        return 0;
    const uint64_t size = file->get_size();
    uint8_t tail[22];
    if (size < sizeof tail || !file->read_at(tail, sizeof tail, size - sizeof tail) ||
        le32(tail) != 0x06054B50)
        return 0;
    const uint32_t count = le16(tail + 10);
    file->position = le32(tail + 16);
    uint8_t record[46];
    char name[256];
    for (uint32_t k = 0; k < count; ++k) {
        if (!file->read(record, sizeof record) || le32(record) != 0x02014B50 ||
            !file->read(name, le16(record + 28)))
            return 0;
        file->position += uint64_t(le16(record + 30)) + le16(record + 32);
    }
    benchmark::DoNotOptimize(name);
    return count;
}

// The device made and deleted; only the making is timed.
bool mount_once(const std::string& path, double& seconds) {
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    fs_device_t* device = fs_create_device(FS_TYPE_ZIP, path.c_str(), true);
    const auto t1 = clock::now();
    const bool ok = device && device->valid && device->stat("/unit_39999.sii", nullptr);
    delete device;
    seconds = std::chrono::duration<double>(t1 - t0).count();
    return ok;
}

void BM_zip_read_central_directory(benchmark::State& state) {
    const std::string& path = bench_archive().path;
    for (auto _ : state)
        if (read_central_directory(path) != ENTRIES) {
            state.SkipWithError("reading the directory failed");
            return;
        }
}

void BM_zip_mount(benchmark::State& state) {
    const std::string& path = bench_archive().path;
    for (auto _ : state) {
        double seconds = 0;
        if (!mount_once(path, seconds)) {
            state.SkipWithError("mount failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

// Both in turns within each iteration, so that they meet the same machine load. The reported
// time is the mount's; "ratio" is its total time over the directory reads' total (the limit
// is 2).
void BM_zip_mount_vs_directory(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    const std::string& path = bench_archive().path;
    double directory_s = 0, mount_s = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        const bool read_ok = read_central_directory(path) == ENTRIES;
        const auto t1 = clock::now();
        double seconds = 0;
        if (!read_ok || !mount_once(path, seconds)) {
            state.SkipWithError("reading or mounting failed");
            return;
        }
        directory_s += std::chrono::duration<double>(t1 - t0).count();
        mount_s += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["directory_ms"] = 1000 * directory_s / double(state.iterations());
    state.counters["ratio"] = directory_s > 0 ? mount_s / directory_s : 0;
}

} // namespace

BENCHMARK(BM_zip_read_central_directory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zip_mount)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_zip_mount_vs_directory)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);

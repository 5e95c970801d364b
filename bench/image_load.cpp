// Loading a 2048 x 2048 RGBA image through the resource manager (open, decode into the pool,
// destroy the item again) against the least the same work costs outside the engine: the PNG
// decoded by libpng straight from a host file into a heap block, and the Targa, which is stored
// as its pixels, read whole with one host read.
#include "kernel/mm/c_item.h"
#include "kernel/mm/m_server.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "kernel/sys/sys.h"
#include "ufs/ufs.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kelvo;

namespace {

// Generates one picture, stores it in two encodings and times four ways of getting its pixels into
// memory. The first benchmark to ask for the shared world builds it, which writes both files to a
// temporary host folder and mounts that folder for the engine. The manager benchmarks then name
// the files by virtual path, while the plain ones take the host path of the same files, so both
// sides read identical bytes. Every benchmark reports its rate over the decoded pixel size, not
// the file size, so the PNG and Targa figures compare directly.
constexpr uint32_t SIDE = 2048;

// Smooth gradients with a little noise: compresses about as well as a real texture.
std::vector<uint8_t> bench_pixels() {
    std::vector<uint8_t> pixels(size_t(SIDE) * SIDE * 4);
    uint32_t x = 1;
    for (uint32_t y = 0; y < SIDE; ++y) {
        for (uint32_t i = 0; i < SIDE; ++i) {
            // A linear congruential step that relies on unsigned wrap-around; the fixed seed gives
            // the same pixels, and so the same files, on every run.
            x = x * 1103515245u + 12345u;
            uint8_t* p = &pixels[(size_t(y) * SIDE + i) * 4];
            // Bits 16 to 18 add noise of 0 to 7. The sum can pass 255 and wraps in the cast: at i
            // = 2047 with noise 7, 255 + 7 = 262 is stored as 6.
            p[0] = uint8_t(i / 8 + ((x >> 16) & 7));
            p[1] = uint8_t(y / 8);
            p[2] = uint8_t((i + y) / 16);
            p[3] = 255;
        }
    }
    return pixels;
}

// libpng's write callback: the io pointer is the std::string given to png_set_write_fn, and each
// chunk of output is added to its end.
void png_append(png_structp png, png_bytep data, size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}

std::string png_file(const std::vector<uint8_t>& pixels) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here with a non-zero value. Without the files there
    // is nothing to measure, so the process ends.
    if (setjmp(png_jmpbuf(png)))
        abort();
    png_set_write_fn(png, &out, png_append, nullptr);
    png_set_IHDR(png, info, SIDE, SIDE, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < SIDE; ++y)
        png_write_row(png, &pixels[size_t(y) * SIDE * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Uncompressed true colour, 32 bits, top-left origin.
std::string tga_file(const std::vector<uint8_t>& pixels) {
    // The 18-byte header starts as zeros, so only the fields that differ are set. Sizes are stored
    // low byte first: 2048 = 0x0800 gives 0x00, then 0x08.
    std::string out(18, '\0');
    out[2] = 2;
    out[12] = char(SIDE & 0xFF);
    out[13] = char(SIDE >> 8);
    out[14] = char(SIDE & 0xFF);
    out[15] = char(SIDE >> 8);
    out[16] = 32;
    out[17] = 0x20;
    out.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
    return out;
}

// The files in a temporary folder mounted at the virtual root, and the memory server running.
struct bench_world_t {
    bench_world_t() {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable
        // string, and it holds the real folder name only after the call.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kelvo_img_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            abort();
        folder = pattern;
        const std::vector<uint8_t> pixels = bench_pixels();
        write("image.png", png_file(pixels));
        write("image.tga", tga_file(pixels));
        fs_create_devices();
        root = ufs_mount(true, folder.c_str(), FS_TYPE_HOST_DIR, "", 0);
        vprocess_pool_init();
        sys_init();
        memory_server_start();
    }
    // The device is unmounted before it is deleted, and the host folder is removed last, once
    // nothing is mounted on it.
    ~bench_world_t() {
        vprocess_stop_all();
        vprocess_run();
        sys_shutdown();
        ufs_get_device()->unmount(root);
        delete root;
        fs_destroy_devices();
        std::filesystem::remove_all(folder);
    }
    // The stream closes when the function returns, so the data has left its buffer before the
    // folder is mounted and read.
    void write(const char* name, const std::string& data) const {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(data.data(), std::streamsize(data.size()));
    }
    std::string host(const char* name) const { return (folder / name).string(); }

    std::filesystem::path folder;
    fs_device_t* root = nullptr;
};

// Built on the first call and destroyed at program exit. The library may call a benchmark function
// several times to settle the iteration count, and the setup is not repeated.
bench_world_t& world() {
    static bench_world_t instance;
    return instance;
}

// One load per iteration: the item is destroyed when its reference goes.
void load_through_manager(benchmark::State& state, const char* path) {
    // Called for its side effect: the mount and the memory server must exist before the timed loop
    // starts.
    world();
    for (auto _ : state) {
        c_item_t* item =
            mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, path, nullptr, C_ITEM_DESTROY_AT_ONCE);
        // The data pointer must be read before the reference is dropped, because the drop can
        // destroy the item.
        benchmark::DoNotOptimize(item->data);
        item->drop_reference();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(SIDE) * SIDE * 4);
}

void bm_png_resource(benchmark::State& state) {
    load_through_manager(state, "/image.png");
}

void bm_tga_resource(benchmark::State& state) {
    load_through_manager(state, "/image.tga");
}

// Fills pixels with rows of 2048 * 4 = 8192 bytes, so the block must hold SIDE * SIDE * 4 bytes
// and the file must be 8-bit RGBA of that size, as no conversion is requested. Returns false on a
// libpng error; the caller keeps ownership of the file and the block.
bool png_decode_plain(FILE* file, uint8_t* pixels) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    for (uint32_t y = 0; y < SIDE; ++y)
        png_read_row(png, pixels + size_t(y) * SIDE * 4, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void bm_png_libpng(benchmark::State& state) {
    const std::string path = world().host("image.png");
    for (auto _ : state) {
        FILE* file = fopen(path.c_str(), "rb");
        // Allocated inside the loop so that the cost of the block counts in each iteration; malloc
        // also avoids the zero fill a vector would add.
        auto* pixels = static_cast<uint8_t*>(malloc(size_t(SIDE) * SIDE * 4));
        if (!file || !pixels || !png_decode_plain(file, pixels))
            state.SkipWithError("plain PNG decode failed");
        benchmark::DoNotOptimize(pixels);
        free(pixels);
        // After a failure the cleanup still runs: free accepts null, but fclose does not.
        if (file)
            fclose(file);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(SIDE) * SIDE * 4);
}

void bm_tga_read(benchmark::State& state) {
    const std::string path = world().host("image.tga");
    const size_t size = 18 + size_t(SIDE) * SIDE * 4;
    for (auto _ : state) {
        FILE* file = fopen(path.c_str(), "rb");
        auto* bytes = static_cast<uint8_t*>(malloc(size));
        // With an element size of 1, fread returns a byte count, so a short file shows up as a
        // mismatch with 18 + 16,777,216 bytes.
        if (!file || !bytes || fread(bytes, 1, size, file) != size)
            state.SkipWithError("plain read failed");
        benchmark::DoNotOptimize(bytes);
        free(bytes);
        if (file)
            fclose(file);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(SIDE) * SIDE * 4);
}

} // namespace

BENCHMARK(bm_png_resource)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_png_libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_tga_resource)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_tga_read)->Unit(benchmark::kMillisecond);

// Files for the benchmarks that draw on the real GL implementation: writing a file with its
// folders, the demo data's sources, their generic effects copied into a data folder, and a
// small checker texture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelvo::bench_data {

inline void write_file(const std::filesystem::path& path, const std::string& data) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(data.data(), data.size());
}

// The demo data's sources: data/base of the tree the benchmark was built from (the build
// folder is two levels below the tree), else as the compiler named this file.
inline std::filesystem::path data_folder() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path beside = exe.parent_path() / "../../data/base";
    if (!error && std::filesystem::exists(beside / "effect"))
        return beside;
    return std::filesystem::path(__FILE__).parent_path() / "../data/base";
}

// Copies the demo data's generic effects into folder/effect/generic; false when they are not
// found.
inline bool copy_generic_effects(const std::filesystem::path& folder) {
    std::error_code copied;
    std::filesystem::create_directories(folder / "effect", copied);
    std::filesystem::copy(data_folder() / "effect" / "generic", folder / "effect/generic",
                          std::filesystem::copy_options::recursive, copied);
    return !copied;
}

// An uncompressed 24-bit TGA of w x h texels in a checker of four colours.
inline std::string checker_tga(uint32_t w, uint32_t h) {
    std::string out(18, '\0');
    out[2] = 2;
    out[12] = char(w & 0xFF);
    out[13] = char(w >> 8);
    out[14] = char(h & 0xFF);
    out[15] = char(h >> 8);
    out[16] = 24;
    const char colours[4][3] = {
        {0, 0, char(255)}, {0, char(255), 0}, {char(255), 0, 0}, {char(255), char(255), char(255)}};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            out.append(colours[(x + 2 * y) % 4], 3);
    return out;
}

} // namespace kelvo::bench_data

// The demo data as the traffic's soak and benchmark run it, copied from the staged data into a
// folder of their own: every material takes one plain effect ("e0", nothing is drawn), and
// the demo road look carries two lanes each way. With the demo's one lane each way the chains'
// density limit holds fewer cars than the pool; the wider look, as a player would edit it in
// the road definitions, gives the town room for all sixty.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kelvo {

inline bool traffic_demo_data_copy(const std::filesystem::path& stage,
                                   const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (const char* dir : {"def", "map", "material", "model", "sound", "system", "unit", "vehicle"}) {
        fs::copy(stage / dir, folder / dir, fs::copy_options::recursive, error);
        if (error)
            return false;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder / "material"))
        if (entry.path().extension() == ".mat")
            std::ofstream(entry.path(), std::ios::trunc) << "material : \"e0\" {\n}\n";
    const fs::path roads = folder / "def/world/road.def";
    std::string text;
    {
        std::ifstream in(roads, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string one_lane = "|false|1|0|false|Two lanes\"";
    const size_t at = text.find(one_lane);
    if (at == std::string::npos)
        return false;
    text.replace(at, one_lane.size(), "|false|2|0|false|Two lanes\"");
    std::ofstream out(roads, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

} // namespace kelvo

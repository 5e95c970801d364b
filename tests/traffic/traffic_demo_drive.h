// The headless demo drive of the traffic's soak and benchmark. The demo data is copied from the
// staged data into a folder of their own: every material takes one plain effect ("e0", nothing
// is drawn), and the demo road look carries two lanes each way. With the demo's one lane each
// way the chains' density limit holds fewer cars than the pool; the wider look, as a player
// would edit it in the road definitions, gives the town room for all sixty.
#pragma once

#include "effects/particles/flare_hookups.h"
#include "management/ctrl/game_ctrl.h"
#include "models/model_inst.h"
#include "models/model_object.h"
#include "render/front/r_viewport.h"
#include "world_render/prefab/prefab_builder.h"
#include "world_render/road/road_geometry.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kelvo {

// two_lanes: the demo road look widened to two lanes each way; false keeps the shipped data.
inline bool traffic_demo_data_copy(const std::filesystem::path& stage,
                                   const std::filesystem::path& folder, bool two_lanes = true) {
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
    if (!two_lanes)
        return true;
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

// Phase 0 starts what the drive's items and cars are made with (the model and hookup classes,
// the road and prefab builders), phase 1 stops it again in reverse order.
inline bool traffic_demo_classes_apply(int32_t phase) {
    if (phase != 0) {
        prefab_builder_apply(1);
        road_builder_apply(1);
        fx_hookup_classes_apply(1);
        model_object_classes_apply(1);
        return model_classes_apply(1);
    }
    model_classes_apply(0);
    model_object_classes_apply(0);
    return fx_hookup_classes_apply(0) && road_builder_apply(0) && prefab_builder_apply(0);
}

// The game's viewport of the drive: 640 x 480 pixels, 60 degrees, from 0.5 m to 1000 m.
inline viewport_t traffic_demo_viewport() {
    viewport_t viewport;
    viewport.left = 0;
    viewport.right = 640;
    viewport.bottom = 0;
    viewport.top = 480;
    viewport.z_near = 0.5f;
    viewport.z_far = 1000.0f;
    viewport.fov_deg = 60.0f;
    return viewport;
}

inline double traffic_demo_no_time() {
    return 0.0;
}

// The drive started on the demo city. Its activation is never cut short by the time it takes,
// so every run activates the same items.
// mission: the mission to start ("" for none).
inline void traffic_demo_start(game_ctrl_u* drive, const char* mission = "") {
    drive->activation_clock_ms = &traffic_demo_no_time;
    drive->start_game("/map/demo.mbd", mission);
}

} // namespace kelvo

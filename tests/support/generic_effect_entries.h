// Archive entries every test archive of a game run needs: the engine's generic effects and
// their programs, read from the source data (the game's start-up begins the line renderer,
// which needs its effect, before it opens a window).
#pragma once

#include "ufs/ufs_test_util.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {

inline std::vector<ufs_test::zip_entry_t>
with_generic_effects(std::vector<ufs_test::zip_entry_t> entries) {
    const std::filesystem::path folder =
        std::filesystem::path(KELVO_DATA_SOURCE) / "effect" / "generic";
    for (const auto& file : std::filesystem::directory_iterator(folder))
        entries.push_back({"effect/generic/" + file.path().filename().string(),
                           ufs_test::read_host_file(file.path()), 8});
    return entries;
}

} // namespace kelvo

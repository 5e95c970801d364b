// The text of a high-score file as the game writes it: a table whose rows (player name, score)
// stand in the order given, each with the time when one is given.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelvo {

inline std::string high_score_text(const std::vector<std::pair<std::string, int32_t>>& rows,
                                   const std::string& time = "") {
    std::string text = "SiiNunit\n{\nhigh_score_data_table : _nameless.1 {\n data_table: " +
                       std::to_string(rows.size()) + "\n";
    for (size_t i = 0; i < rows.size(); ++i)
        text += " data_table[" + std::to_string(i) + "]: _nameless.r" + std::to_string(i) + "\n";
    text += "}\n";
    for (size_t i = 0; i < rows.size(); ++i)
        text += "high_score_data : _nameless.r" + std::to_string(i) + " {\n player_name: \"" +
                rows[i].first + "\"\n" + (time.empty() ? "" : " time: \"" + time + "\"\n") +
                " score: " + std::to_string(rows[i].second) + "\n}\n";
    return text + "}\n";
}

} // namespace kelvo

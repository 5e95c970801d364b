// The log lines of a run on the demo data that the end-to-end tests do not expect.
#pragma once

#include "support/text_lines.h"

#include <string>
#include <vector>

namespace kelvo {

// The error and warning lines of a run's output.
inline std::vector<std::string> unexpected_log_lines(const std::string& output) {
    std::vector<std::string> left;
    for (const std::string& line : lines_of(output))
        if (line.find("*** ERROR ***") != std::string::npos ||
            line.find("*** WARNING ***") != std::string::npos)
            left.push_back(line);
    return left;
}

} // namespace kelvo

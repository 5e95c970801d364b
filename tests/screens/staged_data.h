// The staged demo data of the screens' demo data tests (KELVO_DATA_BASE, which the build defines
// for those tests).
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace kelvo {

// The bytes of the staged file rel ("ui/main_menu.sii"); empty when it is missing.
inline std::string staged_demo_file(const std::string& rel) {
    std::ifstream in(std::string(KELVO_DATA_BASE) + "/" + rel, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace kelvo

// "/home/controls.def" files that cannot be read, with the error each gives: the same files go
// through the binding sets alone and through the whole program.
#pragma once

#include "management/game_bindings.h"

#include <string>
#include <vector>

namespace kelvo {

struct unreadable_controls_t {
    const char* what;
    std::string content;
    const char* error;
};

inline std::vector<unreadable_controls_t> unreadable_controls() {
    return {
        {"a missing brace", "def commands { }\ndef impulses { def w { impulse:\"horn\" }\n",
         "Malformed definition file '/home/controls.def'."},
        {"a file that includes itself",
         "def commands { }\ndef impulses { def w { impulse:\"horn\" } }\n"
         "@include \"/home/controls.def\"\n",
         "Malformed definition file '/home/controls.def'."},
        {"a file of NUL bytes too large", std::string(CONTROLS_DEF_SIZE_MAX + 1, '\0'),
         "The file '/home/controls.def' is too large - 1048577 bytes (at most 1048576)."},
    };
}

} // namespace kelvo

// The GL error check that GL code runs at chosen points.
#pragma once

#include <cstddef>

namespace kelvo {

struct gl_api_t;

// Reads GL errors until there are none and logs each as "[gl]  file:line text - error code
// (name)" with every backslash turned into a slash. A second invalid-operation error in a row
// (what GL answers between begin and end) ends the reading unlogged; at most 16 errors are
// read, so an implementation that never runs out cannot hold the caller. True when an
// out-of-memory error was among them.
bool gl_check_error(const gl_api_t& gl, const char* text, const char* file, size_t line);

} // namespace kelvo

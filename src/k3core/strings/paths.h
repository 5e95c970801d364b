// Path helpers of the virtual file system. Both the slash and the backslash separate
// components. Helpers that write report false when an output was cut.
#pragma once

#include "k3core/strings/strings_mutable_impl.h"

#include <cstdint>

namespace kelvo {

// Index of the last separator; -1 when there is none.
int32_t path_last_separator(const string& path);

// Splits "dir/name.ext"; any output may be null. dir is the text before the last separator;
// ext runs from the last "." of the last component to the end, the "." included. Without a
// separator a leading "." starts both name and ext: ".cfg" gives name ".cfg", ext ".cfg".
bool path_split(const string& path, mstring_t* dir, mstring_t* name, mstring_t* ext);

// out = dir + name when dir ends with a separator, else dir + "/" + name (so an empty dir
// gives "/" + name).
bool path_join(const string& dir, const string& name, mstring_t& out);
// path_join, then "." (unless ext starts with one) and ext when ext is not empty.
bool path_join_ext(const string& dir, mstring_t& out, const string& name, const string& ext);

// Removes one trailing separator; true when it removed one.
bool path_strip_trailing_separator(mstring_t& path);

// out = the last component's extension with its "."; empty when it has none.
bool path_get_extension(const string& path, mstring_t& out);
// Replaces the last component's extension (from its last ".") with ext, which carries its
// own ".", or appends ext when the component has none.
bool path_set_extension(mstring_t& path, const string& ext);

} // namespace kelvo

/*
 * Paths are taken apart around two indexes, the last separator and the last dot after it. Range
 * copies go through mstring_t::assign_range and joins through format, and their false result for
 * cut text is passed back to the caller. Repeated or mixed separators are kept as they came.
 */
#include "k3core/strings/paths.h"

#include <cstring>

namespace kelvo {
namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// Index of the last "." after the last separator; -1 when the last component has none.
int32_t path_last_dot(const string& path) {
    const char* text = path.c_str();
    const char* dot = strrchr(text, '.');
    // A dot inside a directory name does not count: "a.b/c" has its dot at 1 and its separator at
    // 3, giving -1. Without a separator the limit is -1, so index 0 passes.
    if (!dot || dot - text <= path_last_separator(path))
        return -1;
    return static_cast<int32_t>(dot - text);
}

} // namespace

int32_t path_last_separator(const string& path) {
    const char* text = path.c_str();
    int32_t last = -1;
    for (int32_t i = 0; text[i] != 0; ++i) {
        if (is_separator(text[i]))
            last = i;
    }
    return last;
}

bool path_split(const string& path, mstring_t* dir, mstring_t* name, mstring_t* ext) {
    int32_t sep = path_last_separator(path);
    int32_t dot = path_last_dot(path);
    uint32_t name_from = static_cast<uint32_t>(sep + 1);
    uint32_t name_count = dot < 0 ? STRING_WHOLE : static_cast<uint32_t>(dot) - name_from;
    // With a separator, "a/.cfg" has name_from and dot both at 2, so name comes out empty.
    if (sep < 0 && dot == 0)
        name_count = STRING_WHOLE;

    bool ok = true;
    // Later outputs are still written after a cut one. path must not view an output's buffer,
    // since it is read again after dir is written.
    if (dir)
        ok &= dir->assign_range(path, 0, 0, sep < 0 ? 0 : static_cast<uint32_t>(sep));
    if (name)
        ok &= name->assign_range(path, 0, name_from, name_count);
    if (ext)
        ok &= ext->assign_range(path, 0, dot < 0 ? 0 : static_cast<uint32_t>(dot),
                                dot < 0 ? 0 : STRING_WHOLE);
    return ok;
}

bool path_join(const string& dir, const string& name, mstring_t& out) {
    uint32_t len = dir.length();
    // out must not share its buffer with dir or name, because format overwrites it while reading
    // them.
    if (len > 0 && is_separator(dir.data[len - 1]))
        return out.format("%s%s", dir.c_str(), name.c_str());
    return out.format("%s/%s", dir.c_str(), name.c_str());
}

bool path_join_ext(const string& dir, mstring_t& out, const string& name, const string& ext) {
    if (!path_join(dir, name, out))
        return false;
    if (ext.length() == 0)
        return true;
    if (ext.c_str()[0] != '.' && !out.append_char('.'))
        return false;
    return out.append(ext);
}

bool path_strip_trailing_separator(mstring_t& path) {
    uint32_t len = path.length();
    if (len == 0 || !is_separator(path.data[len - 1]))
        return false;
    path[len - 1] = 0;
    return true;
}

bool path_get_extension(const string& path, mstring_t& out) {
    int32_t dot = path_last_dot(path);
    if (dot < 0)
        return out.assign(string());
    return out.assign_range(path, 0, static_cast<uint32_t>(dot), STRING_WHOLE);
}

bool path_set_extension(mstring_t& path, const string& ext) {
    int32_t dot = path_last_dot(path);
    // "a/b.txt" with ".dds" is overwritten from index 3 and becomes "a/b.dds"; an empty ext just
    // cuts there.
    uint32_t at = dot < 0 ? path.length() : static_cast<uint32_t>(dot);
    return path.assign_range(ext, at, 0, STRING_WHOLE);
}

} // namespace kelvo

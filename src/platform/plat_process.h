// The program's own process: its current folder and the path of its executable.
#pragma once

#include <cstddef>

namespace kelvo {

// Writes the current folder into out (size bytes, terminated); false when it does not fit or
// the host cannot tell (out is then empty).
bool plat_get_cwd(char* out, size_t size);
// False when the folder cannot be made current.
bool plat_set_cwd(const char* path);
// Writes the full path of the running executable; false when the host cannot tell or the path
// does not fit (out is then empty).
bool plat_exe_path(char* out, size_t size);

} // namespace kelvo

// The boxes every editor tool uses: a yes/no question and a warning, both titled "Editor", and
// the open and save dialog for maps and unit files. Each shows the arrow pointer while it is up.
#pragma once

#include <cstdint>

namespace kelvo {

// The most characters of a chosen file name handed back.
inline constexpr uint32_t EDITOR_FILE_NAME_MAX = 254;

// True when Yes was pressed.
bool editor_ask_yes_no(const char* text);
void editor_warning(const char* text);
// Runs the open (open true) or save dialog in initial_folder, a folder of the base written as
// on the host ("base\\map\\" lists "/map/"). On a choice, copies the chosen file's name, without
// its folder and cut to EDITOR_FILE_NAME_MAX characters, into out (at least
// EDITOR_FILE_NAME_MAX + 1 bytes) and answers true; on cancel out is left as it was.
bool editor_file_dialog(char* out, bool open, const char* initial_folder,
                        const char* default_extension, const char* initial_name);
// The virtual folder of a host folder of the base: "base\\map\\" -> "/map/".
void editor_virtual_folder(const char* host_folder, char* out, uint32_t size);

} // namespace kelvo

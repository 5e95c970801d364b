// The host clipboard's plain text, in the engine's 8-bit text (Windows-1252). With SDL's video
// running it is the desktop's clipboard; without (tests, a run without a display) a clipboard of
// the process stands in, so copy and paste still pair up.
#pragma once

#include <string>

namespace kelvo {

// Empties the clipboard and puts text on it; false when the host refuses.
bool plat_clipboard_set_text(const char* text);
// The clipboard's plain text into out; false (out empty) when it holds none or cannot be read.
bool plat_clipboard_get_text(std::string& out);

} // namespace kelvo

// The progress window of long editor operations (map build, refresh of every edge): one
// modeless window with a line of text. The operation updates it once per step; each update lets
// the host draw it and take the pending input.
#pragma once

namespace kelvo {

// Opens the progress window, titled text when text is not empty. Nothing while one is open.
void editor_progress_open(const char* text);
// Puts text (when not empty) into the window, then lets the host take one step.
void editor_progress_update(const char* text);
void editor_progress_close();
// Whether the progress window is open.
bool editor_progress_shown();

} // namespace kelvo

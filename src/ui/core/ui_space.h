// The UI space of the window being laid out or drawn: its size in UI units (1024 x 768 until a
// window sets it), the horizontal offset a keep-aspect window adds on wide screens, whether the
// window keeps its aspect, and the UI screen size in pixels. The windows set it while they draw;
// the markup layout and drawing read it.
#pragma once

namespace kelvo {

struct ui_space_t {
    float width = 1024.0f;
    float height = 768.0f;
    float x_offset = 0.0f; // added to horizontal positions of keep-aspect windows
    bool keep_aspect = false;
    float screen_width = 1024.0f; // pixels
    float screen_height = 768.0f;

    float window_aspect() const { return height > 0.0f ? width / height : 1.0f; }
    float screen_aspect() const {
        return screen_height > 0.0f ? screen_width / screen_height : 1.0f;
    }
};

// The current UI space (one per program; the defaults until a window sets it).
ui_space_t& ui_space();

} // namespace kelvo

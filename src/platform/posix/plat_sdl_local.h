// The SDL2 window host's own declarations, shared by its window and event files.
#pragma once

#include "platform/plat_window.h"

#include <SDL.h>

#include <deque>

namespace kelvo {

struct plat_sdl_window_t : plat_window_t {
    SDL_Window* sdl = nullptr;
    plat_sdl_window_t* next = nullptr;
    int32_t pixel_format = 0; // the GL pixel format set on the window (plat_wgl.h), 0: none
};

// Sets what SDL must know before any of its subsystems starts (signals, session bus, video
// drivers); every place that starts one calls it first.
void plat_sdl_prepare();

// Drops one reference on SDL's video; the last one forgets the display's GL configurations, and
// the last SDL user quits SDL.
void plat_sdl_video_quit();

// Forgets the GL configurations read of the display (plat_wgl.cpp); called once SDL's video has
// closed its display connection, whose address a later connection may reuse.
void plat_wgl_forget_configs();

// The host's live windows, newest first.
plat_sdl_window_t* plat_sdl_windows();
// The live window with that SDL id, or null (a window already destroyed).
plat_sdl_window_t* plat_sdl_window_from_id(uint32_t id);

// The set-1 key code of a key, 0x80 added for extended keys; 0 for keys that have none.
uint8_t plat_sdl_key_code(SDL_Scancode scancode);

// Appends the messages of one SDL event, none for events the window manager has no message
// for. Tracks across events whether one of the program's windows has the keyboard focus, to
// send the program's activation to every window.
void plat_sdl_translate(const SDL_Event& event, std::deque<plat_msg_t>& out);
// Forgets that tracking (the host's windowing is shut down).
void plat_sdl_translate_reset();

} // namespace kelvo

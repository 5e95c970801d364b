// kmt, the markup language of every UI text, and its layout engine.
//
// A text mixes plain characters with tags in angle brackets and backslash colour escapes:
//   <font face=name type=page xscale= yscale= spacing= p2p=true> ... </font>
//   <align hstyle=left|center|right vstyle=top|center|bottom right= bottom= adjust=ceil|round>
//   ... </align>   <br offset=>  <hbr>  <ret>  <offset hshift= vshift=>  <color value=hex>
//   <img src= color= width= height= left= top= right= bottom= xscale= yscale= ka= p2p=>
//   <nowrap> </nowrap>  <verbatim> </verbatim>  \r \g \b \y \c \m \w (colours, others black)
// Text from users, files or the log is laid out with kmt_emit_raw, which reads no markup at
// all.
//
// The layout is one process-wide state: a caller sets the target with kmt_set_viewport, calls
// kmt_emit one or more times (pen, fonts, colour and alignment carry over), copies the global
// item buffer (kmt_buffer.h) into its own, empties it and calls kmt_reset_state.
//
// Coordinates are UI units of the current UI space (ui_space.h), y upwards. In pixel mode the
// layout runs in screen pixels and converts its items back to UI units at the end of each call.
#pragma once

#include "render/front/r_param_packet.h"
#include "ui/markup/kmt_buffer.h"

#include <cstdint>

namespace kelvo {

struct r_queue_t;

inline constexpr const char* KMT_DEFAULT_FONT = "/system/font/default.font";
inline constexpr const char* KMT_DEFAULT_MATERIAL = "/system/ui/default/uidefault.mat";
inline constexpr uint32_t KMT_STACK_DEPTH = 16;
inline constexpr uint32_t KMT_PATH_MAX = 64; // 63 characters and the terminator

// Creates the global buffer, clears the clip state and the pending image, resets the layout.
bool kmt_init();
// Frees the global buffer, the per-draw font list and the 2D packets.
void kmt_shutdown();

// The target: pixel mode flag, rectangle in UI units, screen size in pixels. Resets the state.
void kmt_set_viewport(bool pixel_mode, const kmt_rect_t& rect, float pw, float ph);
// Default font and alignment, empty stacks, white, pen at the clip's top left.
void kmt_reset_state();
// Lays out one markup text (null counts as empty), translated first while localised markup is
// on, and appends its items to the global buffer.
void kmt_emit(const char* text);
// Lays out text as plain characters: no tag, escape or token is read, so nothing in it changes
// the state.
void kmt_emit_raw(const char* text);
// The union of the visible quads text would give; nothing stays in the global buffer. Resets
// the state.
void kmt_measure(kmt_rect_t& out, const char* text);
// Whether kmt_emit translates its texts first (the game switches it on at start).
void kmt_set_localized(bool on);
bool kmt_localized();

// Clips quad to clip, moving the texture coordinates of each cut side in proportion (left and
// right only when horizontally is set). False when the quad lies wholly outside.
bool kmt_clip_quad(kmt_rect_t& quad, const kmt_rect_t& clip, kmt_rect_t& tex, bool horizontally);

// The draw-time clip stack: push intersects rect with the current clip (the whole UI space
// when none is active); pop restores the saved state.
void kmt_push_clip(const kmt_rect_t& rect, bool force);
void kmt_pop_clip();
struct kmt_clip_state_t {
    kmt_rect_t rect;
    bool active = false;
    bool non_empty = true;
};
const kmt_clip_state_t& kmt_clip_state();

// Queues the buffer's items moved by (dx, dy) into queue: glyphs through their fonts' batches,
// images as quads of their own.
void kmt_draw(kmt_buffer_t& buffer, r_queue_t* queue, float dx, float dy);
// kmt_draw, then kmt_reset_state.
void kmt_draw_reset(kmt_buffer_t& buffer, r_queue_t* queue, float dx, float dy);

// The packet list of 2D drawing: an orthographic camera of the current UI space and the
// identity model. Null when the packets cannot be made.
r_packet_list_t* kmt_ortho_packets();

} // namespace kelvo

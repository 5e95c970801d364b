// Where the main thread's frame time goes: a running account of wall time per part of the
// frame (world, traffic, physics, UI, render core, GL driver), kept by scoped timers around
// those steps. Time is charged to the innermost open part only, so a part that calls into
// another (the UI flushing the render core, the render core calling the GL driver) is charged
// its own work alone; time outside every part goes to FRAME_PART_OTHER. One clock read per
// part boundary and nothing more: the timers stay in the program always.
#pragma once

#include <cstdint>

namespace kelvo {

enum frame_part_t : uint32_t {
    FRAME_PART_OTHER,
    FRAME_PART_WORLD,
    FRAME_PART_TRAFFIC,
    FRAME_PART_PHYSICS,
    FRAME_PART_UI,
    FRAME_PART_RENDER,
    FRAME_PART_GL,
    FRAME_PART_COUNT
};

// The totals so far: nanoseconds per part (the open parts charged up to now) and the frames
// drawn.
struct frame_parts_totals_t {
    uint64_t ns[FRAME_PART_COUNT] = {};
    uint64_t frames = 0;
};

// Opens part: time from now on is charged to it until the matching `frame_part_leave`.
void frame_part_enter(frame_part_t part);
void frame_part_leave();
// Counts one drawn frame.
void frame_parts_count_frame();
frame_parts_totals_t frame_parts_totals();
// Part names, as reports print them.
const char* frame_part_name(frame_part_t part);

// Test seam: the clock in nanoseconds (null: the steady clock); the account starts empty.
using frame_parts_clock_fn_t = uint64_t (*)();
void frame_parts_reset(frame_parts_clock_fn_t clock = nullptr);

class frame_part_scope_t {
  public:
    explicit frame_part_scope_t(frame_part_t part) { frame_part_enter(part); }
    ~frame_part_scope_t() { frame_part_leave(); }
    frame_part_scope_t(const frame_part_scope_t&) = delete;
    frame_part_scope_t& operator=(const frame_part_scope_t&) = delete;
};

} // namespace kelvo

#include "kernel/sys/frame_parts.h"

#include <chrono>

namespace kelvo {
namespace {

// Parts nest a few levels deep at most; deeper entries are charged to the deepest kept one.
constexpr uint32_t MAX_DEPTH = 16;

struct account_t {
    frame_parts_totals_t totals;
    frame_part_t open[MAX_DEPTH] = {};
    uint32_t depth = 0; // entries, counted past MAX_DEPTH too so leaves pair with enters
    uint64_t since = 0; // clock at the last boundary
};

uint64_t steady_ns() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

account_t account;
frame_parts_clock_fn_t clock_fn = steady_ns;

uint64_t now_ns() {
    return clock_fn();
}

frame_part_t current() {
    if (account.depth == 0)
        return FRAME_PART_OTHER;
    return account.open[(account.depth < MAX_DEPTH ? account.depth : MAX_DEPTH) - 1];
}

// Charges the time since the last boundary to the innermost open part.
void charge() {
    const uint64_t now = now_ns();
    if (account.since != 0 && now > account.since)
        account.totals.ns[current()] += now - account.since;
    account.since = now;
}

} // namespace

void frame_part_enter(frame_part_t part) {
    charge();
    if (account.depth < MAX_DEPTH)
        account.open[account.depth] = part < FRAME_PART_COUNT ? part : FRAME_PART_OTHER;
    ++account.depth;
}

void frame_part_leave() {
    charge();
    if (account.depth > 0)
        --account.depth;
}

void frame_parts_count_frame() {
    ++account.totals.frames;
}

frame_parts_totals_t frame_parts_totals() {
    charge();
    return account.totals;
}

void frame_parts_reset(frame_parts_clock_fn_t clock) {
    clock_fn = clock ? clock : steady_ns;
    account = account_t{};
    account.since = now_ns();
}

const char* frame_part_name(frame_part_t part) {
    static const char* const names[FRAME_PART_COUNT] = {"other", "world",  "traffic", "physics",
                                                        "ui",    "render", "gl"};
    return part < FRAME_PART_COUNT ? names[part] : "?";
}

} // namespace kelvo

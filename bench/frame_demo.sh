#!/usr/bin/env bash
# The drive's frame on the demo city: the play harness's "frame" scenario in a Release build,
# the drive started for the run by -env "g_start=map demo mission.demo" (a start otherwise opens
# the menus), the traffic filled, the HUD on. It prints the frames per second over N frames, the
# main thread's time per frame split into world, traffic, physics, UI, render core, GL driver
# and the rest, the same frame's GL calls replayed by a direct loop (and the ratio of the render
# path to it), and the peak resident memory, each against its target.
# Usage: bench/frame_demo.sh [path to ombila_harness] [frames] [WIDTHxHEIGHT] [multisamples]
#   default: build/bench/game/bin/ombila_harness (beside its base.krv, from a Release build with
#   -DKELVO_BENCH=ON), 600 frames, 1024x768, 4 samples (the game's default).
# Without a display it runs itself under xvfb-run. The game's home folder is a temporary one.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
harness="${1:-$root/build/bench/game/bin/ombila_harness}"
frames="${2:-600}"
size="${3:-1024x768}"
msaa="${4:-4}"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$harness" "$frames" "$size" "$msaa"
fi
. "$root/bench/harness_run.sh" frame

echo "drive frame at $size, $msaa samples, $frames frames"
command -v glxinfo > /dev/null && glxinfo -B | grep -a "renderer string" || true
(cd "$work" && "$harness" -log run.log -env "g_start=map demo mission.demo" \
    -env r_fullscreen=0 -env "r_mode=$size" -env "r_msaa=$msaa" > out.txt 2>&1) || true
grep -a "^\[harness\]" "$work/out.txt" | grep -av "gl call [a-zA-Z0-9]* [0-9]*$" |
    sed 's/^\[harness\] /  /'
grep -aq "^\[harness\] end frame failures=0" "$work/out.txt"

#!/usr/bin/env bash
# The HUD's main-thread cost in the running drive: the play harness's "hud" scenario in a
# Release build, the drive started for the run by -env "g_start=map demo mission.demo", the bus
# standing at its first stop with the left mirror shown while the traffic drives by. Rounds of
# frames alternate between the HUD window shown and hidden; it prints the UI's time per frame
# for both (the UI manager's step, drawing and input, the mirror's view of the world and the
# mini-map included), the whole frame's time, and the UI's difference against the target of
# 1 ms.
# Usage: bench/hud_drive.sh [path to ombila_harness] [frames] [WIDTHxHEIGHT]
#   default: build/bench/game/bin/ombila_harness (beside its base.krv, from a Release build with
#   -DKELVO_BENCH=ON), 300 frames, 1024x768, without multisampling.
# Without a display it runs itself under xvfb-run. The game's home folder is a temporary one.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
harness="${1:-$root/build/bench/game/bin/ombila_harness}"
frames="${2:-300}"
size="${3:-1024x768}"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$harness" "$frames" "$size"
fi
. "$root/bench/harness_run.sh" hud

echo "HUD in the drive at $size, $frames frames"
(cd "$work" && "$harness" -log run.log -env "g_start=map demo mission.demo" \
    -env r_fullscreen=0 -env "r_mode=$size" -env r_msaa=0 > out.txt 2>&1) || true
grep -a "^\[harness\]" "$work/out.txt" | sed 's/^\[harness\] /  /'
grep -aq "^\[harness\] end hud failures=0" "$work/out.txt"

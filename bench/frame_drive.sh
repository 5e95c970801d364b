#!/usr/bin/env bash
# The frames a player sees driving the demo city: the play harness's "frame_drive" scenario in a
# Release build, the drive (started for the run by -env "g_start=map demo mission.demo") with the
# full traffic and the HUD, frames timed standing and while the forward key is held for a number
# of seconds. Each run prints the frames per second, the median and the slowest frame standing
# and driving, against the targets (60 fps, no frame over 50 ms; with four samples, no frame over
# 10 x the median). The runs, in one go so that they see the machine alike:
#   defaults     no option: on a software rasteriser the game's own choice for it
#   anisotropy   anisotropic filtering forced on ("r_anisotropy_factor" 0.25)
#   4 samples    multisampling forced ("r_msaa" 4)
#   baseline     (with a second program) that program without multisampling, as before
# Usage: bench/frame_drive.sh [ombila_harness] [seconds driving] [WIDTHxHEIGHT] [baseline harness]
#   default: build/bench/game/bin/ombila_harness (beside its base.krv, from a Release build with
#   -DKELVO_BENCH=ON), 60 s, 1024x768, no baseline.
# Without a display it runs itself under xvfb-run. The game's home folder is a temporary one.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
harness="${1:-$root/build/bench/game/bin/ombila_harness}"
seconds="${2:-60}"
size="${3:-1024x768}"
baseline="${4:-}"
frames=300

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$harness" "$seconds" "$size" "$baseline"
fi
. "$root/bench/harness_run.sh" frame_drive
export KELVO_DRIVE_SECONDS="$seconds"
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "no program at $baseline" >&2; exit 1; }
[ -z "$baseline" ] || baseline="$(cd "$(dirname "$baseline")" && pwd)/$(basename "$baseline")"

echo "drive frames at $size: $frames standing, $seconds s driving; load: $(uptime)"
command -v glxinfo > /dev/null && glxinfo -B | grep -a "renderer string" || true
status=0
run() { # name program options...
    local name="$1" program="$2"
    shift 2
    rm -rf "$HOME" && mkdir -p "$XDG_DOCUMENTS_DIR"
    echo "== $name"
    (cd "$work" && "$program" -log run.log -env "g_start=map demo mission.demo" \
        -env r_fullscreen=0 -env "r_mode=$size" "$@" > out.txt 2>&1) || true
    grep -a "^\[harness\]" "$work/out.txt" | grep -a "settings\|standing\|driving\|moved\|FAIL" |
        sed 's/^\[harness\] /  /'
    grep -a "\[gfx\] Software rasteriser" "$work/out.txt" | sed 's/^/  log: /' | head -1 || true
    grep -aq "^\[harness\] end frame_drive failures=0" "$work/out.txt" || status=1
}
run defaults "$harness"
run anisotropy "$harness" -env r_anisotropy_factor=0.25
run "4 samples" "$harness" -env r_msaa=4
[ -z "$baseline" ] || run baseline "$baseline" -env r_msaa=0
exit $status

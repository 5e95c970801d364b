# Sourced by the benchmarks that run the play harness: with $harness the program and $1 the
# scenario, it checks and resolves the program's path, makes a temporary home folder in $work
# (removed on exit) and sets the run's environment: no sound device, no swap throttling, the
# scenario and $frames as its frame count.
[ -x "$harness" ] || { echo "no program at $harness" >&2; exit 1; }
harness="$(cd "$(dirname "$harness")" && pwd)/$(basename "$harness")"

work="$(mktemp -d)"
trap '[ -n "${KELVO_KEEP_WORK:-}" ] && cp -r "$work/home/Documents" "$KELVO_KEEP_WORK"; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DOCUMENTS_DIR="$work/home/Documents" SDL_AUDIODRIVER=dummy
export vblank_mode=0 # no swap throttling
export KELVO_HARNESS_SCENARIO="$1" KELVO_FRAME_COUNT="$frames"
mkdir -p "$XDG_DOCUMENTS_DIR"

#!/usr/bin/env bash
# Times the game's start and its first frames against the mesa-utils programs on the same
# display, in the same run:
#   start: `ombila` from exec to its first presented frame (the intro's first, under its black
#          overlay), without multisampling and with 4 samples (the default on a hardware driver),
#          against `glxinfo -B` from exec to exit and against glxgears with 4 samples from exec
#          to its context being current (a multisampled window costs the GL implementation
#          itself far more to start than glxinfo's plain one);
#   menu:  the play harness beside `ombila` (a test or benchmark build) on the same archive, a
#          start that opens the menus, without multisampling: from exec to the first presented
#          frame of the main menu with its panels slid in, the intro passed with Escape at its
#          waits (its brand screen, fades and slides run their time), against `glxinfo -B`;
#   drive: the play harness, the drive started for the run by
#          `-env "g_start=map demo mission.demo"`, without multisampling: from exec to the map
#          loaded (the game's "Map successfully loaded" line), to the first presented frame that
#          draws the running drive (the world stepping under the loading screen; the 2 s
#          target), and to the first frame after the loading screen (its minimum of 3 s of wall
#          time from the drive's making, its prompt dismissed with Return at once, its 0.7 s
#          slide-out), against `glxinfo -B`;
#   frame: the game's frame over its first seconds, the first one left out (the intro's: a few
#          quads over the clear), against glxgears' frame, both in a window of the same size.
# Usage: bench/startup.sh [path to ombila] [runs] [WIDTHxHEIGHT]
#   default: build/rel/game/bin/ombila (beside its base.krv, as ./play builds it), 5 runs, 1024x768.
#   Without an ombila_harness beside it the menu and drive figures are left out.
# Without a display it runs itself under xvfb-run. The game's home folder is a temporary one.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
ombila="${1:-$root/build/rel/game/bin/ombila}"
runs="${2:-5}"
size="${3:-1024x768}"
frame_seconds=6

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$ombila" "$runs" "$size"
fi
for tool in glxinfo glxgears; do
    command -v "$tool" > /dev/null || { echo "$tool is missing (mesa-utils)" >&2; exit 1; }
done
[ -x "$ombila" ] || { echo "no program at $ombila" >&2; exit 1; }
harness="$(dirname "$ombila")/ombila_harness"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DOCUMENTS_DIR="$work/home/Documents" SDL_AUDIODRIVER=dummy
export vblank_mode=0 # no swap throttling for either program
mkdir -p "$XDG_DOCUMENTS_DIR"

now_us() { local t="$EPOCHREALTIME"; echo "${t/./}"; }

median() { sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

# Starts the game (multisample count $1) with a line of frame statistics per frame and reads
# its output until the second line: the first one follows the present before any frame was
# drawn, the second the present of the first drawn frame, which is the intro's first (a start
# opens the intro and the menus). Prints microseconds from exec to that line.
game_start_us() {
    local fifo="$work/out" start line seen=0 pid
    rm -f "$fifo"
    mkfifo "$fifo"
    start=$(now_us)
    "$ombila" -env r_fullscreen=0 -env "r_mode=$size" -env "r_msaa=$1" -env g_fps=1 > "$fifo" 2>&1 &
    pid=$!
    while IFS= read -r line; do
        if [[ "$line" == *" fps"*"/ tc:"* ]]; then
            seen=$((seen + 1))
            if [ $seen -eq 2 ]; then
                echo $(($(now_us) - start))
                break
            fi
        fi
    done < "$fifo"
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
    [ $seen -eq 2 ] || { echo "the game ended before its first frame" >&2; return 1; }
}

# glxgears with 4 samples from exec to its "GL_RENDERER" line, which it prints once its
# multisampled window's context is current: what the GL implementation alone spends on
# starting a window with the game's default multisampling.
gears_start_us() {
    local fifo="$work/gears_out" start line pid
    rm -f "$fifo"
    mkfifo "$fifo"
    start=$(now_us)
    glxgears -info -geometry "$size" -samples 4 > "$fifo" 2>&1 &
    pid=$!
    while IFS= read -r line; do
        if [[ "$line" == GL_RENDERER* ]]; then
            echo $(($(now_us) - start))
            break
        fi
    done < "$fifo"
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
}

# The harness's "menu_start" scenario without multisampling: prints microseconds from exec to
# its line on the main menu's first presented frame.
menu_start_us() {
    local fifo="$work/menu_out" start line pid
    rm -f "$fifo"
    mkfifo "$fifo"
    start=$(now_us)
    KELVO_HARNESS_SCENARIO=menu_start "$harness" -env r_fullscreen=0 -env "r_mode=$size" \
        -env r_msaa=0 > "$fifo" 2>&1 &
    pid=$!
    while IFS= read -r line; do
        if [[ "$line" == "[harness] main menu: frame presented"* ]]; then
            echo $(($(now_us) - start))
            break
        fi
    done < "$fifo"
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
}

# The harness's "startup" scenario on the demo drive without multisampling: prints
# "map-us drive-us after-us", microseconds from exec to the game's map-loaded line and to the
# scenario's two lines.
drive_start_us() {
    local fifo="$work/drive_out" start line pid map="" loaded=""
    rm -f "$fifo"
    mkfifo "$fifo"
    start=$(now_us)
    KELVO_HARNESS_SCENARIO=startup "$harness" -env "g_start=map demo mission.demo" \
        -env r_fullscreen=0 -env "r_mode=$size" -env r_msaa=0 > "$fifo" 2>&1 &
    pid=$!
    while IFS= read -r line; do
        if [[ "$line" == "Map successfully loaded"* ]]; then
            map=$(($(now_us) - start))
        elif [[ "$line" == "[harness] drive loaded"* ]]; then
            loaded=$(($(now_us) - start))
        elif [[ "$line" == "[harness] drive running"* ]]; then
            echo "$map $loaded $(($(now_us) - start))"
            break
        fi
    done < "$fifo"
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
}

glxinfo_us() {
    local start
    start=$(now_us)
    glxinfo -B > /dev/null
    echo $(($(now_us) - start))
}

# Mean frame time in microseconds of the game with that multisample count over the window of
# seconds, its start excluded.
game_frame_us() {
    local out="$work/frames"
    timeout -s TERM $((frame_seconds + 4)) "$ombila" -env r_fullscreen=0 -env "r_mode=$size" \
        -env "r_msaa=$1" -env g_fps=1 > "$out" 2>&1 || true
    # Frame times in ms are the lines' first field; skip the first second's frames.
    grep -a "/ tc:" "$out" | awk '{ t += $1; if (t > 1000) { sum += $1; n++ } }
        END { if (n) printf "%d\n", sum * 1000 / n; else print 0 }'
}

gears_frame_us() {
    local out="$work/gears" samples=()
    [ "$1" -gt 0 ] && samples=(-samples "$1")
    timeout -s TERM $((frame_seconds + 1)) glxgears -geometry "$size" "${samples[@]}" > "$out" 2>&1 || true
    # "N frames in 5.0 seconds = F FPS": the last full report.
    awk '/frames in/ { fps = $(NF-1) } END { if (fps > 0) printf "%d\n", 1000000 / fps; else print 0 }' "$out"
}

echo "start-up, $runs runs each (microseconds, exec to first presented frame / to exit / to the"
echo "context being current):"
plain=()
game=()
info=()
gears=()
for ((i = 0; i < runs; ++i)); do
    plain+=("$(game_start_us 0)")
    game+=("$(game_start_us 4)")
    info+=("$(glxinfo_us)")
    gears+=("$(gears_start_us)")
    echo "  run $((i + 1)): ombila ${plain[-1]} (no multisampling), ${game[-1]} (4 samples, the" \
        "hardware default)  glxinfo -B ${info[-1]}  glxgears -samples 4 ${gears[-1]}"
done
plain_median=$(printf '%s\n' "${plain[@]}" | median)
game_median=$(printf '%s\n' "${game[@]}" | median)
info_median=$(printf '%s\n' "${info[@]}" | median)
gears_median=$(printf '%s\n' "${gears[@]}" | median)
awk -v p="$plain_median" -v g="$game_median" -v i="$info_median" -v s="$gears_median" 'BEGIN {
    printf "  median: glxinfo -B %.0f us, glxgears -samples 4 %.0f us\n", i, s
    printf "  ombila without multisampling %.0f us: %.2fx glxinfo -B\n", p, p / i
    printf "  ombila with 4 samples %.0f us: %.2fx glxinfo -B, %.2fx glxgears -samples 4\n", g, g / i, g / s
}'

if [ -x "$harness" ]; then
    echo "menu start-up, $runs runs (microseconds from exec, no multisampling):"
    menus=()
    for ((i = 0; i < runs; ++i)); do
        menu=$(menu_start_us)
        [ -n "$menu" ] || { echo "the main menu did not come up" >&2; exit 1; }
        menus+=("$menu")
        echo "  run $((i + 1)): first frame of the main menu $menu"
    done
    menu_median=$(printf '%s\n' "${menus[@]}" | median)
    awk -v m="$menu_median" -v i="$info_median" 'BEGIN {
        printf "  median: exec to the first frame of the main menu %.0f us (%.2fx glxinfo -B;", m, m / i
        printf " the intro'"'"'s waits cut by Escape, its fades and slides in full)\n"
    }'

    echo "drive start-up, $runs runs (microseconds from exec, no multisampling):"
    maps=()
    drives=()
    after=()
    for ((i = 0; i < runs; ++i)); do
        read -r m d a <<< "$(drive_start_us)"
        [ -n "${a:-}" ] || { echo "the drive did not start" >&2; exit 1; }
        maps+=("$m")
        drives+=("$d")
        after+=("$a")
        echo "  run $((i + 1)): map loaded $m, first frame of the running drive $d (+$((d - m))" \
            "after the map), first frame after the loading screen $a"
    done
    map_median=$(printf '%s\n' "${maps[@]}" | median)
    drive_median=$(printf '%s\n' "${drives[@]}" | median)
    after_median=$(printf '%s\n' "${after[@]}" | median)
    awk -v m="$map_median" -v d="$drive_median" -v a="$after_median" -v i="$info_median" 'BEGIN {
        printf "  median: exec to the first frame of the running drive %.0f us (%.2fx glxinfo -B;", d, d / i
        printf " target 2 s: %s), %.0f us after the map loaded\n", (d < 2000000 ? "met" : "not met"), d - m
        printf "  median: exec to the first frame after the loading screen %.0f us (%.2fx glxinfo -B;", a, a / i
        printf " its minimum of 3 s from the drive'"'"'s making, Return at once, 0.7 s slide-out)\n"
    }'
else
    echo "menu and drive start-up: no ombila_harness beside $ombila (build the tests or the benchmarks)"
fi

echo "intro frame at $size (microseconds per frame, mean over ${frame_seconds} s):"
# Without multisampling, and with the hardware default of 4 samples on both sides.
for msaa in 0 4; do
    frame=$(game_frame_us $msaa)
    gears=$(gears_frame_us $msaa)
    awk -v m="$msaa" -v f="$frame" -v g="$gears" 'BEGIN { printf "  %d samples: ombila %d us, glxgears %d us, ratio %.2f\n", m, f, g, (g > 0 ? f / g : 0) }'
done

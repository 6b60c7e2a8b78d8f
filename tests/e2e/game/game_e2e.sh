#!/bin/bash
# Runs the game program as a person would and checks how it starts, runs and ends.
# Usage: game_e2e.sh GAME SCENARIO SHOT_MATCHES_WINDOW WORK_DIR
# WORK_DIR (made anew, removed at the end) holds the copy of the program directory, the registry and the log.
#   sigterm     headless (SDL offscreen driver), default settings; SIGTERM ends it cleanly
#   registry    headless; the launcher's stored settings pick low quality
#   xvfb_keys   under a virtual X server: PrintScreen several times, each saved picture compared with the
#               window, then Alt+Enter twice, then Alt+F4 closes the window
#   xvfb_maximised  under a virtual X server without a chosen size: the window fills the work area
#   xvfb_fullscreen under a virtual X server without a window manager: started fullscreen, the window
#               covers the screen; Alt+Enter gives a window of half the screen's size and back again
#   no_device   no video driver: the start-up ends through the fatal path, which still shuts down
#   no_display  neither DISPLAY nor WAYLAND_DISPLAY: the window layer says so, then the same fatal path
#   no_font     the program directory lacks font.tga: the same fatal path, with the device already made
set -u
game=$1
scenario=$2
shot_matches_window=$3
work_dir=$4

if [[ "$scenario" = xvfb_* ]] && [ -z "${QM_E2E_IN_XVFB:-}" ]; then
  exec env QM_E2E_IN_XVFB=1 xvfb-run -a -s "-screen 0 1280x720x24" "$0" "$@"
fi

tmp=$work_dir
rm -rf "$tmp"
mkdir -p "$tmp"
trap 'kill "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
export QUENMOOR_REGISTRY_DIR=$tmp/registry QUENMOOR_NONINTERACTIVE=1 LIBGL_ALWAYS_SOFTWARE=1
mkdir -p "$QUENMOOR_REGISTRY_DIR"
log=$tmp/log
pid=
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The program runs from a copy of its directory, so its shots and shader cache stay with the test.
run_dir=$tmp/run
mkdir -p "$run_dir"
cp -r "$(dirname "$game")"/. "$run_dir"/
rm -rf "$run_dir"/shots/* "$run_dir"/cache/*
program=$run_dir/$(basename "$game")

start_game() {
  (cd "$run_dir" && exec "$program" "$@") >"$log" 2>&1 &
  pid=$!
}

# Waits up to 20 s for the log to hold the text on at least N lines; false when the program ended first.
wait_for_count() {
  local n
  for _ in $(seq 1 400); do
    n=$(grep -scF -- "$1" "$log")
    [ "${n:-0}" -ge "$2" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# Waits up to 20 s for a log line containing the text; false when the program ended first.
wait_for() { wait_for_count "$1" 1; }

# Waits up to 10 s for the program to end and checks its exit code.
expect_exit() {
  for _ in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "the program did not end"
    kill -KILL "$pid"
  fi
  wait "$pid"
  local rc=$?
  pid=
  [ "$rc" = "$1" ] || fail "exit code $rc, expected $1"
}

# Waits up to 5 s for the game window to have this geometry: width height x y.
expect_geometry() {
  local got=
  for _ in $(seq 1 100); do
    got=$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT|X|Y)=' | sort | tr '\n' ' ')
    [ "$got" = "HEIGHT=$2 WIDTH=$1 X=$3 Y=$4 " ] && return 0
    sleep 0.05
  done
  fail "window geometry '$got', expected $1x$2 at $3,$4"
}

# Each text must occur in a later line than the one before it.
expect_in_order() {
  local from=1 n
  for text in "$@"; do
    n=$(tail -n +"$from" "$log" | grep -nF -m1 -- "$text" | cut -d: -f1)
    if [ -z "$n" ]; then
      fail "no '$text' after line $from"
      return
    fi
    from=$((from + n))
  done
}

start_lines=("app path: '" "close d3d" "init d3d ok (640x360)" "font scale: 1")
world_lines=("game_rnd_seed=" "generated hmap in" "ht range" "total start-up time: " "free video memory: ")
end_lines=("closing..." "close d3d" "closed all systems")

case "$scenario" in
  sigterm)
    export SDL_VIDEODRIVER=offscreen
    start_game -360 -novs
    wait_for "free video memory" || fail "no start-up"
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || fail "the program ended by itself"
    kill -TERM "$pid" 2>/dev/null
    expect_exit 0
    expect_in_order "${start_lines[@]}" "Graphics quality: high" "${world_lines[@]}" "${end_lines[@]}"
    # The display library is there and starts, or it is absent; either way the start-up is quiet about it.
    ! grep -qF "ADL_Main_Control_Create failed!" "$log" || fail "the display library's start was logged as failed"
    ;;
  registry)
    export SDL_VIDEODRIVER=offscreen
    key="$QUENMOOR_REGISTRY_DIR/SOFTWARE/Ostrevane Games/Quenmoor"
    mkdir -p "$key"
    printf '"gfx_quality"="Low"\n"flags"=dword:00000000\n' >"$key/values.reg"
    start_game -360
    wait_for "free video memory" || fail "no start-up"
    kill -TERM "$pid" 2>/dev/null
    expect_exit 0
    expect_in_order "${start_lines[@]}" "Graphics quality: low" "${world_lines[@]}" "${end_lines[@]}"
    ;;
  xvfb_keys)
    unset SDL_VIDEODRIVER
    start_game -360 -gfx-low -novs
    wait_for "free video memory" || fail "no start-up"
    window=$(xdotool search --name "Quenmoor 0.08 DEMO" | head -1)
    [ -n "$window" ] || fail "no window titled 'Quenmoor 0.08 DEMO'"
    xdotool windowfocus --sync "$window"
    # Each shot must be the frame the window shows, not whatever texture the device last touched; which one
    # that is changes from shot to shot, so several are taken. Right after the start the view still moves
    # (the player comes down to the land), and on a busy machine a shot and the window's later picture can
    # then differ widely: shots are taken until two in a row match, and from then on every one must.
    taken=0
    take_shot() {
      taken=$((taken + 1))
      xdotool key Print
      wait_for_count "screenshot captured to '" "$taken" || return 2
      shot=$(grep -F "screenshot captured to '" "$log" | tail -1 | sed "s/.*captured to '\([^']*\)'.*/\1/")
      [ -f "$run_dir/$shot" ] || return 2
      "$shot_matches_window" "$run_dir/$shot" "$window"
    }
    wait_for "first frame presented" || fail "no world frame"
    matched=0
    for _ in $(seq 1 20); do
      if take_shot; then matched=$((matched + 1)); else matched=0; fi
      [ "$matched" -ge 2 ] && break
      sleep 0.3
    done
    [ "$matched" -ge 2 ] || fail "no two screenshots in a row matched the window's picture"
    for n in 1 2 3 4 5 6; do
      sleep 0.3
      take_shot || fail "shot $n ($shot) is not the window's picture"
    done
    xdotool key alt+Return
    wait_for "resized d3d to 1280x720 fullscreen" || fail "Alt+Enter did not go fullscreen"
    expect_geometry 1280 720 0 0
    xdotool key alt+Return
    wait_for "resized d3d to 640x360 windowed" || fail "Alt+Enter did not return to the window"
    expect_geometry 640 360 320 180
    xdotool key alt+F4
    expect_exit 0
    expect_in_order "${start_lines[@]}" "Graphics quality: low" "${world_lines[@]}" \
      "screenshot..." "screenshot captured to '" "resized d3d to 1280x720 fullscreen" \
      "resized d3d to 640x360 windowed" "${end_lines[@]}"
    ;;
  xvfb_maximised)
    unset SDL_VIDEODRIVER
    start_game -gfx-low
    wait_for "free video memory" || fail "no start-up"
    kill -TERM "$pid" 2>/dev/null
    expect_exit 0
    expect_in_order "app path: '" "init d3d ok (1280x720)" "total start-up time: " "${end_lines[@]}"
    ;;
  xvfb_fullscreen)
    unset SDL_VIDEODRIVER
    start_game -fullscr -gfx-low -novs
    wait_for "free video memory" || fail "no start-up"
    window=$(xdotool search --name "Quenmoor 0.08 DEMO" | head -1)
    [ -n "$window" ] || fail "no window titled 'Quenmoor 0.08 DEMO'"
    expect_geometry 1280 720 0 0
    xdotool windowfocus --sync "$window"
    xdotool key alt+Return
    wait_for "resized d3d to 640x360 windowed" || fail "Alt+Enter did not give a window"
    expect_geometry 640 360 0 0
    xdotool key alt+Return
    wait_for "resized d3d to 1280x720 fullscreen" || fail "Alt+Enter did not go fullscreen again"
    expect_geometry 1280 720 0 0
    xdotool key alt+F4
    expect_exit 0
    expect_in_order "app path: '" "init d3d ok (1280x720)" "resized d3d to 640x360 windowed" \
      "resized d3d to 1280x720 fullscreen" "${end_lines[@]}"
    ;;
  no_device)
    export SDL_VIDEODRIVER=none-such
    start_game -360
    expect_exit 100
    expect_in_order "${start_lines[0]}" "ERROR: can't create the game window" "${end_lines[@]}"
    ;;
  no_display)
    unset SDL_VIDEODRIVER DISPLAY WAYLAND_DISPLAY
    start_game -360
    expect_exit 100
    expect_in_order "${start_lines[0]}" "win32: no display: neither DISPLAY nor WAYLAND_DISPLAY is set" \
      "ERROR: can't create the game window" "${end_lines[@]}"
    ;;
  no_font)
    export SDL_VIDEODRIVER=offscreen
    rm "$run_dir/font.tga"
    start_game -360
    expect_exit 100
    expect_in_order "${start_lines[@]:0:3}" "ERROR: can't load font.tga" "${end_lines[@]}"
    ;;
  *)
    fail "unknown scenario $scenario"
    ;;
esac

if [ "$failures" != 0 ]; then
  echo "--- program output"
  cat "$log"
  exit 1
fi
echo "PASS $scenario"

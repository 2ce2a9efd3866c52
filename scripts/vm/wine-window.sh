# Sourced by windows-guest-steps.sh: a screen (Xvfb) in the guest, and a Windows window on it
# driven as a person would, with the mouse, and photographed. Uses win, now_ms and SHARE.
# shellcheck shell=bash

# screen_start: an Xvfb screen of its own for the windows; sets DISPLAY.
screen_start() {
  local number=7
  Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp > "$SHARE/xvfb.log" 2>&1 &
  screen_pid=$!
  for _ in $(seq 100); do
    [ -S "/tmp/.X11-unix/X$number" ] && { export DISPLAY=":$number"; return 0; }
    sleep 0.1
  done
  echo "vm: Xvfb did not start"; cat "$SHARE/xvfb.log"
  return 1
}
screen_stop() {
  kill "$screen_pid" 2>/dev/null
  wait "$screen_pid" 2>/dev/null
  unset DISPLAY
}

# picture WINDOW PNG: the window's contents as PNG.
picture() { xwd -silent -id "$1" | xwdtopnm 2>/dev/null | pnmtopng > "$2"; }

# window_of TITLE: the id of the shown window with that title, once there is one (two minutes
# at most: wine's first window under TCG takes most of one).
window_of() {
  local id
  for _ in $(seq 240); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.5
  done
  return 1
}

# click WINDOW X Y: a left click at X,Y inside the window; a negative X counts from its right.
click() {
  local WIDTH x=$2
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^WIDTH=')"
  [ "$x" -lt 0 ] && x=$((WIDTH + x))
  xdotool mousemove --window "$1" "$x" "$3" click 1
}

# window_look WINDOW: a digest of what the window shows now.
window_look() { xwd -silent -id "$1" 2>/dev/null | md5sum; }

# until_still WINDOW SECONDS: returns once the window has looked the same for SECONDS (ten
# minutes at most); prints how long that took.
until_still() {
  local started last="" now since
  started=$(now_ms)
  since=$(now_ms)
  while [ $(($(now_ms) - started)) -lt 600000 ]; do
    now=$(window_look "$1")
    if [ "$now" != "$last" ]; then last=$now since=$(now_ms); fi
    if [ $(($(now_ms) - since)) -ge $(($2 * 1000)) ]; then
      echo "vm: the window was still after $(($(now_ms) - started)) ms"
      return 0
    fi
    sleep 1
  done
  return 1
}

# close_window PID: Alt+F4 to the window that has the focus (the one last clicked), as a person
# would close it; the program of PID must then end (within a minute), or it is ended.
close_window() {
  xdotool key alt+F4
  for _ in $(seq 120); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.5
  done
  echo "vm: the window did not close"
  kill "$1"
  return 1
}

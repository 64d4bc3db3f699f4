#!/usr/bin/env bash
# The client on a real X server, driven as a person would: Xvfb with the openbox window manager,
# the service simulator and the route helper, all inside a network namespace of their own and
# on a private session bus. The simulator hands the installer out over HTTPS with a certificate
# from an authority made for this run, which only this test's mount namespace trusts. The test
# accepts the privacy consent, types the demo credentials, presses Login, waits for the main
# window to connect, watches the elapsed time move, presses Stop and closes the window the way
# the desktop does (Alt+F4; Xvfb has no notification area, so the close request ends the program). Each step leaves a screenshot in build/screens/.
#
#   bash tests/desktop/run.sh [BUILD [SIM_BUILD]]
# BUILD holds quorvane and quorvane-routed (default build/release, as scripts/package.sh leaves
# it), SIM_BUILD quorvane-sim (default BUILD; scripts/test.sh takes the sanitizer build's).
# Run as root (the namespace, the tunnel's TUN interface and the routes need it).
#
# With QUORVANE_DESKTOP_A11Y=1 the same session runs the accessibility test instead
# (tests/desktop/a11y.py): the client speaks to the desktop's accessibility bus, and the test
# reads every window over it and signs in, verifies the SMS code, stops and connects with key
# presses only; its screenshots and the windows' trees go to build/screens-a11y/.
set -euo pipefail
cd "$(dirname "$0")/../.."

a11y=${QUORVANE_DESKTOP_A11Y:-0}
screens=build/screens
[ "$a11y" = 1 ] && screens=build/screens-a11y
if [ "${QUORVANE_DESKTOP_INSIDE:-}" != 1 ]; then
  bin=${1:-build/release}
  sim_bin=${2:-$bin}
  for program in "$bin/quorvane" "$bin/quorvane-routed" "$sim_bin/quorvane-sim"; do
    [ -x "$program" ] || { echo "desktop test: $program is missing (build it first)" >&2; exit 1; }
  done
  rm -rf "$screens"
  mkdir -p "$screens"
  exec unshare -n -m --propagation private env QUORVANE_DESKTOP_INSIDE=1 QUORVANE_DESKTOP_BIN="$bin" QUORVANE_DESKTOP_SIM_BIN="$sim_bin" \
    dbus-run-session -- bash "$0"
fi

bin=$QUORVANE_DESKTOP_BIN
DISPLAY=
work=$(mktemp -d /tmp/quorvane-desktop-XXXXXX)
pids=()
finish() {
  local status=$?
  if [ "$status" -ne 0 ] && [ -n "${DISPLAY:-}" ]; then
    import -window root "$screens/failure.png" 2>/dev/null || true
    echo "--- visible windows" >&2
    for w in $(xdotool search --onlyvisible --pid "${client:-0}" 2>/dev/null); do
      echo "$w \"$(xdotool getwindowname "$w")\" $(xdotool getwindowgeometry "$w" | tr -s '\n ' ' ')" >&2
    done
  fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ "$status" -ne 0 ]; then
    for f in xvfb.log openbox.log client.out state/quorvane/log routed.log sim.log; do
      [ -f "$work/$f" ] && { echo "--- $f" >&2; tail -n 30 "$work/$f" >&2; }
    done
  fi
  rm -rf "$work"
}
trap finish EXIT

fail() {
  echo "desktop test: $*" >&2
  exit 1
}

# until SECONDS WHAT COMMAND...: runs COMMAND every 0.2 s until it succeeds; fails naming WHAT
# when SECONDS have passed.
until_true() {
  local limit=$1 what=$2
  shift 2
  local end=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || fail "no $what within $limit s"
    sleep 0.2
  done
}

ip link set lo up

# The X server picks a free display and tells its number on a descriptor.
Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
until_true 10 "X display" test -s "$work/display"
export DISPLAY=":$(cat "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
wm=$!
pids+=("$wm")
wm_ready() {
  kill -0 "$wm" 2>/dev/null || fail "the window manager ended at start"
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}
until_true 20 "window manager" wm_ready

shot() { # shot NAME: the whole screen as build/screens/NAME.png
  import -window root "$screens/$1.png"
}

# The installer comes only over HTTPS: a certificate for 127.0.0.1 from an authority of this run,
# which the system's bundle holds inside this mount namespace only.
bash scripts/test-authority.sh "$work"
mount --bind "$work/ca-bundle.crt" /etc/ssl/certs/ca-certificates.crt

"$QUORVANE_DESKTOP_SIM_BIN/quorvane-sim" --scenario services/sim/scenarios/demo.json --listen 127.0.0.1:0 \
  --port-file "$work/sim.port" --tls-cert "$work/tls.pem" --tls-key "$work/tls-key.pem" >"$work/sim.log" 2>&1 &
pids+=($!)
"$bin/quorvane-routed" --socket "$work/routed.sock" --group root >"$work/routed.log" 2>&1 &
pids+=($!)
until_true 10 "simulator port" test -s "$work/sim.port"
until_true 10 "route helper socket" test -S "$work/routed.sock"
port=$(cat "$work/sim.port")

# A fresh profile, as in scripts/demo.sh.
mkdir -p "$work/config" "$work/state" "$work/runtime"
chmod 700 "$work/runtime"
log=$work/state/quorvane/log
[ "$a11y" = 1 ] && export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime" \
  http_proxy="http://127.0.0.1:$port" HTTP_PROXY= https_proxy= no_proxy= NO_PROXY= \
  QUORVANE_DIALUP=simulated QUORVANE_ROUTED_SOCKET="$work/routed.sock" \
  "$bin/quorvane" >"$work/client.out" 2>&1 &
client=$!
pids+=("$client")

if [ "$a11y" = 1 ]; then
  # The session bus starts the accessibility bus when asked for it (at-spi2-core's service file);
  # the client's bridge is on whether or not a screen reader announced itself.
  /usr/bin/python3 tests/desktop/a11y.py "$screens" "$client" || fail "see above"
  cp "$work/client.out" "$screens/client-output.txt"
  exit 0
fi

# find_window TITLE: the id of the client's visible window of exactly that title, into $window.
# (xdotool's own name search ignores case; the update prompt, whose title is empty, is named after
# the program, "quorvane".)
find_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$client" 2>/dev/null); do
    if [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ]; then
      window=$w
      return 0
    fi
  done
  return 1
}
window_gone() { ! xdotool search --onlyvisible --pid "$client" 2>/dev/null | grep -qx "$1"; }
window_size() { # $window's size in pixels, into WIDTH and HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=')"
}
# click_at X Y: a left click at dialog units X, Y of $window, whose template is units_x by
# units_y dialog units (the login and main windows 400 x 231, the consent 243 x 183, the update
# prompt 127 x 156), so the click lands on the control whatever the screen's DPI.
click_at() {
  window_size
  xdotool mousemove --window "$window" $(($1 * WIDTH / units_x)) $(($2 * HEIGHT / units_y)) click 1
}
logged() { # logged TEXT: the client's log has a record that is exactly TEXT
  [ -f "$log" ] && grep -qE "^[0-9-]+ [0-9:]+ $1\$" "$log"
}

# 1. The first run asks for the privacy consent; press Accept.
until_true 20 "privacy consent window" find_window "Privacy Policy"
shot 01-consent
units_x=243 units_y=183
click_at 121 153
until_true 10 "consent window closed" window_gone "$window"

# 2. The login window: customer ID, user name, password, then Login.
until_true 10 "login window" find_window "Quorvane"
units_x=400 units_y=231
type_into() { # type_into X Y TEXT: click the edit box at X, Y and type TEXT
  click_at "$1" "$2"
  xdotool type --window "$window" --delay 20 "$3"
}
type_into 200 97 10086
type_into 200 128 alice@example.com
type_into 200 160 Alice-2024
shot 02-credentials
click_at 200 193

# 3. The main window connects by itself after the sign-in, and offers the simulator's newer
# version a moment after its update check: press Later.
until_true 30 "connection (the log's \"Connected\")" logged Connected
# The tunnel is a real interface here, and the route helper put the whitelist through it.
until_true 10 "whitelist route through the tunnel" \
  bash -c 'ip route show 192.0.2.0/24 proto 213 | grep -q "dev Quorvane_L2TP"'
until_true 10 "update offer" find_window quorvane
shot 03-update-offer
units_x=127 units_y=156
click_at 34 139
until_true 10 "update offer closed" window_gone "$window"
until_true 10 "main window" find_window "Quorvane_mainWindow"
units_x=400 units_y=231
shot 04-connected
# The Home page drew its picture (the client logs each paint that finds none).
! logged "No png loaded" || fail "the Home page found no picture"

# 4. The chronometer (dialog units 202,130 62x10) counts: its pixels change.
clock_pixels() {
  window_size
  import -window "$window" \
    -crop "$((62 * WIDTH / 400))x$((10 * HEIGHT / 231))+$((202 * WIDTH / 400))+$((130 * HEIGHT / 231))" \
    +repage rgb:- | md5sum
}
first=$(clock_pixels)
clock_moved() { [ "$(clock_pixels)" != "$first" ]; }
until_true 10 "change of the elapsed time" clock_moved
shot 05-elapsed-time

# 5. Stop (the Connect button's place) takes the tunnel down.
click_at 344 109
until_true 10 "disconnection (the log's \"Disconnected\")" logged Disconnected
tunnel_gone() { ! ip link show Quorvane_L2TP >/dev/null 2>&1; }
until_true 10 "end of the tunnel interface after Stop" tunnel_gone
shot 06-stopped

# 6. Close the window as the desktop does; with no notification area that ends the program.
xdotool windowactivate --sync "$window"
xdotool key alt+F4
client_gone() { ! kill -0 "$client" 2>/dev/null; }
until_true 10 "end of the client after Alt+F4" client_gone
status=0
wait "$client" || status=$?
[ "$status" -eq 0 ] || fail "the client ended with status $status"
shot 07-closed
# What the client printed, kept beside the screenshots. A toolkit warning at every start would
# hide the ones that matter, such as a window painted before it has a native handle.
cp "$work/client.out" "$screens/client-output.txt"
if grep -q "QBackingStore::flush" "$work/client.out"; then
  fail "the client painted a window before it had a native handle: $(grep -m1 QBackingStore "$work/client.out")"
fi
echo "desktop test passed; screenshots in $screens/"

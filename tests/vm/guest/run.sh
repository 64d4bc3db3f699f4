#!/bin/sh
# The test inside the machine, run from the per-run disk (mounted at /run/qvm) by the image's boot
# service with the serial console as its output. The client runs as a person has it: an
# unprivileged user in the group netdev, in a logind session of its own, on an X server inside the
# machine, with the consent and the sign-in typed into its windows. The machine has no network to the outside: the
# L2TP/IPsec server lives in the namespace "srv" (server.sh), the simulator and the route helper
# listen only on the machine itself. Every result is a line the host reads:
#   QVM-CHECK ok|fail NAME DETAIL     one check
#   QVM-INFO NAME VALUE               a figure or a fact for the report
#   QVM-LOG TEXT                      what explains a failure (the client's log, the daemons')
#   QVM-DONE                          the end of the run
set -u
disk=$(cd "$(dirname "$0")" && pwd)
export PAGER=cat SYSTEMD_PAGER=cat LC_ALL=C.UTF-8
work=/run/qvm-work
mkdir -p "$work"
failed=0
# The tunnel's credentials: the scenario hands them out, the server accepts them.
tunnel_user=vm-tunnel
tunnel_pass=Vm-Tunnel-Pass-1
psk=Vm-Shared-Key-1

now() { cut -d' ' -f1 /proc/uptime; }
info() { echo "QVM-INFO $*"; }
ok() { echo "QVM-CHECK ok $*"; }
fail() { echo "QVM-CHECK fail $*"; failed=1; }
finish() { # the end of the run, early after a failure: what explains it, and the end marker
  [ "$failed" = 0 ] || dump_all
  for pid in "${client_pid:-}" "${sim_pid:-}"; do
    gone "$pid" || kill "$pid" 2>/dev/null
  done
  info run-seconds "$(now)"
  echo QVM-DONE
  exit "$failed"
}
check() { # check NAME DETAIL COMMAND...
  name=$1 detail=$2
  shift 2
  if "$@"; then ok "$name" "$detail"; else fail "$name" "$detail"; fi
}
# wait_for SECONDS COMMAND...: polls COMMAND until it succeeds; false when the time is up
wait_for() {
  limit=$1
  shift
  end=$(($(date +%s) + limit))
  until "$@"; do
    [ "$(date +%s)" -ge "$end" ] && return 1
    sleep 0.25
  done
}
dump() { # dump FILE LABEL: a file's lines for the host's report of a failure
  [ -f "$1" ] && sed "s/^/QVM-LOG $2: /" "$1" | tail -n "${3:-60}"
}
dump_all() {
  dump "${client_log:-/nonexistent}" client
  dump "$work/client.out" client-out 20
  dump /run/qvm-srv/xl2tpd.log server-xl2tpd 20
  dump /var/log/qvm-server-charon.log server-charon 60
  journalctl -b --no-pager -o short-monotonic 2>/dev/null | grep -e NetworkManager -e nm-l2tp -e xl2tpd -e pppd \
    -e charon -e ipsec | grep -v 'qvm NetworkManager\[[0-9]*\]: [a-z]' | tail -n 120 | sed 's/^/QVM-LOG nm: /'
  ip -o addr | sed 's/^/QVM-LOG addr: /'
  loginctl list-sessions --no-legend 2>/dev/null | sed 's/^/QVM-LOG session: /'
  dump "${person_runtime:-/nonexistent}/xvfb.log" xvfb 20
  if [ -n "${client_pid:-}" ] && [ -d "/proc/$client_pid" ]; then
    for t in /proc/"$client_pid"/task/*; do
      echo "QVM-LOG client-thread: $(cat "$t/comm") $(cut -d' ' -f3,14,15 "$t/stat") $(cat "$t/wchan")"
    done
  fi
  ps -eo pid,user,etime,time,stat,args | grep -v ' \[' | tail -n 40 | sed 's/^/QVM-LOG ps: /'
  dump "${person_runtime:-/nonexistent}/desktop.log" desktop 40
  systemctl --no-pager status 'qvm-*' 2>&1 | tail -n 40 | sed 's/^/QVM-LOG units: /'
  journalctl -b --no-pager -o cat -u 'qvm-*' 2>/dev/null | tail -n 40 | sed 's/^/QVM-LOG units: /'
  [ -n "${display:-}" ] && runuser -u "$person" -- env DISPLAY="$display" xwininfo -root -tree 2>&1 \
    | grep -v '^ *$' | head -n 40 | sed 's/^/QVM-LOG window: /'
  ip route | sed 's/^/QVM-LOG route: /'
}

info boot-to-test "$(now)"

# --- the package, the route helper and the server -------------------------------------------------
if dpkg -i "$disk/quorvane.deb" >"$work/dpkg.log" 2>&1; then
  ok package-installed "$(dpkg-query -W -f='${Package} ${Version}' quorvane)"
else
  fail package-installed "dpkg -i: $(tail -n 3 "$work/dpkg.log" | tr '\n' ' ')"
  finish
fi
systemctl daemon-reload
systemctl enable --now quorvane-routed.socket >/dev/null 2>&1
check routed-socket "quorvane-routed.socket listens on /run/quorvane/routed.sock" \
  wait_for 10 test -S /run/quorvane/routed.sock

# strongSwan with only the plugins an IKEv1 pre-shared-key tunnel needs, on both ends: under
# software emulation every plugin's code costs seconds to start, and NetworkManager gives the L2TP
# plugin's start only a short time.
cp "$disk/strongswan.conf" /etc/strongswan.conf
sh "$disk/server.sh" setup "$psk" "$tunnel_user" "$tunnel_pass"
sh "$disk/server.sh" start-ipsec
sh "$disk/server.sh" start-l2tp
# NetworkManager leaves veth devices alone unless told; the base connection gives the machine
# the default route a desktop has.
nmcli device set veth0 managed yes
nmcli connection add type ethernet ifname veth0 con-name base ipv4.method manual \
  ipv4.addresses 10.98.0.2/24 ipv4.gateway 10.98.0.1 ipv6.method disabled >/dev/null
nmcli connection up base >/dev/null 2>&1
check base-network "veth0 10.98.0.2 reaches the server 10.98.0.1" ping -c 1 -W 5 10.98.0.1

start_sim() { # start_sim SCENARIO
  rm -f "$work/sim.port"
  "$disk/quorvane-sim" --scenario "$1" --listen 127.0.0.1:0 --port-file "$work/sim.port" >"$work/sim.log" 2>&1 &
  sim_pid=$!
  wait_for 10 test -s "$work/sim.port"
  sim_port=$(cat "$work/sim.port")
}

# --- the client -------------------------------------------------------------------------------------
# The L2TP plugin of the last dial may still be busy with it (a wrong key keeps "ipsec up" going past
# NetworkManager's time, and the plugin stops strongSwan only then); a dial that reaches the plugin
# meanwhile is never answered. So every start of a client waits for the machine's strongSwan to end.
# No strongSwan of the machine's own (the server's runs in the namespace srv):
ipsec_idle() {
  for p in $(pgrep -x 'charon|starter'); do
    [ -z "$(ip netns identify "$p" 2>/dev/null)" ] && return 1
  done
  return 0
}
# write_settings HOME [PASSWORD]: a stored profile (consent given, sign-in kept), owner-only
write_settings() {
  mkdir -p "$1/.config/Orvix Networks"
  printf '%s\r\n' 'REGEDIT4' '' '[HKEY_CURRENT_USER\Software\Orvix Networks\quorvane\Settings]' \
    '"AgreePrivacyPolicy"=dword:00000001' '"CustomerId"="10086"' '"Username"="alice@example.com"' \
    ${2:+"\"Password\"=\"$2\""} '"AuthUrl"="http://orch.quorvane.example/api/mobile/v2/auth"' \
    >"$1/.config/Orvix Networks/quorvane.reg"
  chmod -R go-rwx "$1/.config"
}
# start_client NAME: as root, offscreen, with a stored profile of its own (the refusals' runs)
start_client() {
  wait_for 60 ipsec_idle
  home=$work/$1
  mkdir -p "$home/runtime"
  chmod 700 "$home/runtime"
  write_settings "$home" Alice-2024
  client_log=$home/.local/state/quorvane/log
  env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 \
    http_proxy="http://127.0.0.1:$sim_port" /usr/bin/quorvane >"$work/client.out" 2>&1 &
  client_pid=$!
}
# start_as USER NAME [ENV=VALUE...]: the client started by USER in a login session of its own
# (pam_systemd, the way a desktop's login makes one), with its output in $work/NAME.out. Each
# start rotates the user's log, so the checks read this run's log only. The moment the program is
# executed, once the login session is made, goes to $exec_file (seconds since boot).
start_as() {
  user=$1 unit=qvm-client-$2
  shift 2
  wait_for 60 ipsec_idle
  client_log=$(getent passwd "$user" | cut -d: -f6)/.local/state/quorvane/log
  [ -f "$client_log" ] && mv "$client_log" "$client_log.before-${unit#qvm-client-}"
  set -- "$@" LANG=C.UTF-8 "http_proxy=http://127.0.0.1:$sim_port"
  for e in "$@"; do set -- "$@" "--setenv=$e"; shift; done
  exec_file=/tmp/qvm-exec-${unit#qvm-client-}
  rm -f "$exec_file"
  systemd-run --quiet --uid="$user" -p PAMName=login --unit="$unit" \
    -p StandardOutput="file:$work/${unit#qvm-client-}.out" -p StandardError=inherit "$@" \
    /bin/sh -c 'cut -d" " -f1 /proc/uptime >"$0"; exec /usr/bin/quorvane' "$exec_file"
  client_pid=$(systemctl show -p MainPID --value "$unit")
  ln -sf "$work/${unit#qvm-client-}.out" "$work/client.out"
}
# The client's log messages, without their time stamps.
messages() { cut -c21- "$client_log" 2>/dev/null; }
count() { messages | grep -cxF "$1"; }
logged() { [ "$(count "$1")" -ge "${2:-1}" ]; }
# The failure wordings of the connection's state machine.
refused="The gateway refused the user name, the password or the key"
not_found="Can not find the gateway: its name could not be resolved"
ipsec_failed="The IPsec negotiation with the gateway failed: check the pre-shared key and the gateway's IPsec settings"
ended_in_setup="The gateway ended the connection while it was being set up: check the user name, the password and the gateway's IPsec settings"
# The wording of a failed dial: one of those, or the state machine's words for a code it has none for.
failure_text() {
  messages | grep -x -e "$refused" -e "$not_found" -e "$ipsec_failed" -e "$ended_in_setup" -e 'Request time out' \
    -e '2009 Unknown error code=[0-9]*' | head -n 1
}
failure_logged() { [ -n "$(failure_text)" ]; }
# A pid of 0 or none would signal this script's own process group: such a process is gone.
gone() { ! [ "${1:-0}" -gt 0 ] 2>/dev/null || ! kill -0 "$1" 2>/dev/null; }
stop_client() { # ends the client as a session's end does, and waits for it
  gone "${client_pid:-}" && return 0
  kill -TERM "$client_pid" 2>/dev/null
  wait_for 30 gone "$client_pid"
}
ppp_dev() { ip -o -4 addr show | awk '/ peer 10\.99\.0\.1\// {print $2; exit}'; }
ppp_addr() { ip -o -4 addr show | awk '/ peer 10\.99\.0\.1\// {split($4, a, "/"); print a[1]; exit}'; }
tunnel_up() { [ -n "$(ppp_dev)" ]; }
no_tunnel() { ! tunnel_up; }
no_route() { [ -z "$(ip route show 10.100.0.0/24)" ]; }
vpn_active() { nmcli -t -f TYPE connection show --active | grep -qx vpn; }
no_vpn() { ! vpn_active; }
nothing_left() { no_tunnel && no_route && no_vpn; }
routed_ok() { logged "Route added successfully" "$1"; }
whitelist_route() { ip route show 10.100.0.0/24 | grep -q "dev $(ppp_dev)"; }
counter() { cat "/sys/class/net/$1/statistics/$2"; }
since() { echo "$(now) $1" | awk '{printf "%.1f", $1 - $2}'; }

# A dial of NetworkManager's own before the client's. NetworkManager gives the L2TP plugin ten
# seconds to run "ipsec stop", "ipsec start" and "ipsec up"; under software emulation the first
# run of that code takes longer, while the emulator keeps what it translated for later runs. The
# warm-up also proves the server apart from the client. The gateway takes modern algorithms only,
# so the warm-up offers the one it accepts.
warm_up() {
  nmcli connection add type vpn vpn-type l2tp con-name warmup ifname '*' \
    vpn.data "gateway=10.98.0.1, user=$tunnel_user, ipsec-enabled=yes, password-flags=0, ipsec-psk-flags=0, ipsec-ike=aes256-sha2_256-modp2048, ipsec-esp=aes256-sha2_256" \
    vpn.secrets "password=$tunnel_pass, ipsec-psk=0s$(printf %s "$psk" | base64)" >/dev/null
  result=failed
  for attempt in 1 2 3; do
    if nmcli --wait 60 connection up warmup >/dev/null 2>&1; then
      result="up in attempt $attempt"
      break
    fi
  done
  nmcli --wait 30 connection down warmup >/dev/null 2>&1
  nmcli connection delete warmup >/dev/null 2>&1
  wait_for 20 no_tunnel
  info warm-up "$result"
}
t=$(now)
warm_up
info warm-up-seconds "$(since "$t")"

start_sim "$disk/scenario.json"
check simulator "quorvane-sim answers on 127.0.0.1:${sim_port:-none}" test -n "${sim_port:-}"

# NetworkManager's ten seconds for the plugin's start (see warm_up) can still run out on a busy
# emulated machine: a dial that failed that way is no finding about the client, so the client is
# started afresh, a few times at most. Each such retry is reported.
nm_timeouts() {
  journalctl -b -u NetworkManager --no-pager -o cat | grep -c "failed to connect: 'Timeout was reached'"
}
settled() { # the client's dial ended: connected with routes, or a failure worded
  routed_ok "$1" || failure_logged
}

# --- the person: a user of the group netdev, logged in, on an X server ------------------------------
# The user Debian's installer makes first is in netdev; NetworkManager's own polkit rules decide
# what this user may do (no rule of ours touches them). Logins wait for systemd-user-sessions.
person=qvmuser
useradd -m -G netdev "$person"
systemctl start systemd-user-sessions.service
info polkit-rules "$(echo /etc/polkit-1/rules.d/* /usr/share/polkit-1/rules.d/*)"
info fontconfig-cache "$(ls /var/cache/fontconfig 2>/dev/null | wc -l) files"
check person-in-netdev "$(id -nG "$person")" sh -c "id -nG $person | grep -qw netdev"
# The desktop: Xvfb and the openbox window manager in the user's login session.
cat >/usr/local/bin/qvm-desktop <<'DESKTOP'
#!/bin/sh
# The person's desktop: an X server that picks a free display and tells it, and a window manager.
exec >"$XDG_RUNTIME_DIR/desktop.log" 2>&1
echo "session ${XDG_SESSION_ID:-none}, $(cat /proc/self/cgroup)"
rm -f "$XDG_RUNTIME_DIR/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$XDG_RUNTIME_DIR/display.new" \
  2>"$XDG_RUNTIME_DIR/xvfb.log" &
tries=0
until [ -s "$XDG_RUNTIME_DIR/display.new" ] || [ "$tries" -ge 150 ]; do sleep 0.2; tries=$((tries + 1)); done
export DISPLAY=":$(cat "$XDG_RUNTIME_DIR/display.new")"
mv "$XDG_RUNTIME_DIR/display.new" "$XDG_RUNTIME_DIR/display"
openbox --debug &
echo $! >"$XDG_RUNTIME_DIR/openbox.pid"
wait $!
echo "openbox ended: $?"
DESKTOP
chmod 755 /usr/local/bin/qvm-desktop
systemd-run --quiet --uid="$person" -p PAMName=login --setenv=XDG_SESSION_CLASS=user --unit=qvm-desktop \
  /usr/local/bin/qvm-desktop
person_runtime=/run/user/$(id -u "$person")
wait_for 60 test -s "$person_runtime/display"
display=":$(cat "$person_runtime/display" 2>/dev/null)"
xrun() { runuser -u "$person" -- env DISPLAY="$display" "$@"; }
xdo() { xrun xdotool "$@"; }
# The window manager is ready once it manages a window (xev's, which needs no fonts of the X
# server's own). Should openbox not take windows in, it goes and the client's windows map without
# a window manager (reported as window-manager none).
xrun xev -geometry 40x40 >/dev/null 2>&1 &
probe_window() { xdo search --name '^Event Tester$' 2>/dev/null | head -n 1; }
wm_ready() {
  w=$(probe_window)
  [ -n "$w" ] && xrun xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -qi "$(printf '0x%x' "$w")"
}
t=$(now)
check person-desktop "Xvfb $display, as $person" wait_for 30 sh -c "[ -n \"\$(runuser -u $person -- env DISPLAY=$display xdotool search --name '^Event Tester\$')\" ]"
# In the emulated machine openbox at times sits idle in poll with a map request it has already
# read from its X connection left unanswered (the probe stayed unmapped for minutes); any new event
# for it wakes it (a property of the root window changing did). So while the person's desktop
# runs, a property of the root window changes every second: openbox never waits long on a request
# it holds. The windows are the same; only when openbox sees them changes.
nudge_wm() { xrun xprop -root -f _QVM_NUDGE 32c -set _QVM_NUDGE "$(date +%s)" 2>/dev/null; }
(while [ -s "$person_runtime/openbox.pid" ] && kill -0 "$(cat "$person_runtime/openbox.pid")" 2>/dev/null; do
  nudge_wm
  sleep 1
done) &
if wait_for 60 wm_ready; then
  info window-manager "openbox, managing windows after $(since "$t") s"
else
  ob=$(cat "$person_runtime/openbox.pid" 2>/dev/null)
  info window-manager "none: openbox took no window in $(since "$t") s ($(cut -d' ' -f3,14,15 "/proc/$ob/stat" 2>/dev/null) $(cat "/proc/$ob/wchan" 2>/dev/null))"
  tail -n 15 "$person_runtime/desktop.log" 2>/dev/null | sed 's/^/QVM-LOG openbox: /'
  w=$(probe_window)
  info window-manager-probe "$(xrun xwininfo -id "$w" 2>&1 | grep -e 'Map State' -e 'Override' | tr -s ' \n' ' ') | $(
    xrun xprop -id "$w" WM_STATE _NET_WM_STATE 2>&1 | tr '\n' ' ') | root: $(
    xrun xprop -root _NET_SUPPORTING_WM_CHECK _NET_CLIENT_LIST 2>&1 | tr '\n' ' ')"
  info window-manager-log "$(grep -v '^$' "$person_runtime/desktop.log" 2>/dev/null | tail -n 12 | tr '\n' '|' | cut -c1-900)"
  gone "$ob" || kill "$ob"
fi
xdo windowkill "$(probe_window)" 2>/dev/null
[ "$failed" = 0 ] || {
  info desktop-probe "$(xdo getmouselocation 2>&1 | head -n 3 | tr '\n' ' ') | $(pgrep -a -u "$person" | tr '\n' ' ')"
  finish
}
# The login session the client runs in: logind's own view, which polkit reads.
session_of() { sed -n 's|.*/session-\([^/]*\)\.scope$|\1|p' "/proc/$1/cgroup" | head -n 1; }
session_facts() {
  loginctl show-session "$1" -p Name -p Class -p Type -p Seat -p VTNr -p Active -p Remote -p State 2>/dev/null | tr '\n' ' '
}

# find_window TITLE: the id of the client's visible window of exactly that title, into $window
find_window() {
  for w in $(xdo search --onlyvisible --pid "$client_pid" 2>/dev/null); do
    if [ "$(xdo getwindowname "$w" 2>/dev/null)" = "$1" ]; then
      window=$w
      return 0
    fi
  done
  return 1
}
window_gone() { ! xdo search --onlyvisible --pid "$client_pid" 2>/dev/null | grep -qx "$1"; }
# click_at X Y: a left click at dialog units X, Y of $window, whose template is units_x by units_y
# dialog units (login window 400 x 231, consent 243 x 183), whatever the screen's DPI
click_at() {
  eval "$(xdo getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=')"
  xdo mousemove --window "$window" $(($1 * WIDTH / units_x)) $(($2 * HEIGHT / units_y)) click 1
}
type_into() { # type_into X Y TEXT: click the edit box at X, Y and type TEXT
  click_at "$1" "$2"
  xdo type --window "$window" --delay 20 "$3"
}
# start_person NAME: the person's client on the desktop, with whatever profile the person has
# The session is on the console's seat and its foreground VT, as a display manager's login is:
# polkit counts only a session with a seat as local, and NetworkManager lets an active local user
# write and activate a profile of its own.
seat_env="XDG_SEAT=seat0 XDG_VTNR=$(sed -n 's/^tty//p' /sys/class/tty/tty0/active 2>/dev/null)"
# shellcheck disable=SC2086 # the seat's two variables
start_person() { start_as "$person" "$1" DISPLAY="$display" XDG_SESSION_TYPE=x11 XDG_SESSION_CLASS=user $seat_env; }
# connect_person NAME: starts the person's client (its sign-in stored by the first run) and waits
# until it is connected with its routes, again after a plugin start that ran out of time
connect_person() {
  for attempt in 1 2 3; do
    mark=$(nm_timeouts)
    start_person "$1-$attempt"
    wait_for 90 settled 1
    routed_ok 1 && return 0
    [ "$(nm_timeouts)" -gt "$mark" ] || return 1
    info slow-plugin-start "$1 attempt $attempt: NetworkManager timed the L2TP plugin out; starting the client again"
    stop_client
  done
  return 1
}

# The first run: a fresh profile, the consent accepted and the sign-in typed as a person does.
t=$(now)
start_person main
# pam_systemd moves the client into its session's scope before the client itself starts
wait_for 20 sh -c "grep -q '/session-.*\.scope\$' /proc/$client_pid/cgroup"
session=$(session_of "$client_pid")
check person-session "session ${session:-none}: $(session_facts "${session:-none}") (pid $client_pid: $(cat "/proc/$client_pid/cgroup" 2>&1))" \
  sh -c "[ -n '$session' ] && loginctl show-session '$session' -p Active | grep -qx Active=yes &&
         loginctl show-session '$session' -p Remote | grep -qx Remote=no &&
         loginctl show-session '$session' -p Seat | grep -qx Seat=seat0"
units_x=243 units_y=183
check consent-window "the privacy consent asks first" wait_for 120 find_window "Privacy Policy"
info consent-seconds "$(since "$t")"
[ "$failed" = 0 ] || finish
click_at 121 153
check consent-accepted "the consent window closed" wait_for 20 window_gone "$window"
units_x=400 units_y=231
check login-window "the login window" wait_for 30 find_window Quorvane
managed() { xrun xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -qi "$(printf '0x%x' "$1")"; }
if wait_for 10 managed "$window"; then
  info login-window-managed "by openbox"
else
  info login-window-managed "no: $(xrun xprop -root _NET_CLIENT_LIST 2>&1 | tr '\n' ' ')"
fi
[ "$failed" = 0 ] || finish
type_into 200 97 10086
type_into 200 128 alice@example.com
type_into 200 160 Alice-2024
click_at 200 193
check signed-in "the typed sign-in accepted" wait_for 60 logged "OnUserAuthResult successfully"
wait_for 90 settled 1
if ! routed_ok 1 && [ "$(nm_timeouts)" -gt 0 ]; then
  info slow-plugin-start "the first run: NetworkManager timed the L2TP plugin out; starting the client again"
  stop_client
  connect_person main-again
fi
routed_ok 1 && info tunnel-up-seconds "$(since "$t") (typing included)"
dev=$(ppp_dev)
addr=$(ppp_addr)
check ppp-device "${dev:-none} ${addr:-none} peer 10.99.0.1" tunnel_up
check log-story "Start connecting, Connected, Add Route, Route added successfully in order" sh -c \
  "cut -c21- '$client_log' | grep -xF -e 'Start connecting' -e Connected -e 'Add Route' -e 'Route added successfully' \
   | head -n 4 | tr '\n' '|' | grep -qxF 'Start connecting|Connected|Add Route|Route added successfully|'"
info ipsec-sas "$(ip xfrm state | grep -c 'proto esp')"
check esp-sas "ESP security associations in place" sh -c "[ \$(ip xfrm state | grep -c 'proto esp') -ge 2 ]"
info esp-algorithms "$(ip xfrm state | grep -o -e 'enc [^ ]*' -e 'auth-trunc [^ ]*' | sort -u | tr '\n' ' ')"
check modern-gateway "the gateway's only proposal (AES-256, SHA-256) carries the tunnel" \
  sh -c "ip xfrm state | grep -q 'enc cbc(aes)' && ip xfrm state | grep -q 'auth-trunc hmac(sha256)'"
check whitelist-route "$(ip route show 10.100.0.0/24 | head -n 1)" whitelist_route
if [ -n "$dev" ]; then
  rx=$(counter "$dev" rx_packets) tx=$(counter "$dev" tx_packets)
  ping_out=$(ping -c 3 -W 3 10.100.0.1 2>&1)
  check ping-through-tunnel "$(echo "$ping_out" | grep 'packets transmitted')" \
    sh -c "echo '$ping_out' | grep -q ' 0% packet loss'"
  check counters-move "$dev rx_packets $rx->$(counter "$dev" rx_packets) tx_packets $tx->$(counter "$dev" tx_packets)" \
    sh -c "[ $(counter "$dev" rx_packets) -ge $((rx + 3)) ] && [ $(counter "$dev" tx_packets) -ge $((tx + 3)) ]"
  check ping-back "the server reaches $addr through the tunnel" ip netns exec srv ping -c 2 -W 3 "$addr"
fi
[ "$failed" = 0 ] || finish

# --- the link dropped at the server, and back -------------------------------------------------------
for attempt in 1 2 3; do
  mark=$(nm_timeouts)
  reconnects=$(count Reconnect)
  routed=$(count "Route added successfully")
  sh "$disk/server.sh" stop-l2tp
  check drop-noticed "the client logs Reconnect after the server's xl2tpd ended" \
    wait_for 60 logged Reconnect $((reconnects + 1))
  sh "$disk/server.sh" start-l2tp
  t=$(now)
  wait_for 120 settled $((routed + 1))
  if routed_ok $((routed + 1)); then
    info reconnect-seconds "$(since "$t")"
    break
  fi
  [ "$(nm_timeouts)" -gt "$mark" ] && [ "$attempt" -lt 3 ] || break
  info slow-plugin-start "reconnect attempt $attempt: NetworkManager timed the L2TP plugin out; connecting afresh"
  stop_client
  connect_person main-again || break
done
check reconnected "Connected $(count Connected) times, ${dev:-none} -> $(ppp_dev) $(ppp_addr)" routed_ok $((routed + 1))
check whitelist-route-after-reconnect "$(ip route show 10.100.0.0/24 | head -n 1)" whitelist_route
check ping-after-reconnect "10.100.0.1 answers" ping -c 2 -W 3 10.100.0.1
[ "$failed" = 0 ] || finish

# --- the end of the client ----------------------------------------------------------------------
stop_client
check client-ended "the client ended on SIGTERM" gone "$client_pid"
check tunnel-down "no ppp device with the server's address" wait_for 20 no_tunnel
check routes-removed "no route to 10.100.0.0/24 left" wait_for 10 no_route
check no-active-vpn "NetworkManager has no active VPN connection" wait_for 10 no_vpn
[ "$failed" = 0 ] || finish

# --- figures: the client's dial against nmcli's own of the same profile -----------------------------
# Alternately, the person's client (stored sign-in, the simulator answering at once) and nmcli with
# the profile the client wrote, each from idle: the dial (the client's "Start connecting" to
# "Connected"; nmcli's "connection up" until it returns with the VPN activated), the start to the
# tunnel's device, and the time from the server's return after an outage (its xl2tpd stopped, the
# drop noticed, three seconds) to connected again. The first run above was the warm-up. Figures
# only: nothing here is a check.
rounds=${QVM_FIGURE_ROUNDS:-3}
profile=$(nmcli -t -f NAME,TYPE connection show | sed -n 's/:vpn$//p' | head -n 1)
info figure-profile "$profile"
: >"$work/figures"
figure() { echo "$1 $2" >>"$work/figures"; }
# track LIMIT COMMAND...: polls every 0.1 s until COMMAND succeeds; its time since $t0 into $took
track() {
  limit=$1
  shift
  end=$(($(date +%s) + limit))
  until "$@"; do
    [ "$(date +%s)" -ge "$end" ] && { took=; return 1; }
    sleep 0.1
  done
  took=$(since "$t0")
}
# outage NOTICED: the server's xl2tpd stops; once NOTICED holds it is held off three seconds more
# and started again, from when $t0 counts
outage() {
  sh "$disk/server.sh" stop-l2tp
  wait_for 60 "$@"
  sleep 3
  sh "$disk/server.sh" start-l2tp
  t0=$(now)
}
# nmcli's side dials a copy of the client's profile that differs only in where its secrets are: the
# copy keeps them (as nmcli without an agent of its own needs), the client's profile leaves them to
# its agent and names its user alone. The gateway, user, proposals and every other key are the same.
figure_profile=qvm-figure
nmcli connection clone id "$profile" "$figure_profile" >/dev/null 2>&1
nmcli connection modify id "$figure_profile" connection.permissions '' \
  +vpn.data "password-flags=0, ipsec-psk-flags=0" \
  vpn.secrets "password=$tunnel_pass, ipsec-psk=0s$(printf %s "$psk" | base64)" >"$work/nmcli.out" 2>&1 ||
  info figure-nmcli-profile "$(tail -n 2 "$work/nmcli.out" | tr '\n' ' ')"
info figure-nmcli-profile-data "$(nmcli -g vpn.data connection show id "$figure_profile" 2>&1 | tr -d '\n' | cut -c1-300)"
printf 'vpn.secrets.password:%s\nvpn.secrets.ipsec-psk:0s%s\n' "$tunnel_pass" "$(printf %s "$psk" | base64)" \
  >"$work/secrets"
chmod 600 "$work/secrets"
nmcli_up() { nmcli --wait 90 connection up id "$figure_profile" passwd-file "$work/secrets" >"$work/nmcli.out" 2>&1; }
nmcli_done() { ! kill -0 "$nmcli_pid" 2>/dev/null; }
# milestones MESSAGE...: in the background, when (since $t0) each message first shows in the
# client's log, in order ("first log line": any), into $work/milestones; the client's start laid
# out. It gives up after 120 s, so a start that never gets there leaves no poller behind.
milestones() {
  (end=$(($(date +%s) + 120))
  seen() { if [ "$1" = "first log line" ]; then [ -s "$client_log" ]; else logged "$1"; fi; }
  for m in "$@"; do
    until seen "$m"; do
      [ "$(date +%s)" -ge "$end" ] && exit 0
      sleep 0.05
    done
    echo "$m $(since "$t0")"
  done) >"$work/milestones" 2>/dev/null &
}
# NetworkManager's own view of the last dial since $t0: its profile writes and the activation, in
# seconds since $t0 (the journal's monotonic clock is the one /proc/uptime reads)
nm_milestones() {
  journalctl -b -u NetworkManager --no-pager -o short-monotonic 2>/dev/null |
    grep -e 'op="connection-' -e 'vpn.*: starting ' -e 'VPN plugin: state changed: started' |
    awk -v t0="$t0" 'match($0, /^\[ *[0-9.]+\]/) { ts = substr($0, RSTART + 1, RLENGTH - 2) + 0 } ts >= t0 {
      what = $0; sub(/.*op="/, "", what); sub(/".*/, "", what)
      if ($0 ~ /: starting /) what = "vpn-starting"
      if ($0 ~ /VPN plugin: state changed: started/) what = "vpn-plugin-started"
      printf "nm %s %.1f;", what, ts - t0 }'
}
for round in $(seq "$rounds"); do
  # the client
  wait_for 60 ipsec_idle
  t0=$(now)
  start_person "figure-$round"
  # the client's time counts from its program's start, as nmcli's does; the login session
  # systemd-run makes first (a desktop user has one already) is reported apart
  wait_for 60 test -s "$exec_file" && {
    figure client-session-setup "$(echo "$(cat "$exec_file") $t0" | awk '{printf "%.1f", $1 - $2}')"
    t0=$(cat "$exec_file")
  }
  milestones "first log line" "Before auth" "OnUserAuthResult successfully" "Before CSkinDialog OnInitDialog"
  track 120 logged "Start connecting" && dial_start=$took && figure client-start-to-dial "$took"
  track 120 tunnel_up && figure client-start-to-device "$took"
  track 120 logged Connected && figure client-connect "$(echo "$took ${dial_start:-0}" | awk '{printf "%.1f", $1 - $2}')"
  info "figure-$round-client-milestones" "$(tr '\n' ';' <"$work/milestones")$(nm_milestones)"
  wait_for 60 routed_ok 1
  reconnects=$(count Reconnect)
  connected=$(count Connected)
  outage logged Reconnect $((reconnects + 1))
  track 180 logged Connected $((connected + 1)) && figure client-reconnect "$took"
  wait_for 60 routed_ok 2
  stop_client
  wait_for 30 nothing_left
  # nmcli with the same profile
  wait_for 60 ipsec_idle
  t0=$(now)
  nmcli_up &
  nmcli_pid=$!
  track 120 tunnel_up && figure nmcli-start-to-device "$took"
  track 120 nmcli_done
  wait "$nmcli_pid" && figure nmcli-connect "$took" || info figure-nmcli-failed "$(head -n 2 "$work/nmcli.out" | tr '\n' ' ')"
  outage no_vpn
  nmcli_up && figure nmcli-reconnect "$(since "$t0")" || info figure-nmcli-failed "$(head -n 2 "$work/nmcli.out" | tr '\n' ' ')"
  nmcli --wait 30 connection down id "$figure_profile" >/dev/null 2>&1
  wait_for 30 nothing_left
done
nmcli connection delete id "$figure_profile" >/dev/null 2>&1
# median and range of each figure, and the client's against nmcli's
stat() { grep "^$1 " "$work/figures" | cut -d' ' -f2 | sort -n | awk '{v[NR] = $1} END {
  if (NR == 0) { print "none"; exit }
  m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  printf "%.1f %.1f %.1f %d\n", m, v[1], v[NR], NR }'; }
for what in session-setup start-to-dial; do
  info "figure-client-$what" "median $(stat "client-$what" | awk '{printf "%s s (range %s-%s s, n=%s)", $1, $2, $3, $4}')"
done
for what in connect start-to-device reconnect; do
  c=$(stat "client-$what") n=$(stat "nmcli-$what")
  info "figure-$what" "client median ${c%% *} s (range $(echo "$c" | cut -d' ' -f2-3 | tr ' ' -) s, n=$(echo "$c" | cut -d' ' -f4)), nmcli median ${n%% *} s (range $(echo "$n" | cut -d' ' -f2-3 | tr ' ' -) s, n=$(echo "$n" | cut -d' ' -f4)), ratio $(echo "${c%% *} ${n%% *}" | awk '$1 + 0 > 0 && $2 + 0 > 0 {printf "%.2f", $1 / $2}')"
done
info figures-raw "$(tr '\n' ';' <"$work/figures")"

# --- a client killed, then a new start ---------------------------------------------------------------
# SIGKILL leaves the client no time to hang up: the route helper sees its caller end and takes its
# routes away, and asks NetworkManager to end the VPN that caller activated. No tunnel outlives its
# client, and the next start dials afresh.
if connect_person killed; then
  killed_pid=$client_pid
  kill -KILL "$killed_pid"
  wait_for 10 gone "$killed_pid"
  check killed-routes-removed "the route helper removed the killed client's routes" wait_for 30 no_route
  check killed-no-tunnel "no ppp device with the server's address" wait_for 30 no_tunnel
  check killed-no-active-vpn "NetworkManager has no active VPN connection" wait_for 30 no_vpn
  if connect_person after-kill; then
    ok new-start-connects "the next start connected with its routes"
    # NetworkManager restarted under this connected client: a drop, and the client back with its routes
    reconnects=$(count Reconnect)
    routed=$(count "Route added successfully")
    t=$(now)
    systemctl restart NetworkManager
    check nm-restart-noticed "the client logs Reconnect after NetworkManager's restart" \
      wait_for 60 logged Reconnect $((reconnects + 1))
    if wait_for 120 routed_ok $((routed + 1)); then
      ok nm-restart-reconnected "connected again with its routes after $(since "$t") s"
    else
      fail nm-restart-reconnected "not within $(since "$t") s; the client's last words: $(messages | tail -n 12 | tr '\n' '|')"
      journalctl -b -u NetworkManager --no-pager -o cat --since "-150s" 2>/dev/null | tail -n 40 |
        sed 's/^/QVM-LOG nm-restart: /'
    fi
    check whitelist-route-after-nm-restart "$(ip route show 10.100.0.0/24 | head -n 1)" whitelist_route
  else
    fail new-start-connects "the next start: $(failure_text) $(messages | grep -m1 -e 2005 -e 'already' || true)"
  fi
  stop_client
else
  fail killed-connected "the client to be killed did not connect: $(failure_text)"
  stop_client
fi
# whatever was left goes, so the refusals below start from nothing
nmcli -t -f NAME,TYPE connection show --active | sed -n 's/:vpn$//p' | while read -r left; do
  nmcli --wait 30 connection down id "$left" >/dev/null 2>&1
done
wait_for 30 nothing_left

# --- a user outside netdev ---------------------------------------------------------------------------
# The route helper's socket is for root and netdev only: the client of another user is refused
# there. NetworkManager's polkit decides on its own whether that user may write and activate the
# profile. Either way the refusal is worded and no tunnel stays up without its routes.
outsider=qvmoutsider
useradd -m "$outsider"
write_settings "/home/$outsider" Alice-2024
chown -R "$outsider": "/home/$outsider/.config"
# shellcheck disable=SC2086 # the seat's two variables
start_as "$outsider" outsider QT_QPA_PLATFORM=offscreen XDG_SESSION_CLASS=user $seat_env
helper_refused="Failed to call CoCreateInstance (0x80070005)"
outsider_ended() { messages | grep -q -F "$helper_refused" || failure_logged || messages | grep -q "NetworkManager: "; }
wait_for 120 outsider_ended
sleep 2
info outsider-session "$(session_facts "$(session_of "$client_pid")")"
info outsider-log "$(messages | grep -e 'NetworkManager' -e 'Failed to call' -e 'Route' -e Connected -e Disconnect \
  -e 'Reconnect' | head -n 8 | tr '\n' '|')"
check outsider-refusal-worded "$(messages | grep -m1 -e "$helper_refused" -e 'NetworkManager: ' || failure_text)" \
  sh -c "cut -c21- '$client_log' | grep -q -e '$helper_refused' -e 'NetworkManager: .*\(ot authorized\|ermission\|nsufficient privileges\)'"
check outsider-no-tunnel "no tunnel stays up without its routes (while the client runs)" wait_for 60 nothing_left
stop_client
wait_for 30 nothing_left
[ "$failed" = 0 ] || finish

# --- refusals: a wrong key, a wrong password --------------------------------------------------------
refusal() { # refusal NAME SED-EXPRESSION WORDING...: the scenario hands out a wrong value
  case_name=$1 change=$2
  shift 2
  kill "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
  sed "$change" "$disk/scenario.json" >"$work/$case_name.json"
  start_sim "$work/$case_name.json"
  for attempt in 1 2 3; do
    mark=$(nm_timeouts)
    start_client "$case_name-$attempt"
    if ! wait_for 120 failure_logged; then
      fail "$case_name-worded" "no failure logged within 120 s"
      break
    fi
    text=$(failure_text)
    matched=no
    for wording in "$@"; do [ "$wording" = "$text" ] && matched=yes; done
    if [ "$matched" = no ] && [ "$(nm_timeouts)" -gt "$mark" ] && [ "$attempt" -lt 3 ]; then
      info slow-plugin-start "$case_name attempt $attempt: NetworkManager timed the L2TP plugin out; starting the client again"
      stop_client
      continue
    fi
    dials=$(count "Start connecting")
    # A refusal is final: no further dial follows while the client runs on.
    wait_for 5 sh -c "[ \$(cut -c21- '$client_log' | grep -cxF 'Start connecting') -gt $dials ]"
    check "$case_name-worded" "$text" test "$matched" = yes
    check "$case_name-not-retried" "$(count "Start connecting") dial(s)" sh -c "[ $(count 'Start connecting') -le 1 ]"
    break
  done
  stop_client
  check "$case_name-nothing-left" "no tunnel, no route" sh -c "! ip -o -4 addr show | grep -q 'peer 10.99.0.1/' && [ -z \"\$(ip route show 10.100.0.0/24)\" ]"
  [ "$failed" = 0 ] || finish
}
# A wrong key fails the IPsec start, which NetworkManager reports as the plugin failing to start;
# the gateway's address resolves, so the backend makes that an IPsec negotiation failure (code 789),
# not a name that did not resolve.
refusal wrong-key "s/\"psk\": \"$psk\"/\"psk\": \"Not-The-Key\"/" "$refused" "$ipsec_failed"
# A refused password ends pppd; the L2TP plugin reports that as a failed connection, which
# NetworkManager passes on with an unknown reason (code 629): the window names what to check.
refusal wrong-password "s/\"ipsecPassword\": \"$tunnel_pass\"/\"ipsecPassword\": \"Not-The-Password\"/" \
  "$refused" "$ended_in_setup"

# What NetworkManager's journal tells of the dials that ran out of time or failed to start the
# plugin, with the reason it gave the VPN connection.
journalctl -b -u NetworkManager --no-pager -o cat | grep -e "Timeout was reached" -e "reason '[a-z-]*\(start\|timeout\)" \
  | tail -n 8 | while read -r line; do info nm-journal "$line"; done

# --- the upgrade through the real pkexec and polkit, as an unprivileged user -------------------------
# The client of a user (no tunnel, no stored password) downloads a newer package of ours over
# HTTPS; that user, whom a polkit rule of this machine only lets install without a password,
# runs the install step the way the client does after "Upgrade". A refused package changes
# nothing and the client runs on; the offered version is then installed.
upgrade_version=3.0.64.1
cat >/etc/polkit-1/rules.d/60-qvm-upgrade.rules <<'RULE'
polkit.addRule(function(action, subject) {
    if (action.id == "net.orvix.quorvane.install" && subject.user == "qvmuser")
        return polkit.Result.YES;
});
RULE
mkdir -p /etc/ssl/certs
cat "$disk/ca.pem" >>/etc/ssl/certs/ca-certificates.crt
# The newer package: ours, relabelled with the next version.
rm -rf "$work/newer"
dpkg-deb -R "$disk/quorvane.deb" "$work/newer"
sed -i "s/^Version: .*/Version: $upgrade_version/" "$work/newer/DEBIAN/control"
dpkg-deb --root-owner-group -b "$work/newer" "$work/quorvane_$upgrade_version.deb" >/dev/null
sed 's/"readiness": {"notReadyPolls": 0}/"readiness": {"notReadyPolls": 0}, "update": {"version": "'"$upgrade_version"'", "checkingPeriod": 60}, "installer": {"name": "quorvane_'"$upgrade_version"'.deb", "path": "quorvane_'"$upgrade_version"'.deb"}/' \
  "$disk/scenario.json" >"$work/upgrade.json"
kill "$sim_pid" 2>/dev/null
wait "$sim_pid" 2>/dev/null
rm -f "$work/sim.port"
"$disk/quorvane-sim" --scenario "$work/upgrade.json" --listen 127.0.0.1:0 --port-file "$work/sim.port" \
  --tls-cert "$disk/tls.pem" --tls-key "$disk/tls-key.pem" >"$work/sim.log" 2>&1 &
sim_pid=$!
wait_for 10 test -s "$work/sim.port"
sim_port=$(cat "$work/sim.port")

user_home=/home/qvmuser
rm -rf "$user_home/.config" "$user_home/.local"
mkdir -p "$user_home/.config/Orvix Networks"
printf '%s\r\n' 'REGEDIT4' '' '[HKEY_CURRENT_USER\Software\Orvix Networks\quorvane\Settings]' \
  '"AgreePrivacyPolicy"=dword:00000001' '"CustomerId"="10086"' \
  '"AuthUrl"="http://orch.quorvane.example/api/mobile/v2/auth"' >"$user_home/.config/Orvix Networks/quorvane.reg"
chown -R qvmuser: "$user_home/.config"
chmod -R go-rwx "$user_home/.config"
client_log=$user_home/.local/state/quorvane/log
installer=$user_home/.local/state/quorvane/setup.deb
runtime=/run/user/$(id -u qvmuser)
mkdir -p "$runtime"
chown qvmuser: "$runtime"
chmod 700 "$runtime"
runuser -u qvmuser -- env -i PATH="$PATH" HOME="$user_home" XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen \
  LANG=C.UTF-8 http_proxy="http://127.0.0.1:$sim_port" /usr/bin/quorvane >"$work/client.out" 2>&1 &
client_pid=$!
check upgrade-downloaded "the client fetched $upgrade_version over HTTPS into its data folder" \
  wait_for 60 test -s "$installer"
install_step() { # install_step VERSION: the client's command, as the user; its exit code in $step_rc
  runuser -u qvmuser -- /usr/bin/pkexec /usr/libexec/quorvane/quorvane-install "$1" "$installer" \
    >"$work/step.out" 2>&1
  step_rc=$?
}
install_step 3.0.64.9
check upgrade-refused "another version than offered: exit $step_rc ($(tail -n 1 "$work/step.out"))" test "$step_rc" = 8
check upgrade-refusal-changes-nothing "$(dpkg-query -W -f='${Version}' quorvane) installed, client running" \
  sh -c "[ \"\$(dpkg-query -W -f='\${Version}' quorvane)\" = 3.0.64.0 ] && kill -0 $client_pid"
install_step "$upgrade_version"
check upgrade-installed "exit $step_rc ($(tail -n 1 "$work/step.out")), $(dpkg-query -W -f='${Version}' quorvane) installed" \
  sh -c "[ $step_rc = 0 ] && [ \"\$(dpkg-query -W -f='\${Version}' quorvane)\" = $upgrade_version ]"
check upgrade-copy-removed "the install step left no copy" sh -c "[ -z \"\$(ls -A /var/lib/quorvane 2>/dev/null)\" ]"
[ "$failed" = 0 ] || { dump "$work/step.out" step 20; dump "$work/client.out" client-out 20; }

finish

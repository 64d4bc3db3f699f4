#!/bin/sh
# The test inside the machine, run from the per-run disk (mounted at /run/qvm) by the image's boot
# service with the serial console as its output. The machine has no network to the outside: the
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
  kill "${client_pid:-}" "${sim_pid:-}" 2>/dev/null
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
  dump "$client_log" client
  dump "$work/client.out" client-out 20
  dump /run/qvm-srv/xl2tpd.log server-xl2tpd 20
  dump /var/log/qvm-server-charon.log server-charon 60
  journalctl -b --no-pager -o short-monotonic 2>/dev/null | grep -e NetworkManager -e nm-l2tp -e xl2tpd -e pppd \
    -e charon -e ipsec | grep -v 'qvm NetworkManager\[[0-9]*\]: [a-z]' | tail -n 120 | sed 's/^/QVM-LOG nm: /'
  ip -o addr | sed 's/^/QVM-LOG addr: /'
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
# start_client NAME: a fresh profile with the stored sign-in (consent given, password kept), the
# offscreen platform and the NetworkManager dial-up (the default); the simulator is its proxy.
start_client() {
  # The L2TP plugin of the last dial may still be busy with it (a wrong key keeps "ipsec up"
  # going past NetworkManager's time, and the plugin stops strongSwan only then); a dial that
  # reaches the plugin meanwhile is never answered.
  wait_for 60 ipsec_idle
  home=$work/$1
  mkdir -p "$home/config/Orvix Networks" "$home/state" "$home/runtime"
  chmod 700 "$home/runtime" "$home/config" "$home/config/Orvix Networks"
  printf '%s\r\n' 'REGEDIT4' '' '[HKEY_CURRENT_USER\Software\Orvix Networks\quorvane\Settings]' \
    '"AgreePrivacyPolicy"=dword:00000001' '"CustomerId"="10086"' '"Username"="alice@example.com"' \
    '"Password"="Alice-2024"' '"AuthUrl"="http://orch.quorvane.example/api/mobile/v2/auth"' \
    >"$home/config/Orvix Networks/quorvane.reg"
  chmod 600 "$home/config/Orvix Networks/quorvane.reg"
  client_log=$home/state/quorvane/log
  env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
    XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 \
    http_proxy="http://127.0.0.1:$sim_port" /usr/bin/quorvane >"$work/client.out" 2>&1 &
  client_pid=$!
}
# No strongSwan of the machine's own (the server's runs in the namespace srv).
ipsec_idle() {
  for p in $(pgrep -x 'charon|starter'); do
    [ -z "$(ip netns identify "$p" 2>/dev/null)" ] && return 1
  done
  return 0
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
stop_client() { # ends the client as a session's end does, and waits for it
  kill -TERM "$client_pid" 2>/dev/null
  wait_for 30 sh -c "! kill -0 $client_pid 2>/dev/null"
}
ppp_dev() { ip -o -4 addr show | awk '/ peer 10\.99\.0\.1\// {print $2; exit}'; }
ppp_addr() { ip -o -4 addr show | awk '/ peer 10\.99\.0\.1\// {split($4, a, "/"); print a[1]; exit}'; }
tunnel_up() { [ -n "$(ppp_dev)" ]; }
routed_ok() { logged "Route added successfully" "$1"; }
whitelist_route() { ip route show 10.100.0.0/24 | grep -q "dev $(ppp_dev)"; }
counter() { cat "/sys/class/net/$1/statistics/$2"; }

# A dial of NetworkManager's own before the client's. NetworkManager gives the L2TP plugin ten
# seconds to run "ipsec stop", "ipsec start" and "ipsec up"; under software emulation the first
# run of that code takes longer, while the emulator keeps what it translated for later runs. The
# warm-up also proves the server apart from the client.
warm_up() {
  nmcli connection add type vpn vpn-type l2tp con-name warmup ifname '*' \
    vpn.data "gateway=10.98.0.1, user=$tunnel_user, ipsec-enabled=yes, password-flags=0, ipsec-psk-flags=0" \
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
  wait_for 20 sh -c "! ip -o -4 addr show | grep -q 'peer 10.99.0.1/'"
  info warm-up "$result"
}
t=$(now)
warm_up
info warm-up-seconds "$(echo "$(now) $t" | awk '{printf "%.1f", $1 - $2}')"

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
# connect_client NAME: starts the client and waits until it is connected with its routes, again
# after a plugin start that ran out of time; true when connected.
connect_client() {
  for attempt in 1 2 3; do
    mark=$(nm_timeouts)
    start_client "$1-$attempt"
    wait_for 90 settled 1
    routed_ok 1 && return 0
    [ "$(nm_timeouts)" -gt "$mark" ] || return 1
    info slow-plugin-start "$1 attempt $attempt: NetworkManager timed the L2TP plugin out; starting the client again"
    stop_client
  done
  return 1
}

t=$(now)
if connect_client main; then
  info tunnel-up-seconds "$(echo "$(now) $t" | awk '{printf "%.1f", $1 - $2}')"
fi
dev=$(ppp_dev)
addr=$(ppp_addr)
check ppp-device "${dev:-none} ${addr:-none} peer 10.99.0.1" tunnel_up
check log-story "Start connecting, Connected, Add Route, Route added successfully in order" sh -c \
  "cut -c21- '$client_log' | grep -xF -e 'Start connecting' -e Connected -e 'Add Route' -e 'Route added successfully' \
   | head -n 4 | tr '\n' '|' | grep -qxF 'Start connecting|Connected|Add Route|Route added successfully|'"
info ipsec-sas "$(ip xfrm state | grep -c 'proto esp')"
check esp-sas "ESP security associations in place" sh -c "[ \$(ip xfrm state | grep -c 'proto esp') -ge 2 ]"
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
  sh "$disk/server.sh" stop-l2tp
  check drop-noticed "the client logs Reconnect after the server's xl2tpd ended" wait_for 60 logged Reconnect
  sh "$disk/server.sh" start-l2tp
  t=$(now)
  wait_for 120 settled 2
  if routed_ok 2; then
    info reconnect-seconds "$(echo "$(now) $t" | awk '{printf "%.1f", $1 - $2}')"
    break
  fi
  [ "$(nm_timeouts)" -gt "$mark" ] && [ "$attempt" -lt 3 ] || break
  info slow-plugin-start "reconnect attempt $attempt: NetworkManager timed the L2TP plugin out; connecting afresh"
  stop_client
  connect_client main-again || break
done
check reconnected "Connected $(count Connected) times, ${dev:-none} -> $(ppp_dev) $(ppp_addr)" routed_ok 2
check whitelist-route-after-reconnect "$(ip route show 10.100.0.0/24 | head -n 1)" whitelist_route
check ping-after-reconnect "10.100.0.1 answers" ping -c 2 -W 3 10.100.0.1
[ "$failed" = 0 ] || finish

# --- the end of the client ----------------------------------------------------------------------
stop_client
check client-ended "the client ended on SIGTERM" sh -c "! kill -0 $client_pid 2>/dev/null"
check tunnel-down "no ppp device with the server's address" wait_for 20 sh -c "! ip -o -4 addr show | grep -q 'peer 10.99.0.1/'"
check routes-removed "no route to 10.100.0.0/24 left" wait_for 10 sh -c "[ -z \"\$(ip route show 10.100.0.0/24)\" ]"
check no-active-vpn "NetworkManager has no active VPN connection" sh -c "! nmcli -t -f TYPE connection show --active | grep -qx vpn"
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

# --- the upgrade through the real pkexec and polkit, as an unprivileged user -------------------------
# The client of a user (no tunnel, no stored password) downloads a newer package of ours over
# HTTPS; that user, whom a polkit rule of this machine only lets install without a password,
# runs the install step the way the client does after "Upgrade". A refused package changes
# nothing and the client runs on; the offered version is then installed.
upgrade_version=3.0.64.1
useradd -m qvmuser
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

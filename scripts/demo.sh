#!/usr/bin/env bash
# Builds everything into build/ and runs the demo: the service simulator with its demo
# scenario (orchestrator and gateway), the route helper, and the client on a fresh profile that
# reaches the simulator through http_proxy (the client's built-in discovery hosts and the demo
# orchestrator are answered by it) and dials the simulator's gateway with the simulated dial-up.
# Run as root: the tunnel is a real TUN interface and the route helper changes the routes.
#
# Demo accounts (services/sim/scenarios/demo.json), customer ID 10086:
#   alice@example.com  password Alice-2024  signs in directly
#   bob@example.com    password Bob-2024    asks for an SMS code: press Send, then enter 246810
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

# A fresh profile: settings, log and single-instance lock of this run only.
demo=$(mktemp -d /tmp/quorvane-demo-XXXXXX)
mkdir -p "$demo/config" "$demo/state" "$demo/runtime"
chmod 700 "$demo/runtime"

sim=
routed=
trap 'kill $sim $routed 2>/dev/null || true' EXIT

# QUORVANE_DEMO_UPDATE=1: the profile starts as after an earlier sign-in whose password was not
# kept (customer ID and service address stored), so the login window asks for a newer version at
# once and offers the scenario's 3.0.65, which it downloads over HTTPS from the simulator.
# "Upgrade" then asks for an administrator's consent (pkexec) to run the install step of an
# installed package (scripts/package.sh); without one the window says the upgrade did not happen.
tls=()
trusting=()
if [ "${QUORVANE_DEMO_UPDATE:-0}" = 1 ]; then
  # The installer comes only over HTTPS with full certificate checks: the simulator answers
  # HTTPS with a certificate for 127.0.0.1 from a test authority made for this run. Only the
  # demo's client trusts it: it runs in a mount namespace of its own where the system's CA bundle
  # is that bundle plus the authority. The machine's trust store and the package never hold it.
  bash scripts/test-authority.sh "$demo"
  trusting=(unshare -m --propagation private bash -c \
    'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"' "$demo/ca-bundle.crt")
  tls=(--tls-cert "$demo/tls.pem" --tls-key "$demo/tls-key.pem" --tls-port-file "$demo/sim-tls.port")
  mkdir -p "$demo/config/Orvix Networks"
  chmod 700 "$demo/config" "$demo/config/Orvix Networks"
  printf '%s\n' 'REGEDIT4' '' '[HKEY_CURRENT_USER\Software\Orvix Networks\quorvane\Settings]' \
    '"CustomerId"="10086"' '"AuthUrl"="http://orch.quorvane.example/api/mobile/v2/auth"' \
    >"$demo/config/Orvix Networks/quorvane.reg"
  chmod 600 "$demo/config/Orvix Networks/quorvane.reg"
fi

build/quorvane-sim --scenario services/sim/scenarios/demo.json --listen 127.0.0.1:0 \
  --port-file "$demo/sim.port" "${tls[@]}" >"$demo/sim.log" 2>&1 &
sim=$!
# The route helper on a socket of this run; it removes its own routes when the client ends.
build/quorvane-routed --socket "$demo/routed.sock" --group root >"$demo/routed.log" 2>&1 &
routed=$!
for _ in $(seq 100); do
  [ -s "$demo/sim.port" ] && break
  kill -0 "$sim" 2>/dev/null || { cat "$demo/sim.log" >&2; exit 1; }
  sleep 0.1
done
port=$(cat "$demo/sim.port")

cat <<TEXT
The service simulator listens on 127.0.0.1:$port (its journal: curl http://127.0.0.1:$port/sim/v1/journal).
Sign in with customer ID 10086 and
  alice@example.com / Alice-2024, or
  bob@example.com / Bob-2024, then press Send and enter the code 246810.
The client's log: $demo/state/quorvane/log
After sign-in the main window connects by itself. Watch the tunnel and its routes with
  ip -s link show Quorvane_L2TP; ip route show
and drop the link at the gateway (the window reconnects) with
  curl -d '{"drop":true}' http://127.0.0.1:$port/sim/v1/gateway
TEXT

client=(build/quorvane)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  if command -v xvfb-run >/dev/null; then
    client=(xvfb-run -a build/quorvane)
  else
    echo "No display: the client runs on Qt's offscreen platform, where no window can be seen." >&2
    export QT_QPA_PLATFORM=offscreen
  fi
fi

HOME="$demo" XDG_CONFIG_HOME="$demo/config" XDG_STATE_HOME="$demo/state" XDG_RUNTIME_DIR="$demo/runtime" \
  http_proxy="http://127.0.0.1:$port" HTTP_PROXY= https_proxy= no_proxy= NO_PROXY= \
  QUORVANE_DIALUP=simulated QUORVANE_ROUTED_SOCKET="$demo/routed.sock" "${trusting[@]}" "${client[@]}"

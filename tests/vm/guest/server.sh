#!/bin/sh
# The L2TP/IPsec server of the test machine, in the network namespace "srv" behind a veth pair:
#   10.98.0.1 (srv, veth1) <-> 10.98.0.2 (the machine, veth0, managed by NetworkManager)
# with 10.100.0.1 on a dummy device behind it, the address the whitelist route reaches. The
# tunnel's credentials are the ones the scenario hands out. strongSwan runs with its own files
# (/etc/netns/srv/) and a /run of its own, so the ipsec stop/start of the client's L2TP plugin
# never touches it.
#   server.sh setup | start-ipsec | start-l2tp | stop-l2tp
set -eu
ns=srv
etc=/etc/netns/$ns
state=/run/qvm-srv

setup() {
  ip netns add $ns
  ip link add veth0 type veth peer name veth1
  ip link set veth1 netns $ns
  ip -n $ns link set lo up
  ip -n $ns addr add 10.98.0.1/24 dev veth1
  ip -n $ns link set veth1 up
  ip -n $ns link add behind0 type dummy
  ip -n $ns addr add 10.100.0.1/24 dev behind0
  ip -n $ns link set behind0 up
  mkdir -p $etc/ppp $etc/xl2tpd $state
  cat >$etc/ipsec.conf <<CONF
config setup
  uniqueids=no
conn l2tp
  keyexchange=ikev1
  authby=secret
  type=transport
  left=10.98.0.1
  leftprotoport=17/1701
  right=%any
  rightprotoport=17/%any
  rekey=no
  # a gateway of today: modern algorithms only, nothing older accepted
  ike=aes256-sha256-modp2048!
  esp=aes256-sha256!
  auto=add
CONF
  # the machine's strongSwan settings, with a log of the server's own
  sed "s|^  load = |  filelog {\n    server {\n      path = /var/log/qvm-server-charon.log\n      default = 1\n    }\n  }\n  load = |" \
    /etc/strongswan.conf >$etc/strongswan.conf
  printf '10.98.0.1 %%any : PSK "%s"\n' "$1" >$etc/ipsec.secrets
  chmod 600 $etc/ipsec.secrets
  cat >$etc/xl2tpd/xl2tpd.conf <<CONF
[global]
listen-addr = 10.98.0.1
port = 1701
[lns default]
ip range = 10.99.0.10-10.99.0.20
local ip = 10.99.0.1
require authentication = yes
name = qvm-server
pppoptfile = $etc/ppp/options.server
length bit = yes
CONF
  cat >$etc/ppp/options.server <<CONF
name qvm-server
auth
require-mschap-v2
refuse-pap
refuse-chap
refuse-mschap
noccp
nodefaultroute
mtu 1400
mru 1400
lcp-echo-interval 2
lcp-echo-failure 3
CONF
  printf '"%s" * "%s" *\n' "$2" "$3" >$etc/ppp/chap-secrets
  chmod 600 $etc/ppp/chap-secrets
}

case "$1" in
setup) shift; setup "$@" ;;
start-ipsec)
  ip netns exec $ns unshare -m sh -c 'mount -t tmpfs tmpfs /run && ipsec start >/dev/null' ;;
start-l2tp)
  ip netns exec $ns xl2tpd -D -c $etc/xl2tpd/xl2tpd.conf -p $state/xl2tpd.pid -C $state/l2tp-control \
    >$state/xl2tpd.log 2>&1 &
  echo $! >$state/xl2tpd.child ;;
stop-l2tp)
  kill "$(cat $state/xl2tpd.child)" 2>/dev/null || true
  # and the pppd of the links it carried (only the server's: the client's runs outside srv)
  for p in $(ip netns pids $ns); do
    [ "$(cat /proc/$p/comm 2>/dev/null)" = pppd ] && kill "$p" 2>/dev/null
  done
  true ;;
esac

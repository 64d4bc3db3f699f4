#!/usr/bin/env bash
# Makes a test authority and an HTTPS certificate of the simulator's for 127.0.0.1 and localhost,
# for the demo and the desktop test, valid two days (P-256 keys, so it takes no time):
#   bash scripts/test-authority.sh DIR
# writes DIR/ca.pem (the authority), DIR/tls.pem and DIR/tls-key.pem (the simulator's
# certificate and key) and DIR/ca-bundle.crt (the system's CA bundle plus the authority). A
# client trusts the authority only where ca-bundle.crt is mounted over the system's bundle (in
# a mount namespace of its own); nothing here touches the machine's trust store.
set -euo pipefail
dir=$1
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=Quorvane Test Authority" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  -keyout "$dir/ca-key.pem" -out "$dir/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
  -keyout "$dir/tls-key.pem" -out "$dir/tls.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' >"$dir/tls.ext"
openssl x509 -req -in "$dir/tls.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca-key.pem" -CAcreateserial -days 2 \
  -extfile "$dir/tls.ext" -out "$dir/tls.pem" 2>/dev/null
cat /etc/ssl/certs/ca-certificates.crt "$dir/ca.pem" >"$dir/ca-bundle.crt"

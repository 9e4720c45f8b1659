#!/usr/bin/env bash
# Generates the local configuration service's development TLS material into
# the given folder (the build's dev/ folder; never committed):
#   test_ca.pem             the test CA the development build trusts
#   server.pem              a certificate for 127.0.0.1 and localhost
#   wrong_host.pem          signed by the test CA for another host name
#   untrusted_server.pem    for 127.0.0.1, signed by a CA nobody trusts
# each with its *_key.pem. EC P-256 keys, SHA-256 signatures. Files that
# are still valid for a day are kept, so reconfiguring is quick.
set -euo pipefail

dir="${1:?usage: dev-tls.sh <folder>}"
mkdir -p "$dir"
cd "$dir"
umask 077

still_valid() {
  [ -f "$1" ] && [ -f "${1%.pem}_key.pem" ] &&
    openssl x509 -in "$1" -noout -checkend 86400 >/dev/null 2>&1
}
if still_valid test_ca.pem && still_valid server.pem && still_valid wrong_host.pem &&
   still_valid untrusted_ca.pem && still_valid untrusted_server.pem; then
  exit 0
fi

days=825
new_key() {
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null
}

# make_ca <name> <common name>
make_ca() {
  new_key "$1_key.pem"
  openssl req -x509 -new -key "$1_key.pem" -sha256 -days "$days" -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out "$1.pem" 2>/dev/null
}

# make_leaf <name> <ca name> <common name> <subjectAltName>
make_leaf() {
  local ext
  ext="$(mktemp)"
  printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=serverAuth" "subjectAltName=$4" >"$ext"
  new_key "$1_key.pem"
  openssl req -new -key "$1_key.pem" -subj "/CN=$3" -out "$1.csr" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2_key.pem" \
    -set_serial "0x$(openssl rand -hex 8)" -days "$days" -sha256 -extfile "$ext" \
    -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$ext"
}

make_ca test_ca "Konfa local service test CA"
make_leaf server test_ca "Konfa local service" "IP:127.0.0.1,DNS:localhost"
make_leaf wrong_host test_ca "wrong-host.invalid" "DNS:wrong-host.invalid"
make_ca untrusted_ca "Untrusted test CA"
make_leaf untrusted_server untrusted_ca "Konfa local service" "IP:127.0.0.1,DNS:localhost"
chmod 0644 test_ca.pem server.pem wrong_host.pem untrusted_ca.pem untrusted_server.pem
echo "dev-tls: generated the test CA and service certificates in $dir"

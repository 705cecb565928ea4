#!/bin/sh
# Makes throw-away TLS material for tests and the demo in $1 (never
# committed): a test authority (ca.pem), a server certificate it signed for
# localhost and 127.0.0.1 (server.pem, server.key), one it signed for another
# name (wrong-name.pem, wrong-name.key), and an unrelated authority
# (other-ca.pem) to see a certificate that must be refused.
# Does nothing when the material is already there.
set -eu
out="$1"
[ -f "$out/server.pem" ] && [ -f "$out/wrong-name.pem" ] && [ -f "$out/other-ca.pem" ] && exit 0
mkdir -p "$out"
cd "$out"
umask 077
curve="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
authority() {  # name, common name
  openssl req -x509 $curve -keyout "$1.key" -out "$1.pem" -days 825 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
leaf() {  # name, common name, subject alternative names
  openssl req $curve -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$1.pem" -days 825 \
    -extfile "$1.ext" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
authority ca "nvk test authority (test only)"
authority other-ca "nvk unrelated authority (test only)"
leaf server localhost "DNS:localhost,IP:127.0.0.1"
leaf wrong-name wrong.example "DNS:wrong.example"
rm -f ca.srl ca.key other-ca.key
chmod 644 ca.pem other-ca.pem server.pem wrong-name.pem

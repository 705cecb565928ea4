#!/bin/sh
# Makes throw-away TLS material for the demo server in $1 (test use only;
# nothing here is ever committed): a certificate authority (ca.pem), a
# server certificate it signed for localhost and 127.0.0.1 (server.pem,
# server.key) and an unrelated authority (other-ca.pem) that the installer
# can be told to trust instead, to see a certificate it must refuse.
# Does nothing when the material is already there.
set -eu
out="$1"
[ -f "$out/server.pem" ] && [ -f "$out/other-ca.pem" ] && exit 0
mkdir -p "$out"
cd "$out"
umask 077
curve="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
openssl req -x509 $curve -keyout ca.key -out ca.pem -days 825 -subj "/CN=Kavel demo authority (test only)" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -x509 $curve -keyout other-ca.key -out other-ca.pem -days 825 -subj "/CN=Unrelated authority (test only)" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req $curve -keyout server.key -out server.csr -subj "/CN=localhost" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 825 \
  -extfile server.ext 2>/dev/null
rm -f server.csr server.ext ca.srl ca.key other-ca.key
chmod 644 ca.pem other-ca.pem server.pem

#!/bin/sh
# Makes the TLS material of the session tests in $1: a test authority
# (ca.pem), a server certificate it signed for localhost and 127.0.0.1
# (server.pem, server.key), one it signed for another name (wrong-name.pem,
# wrong-name.key), and an unrelated authority (other-ca.pem).
set -eu
out="$1"
mkdir -p "$out"
cd "$out"
curve="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
openssl req -x509 $curve -keyout ca.key -out ca.pem -days 3650 -subj "/CN=nvk test authority" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -x509 $curve -keyout other-ca.key -out other-ca.pem -days 3650 -subj "/CN=nvk other authority" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req $curve -keyout server.key -out server.csr -subj "/CN=localhost" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 3650 \
  -extfile server.ext 2>/dev/null
openssl req $curve -keyout wrong-name.key -out wrong-name.csr -subj "/CN=wrong.example" 2>/dev/null
printf 'subjectAltName=DNS:wrong.example\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > wrong-name.ext
openssl x509 -req -in wrong-name.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out wrong-name.pem -days 3650 \
  -extfile wrong-name.ext 2>/dev/null
rm -f server.csr server.ext wrong-name.csr wrong-name.ext ca.srl

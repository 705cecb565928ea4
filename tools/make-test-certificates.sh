#!/bin/sh
# Makes throw-away TLS material for tests and the demo in $1 (never
# committed): a test authority (ca.pem), a server certificate it signed for
# localhost and 127.0.0.1 (server.pem, server.key), one it signed for another
# name (wrong-name.pem, wrong-name.key), and an unrelated authority
# (other-ca.pem) to see a certificate that must be refused.
# An intermediate authority (intermediate.pem, signed by ca) signs one
# leaf for localhost and 127.0.0.1 of each key kind: leaf-rsa2048, -rsa3072,
# -rsa4096, -p256, -p384, -p521, -rsa1024 and -ed25519 (each .pem holds the
# leaf, then the intermediate). appended.pem (with server.key) is the server
# certificate followed by the unrelated authority, which is not part of its
# chain.
# Does nothing when the material is already there.
set -eu
out="$1"
[ -f "$out/server.pem" ] && [ -f "$out/wrong-name.pem" ] && [ -f "$out/other-ca.pem" ] \
  && [ -f "$out/appended.pem" ] && [ -f "$out/leaf-ed25519.pem" ] && exit 0
mkdir -p "$out"
cd "$out"
umask 077
curve="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
authority() {  # name, common name
  openssl req -x509 $curve -keyout "$1.key" -out "$1.pem" -days 825 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
sign() {  # name, common name, extensions, issuer, key options...
  name="$1" cn="$2" ext="$3" issuer="$4"
  shift 4
  openssl req "$@" -nodes -keyout "$name.key" -out "$name.csr" -subj "/CN=$cn" 2>/dev/null
  printf '%s\n' "$ext" > "$name.ext"
  openssl x509 -req -in "$name.csr" -CA "$issuer.pem" -CAkey "$issuer.key" -CAcreateserial -out "$name.pem" \
    -days 825 -extfile "$name.ext" 2>/dev/null
  rm -f "$name.csr" "$name.ext"
}
server_ext='subjectAltName=DNS:localhost,IP:127.0.0.1
basicConstraints=CA:FALSE
extendedKeyUsage=serverAuth'
leaf() {  # name, common name, subject alternative names
  sign "$1" "$2" "subjectAltName=$3
basicConstraints=CA:FALSE
extendedKeyUsage=serverAuth" ca $curve
}
authority ca "nvk test authority (test only)"
authority other-ca "nvk unrelated authority (test only)"
leaf server localhost "DNS:localhost,IP:127.0.0.1"
leaf wrong-name wrong.example "DNS:wrong.example"
sign intermediate "nvk test intermediate (test only)" "basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign" ca $curve
for kind in rsa2048:rsa:2048 rsa3072:rsa:3072 rsa4096:rsa:4096 rsa1024:rsa:1024 \
            p256:ec:prime256v1 p384:ec:secp384r1 p521:ec:secp521r1 ed25519:ed25519:; do
  kindname="${kind%%:*}" rest="${kind#*:}" algorithm="${rest%%:*}" size="${rest#*:}"
  case "$algorithm" in
    rsa) options="-newkey rsa:$size" ;;
    ec) options="-newkey ec -pkeyopt ec_paramgen_curve:$size" ;;
    *) options="-newkey ed25519" ;;
  esac
  sign "leaf-$kindname" "nvk test leaf $kindname (test only)" "$server_ext" intermediate $options
  cat intermediate.pem >> "leaf-$kindname.pem"
done
cat server.pem other-ca.pem > appended.pem
cp server.key appended.key
rm -f ca.srl intermediate.srl ca.key other-ca.key intermediate.key
chmod 644 ./*.pem

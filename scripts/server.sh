#!/usr/bin/env bash
# Zendorak's message server in the foreground (Ctrl+C stops it).
#   scripts/server.sh           on this machine only: server/zendorak-nats.conf,
#                               nats://127.0.0.1:4222 and ws://127.0.0.1:4223
#   scripts/server.sh public    for players on other machines: every interface,
#                               TLS on both ports (tls://HOST:4222, wss://HOST:4223)
# The public server is the shipped configuration with these changed, set in
# the environment (`make server PUBLIC=1 ...` passes them on):
#   CERT, KEY  the server's certificate chain and key (PEM), e.g. Let's Encrypt's
#              fullchain.pem and privkey.pem. Without them the server makes its
#              own certificate authority and a certificate for this machine's
#              names and addresses, for a local network; players pass that CA
#              to the game with --ca.
#   NAMES      more names or addresses for that certificate, comma-separated
#   ORIGINS    the web pages allowed to open the WebSocket port, comma-separated
#              (http://NAME:8000 and https://NAME:8000 for each of the
#              certificate's names by default: the page's own server)
#   DIR        where the CA, certificates, configuration and JetStream's
#              directory are kept ($XDG_STATE_HOME/zendorak-server, else
#              ~/.local/state/zendorak-server); on this machine only, DIR/jetstream too
#   LISTEN     the address to listen on (0.0.0.0: every IPv4 interface)
#   PORT, WS_PORT, PAGE_PORT   4222, 4223 and 8000 by default
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
nats_server=$(command -v nats-server || echo /usr/sbin/nats-server)
shipped=$here/server/zendorak-nats.conf
dir=${DIR:-${XDG_STATE_HOME:-$HOME/.local/state}/zendorak-server}
# JetStream's directory: a server's own (the quick match's stream lives in
# memory, so nothing is kept there between runs).
mkdir -p "$dir/jetstream"
chmod 700 "$dir"

if [[ ${1:-} != public ]]; then
    echo "Zendorak's message server: desktop games nats://127.0.0.1:4222, pages ws://127.0.0.1:4223"
    echo "  build/release/zendorak --host    then, on the other side: build/release/zendorak --join CODE"
    exec "$nats_server" -c "$shipped" -sd "$dir/jetstream"
fi

listen=${LISTEN:-0.0.0.0}
port=${PORT:-4222}
ws_port=${WS_PORT:-4223}
page_port=${PAGE_PORT:-8000}
umask 077

# The names players may use for this machine: its host names and addresses.
names=(localhost 127.0.0.1 ::1 "$(hostname)")
full_name=$(hostname -f 2>/dev/null || true)
[[ -n $full_name ]] && names+=("$full_name")
read -r -a addresses <<<"$(hostname -I 2>/dev/null || true)"
names+=("${addresses[@]}")
if [[ -n ${NAMES:-} ]]; then
    IFS=, read -r -a extra <<<"$NAMES"
    names+=("${extra[@]}")
fi
mapfile -t names < <(printf '%s\n' "${names[@]}" | awk 'NF && !seen[$0]++')

make_certificates() {
    local ca=$dir/ca.pem ca_key=$dir/ca-key.pem
    if [[ ! -s $ca || ! -s $ca_key ]]; then
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 \
            -subj "/CN=Zendorak server CA on $(hostname)" \
            -addext "basicConstraints=critical,CA:TRUE" \
            -addext "keyUsage=critical,keyCertSign,cRLSign" \
            -keyout "$ca_key" -out "$ca" 2>/dev/null
    fi
    # A new server certificate at every start, for the names of today; the
    # CA the players hold stays the same.
    local alt="" name
    for name in "${names[@]}"; do
        if [[ $name =~ ^[0-9.]+$ || $name == *:* ]]; then
            alt+="${alt:+,}IP:$name"
        else
            alt+="${alt:+,}DNS:$name"
        fi
    done
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$(hostname)" \
        -keyout "$dir/server-key.pem" -out "$dir/server.csr" 2>/dev/null
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' \
        "$alt" >"$dir/server.ext"
    openssl x509 -req -in "$dir/server.csr" -CA "$ca" -CAkey "$ca_key" -CAcreateserial \
        -days 825 -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
    rm -f "$dir/server.csr"
    cert=$dir/server.pem
    key=$dir/server-key.pem
}

if [[ -n ${CERT:-} || -n ${KEY:-} ]]; then
    [[ -r ${CERT:-} && -r ${KEY:-} ]] || { echo "server.sh: CERT and KEY must both name readable files" >&2; exit 2; }
    cert=$(realpath "$CERT")
    key=$(realpath "$KEY")
    own_ca=""
else
    make_certificates
    own_ca=$dir/ca.pem
fi

origins=()
if [[ -n ${ORIGINS:-} ]]; then
    IFS=, read -r -a origins <<<"$ORIGINS"
else
    for name in "${names[@]}"; do
        [[ $name == *:* ]] && name="[$name]"
        origins+=("http://$name:$page_port" "https://$name:$page_port")
    done
fi
origin_list=$(printf '"%s", ' "${origins[@]}")

# The shipped configuration, with the listeners and TLS put over it; a copy
# beside the generated file, which includes it by a relative name.
cp "$shipped" "$dir/zendorak-nats.conf"
cat >"$dir/zendorak-public.conf" <<CONF
# Made by scripts/server.sh public: the shipped configuration for players on
# other machines. Edit that script or server/zendorak-nats.conf, not this.
include "zendorak-nats.conf"

listen: "$listen:$port"
tls {
    cert_file: "$cert"
    key_file: "$key"
    # A client has this long to finish its handshake, so that a silent one
    # holds no slot for long.
    timeout: 2
}

websocket {
    listen: "$listen:$ws_port"
    tls {
        cert_file: "$cert"
        key_file: "$key"
        timeout: 2
    }
    # Only the game's own pages may open the WebSocket port from a browser.
    allowed_origins: [${origin_list%, }]
    compression: false
}

# Every player is the one user "player" of one account, and nats-server has
# no limit per address: the cap is on connections as a whole (two a game),
# small messages and small queues per client, so a client that floods or
# stalls is cut off before it holds much.
max_connections: ${MAX_CONNECTIONS:-1024}
CONF

echo "Zendorak's public message server, listening on $listen (0.0.0.0: every interface):"
echo "  desktop games: build/release/zendorak --host --server tls://HOST:$port${own_ca:+ --ca $own_ca}"
echo "  pages:         wss://HOST:$ws_port, from ${origins[*]}"
echo "  open TCP ports $port and $ws_port (and $page_port for the page) in the firewall"
if [[ -n $own_ca ]]; then
    echo "  the certificate names: ${names[*]}"
    echo "  players need the CA file $own_ca (give it to them and pass --ca with it);"
    echo "  a browser must trust it too before a page from here can use wss://"
fi
exec "$nats_server" -c "$dir/zendorak-public.conf" -sd "$dir/jetstream"

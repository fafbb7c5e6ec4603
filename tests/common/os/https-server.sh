#!/usr/bin/env bash
# A Linux HTTPS server beside the Windows tests under Wine, for what no Windows program can serve here
# (mingw-w64 has no TLS library): OpenSSL's s_server with a fresh certificate for "localhost", serving
# the files of FOLDER. Started and stopped by CTest as a fixture of the tests that need it.
#   https-server.sh start FOLDER    writes FOLDER/port and FOLDER/localhost.pem (the certificate, PEM)
#   https-server.sh stop FOLDER
set -euo pipefail
folder=$2
case "$1" in
start)
    rm -rf "$folder" && mkdir -p "$folder"
    cd "$folder"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 \
        -subj /CN=localhost -addext subjectAltName=DNS:localhost \
        -keyout key.pem -out localhost.pem 2>/dev/null
    printf 'secure body' > body.txt
    # Port 0: the system picks a free one, and s_server names it on its first line.
    setsid openssl s_server -accept 127.0.0.1:0 -cert localhost.pem -key key.pem -WWW \
        >server.log 2>&1 </dev/null &
    echo $! > pid
    for _ in $(seq 100); do
        port=$(sed -n 's/^ACCEPT .*:\([0-9]*\)$/\1/p' server.log)
        [ -n "$port" ] && { echo "$port" > port; exit 0; }
        sleep 0.1
    done
    echo "https-server: s_server did not start, see $folder/server.log" >&2
    exit 1
    ;;
stop)
    [ -f "$folder/pid" ] && kill "$(cat "$folder/pid")" 2>/dev/null
    exit 0
    ;;
esac

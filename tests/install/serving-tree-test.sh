#!/usr/bin/env bash
# The serving guide's nginx configuration on a release tree written with --content-addressed: the
# manifests are revalidated (ETag, Last-Modified, 304), the files by content are kept for ever, ranges
# come as stored with no coding, and the real updater installs a signed release from it and then asks
# on the condition that the manifest changed.
#   serving-tree-test.sh BUILD_FOLDER CONFIG_FILE
set -euo pipefail
build=$1
config=$2
work=$(mktemp -d)
source "$(dirname "$0")/../support/loopback-nginx.sh"
cleanup() {
    stop_loopback_nginx
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

mkdir -p "$work/tree"
start_loopback_nginx "$work/nginx" "$work/tree" "$config"
port=$nginx_port
base="http://127.0.0.1:$port"

# A signed release of the unit "tool": its program and a data file, served by content.
mkdir -p "$work/unit" "$work/tree/app/tool"
cp "$build/tests/record_args" "$work/unit/tool.ryx"
head -c 300000 /dev/urandom >"$work/unit/data.bin"
public_key=$("$build/bin/qiwu-release" keygen "$work/maker.pem")
"$build/bin/qiwu-release" --key "$work/maker.pem" --unit tool --content-addressed "$work/tree/by-content" \
    "$work/unit" "$base/by-content/" "$work/tree/app/tool/1.txt" >/dev/null

header() { # header NAME (from the head on standard input)
    tr -d '\r' | sed -n "s/^$1: //Ip" | head -1
}
manifest_head=$(curl -sSI "$base/app/tool/1.txt")
[[ $(header Cache-Control <<<"$manifest_head") == no-cache ]] || fail "manifest not revalidated: $manifest_head"
etag=$(header ETag <<<"$manifest_head")
modified=$(header Last-Modified <<<"$manifest_head")
[[ -n $etag && -n $modified ]] || fail "manifest without ETag or Last-Modified: $manifest_head"
[[ $(curl -s -o /dev/null -w '%{http_code}' -H "If-None-Match: $etag" "$base/app/tool/1.txt") == 304 ]] ||
    fail "If-None-Match of the current ETag is not answered 304"
[[ $(curl -s -o /dev/null -w '%{http_code}' -H "If-Modified-Since: $modified" "$base/app/tool/1.txt") == 304 ]] ||
    fail "If-Modified-Since of the current time is not answered 304"

data_address=$(tr -d '\r' <"$work/tree/app/tool/1.txt" | awk -F'|' '$1 == "data.bin" { print $3 }')
[[ $data_address == "$base/by-content/$(sha256sum "$work/unit/data.bin" | cut -c1-64)/data.bin" ]] ||
    fail "data.bin is not addressed by its content: $data_address"
file_head=$(curl -sSI -H 'Accept-Encoding: gzip, deflate' "$data_address")
[[ $(header Cache-Control <<<"$file_head") == "public, max-age=31536000, immutable" ]] ||
    fail "a file by content is not kept for ever: $file_head"
[[ -z $(header Content-Encoding <<<"$file_head") ]] || fail "a file is sent with a coding: $file_head"
curl -sS -H 'Range: bytes=1000-' -H 'Accept-Encoding: gzip' -o "$work/rest" -w '%{http_code}' "$data_address" \
    >"$work/status"
[[ $(cat "$work/status") == 206 ]] || fail "a range is answered $(cat "$work/status")"
cmp -s "$work/rest" <(tail -c +1001 "$work/unit/data.bin") || fail "the range holds other bytes"

# The real updater installs the release from the tree; its next run asks whether the manifest changed
# and takes its kept copy on nginx's "304 Not Modified".
mkdir -p "$work/install/app/tool"
cp "$build/bin/up.ryx" "$work/install/up.ryx"
printf '[settings]\r\nupdate_host=127.0.0.1:%s\r\nrelease_keys=%s\r\n' "$port" "$public_key" >"$work/install/qiwu.ini"
printf '[wm]\r\nrun=tool\r\n' >"$work/install/ryxtx.ini"
(cd "$work/install" && QT_QPA_PLATFORM=offscreen QIWU_RECORD_FILE="$work/record.txt" ./up.ryx) ||
    fail "the updater failed: $(cat "$work/install/up.log" 2>/dev/null)"
cmp -s "$work/install/app/tool/data.bin" "$work/unit/data.bin" ||
    fail "the release was not installed: $(cat "$work/install/up.log" 2>/dev/null)"
for _ in $(seq 100); do
    [[ -s "$work/record.txt" ]] && break
    sleep 0.05
done
[[ -s "$work/record.txt" ]] || fail "the installed program was not started"
(cd "$work/install" && QT_QPA_PLATFORM=offscreen QIWU_RECORD_FILE="$work/record.txt" ./up.ryx) ||
    fail "the second run failed: $(cat "$work/install/up.log")"
manifest_statuses=$(grep '"GET /app/tool/1.txt ' "$work/nginx/access.log" | cut -d' ' -f1 | tr '\n' ' ')
[[ $manifest_statuses == *"200 304 " ]] || fail "the second run did not revalidate the manifest: $manifest_statuses"
grep -q 'not modified, the kept copy is taken' "$work/install/up.log" || fail "the kept copy was not taken"
echo "serving tree: manifests revalidated, files by content immutable, ranges as stored, installed, revalidated"

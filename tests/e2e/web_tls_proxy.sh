#!/usr/bin/env bash
# The README's nginx stanza in front of the web door, as a sysop would put
# it: TLS with a certificate of its own, the browser's call as wss:// through
# nginx, the host believing the proxy's X-Forwarded-For (--web-proxy). The
# browser test's caller logs on through it, and the record of calls has the
# forwarded address, without a port.
set -euo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib.bash"
command -v chromium >/dev/null || { echo "no chromium: skipped"; exit 0; }
command -v nginx >/dev/null || { echo "no nginx: skipped"; exit 0; }
web_port=$(free_port)
tls_port=$(free_port)
start_demo_host "$bin" "$src" --web "127.0.0.1:$web_port" --web-proxy 127.0.0.1
work=$(mktemp -d)
nginx_pid=""
HOST_CLEANUP='[ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null; rm -rf "$work"'

openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
# The stanza exactly as the README gives it, but for the ports and the certificate.
stanza=$(sed -n '/^```nginx$/,/^```$/p' "$src/README.md" | sed '1d;$d')
[ -n "$stanza" ] || { echo "no nginx stanza in the README"; exit 1; }
stanza=${stanza//"listen 443 ssl;"/"listen 127.0.0.1:$tls_port ssl;"}
stanza=${stanza//"127.0.0.1:8023"/"127.0.0.1:$web_port"}
stanza=${stanza//"/etc/letsencrypt/live/bbs.example.org/fullchain.pem"/"$work/cert.pem"}
stanza=${stanza//"/etc/letsencrypt/live/bbs.example.org/privkey.pem"/"$work/key.pem"}
grep -q "$work/key.pem" <<<"$stanza" || { echo "the stanza's certificate lines changed"; exit 1; }
mkdir -p "$work/logs"
user=""
[ "$(id -u)" -eq 0 ] && user="user root;"
cat >"$work/nginx.conf" <<CONF
$user
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events {}
http {
  access_log off;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
$stanza
}
CONF
nginx -p "$work" -c "$work/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
for _ in $(seq 1 200); do
  listening "$tls_port" && listening "$web_port" && break
  kill -0 "$nginx_pid" 2>/dev/null || { cat "$work/logs/error.log"; exit 1; }
  sleep 0.05
done
WEB_BROWSER_ARGS="--ignore-certificate-errors" \
  node "$src/tests/e2e/web_browser.cjs" "$src" "https://127.0.0.1:$tls_port/"
grep -Eq '^[0-9T:+-]+ web 127\.0\.0\.1 answered rings=[0-9]+ charset=utf8$' "$HOST_DIR/calls.txt" ||
  { echo "no answered line with the forwarded address"; cat "$HOST_DIR/calls.txt"; exit 1; }
echo "web through TLS: ok"

# nginx on a free loopback port, for the scripts that test or measure against a real web server.
# Source it, then:
#   start_loopback_nginx FOLDER ROOT [INCLUDE]
# starts nginx with its files in FOLDER, serving ROOT, with the configuration file INCLUDE (if given)
# in its server block, and logs each request to FOLDER/access.log as
#   STATUS BYTES_SENT REQUEST_LENGTH "REQUEST LINE"
# It sets nginx_port and nginx_pid; stop_loopback_nginx ends it (put it in the caller's EXIT trap).
# nginx cannot be given port 0: a port is tried at random until one binds, so that no port is held
# free and then taken by someone else in between.
nginx_pid=""
nginx_port=""

start_loopback_nginx() {
    local folder=$1 root=$2 include=${3:-}
    mkdir -p "$folder/temp"
    for _ in $(seq 20); do
        nginx_port=$((20000 + RANDOM % 40000))
        cat >"$folder/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $folder/nginx.pid;
error_log $folder/error.log;
events { worker_connections 1024; }
http {
  log_format counted '\$status \$bytes_sent \$request_length "\$request"';
  access_log $folder/access.log counted;
  sendfile on;
  client_body_temp_path $folder/temp/body;
  proxy_temp_path $folder/temp/proxy;
  fastcgi_temp_path $folder/temp/fastcgi;
  uwsgi_temp_path $folder/temp/uwsgi;
  scgi_temp_path $folder/temp/scgi;
  server { listen 127.0.0.1:$nginx_port backlog=1024; root $root; ${include:+include $include;} }
}
CONF
        /usr/sbin/nginx -p "$folder" -c "$folder/nginx.conf" -e "$folder/error.log" &
        nginx_pid=$!
        for _ in $(seq 50); do
            (exec 3<>"/dev/tcp/127.0.0.1/$nginx_port") 2>/dev/null && return 0
            kill -0 "$nginx_pid" 2>/dev/null || break
            sleep 0.1
        done
        stop_loopback_nginx
    done
    echo "nginx did not start: $(cat "$folder/error.log" 2>/dev/null)" >&2
    return 1
}

stop_loopback_nginx() {
    if [[ -n $nginx_pid ]]; then
        kill "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
    fi
    nginx_pid=""
}

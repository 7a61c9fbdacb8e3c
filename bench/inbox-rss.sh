#!/usr/bin/env bash
# Memory of the agent as a user meets it: the agent keeps pushes in its inbox
# (instant mode off) while the reference server delivers COUNT pushes of SIZE
# KiB; prints the agent's resident set size before and after.
#   bench/inbox-rss.sh BUILD_DIR [COUNT] [SIZE_KIB]
set -euo pipefail
build="${1:?usage: bench/inbox-rss.sh BUILD_DIR [COUNT] [SIZE_KIB]}"
count="${2:-1000}"
size_kib="${3:-80}"

work="$(mktemp -d)"
chmod 700 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

psn=4000001
"$build/devserver/vedavadod-devserver" --account "$psn:bench:0:0" --amp-port 0 --http-port 0 >"$work/server.out" 2>"$work/server.log" &
pids+=($!)
for _ in $(seq 100); do grep -q '^http-port ' "$work/server.out" 2>/dev/null && break; sleep 0.1; done
amp_port=$(sed -n 's/^amp-port //p' "$work/server.out")
http_port=$(sed -n 's/^http-port //p' "$work/server.out")

export VEDAVADOD_USER_HIVE="$work/user.hive" VEDAVADOD_MACHINE_HIVE="$work/machine.hive"
export XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
sed -n 's/^service \(.*\) \([^ ]*\)$/"\1"="\2"/p' "$work/server.out" >"$work/urls"
{
  echo "Windows Registry Editor Version 5.00"
  echo
  echo '[HKEY_LOCAL_MACHINE\Software\Ondrix\VedaVadod\URL]'
  cat "$work/urls"
  echo
  echo '[HKEY_LOCAL_MACHINE\Software\Ondrix\VedaVadod\Settings]'
  echo "\"AMP Server\"=\"127.0.0.1:$amp_port\""
  echo
  echo '[HKEY_CURRENT_USER\Software\Ondrix\VedaVadod\Settings]'
  echo '"InstantMode"=dword:00000000'
} >"$work/provision.reg"
"$build/tools/vedavadod-reg/vedavadod-reg" import "$work/provision.reg"

QT_QPA_PLATFORM=offscreen VEDAVADOD_TRACE=1 VEDAVADOD_NONINTERACTIVE=1 \
  "$build/app/vedavadod" "$psn" bench 2>"$work/agent.log" &
agent=$!
pids+=($agent)
for _ in $(seq 100); do grep -q 'login result 0' "$work/agent.log" 2>/dev/null && break; sleep 0.1; done
rss() { awk '/^VmRSS/ {print $2}' "/proc/$agent/status"; }
before=$(rss)

head -c $((size_kib * 1024)) /dev/urandom >"$work/page.bin"
start=$(date +%s.%N)
for i in $(seq "$count"); do
  curl -s --fail -X POST -H "Content-Type: text/vnd.wap.wml" --data-binary "@$work/page.bin" "http://127.0.0.1:$http_port/admin/push?psn=$psn&title=Page%20$i" >/dev/null
done
# Every push is in once the server holds none unacknowledged.
for _ in $(seq 1200); do
  [ "$(curl -s "http://127.0.0.1:$http_port/admin/stats?psn=$psn" | sed -n 's/^pending //p')" = "0" ] && break
  sleep 0.1
done
end=$(date +%s.%N)
after=$(rss)
acked=$(grep -c 'acknowledgement sent' "$work/agent.log" || true)

printf 'pushes acknowledged   %d of %d (%d KiB each) in %.1f s\n' "$acked" "$count" "$size_kib" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"
printf 'agent RSS before      %d KiB\n' "$before"
printf 'agent RSS after       %d KiB\n' "$after"
printf 'growth                %d KiB\n' "$((after - before))"

#!/usr/bin/env bash
# The program recording WAV 48 kHz stereo windowless (--headless) for 60 s alone, against the
# same recording while its web page ([Web] Listen) serves 50 listeners of that recording: each
# asks once a second, with HTTP Basic, for the next second of its audio as a byte range
# (listeners.py), as a player does while it plays. Both record the paced null-sink monitor of
# the private PulseAudio server, as record_bench.sh does. Reported: the program's CPU time with
# listeners against alone, for the whole run and for the steady part after the first 5 s (the
# listeners play from the second second on, once their credential was checked), that part
# split into the web server's request threads and the rest; and that no audio was lost: the
# file's length against the wall-clock span of its audio, the dropped-audio metric and the gaps
# logged as dropped. The machine's load varies from minute to minute, so the rounds alternate
# and the median is taken.
# Usage: listen_bench.sh <build folder> [seconds, default 60] [rounds, default 3]
set -euo pipefail

build=$(cd "$1" && pwd)
seconds=${2:-60}
rounds=${3:-3}
listeners=50
((seconds >= 15)) || { echo "at least 15 seconds" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; "$here/../../scripts/pulse-test-server.sh" stop "$work/pulse" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

"$here/../../scripts/pulse-test-server.sh" start "$work/pulse" >/dev/null
export PULSE_SERVER="unix:$work/pulse/native"

# A 1 kHz tone played into the null sink in real time; its monitor is the captured source.
sox -q -n -t raw -r 48000 -c 2 -b 16 -e signed - synth $(((seconds + 10) * rounds * 2 + 30)) sine 1000 vol 0.5 |
  pacat --latency-msec=20 -d vantor_null --rate=48000 --channels=2 --format=s16le 2>/dev/null &
sleep 2
device=$(pactl list short sources | awk '{print $2}' | grep -nx vantor_null.monitor | cut -d: -f1)
device=$((device - 1))

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# Sets Key in [Section] of the settings file.
set_key() {
  local file=$1 section=$2 key=$3 value=$4
  awk -v s="[$section]" -v k="$key" -v v="$value" '
    $0 == s { inside = 1; print; next }
    /^\[/ { if (inside && !done) { print k "=" v; done = 1 } inside = 0 }
    inside && index($0, k "=") == 1 { if (!done) print k "=" v; done = 1; next }
    { print }
    END { if (!done) { if (!inside) print s; print k "=" v } }' "$file" >"$file.new"
  mv "$file.new" "$file"
}

user=luisteraar
password=bench-wachtwoord
for run in alone listened; do
  mkdir -p "$work/$run"
  cp "$build/vantor2026" "$work/$run/"
  "$build/bench/control/control_bench_setup" "$work/$run" "$device"
  set_key "$work/$run/Vantor2026.ini" Metrics Listen "127.0.0.1:$(free_port)"
done
web_port=$(free_port)
set_key "$work/listened/Vantor2026.ini" Web Listen "127.0.0.1:$web_port"

# Per thread of process $1: its name and CPU ticks so far.
thread_ticks() {
  cat /proc/"$1"/task/*/stat 2>/dev/null |
    awk '{ name = $0; sub(/^[^(]*\(/, "", name); sub(/\).*$/, "", name)
           rest = $0; sub(/^.*\) /, "", rest); split(rest, f, " ")
           print name, f[12] + f[13] }'
}
# CPU seconds of the web server's request threads and of the rest, from two thread_ticks.
split_ticks() {
  awk -v hz="$(getconf CLK_TCK)" '
    { web = $1 ~ /^civetweb/ }
    FILENAME == ARGV[1] { if (web) w0 += $2; else r0 += $2; next }
    { if (web) w1 += $2; else r1 += $2 }
    END { printf "%.2f %.2f", (w1 - w0) / hz, (r1 - r0) / hz }' "$1" "$2"
}

# One run in $work/<Name>: the program records for $seconds; with listeners when Name is
# "listened". Writes to $work/<Name>.<Round>: cpu-seconds steady-seconds steady-web-seconds
# steady-rest-seconds audio-seconds wall-seconds dropped-metric dropped-gaps, and for the
# listened run the listeners' counts to $work/counts.<Round>.
run() {
  local name=$1 r=$2 folder=$work/$1
  rm -rf "$folder/Opnames" "$folder/Vantor2026.sqlite"
  "$build/bench/control/control_bench_setup" "$folder" "$device" >/dev/null
  [[ $name == alone ]] || echo "$password" | "$folder/vantor2026" --user-add "$user" \
    --role listener --data-dir "$folder" >/dev/null
  (cd "$folder" && exec ./vantor2026 --headless >/dev/null 2>&1) &
  local pid=$! clients=
  if [[ $name == listened ]]; then
    sleep 1
    python3 "$here/listeners.py" "$web_port" "$user" "$password" "$listeners" \
      $(($(date +%s) + seconds - 2)) 192000 >"$work/counts.$r" &
    clients=$!
  fi
  sleep 5
  local started
  started=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  thread_ticks "$pid" >"$work/threads-start"
  sleep $((seconds - 5))
  local total
  total=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  thread_ticks "$pid" >"$work/threads-end"
  local metrics_port dropped
  metrics_port=$(awk -F= '/^\[Metrics\]/ {m = 1; next} /^\[/ {m = 0} m && $1 == "Listen" {split($2, a, ":"); print a[2]}' "$folder/Vantor2026.ini")
  dropped=$(python3 -c 'import sys, urllib.request
text = urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/metrics", timeout=10).read().decode()
print(sum(float(l.split()[-1]) for l in text.splitlines() if l.startswith("vantor_dropped_audio_seconds_total")))' "$metrics_port")
  kill -TERM "$pid"
  wait "$pid" || true
  [[ -z $clients ]] || wait "$clients"
  local audio wall gaps
  # A run across the hour has two files, one after the other.
  audio=$(find "$folder/Opnames" -name '*.wav' -printf '%s\n' | awk '{s += ($1 - 44) / 192000} END {printf "%.3f", s}')
  wall=$(sqlite3 "$folder/Vantor2026.sqlite" "SELECT printf('%.3f', SUM(end_ms - start_ms) / 1000.0) FROM recording_times")
  gaps=$(sqlite3 "$folder/Vantor2026.sqlite" "SELECT COUNT(*) FROM gaps WHERE cause = 'dropped'")
  awk -v t="$total" -v s="$started" -v hz="$(getconf CLK_TCK)" \
    'BEGIN {printf "%.2f %.2f", t / hz, (t - s) / hz}' >"$work/$name.$r"
  echo " $(split_ticks "$work/threads-start" "$work/threads-end") $audio $wall $dropped $gaps" >>"$work/$name.$r"
}

for ((r = 1; r <= rounds; r++)); do
  run alone "$r"
  run listened "$r"
done

echo "web: WAV 48 kHz stereo for $seconds s --headless, alone and with $listeners listeners of the recording (a byte range of a second, once a second each), $rounds rounds"
for ((r = 1; r <= rounds; r++)); do
  paste -d ' ' "$work/alone.$r" "$work/listened.$r" "$work/counts.$r" | tr '\n' ' '
  echo
done | awk -v s="$seconds" -v n="$listeners" '
  # Per round: alone, listened (cpu steady web rest audio wall dropped gaps each), the
  # listeners id and counts.
  { ac = $1; as = $2; aw = $3; ar = $4; lc = $9; ls = $10; lw = $11; lr = $12
    printf "  round %d      alone %.2f s, with listeners %.2f s; after 5 s %.2f / %.2f s (request threads %.2f s, the rest %.2f s); %d ranges (%.0f MB), %d other answers, %d failed\n", NR, ac, lc, as, ls, lw, lr, $18, $19 / 1e6, $20, $21
    c[NR] = lc / ac; st[NR] = ls / as; re[NR] = lr / ar
    for (i = 0; i < 2; i++) {
      audio = $(5 + 8 * i); wall = $(6 + 8 * i); metric = $(7 + 8 * i); gaps = $(8 + 8 * i)
      d = audio - wall; if (d < 0) d = -d
      if (d > worst) worst = d
      if (metric + 0 > 0 || gaps + 0 > 0) lost++
      if (metric + 0 > dropped) dropped = metric
      gapsum += gaps
    }
    other += $20; failed += $21 }
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  END {
    printf "  CPU time     median ratio with listeners / alone: %.2f whole run, %.2f after 5 s (aim <= 1.10)\n", median(c, NR), median(st, NR)
    printf "  CPU time     after 5 s without the request threads: median ratio %.2f\n", median(re, NR)
    printf "  audio        file length against the wall-clock span of its audio: at most %.3f s apart in any run\n", worst
    printf "  audio        dropped-audio metric at most %.3f s, %d gaps logged as dropped\n", dropped, gapsum
    if (lost == 0 && worst < 0.1) print "  verdict      no audio lost"
    else print "  verdict      AUDIO LOST"
    if (other + failed == 0) print "  verdict      every range answered"
    else printf "  verdict      %d ranges NOT answered\n", other + failed
  }'

#!/usr/bin/env bash
# The program recording WAV 48 kHz stereo windowless (--headless) for 60 s alone, against the
# same recording while its web page ([Web] Listen) serves 50 listeners of that recording: each
# asks once a second, with HTTP Basic, for the next second of its audio as a byte range
# (listeners.py), as a player does while it plays. Both record the paced null-sink monitor of
# the private PulseAudio server, as record_bench.sh does. Reported: the program's CPU time with
# listeners against alone, for the whole run and for the steady part after the first 5 s (the
# listeners play from the second second on, once their credential was checked), that part
# split by thread: the web server's request threads and database lanes, the capture, the rest;
# and that no audio was lost: the file's length against the wall-clock span of its audio and
# against the time from its start to SIGTERM, the dropped-audio metric and the gaps logged as
# dropped. The machine's load varies from minute to minute, so the rounds alternate and the
# median is taken. Fails (status 1) when audio was lost or a range was not answered.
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

# Per thread of process $1: its id, its name and its time on the CPU so far in nanoseconds
# (counted per thread to the nanosecond: ticks of each of 400 mostly idle threads round away).
thread_times() {
  awk '{ split(FILENAME, path, "/"); id = path[5]
         if (FILENAME ~ /comm$/) { gsub(/ /, "_"); name[id] = $0 } else time[id] = $1 }
       END { for (id in time) print id, name[id], time[id] }' \
    /proc/"$1"/task/*/comm /proc/"$1"/task/*/schedstat 2>/dev/null
}
# CPU seconds between two thread_times of process $1: the civetweb threads (the web server's
# request threads, and the few of the metrics), the web server's two database lanes, the sound
# server's thread that delivers the capture (threaded-ml) and the main thread. The lanes are
# the two newest of the program's own threads: the web server is made after the session has
# started the recording, and it makes them before its request threads (they idle when it does
# not listen). The rest (the recording thread, threads that came and went) is the process's
# total less these.
split_times() {
  awk -v pid="$1" '
    FILENAME == ARGV[1] { before[$1] = $3; next }
    { spent = $3 - before[$1]
      if ($2 ~ /^civetweb/) web += spent
      else if ($2 == "threaded-ml") capture += spent
      else if ($1 == pid) main += spent
      else { own[++n] = $1 + 0; time[$1 + 0] = spent } }
    END {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && own[j - 1] > own[j]; j--) { t = own[j]; own[j] = own[j - 1]; own[j - 1] = t }
      for (i = n; i > n - 2 && i > 0; i--) lanes += time[own[i]]
      printf "%.3f %.3f %.3f %.3f", web / 1e9, lanes / 1e9, capture / 1e9, main / 1e9 }' "$2" "$3"
}

# One run in $work/<Name>: the program records for $seconds; with listeners when Name is
# "listened". Writes to $work/<Name>.<Round>: cpu-seconds steady-seconds and steady seconds of
# the request threads, the database lanes, the capture thread and the main thread; then
# audio-seconds, the wall-clock span
# of that audio, seconds from its start to SIGTERM, the dropped-audio metric and the gaps logged
# as dropped. The listeners' output goes to $work/counts.<Round>.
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
    sleep 4
  else
    sleep 5
  fi
  local started
  started=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  thread_times "$pid" >"$work/threads-start"
  sleep $((seconds - 5))
  local total
  total=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  thread_times "$pid" >"$work/threads-end"
  local metrics_port dropped
  metrics_port=$(awk -F= '/^\[Metrics\]/ {m = 1; next} /^\[/ {m = 0} m && $1 == "Listen" {split($2, a, ":"); print a[2]}' "$folder/Vantor2026.ini")
  dropped=$(python3 -c 'import sys, urllib.request
text = urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/metrics", timeout=10).read().decode()
print(sum(float(l.split()[-1]) for l in text.splitlines() if l.startswith("vantor_dropped_audio_seconds_total")))' "$metrics_port")
  local stopped_ms
  stopped_ms=$(date +%s%3N)
  kill -TERM "$pid"
  wait "$pid" || true
  [[ -z $clients ]] || wait "$clients"
  local audio spans gaps
  # A run across the hour has two files, one after the other.
  audio=$(find "$folder/Opnames" -name '*.wav' -printf '%s\n' | awk '{s += ($1 - 44) / 192000} END {printf "%.3f", s}')
  spans=$(sqlite3 -separator ' ' "$folder/Vantor2026.sqlite" "SELECT printf('%.3f', SUM(end_ms - start_ms) / 1000.0), printf('%.3f', ($stopped_ms - MIN(start_ms)) / 1000.0) FROM recording_times")
  gaps=$(sqlite3 "$folder/Vantor2026.sqlite" "SELECT COUNT(*) FROM gaps WHERE cause = 'dropped'")
  awk -v t="$total" -v s="$started" -v hz="$(getconf CLK_TCK)" \
    'BEGIN {printf "%.2f %.2f", t / hz, (t - s) / hz}' >"$work/$name.$r"
  echo " $(split_times "$pid" "$work/threads-start" "$work/threads-end") $audio $spans $dropped $gaps" >>"$work/$name.$r"
}

for ((r = 1; r <= rounds; r++)); do
  run alone "$r"
  run listened "$r"
done

echo "web: WAV 48 kHz stereo for $seconds s --headless, alone and with $listeners listeners of the recording (a byte range of a second, once a second each), $rounds rounds"
for ((r = 1; r <= rounds; r++)); do
  paste -d ' ' "$work/alone.$r" "$work/listened.$r" "$work/counts.$r" | tr '\n' ' '
  echo
done | awk '
  # Per round: alone and listened, each: cpu steady web lanes capture main audio span to-stop
  # dropped gaps; then the listeners: the recording id, ranges, bytes, other answers, failed,
  # refusals past the end of the file.
  { for (i = 0; i < 2; i++) {
      k = 11 * i; cpu[i] = $(1 + k); steady[i] = $(2 + k); web[i] = $(3 + k); lanes[i] = $(4 + k)
      capture[i] = $(5 + k); main[i] = $(6 + k)
      other[i] = steady[i] - web[i] - lanes[i] - capture[i] - main[i]
      audio[i] = $(7 + k); span[i] = $(8 + k); stop[i] = $(9 + k)
      d = audio[i] - span[i]; if (d < 0) d = -d; if (d > worst) worst = d
      d = stop[i] - audio[i]; if (d < 0) d = -d; if (d > late) late = d
      if ($(10 + k) > dropped) dropped = $(10 + k)
      gaps += $(11 + k)
    }
    printf "  round %d      CPU alone %.2f s, with listeners %.2f s; after 5 s %.2f / %.2f s: request threads %.2f / %.2f, database lanes %.2f / %.2f, capture thread %.2f / %.2f, main thread %.2f / %.2f, the rest %.2f / %.2f\n", NR, cpu[0], cpu[1], steady[0], steady[1], web[0], web[1], lanes[0], lanes[1], capture[0], capture[1], main[0], main[1], other[0], other[1]
    printf "               audio alone %.3f s in a span of %.3f s (%.3f s to SIGTERM), with listeners %.3f s in %.3f s (%.3f s); %d ranges (%.0f MB), %d other answers, %d failed, %d past the end\n", audio[0], span[0], stop[0], audio[1], span[1], stop[1], $24, $25 / 1e6, $26, $27, $28
    whole[NR] = cpu[1] / cpu[0]; after[NR] = steady[1] / steady[0]
    own[NR] = (steady[1] - web[1] - lanes[1]) / (steady[0] - web[0] - lanes[0])
    unanswered += $26 + $27 }
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  END {
    printf "  CPU time     the program, with the web page serving: median ratio with listeners / alone %.2f whole run, %.2f after 5 s\n", median(whole, NR), median(after, NR)
    printf "  CPU time     the recording (all but the request threads and database lanes) after 5 s: median ratio %.2f (aim <= 1.10)\n", median(own, NR)
    printf "  audio        file length against the wall-clock span of its audio: at most %.3f s apart; against its start to SIGTERM: at most %.3f s\n", worst, late
    printf "  audio        dropped-audio metric at most %.3f s, %d gaps logged as dropped\n", dropped, gaps
    lost = !(dropped == 0 && gaps == 0 && worst < 0.05 && late < 0.5)
    print lost ? "  verdict      AUDIO LOST" : "  verdict      no audio lost"
    print unanswered == 0 ? "  verdict      every range answered" : "  verdict      " unanswered " ranges NOT answered"
    exit (lost || unanswered > 0)
  }'

#!/usr/bin/env bash
# Builds the benchmarks and runs them; each prints its figures as ratios against a reference
# measured in the same run. Every benchmark runs even when one fails; then this fails too.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j2
cd build-bench

failed=()
# Runs one benchmark; a failure is told at the end.
run() {
  "$@" || failed+=("$*")
}

run bench/data/data_bench
run bench/control/silence_bench
run bench/control/retention_bench
TZ=Europe/Amsterdam run bench/control/coverage_bench
# A one-hour clip across two hour files, against sox and ffmpeg.
TZ=Europe/Amsterdam run bench/audio/clip_bench
# --verify over a day of 24 sealed files of 20 MB, against sha256sum.
TZ=Europe/Amsterdam run bench/control/seal_bench
# The web page's day view and find with 100,000 recordings, over HTTP, against sqlite3.
TZ=Europe/Amsterdam run bench/web/web_query_bench

# The sound library's capture benchmark records from the tests' private PulseAudio server.
trap '../scripts/pulse-test-server.sh stop "$PWD/pulse"' EXIT
../scripts/pulse-test-server.sh start "$PWD/pulse"
PULSE_SERVER="unix:$PWD/pulse/native" run bench/soundlib/soundlib_bench
# The cut at the second against a click at every whole second, played into the same server.
PULSE_SERVER="unix:$PWD/pulse/native" run bench/audio/cut_bench

# The program recording with its window, against parecord (its own private server).
run ../bench/control/record_bench.sh .
# The program recording while 50 listeners play it over the web page, against recording alone.
run ../bench/web/listen_bench.sh .
# Where that time goes (perf's cpu-clock samples).
run ../bench/profile.sh .

run bench/ui/bench_log_window

if ((${#failed[@]})); then
  printf 'FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi

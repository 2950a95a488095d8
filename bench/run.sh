#!/usr/bin/env bash
# Builds the benchmarks and runs them; each prints its figures as ratios against a reference
# measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j2
cd build-bench

bench/data/data_bench
bench/control/silence_bench
bench/control/retention_bench
TZ=Europe/Amsterdam bench/control/coverage_bench
# A one-hour clip across two hour files, against sox and ffmpeg.
TZ=Europe/Amsterdam bench/audio/clip_bench
# --verify over a day of 24 sealed files of 20 MB, against sha256sum.
TZ=Europe/Amsterdam bench/control/seal_bench
# The web page's day view and find with 100,000 recordings, over HTTP, against sqlite3.
TZ=Europe/Amsterdam bench/web/web_query_bench

# The sound library's capture benchmark records from the tests' private PulseAudio server.
trap '../scripts/pulse-test-server.sh stop "$PWD/pulse"' EXIT
../scripts/pulse-test-server.sh start "$PWD/pulse"
PULSE_SERVER="unix:$PWD/pulse/native" bench/soundlib/soundlib_bench
# The cut at the second against a click at every whole second, played into the same server.
PULSE_SERVER="unix:$PWD/pulse/native" bench/audio/cut_bench

# The program recording with its window, against parecord (its own private server).
../bench/control/record_bench.sh .
# The program recording while 50 listeners play it over the web page, against recording alone.
../bench/web/listen_bench.sh .
# Where that time goes (perf's cpu-clock samples).
../bench/profile.sh .

bench/ui/bench_log_window

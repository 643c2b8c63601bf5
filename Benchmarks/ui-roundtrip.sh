#!/usr/bin/env bash
# The view layer's three speed ratios, measured side by side in one run:
# - press to updated DOM in headless Chromium, the fixture scene against a WebSocket echo floor page
#   (ui-roundtrip.mjs; the floor, Floor/EchoFloor.cpp, is built here on the web host's socket stack);
# - the view host's work for one changed body against a full expansion of the fixture scene (MirelundBenchmarks);
# - the bytes the page is sent for one changed number.
# Usage: Benchmarks/ui-roundtrip.sh [build folder] [presses]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c++ -std=c++2b -O2 -o "$work/EchoFloor" "$here/Floor/EchoFloor.cpp" -pthread
node "$here/ui-roundtrip.mjs" "$build/Tests/UiWebFixture" "$build/Resources/Web" "$work/EchoFloor" "${2:-200}"
"$build/Benchmarks/MirelundBenchmarks" --benchmark_filter='^(UiSceneReevaluateAfterMinutesChange|FloorUiSceneExpandedFromNothing)$' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
    node -e '
      let text = ""; process.stdin.on("data", (d) => (text += d)).on("end", () => {
        const median = (name) => JSON.parse(text).benchmarks.find((b) => b.name === `${name}_median`).real_time;
        const change = median("UiSceneReevaluateAfterMinutesChange"), full = median("FloorUiSceneExpandedFromNothing");
        console.log(`host: one changed body ${change.toFixed(0)} ns, full expansion ${full.toFixed(0)} ns, ratio ${(change / full).toFixed(3)}`);
      });'

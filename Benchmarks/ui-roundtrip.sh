#!/usr/bin/env bash
# Press-to-updated-DOM in headless Chromium: the fixture scene served by the web host, its "Longer" button
# clicked N times (default 200), each time from the click to the host's new markup morphed into the page.
# Usage: Benchmarks/ui-roundtrip.sh [build folder] [presses]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
node "$here/../Tests/Browser/view-host.test.mjs" "$build/Tests/UiWebFixture" "$build/Resources/Web" \
    "$build/Screenshots" --round-trips "${2:-200}" | grep -E "press-to-updated-DOM|passed"

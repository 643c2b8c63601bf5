#pragma once

namespace mirelund::daemon {

// How long the daemon has gone without a request, from two readings of the continuous clock
// (TimeSource::continuous), so that a wall clock set back or forward neither keeps the daemon up nor lets it
// go early. Both readings must come from the same boot, which holds within one process.
struct RequestQuiet {
    // The continuous reading when the last request arrived (or when the daemon started, before any request).
    double lastRequest = 0;
    double now = 0;

    // Never negative: a request stamped after `now` was read counts as one that just arrived.
    [[nodiscard]] double seconds() const { return now > lastRequest ? now - lastRequest : 0; }

    bool operator==(const RequestQuiet&) const = default;
};

} // namespace mirelund::daemon

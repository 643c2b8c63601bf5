#include "Platform/Observation/ObservationTracking.h"

namespace mirelund::platform {
namespace {

thread_local ObservationTracker* currentTracker = nullptr;

} // namespace

// Links are kept in two vectors that point at each other's slots, so that a link is added and removed in
// constant time (swap with the last, then pop) however many trackers read one source.

ObservationSource::~ObservationSource() {
    for (const Reader& reader : readers_) {
        auto& reads = reader.tracker->reads_;
        const auto moved = reads.back();
        reads[reader.slot] = moved;
        if (moved.source != this) moved.source->readers_[moved.slot].slot = reader.slot;
        else readers_[moved.slot].slot = reader.slot;
        reads.pop_back();
    }
}

void ObservationSource::accessed() {
    ObservationTracker* tracker = currentTracker;
    if (!tracker) return;
    // A body that reads one value many times is linked once: its previous read is the last link made.
    if (!readers_.empty() && readers_.back().tracker == tracker) return;
    const auto sourceSlot = static_cast<std::uint32_t>(readers_.size());
    const auto trackerSlot = static_cast<std::uint32_t>(tracker->reads_.size());
    readers_.push_back({tracker, trackerSlot});
    tracker->reads_.push_back({this, sourceSlot});
}

void ObservationSource::changed() {
    for (const Reader& reader : readers_) reader.tracker->invalidated();
}

ObservationTracker::~ObservationTracker() { forgetReads(); }

void ObservationTracker::forgetReads() {
    for (const Read& read : reads_) {
        auto& readers = read.source->readers_;
        const auto moved = readers.back();
        readers[read.slot] = moved;
        if (moved.tracker != this) moved.tracker->reads_[moved.slot].slot = read.slot;
        else reads_[moved.slot].slot = read.slot;
        readers.pop_back();
    }
    reads_.clear();
}

ObservationTracker::Scope::Scope(ObservationTracker& tracker) : previous_(currentTracker) {
    tracker.forgetReads();
    currentTracker = &tracker;
}

ObservationTracker::Scope::~Scope() { currentTracker = previous_; }

} // namespace mirelund::platform

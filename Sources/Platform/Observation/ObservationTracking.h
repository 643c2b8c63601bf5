#pragma once

// The core of observation: sources of change, the trackers that read them, and the record of which tracker
// read which source. Models use it through Observed<T> (Observed.h) and views through Observer (Observer.h);
// this header is for the few types that build new kinds of observed value.
//
// - A tracker evaluates a function with `track`; every source read (`accessed`) on the same thread while it
//   runs, directly or in any function it calls (a derived value of a model), is recorded against that tracker.
//   Each evaluation replaces the previous record, so what is read last time is what is watched.
// - `changed` tells each tracker that read the source since its last evaluation, once per change, through
//   `invalidated`. A tracker stays subscribed until it evaluates again or is destroyed.
// - A source or tracker may be destroyed at any time; its links go with it.
//
// Not thread-safe: sources and trackers belong to the thread that made them (models live on the main thread).
// A read on another thread, where no tracker runs, records nothing and costs one thread-local check.

#include <cstdint>
#include <vector>

namespace mirelund::platform {

class ObservationTracker;

// One observable member of a model.
class ObservationSource {
public:
    ObservationSource() = default;
    ~ObservationSource();
    ObservationSource(const ObservationSource&) = delete;
    ObservationSource& operator=(const ObservationSource&) = delete;

    // Records the read in the tracker evaluating on this thread, if any.
    void accessed();
    // Tells each tracker that read this source since its last evaluation.
    void changed();

private:
    friend class ObservationTracker;
    struct Reader {
        ObservationTracker* tracker;
        std::uint32_t slot; // of this source in the tracker's reads
    };
    std::vector<Reader> readers_;
};

class ObservationTracker {
public:
    ObservationTracker() = default;
    virtual ~ObservationTracker();
    ObservationTracker(const ObservationTracker&) = delete;
    ObservationTracker& operator=(const ObservationTracker&) = delete;

protected:
    // Forgets the previous record and runs `evaluate`, recording what it reads. Trackers nest: reads made
    // while an inner tracker runs belong to the inner one alone.
    template <class F>
    void track(F&& evaluate) {
        Scope scope(*this);
        evaluate();
    }
    // Forgets every read without evaluating.
    void forgetReads();

    // A source this tracker read has changed. Must not read or change any observed value, nor evaluate: it
    // only notes that evaluation is due.
    virtual void invalidated() = 0;

private:
    friend class ObservationSource;
    struct Read {
        ObservationSource* source;
        std::uint32_t slot; // of this tracker in the source's readers
    };
    class Scope {
    public:
        explicit Scope(ObservationTracker& tracker);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ObservationTracker* previous_;
    };

    std::vector<Read> reads_;
};

} // namespace mirelund::platform

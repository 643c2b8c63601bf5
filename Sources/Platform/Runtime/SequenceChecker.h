#pragma once

// Holds a class to its word that it is used on the main queue only. The class keeps one checker and calls
// `check()` first thing in each public entry point. The first check binds the checker to the calling thread,
// wherever the object was made; a check on any other thread ends the process at once, naming the entry point, so a
// test that breaks the contract fails loudly at the call that broke it.
//
// The thread stands for the queue: the main queue, and the queues of the virtual clock in tests, run their work
// on the one thread that serves them, and tests call objects between those runs from that same thread. So a
// check catches what a race needs, a call from another thread (a pool queue, a reader thread), and lets through
// a call from another queue served by the same thread, which cannot overlap with the main queue's work.
//
// The checks run in builds without NDEBUG: the Debug build, in which scripts/test runs the unit tests again.
// Elsewhere the checker holds nothing and `check()` is empty. A copy starts unbound, as a new object does.

#ifndef NDEBUG
#include <atomic>
#include <source_location>
#include <thread>
#endif

namespace mirelund::platform {

class SequenceChecker {
public:
#ifndef NDEBUG
    SequenceChecker() = default;
    SequenceChecker(const SequenceChecker&) {}
    SequenceChecker& operator=(const SequenceChecker&) { return *this; }

    void check(std::source_location caller = std::source_location::current()) const {
        const auto current = std::this_thread::get_id();
        auto bound = std::thread::id{};
        if (bound_.compare_exchange_strong(bound, current) || bound == current) return;
        calledOffItsThread(caller);
    }

private:
    [[noreturn]] static void calledOffItsThread(const std::source_location& caller);

    mutable std::atomic<std::thread::id> bound_{};
#else
    void check() const {}
#endif
};

} // namespace mirelund::platform

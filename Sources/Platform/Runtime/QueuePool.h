#pragma once

#include "Platform/Runtime/SerialQueue.h"

#include <cstddef>
#include <memory>
#include <string>

namespace mirelund::platform {

// A small set of threads that serves any number of serial queues, for owners that come and go in numbers — a
// connection each — where a thread and an event loop apiece would cost more than they do, and for a program's
// few long-lived activities, which then share a thread while they are quiet.
//
// Threads start on demand, up to the bound: the first when work, a timer or a watch is first handed to any
// queue, and another whenever an item starts while every thread is running one, so that a thread is left to
// wait for the other queues' work and timers as long as the bound allows. Started threads serve until the pool
// goes. The threads wait together, and the one a watch or a timer wakes runs the queue's work itself when the
// queue is idle, so that a request is served on the thread that saw it come, with no hand-over between threads.
// Arrivals watches (`watchArrivals`) are supported: they stay armed between their runs.
//
// Each queue keeps every promise of a serial queue: one item at a time, posting order, cancelled work never
// runs; different queues run at the same time on different threads of the pool. A queue costs no thread and
// no descriptor of its own (a watch still holds a duplicate of the watched descriptor while armed). Work that
// blocks holds up its own queue and one thread of the pool, so as many blocked queues as the pool has threads
// hold up all the others: give such work a queue of its own thread instead, or a pool bounded by the number of
// queues that may block at once.
//
// Destroying a queue drops its pending work and disarms its timers and watches; from another thread it waits
// for the item in progress to finish, from the queue's own work it returns at once. The pool must outlive
// every queue made from it; destroying it stops its threads once their items in progress are done.
class QueuePool {
public:
    // Starts no thread yet; at most `threads` of them (at least one) once work comes.
    explicit QueuePool(std::size_t threads);
    ~QueuePool();
    QueuePool(const QueuePool&) = delete;
    QueuePool& operator=(const QueuePool&) = delete;

    [[nodiscard]] std::unique_ptr<SerialQueue> makeQueue(std::string label);

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace mirelund::platform

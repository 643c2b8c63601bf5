#pragma once

#include "Platform/Runtime/SerialQueue.h"

#include <cstddef>
#include <memory>
#include <string>

namespace mirelund::platform {

// A small fixed set of threads that serves any number of serial queues, for owners that come and go in
// numbers — a connection each — where a thread and an event loop apiece would cost more than they do.
//
// Each queue keeps every promise of a serial queue: one item at a time, posting order, cancelled work never
// runs; different queues run at the same time on different threads of the pool. A queue costs no thread and
// no descriptor of its own (a watch still holds a duplicate of the watched descriptor while armed). Work that
// blocks holds up its own queue and one thread of the pool, so as many blocked queues as the pool has threads
// hold up all the others: give such work a queue of its own thread instead.
//
// Destroying a queue drops its pending work and disarms its timers and watches; from another thread it waits
// for the item in progress to finish, from the queue's own work it returns at once. The pool must outlive
// every queue made from it; destroying it stops its threads once their items in progress are done.
class QueuePool {
public:
    // Starts `threads` threads (at least one).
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

/*
 * Copies the relay client's answer into an observed value and repeats that when the file watcher
 * reports a change, hopping from the watcher's queue to the main queue first.
 */
#include "AppFeature/Coverage/PrivateRelayMonitor.h"

namespace mirelund::app {

using namespace std::chrono_literals;

PrivateRelayMonitor::PrivateRelayMonitor(std::filesystem::path url, Dependencies dependencies)
    : url_(std::move(url)), dependencies_(std::move(dependencies)), status_(dependencies_.relay.status()) {}

PrivateRelayMonitor::~PrivateRelayMonitor() { stop(); }

void PrivateRelayMonitor::start() {
    if (watcher_) return;
    refresh();
    // Kept through stop(), so a later start() reuses it.
    if (!queue_) queue_ = dependencies_.makeQueue(std::string(queueLabel));
    // The monitor must be owned by a shared_ptr, or weak_from_this() is empty and no change is
    // read.
    watcher_ = std::make_unique<FileWatcher>(
        url_, *queue_, 250ms,
        [weak = weak_from_this(), &main = dependencies_.mainQueue] {
            main.post([weak] {
                if (auto monitor = weak.lock()) monitor->refresh();
            });
        },
        dependencies_.logSink);
    watcher_->start();
}

void PrivateRelayMonitor::refresh() { status_.set(dependencies_.relay.status()); }

void PrivateRelayMonitor::stop() {
    if (!watcher_) return;
    watcher_->cancel();
    watcher_.reset();
}

} // namespace mirelund::app

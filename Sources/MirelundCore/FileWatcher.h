#pragma once

#include "Platform/Log/Logger.h"
#include "Platform/Runtime/SerialQueue.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace mirelund {

// Tells its owner, `debounce` after the last of a burst of changes, that the file at a path has changed:
// written, renamed, deleted, its attributes or links changed, replaced by another file, or appeared after
// being absent. It follows the path, not the file: after a replacement or a deletion it watches whatever is at
// the path now. While nothing can be watched there it watches the nearest folder above the path that can be,
// and steps down as each missing folder comes (or up as one goes), so it never looks by a timer; it tells the
// owner when the path goes away and again when it comes back. A file that is there but cannot be watched is
// reported only when an entry is made or moved into its folder. The file's state when watching starts is not
// reported. A folder on the way that is renamed away is not heard: the watch stays where it went until what it
// watches there changes. A symbolic link at the path is watched as
// itself and never followed, so that a link swapped in for the file cannot pin the watch on another file:
// the link's replacement or removal is reported, changes made through it to its target are not.
//
// All work, `onChange` included, runs on `queue`, which must be serial and outlive the watcher. Nothing else is
// reported: a path that cannot be watched is only waited for. Work already handed to the queue does nothing
// once the watcher is gone, and destroying the watcher closes what it had open.
//
// The owner's own changes, made through `ownChanges`, are not reported and cost no timer: the queue hears
// them once, to follow the path, and sees the entry in the state the owner left it. Only a later change
// away from that state is reported; one made by someone else while the owner's change runs is taken as the
// owner's, so the owner must check the file's contents itself whenever it changes them.
class FileWatcher {
public:
    using Callback = std::move_only_function<void()>;

    // Opens nothing and starts nothing.
    FileWatcher(std::filesystem::path path, platform::SerialQueue& queue, platform::Duration debounce,
                Callback onChange, std::shared_ptr<platform::LogSink> logSink);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // From any thread: starts watching, on the queue.
    void start();
    // From any thread: stops for good, on the queue. Once that has run, `onChange` is never called again, even
    // for a change that was already waiting out its debounce.
    void cancel();
    // From any thread: runs `change`, which writes, replaces or removes the file as its owner means to, and
    // keeps the state it leaves at the path as the owner's own. Touches nothing on the queue.
    void ownChanges(const std::function<void()>& change);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace mirelund

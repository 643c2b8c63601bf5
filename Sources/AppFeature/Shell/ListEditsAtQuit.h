#pragma once

#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Runtime/SequenceChecker.h"
#include "Platform/Runtime/SerialQueue.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mirelund::app {

// Where a quit learns of list edits the open app window has not sent yet, and waits for them. The app window
// registers its `Window` while it is on screen; the quit asks `hasEdits` and, when there are edits, awaits
// `send`, which answers the quit exactly once: when the window's sending has finished or `bound` has passed on
// the clock that counts through suspend, whichever comes first; at once when no window is registered. The
// sending is never cut short: `send` returns only once it and the bound have both ended, so with a window it
// never returns before `bound`. A sending that fails answers when it returns; the relink it owed stays on disk
// with the lists. Main queue only, both children included, so the answer needs no lock.
class ListEditsAtQuit {
public:
    using Sleep = std::function<boost::asio::awaitable<void>(platform::Duration)>;

    // Both operations are called on the main queue.
    struct Window {
        std::function<bool()> hasEdits;
        std::function<boost::asio::awaitable<void>()> send;
    };

    static constexpr std::chrono::seconds bound{2};

    explicit ListEditsAtQuit(Sleep sleep) : sleep_(std::move(sleep)) {}

    [[nodiscard]] const std::optional<Window>& window() const { return window_; }
    void setWindow(std::optional<Window> window) { window_ = std::move(window); }

    [[nodiscard]] bool hasEdits() const { return window_ && window_->hasEdits(); }
    [[nodiscard]] boost::asio::awaitable<void> send(std::function<void()> then);

private:
    // The quit's answer: called by whichever of the sending and the bound ends first, then dropped.
    struct Reply;
    [[nodiscard]] static boost::asio::awaitable<void>
    sendingThenAnswering(std::function<boost::asio::awaitable<void>()> send, std::shared_ptr<Reply> reply);
    [[nodiscard]] static boost::asio::awaitable<void> boundingThenAnswering(Sleep sleep, std::shared_ptr<Reply> reply);

    Sleep sleep_;
    std::optional<Window> window_;
    platform::SequenceChecker mainQueueOnly_;
};

// One per registry, made at first use and kept; it holds no observed state, so it may be made off the main
// queue. Its bound sleeps on the registry's alarms, which count through suspend; in tests and previews on the
// registry's main queue, the virtual clock there.
struct ListEditsAtQuitKey {
    using Value = std::shared_ptr<ListEditsAtQuit>;
    static Value liveValue(const platform::DependencyValues& values);
    static Value previewValue(const platform::DependencyValues& values);
};
inline constexpr platform::Dependency<ListEditsAtQuitKey> listEditsAtQuit;

} // namespace mirelund::app

#pragma once

#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Runtime/AsyncStream.h"
#include "Platform/Runtime/SequenceChecker.h"

#include <memory>
#include <optional>
#include <variant>

namespace mirelund::app {

// The one road of every request to show the app window (a plain launch, a reopen, the widget's open control
// and "now" link) to the one task that opens windows. Main queue only.
//
// - There is one listener at a time: `requests()` ends the stream it handed out before.
// - A request that finds no listener, or only one whose stream has ended, is held and delivered at once to
//   the next listener; any number of such requests are delivered as one.
// - A listener busy with a request holds at most one more; a request that pushes an unread one out of it is
//   also held for the next listener, so a listener that ends before reading still leaves one request behind.
class AppOpenRequests {
public:
    using Request = std::monostate;

    [[nodiscard]] platform::AsyncStream<Request> requests();
    void send();
    // Whether any request has been sent in this process; never goes back to false.
    [[nodiscard]] bool wasAsked() const { return wasAsked_; }

private:
    std::optional<platform::StreamFeed<Request>> listener_;
    bool isPending_ = false;
    bool wasAsked_ = false;
    platform::SequenceChecker mainQueueOnly_;
};

// The process's one instance, made on the main queue at first use, in every context.
struct AppOpenRequestsKey {
    static constexpr bool isShared = true;
    using Value = std::shared_ptr<AppOpenRequests>;
    static Value liveValue(const platform::DependencyValues&) { return std::make_shared<AppOpenRequests>(); }
};
inline constexpr platform::Dependency<AppOpenRequestsKey> appOpenRequests;

} // namespace mirelund::app

#pragma once

#include "DaemonClient/Unimplemented.h"
#include "Platform/Dependencies/DependencyValues.h"

#include <boost/asio/awaitable.hpp>

#include <functional>

namespace mirelund::app {

// Where a quit learns of list edits the open app window has not sent yet, and waits for them: `hasEdits` is
// false while no editing window is registered, and `send` calls `then` exactly once, when the edits are out or
// 2 s have passed, whichever comes first. Main queue only.
//
// The Lists pane that registers its window is not built yet, so every form of the key is the unsupplied one:
// each call reports itself, there are never edits, and `send` answers at once, so that no quit is ever held.
struct ListEditsAtQuit {
    std::function<bool()> hasEdits;
    std::function<boost::asio::awaitable<void>(std::function<void()> then)> send;

    [[nodiscard]] static ListEditsAtQuit unimplemented(IssueReporter reportIssue);

    using Value = ListEditsAtQuit;
    [[nodiscard]] static ListEditsAtQuit liveValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
};
inline constexpr platform::Dependency<ListEditsAtQuit> listEditsAtQuit;

} // namespace mirelund::app

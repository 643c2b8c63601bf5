#pragma once

// The desktop's clipboard, for a line a person is asked to pass on. Here it is written through the first
// clipboard tool installed (wl-copy under Wayland, else xclip or xsel); where none is, `canCopy` is false and
// callers leave copying to the person (the text itself stays selectable). Writing replaces the whole content
// with the text as plain text, and never reports failure: a tool that fails leaves the clipboard as it was.
// Blocks for at most two seconds; main queue.

#include "DaemonClient/Unimplemented.h"
#include "Platform/Dependencies/DependencyValues.h"

#include <functional>
#include <string>

namespace mirelund::app {

struct PasteboardClient {
    std::function<void(std::string text)> setString;
    bool canCopy = false;

    // Each write reports "Unimplemented: 'PasteboardClient.setString'".
    [[nodiscard]] static PasteboardClient unimplemented(IssueReporter reportIssue);

    using Value = PasteboardClient;
    [[nodiscard]] static PasteboardClient liveValue(const platform::DependencyValues& values);
    [[nodiscard]] static PasteboardClient testValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
};
inline constexpr platform::Dependency<PasteboardClient> pasteboard;

} // namespace mirelund::app

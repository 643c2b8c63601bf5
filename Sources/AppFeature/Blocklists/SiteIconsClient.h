#pragma once

#include "AppFeature/Blocklists/IconImage.h"
#include "DaemonClient/Unimplemented.h"
#include "Platform/Dependencies/DependencyValues.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace mirelund::app {

// The picture of a web site as the application ships it: "<domain>.png" in the bundle's "SiteIcons" resource
// folder, for exactly the name asked (the caller decides which names to try; nothing is lower-cased or
// shortened). A name that is not one plain file name has no picture. Callable from any thread.
//
// Each live value keeps the pictures that loaded, for its whole life, so a repeated name reads no file and
// takes only the cache's lock; a name without a picture, or whose file is not a PNG, is looked for again at
// every call. Files are read outside the lock, so two callers may load one name at once and both store it.
struct SiteIconsClient {
    std::function<std::optional<IconImage>(std::string_view domain)> image;

    // Over the "SiteIcons" folder `icons`.
    [[nodiscard]] static SiteIconsClient live(std::filesystem::path icons);
    // Reports itself unimplemented, then answers nothing.
    [[nodiscard]] static SiteIconsClient unimplemented(IssueReporter reportIssue);

    // The record is its own registry key: live and preview over the running bundle's
    // "Contents/Resources/SiteIcons", each value with a cache of its own; a test supplies its own.
    using Value = SiteIconsClient;
    [[nodiscard]] static SiteIconsClient liveValue(const platform::DependencyValues& values);
    [[nodiscard]] static SiteIconsClient testValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
    [[nodiscard]] static SiteIconsClient previewValue(const platform::DependencyValues& values) {
        return liveValue(values);
    }
};
inline constexpr platform::Dependency<SiteIconsClient> siteIcons;

} // namespace mirelund::app

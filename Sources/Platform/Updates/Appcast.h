#pragma once

// The update feed: an RSS 2.0 document whose items each offer one build of the application, with the
// vocabulary of our own namespace `kAppcastNamespace` (any prefix):
//
//     <rss version="2.0" xmlns:m="https://mirelund.example/xml/appcast">
//       <channel><item>
//         <m:version>240</m:version>                 the build, compared with the running one
//         <m:shortVersion>2.4</m:shortVersion>       shown to people; the build when absent
//         <m:channel>staging</m:channel>             optional; absent means every installation
//         <m:criticalUpdate/>                        optional; a security update
//         <enclosure url="https://…/Mirelund-240.tar.xz" length="…" m:edSignature="base64"/>
//       </item></channel>
//     </rss>
//
// The feed is not trusted: an item is only an offer, and its archive is installed only when its Ed25519
// signature matches the key built into the application.

#include "Platform/Updates/UpdateError.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::platform {

inline constexpr std::string_view kAppcastNamespace = "https://mirelund.example/xml/appcast";

struct AppcastItem {
    std::string title;
    std::string versionString;
    std::string displayVersionString;
    std::optional<std::string> channel;
    bool isCritical = false;
    std::string archiveURL;
    std::uint64_t archiveLength = 0;
    // Base64 of the archive's Ed25519 signature.
    std::string signature;

    bool operator==(const AppcastItem&) const = default;
};

// The feed's items that carry a version, an archive address and a signature, in document order; others are
// passed over. Fails with `feedUnreadable` when the text is not XML or holds no RSS channel.
[[nodiscard]] std::expected<std::vector<AppcastItem>, UpdateError> parseAppcast(std::string_view xml);

// Orders version texts the way people number releases: runs of digits by value, other runs by their bytes, so
// "2.10" follows "2.9" and "240" follows "99". Negative, zero or positive.
[[nodiscard]] int compareVersions(std::string_view left, std::string_view right);

// The newest item newer than `currentVersion` on the default channel or one of `allowedChannels`, leaving out
// `skippedVersion`; nothing when there is none.
[[nodiscard]] std::optional<AppcastItem>
bestAppcastItem(const std::vector<AppcastItem>& items, std::string_view currentVersion,
                const std::set<std::string>& allowedChannels,
                const std::optional<std::string>& skippedVersion = std::nullopt);

} // namespace mirelund::platform

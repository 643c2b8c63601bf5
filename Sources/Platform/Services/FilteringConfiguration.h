#pragma once

#include "Platform/Paths/SystemPaths.h"
#include "Platform/Services/RootOwnedFile.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

namespace mirelund::platform {

// The content-filter configuration: whether traffic is routed through the filter. A root-owned file
// (RootOwnedFile) written only by the installing tool, mirelund-services, whose bytes are one of two texts built
// into it, enabled or disabled; no file means no configuration is saved. The filter follows it: enabled, it
// installs its table; disabled, absent or untrustworthy, it removes its table and stops, and traffic flows
// unfiltered. The application only reads it and hears its changes through a file watcher.
struct FilteringConfiguration {
    static constexpr std::string_view kPath = "/etc/mirelund/content-filter.conf";

    struct Saved {
        bool enabled = false;
        bool operator==(const Saved&) const = default;
    };

    [[nodiscard]] static std::filesystem::path path(const SystemRoot& root) { return root.place(kPath); }

    // Nothing when no configuration is saved; an error for a file that is not one of the two texts.
    [[nodiscard]] static std::expected<std::optional<Saved>, RootOwnedFile::Error>
    read(const std::filesystem::path& path);
    // The whole file of a saved configuration: socket filtering on, packet filtering off, no vendor configuration
    // or data provider, described "Mirelund", encrypted-DNS settings left alone.
    [[nodiscard]] static std::string_view text(bool enabled);
};

} // namespace mirelund::platform

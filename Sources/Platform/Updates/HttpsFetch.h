#pragma once

// Downloads one address for the updater: https anywhere, plain http only from the two loopback hosts (a test
// feed on this machine). A host under "example" or "invalid", names reserved never to resolve (the placeholder
// feed of a build given no address of its own), is refused without a look-up. The peer's certificate and name are always verified; redirects are followed a few
// times and only to https; a body larger than its limit is refused from its announced length before any of it
// is read, or as soon as it grows past the limit; a transfer that stalls or runs too long is ended. Blocking:
// run it off the main queue. Safe to call from several threads at once.

#include "Platform/Updates/UpdateError.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace mirelund::platform {

struct FetchLimits {
    std::uint64_t maxBytes = 0;
    std::chrono::seconds connectTime{15};
    // Ended once no byte arrived for this long.
    std::chrono::seconds stallTime{30};
    std::chrono::seconds totalTime{300};
    long maxRedirects = 3;
};

struct FetchSettings {
    // Certificates to trust instead of the system's (a test's own authority); the system's when absent.
    std::optional<std::filesystem::path> certificateAuthorities;
};

// The whole body, or why not: `feedUnreachable`/`downloadFailed` (by `failure`) for a refused address, a
// network or TLS failure or a status other than 200, `tooLarge`, `stalled`, or `cancelled` once `cancel`
// turns true.
[[nodiscard]] std::expected<std::string, UpdateError> fetchBody(const std::string& url, const FetchLimits& limits,
                                                                const FetchSettings& settings,
                                                                UpdateError::Code failure,
                                                                const std::atomic<bool>* cancel = nullptr);

// Whether the address's host lies under a top-level name reserved never to resolve, as a placeholder feed's does.
[[nodiscard]] bool namesReservedHost(const std::string& url);

} // namespace mirelund::platform

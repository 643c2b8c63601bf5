#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirelund::platform {

// The one verb mirelund-services takes, as the application passes it through pkexec.
enum class ServicesToolVerb {
    registerDaemon,
    unregisterDaemon,
    activateFilter,
    deactivateFilter,
    enableFiltering,
    disableFiltering,
    removeFiltering,
};

[[nodiscard]] std::string_view argument(ServicesToolVerb verb);
// Only the exact text of a verb.
[[nodiscard]] std::optional<ServicesToolVerb> parseServicesToolVerb(std::string_view text);
// "register|unregister|…".
[[nodiscard]] std::string servicesToolUsage();

// The tool's exit statuses for an activation whose bundle holds no filter, or a filter that is not ours.
inline constexpr int kNoFilterInBundle = 66;
inline constexpr int kFilterNotOurs = 65;

} // namespace mirelund::platform

/*
 * Writes the default action, then each rule's text from the file-local overload, with "; " between
 * rules.
 */
#include "Platform/NetFilter/NetFilter.h"

#include <fmt/format.h>

namespace mirelund::platform {
namespace {

[[nodiscard]] std::string_view actionName(FilterAction action) {
    switch (action) {
    case FilterAction::allow: return "allow";
    case FilterAction::drop: return "drop";
    case FilterAction::filterData: return "filterData";
    }
    return "?";
}

[[nodiscard]] std::string describe(const FilterRule& rule) {
    if (const auto* host = std::get_if<HostEndpoint>(&rule.destination))
        return fmt::format("{} host {}:{}", actionName(rule.action), host->hostname, host->port);
    const auto& network = std::get<NetworkEndpoint>(rule.destination);
    return fmt::format("{} {}:{}/{}", actionName(rule.action), network.address, network.port, network.prefixLength);
}

} // namespace

std::string describe(const FilterSettings& settings) {
    std::string text = fmt::format("default={} rules=", actionName(settings.defaultAction));
    // With no rules the line simply ends after "rules=".
    for (std::size_t i = 0; i < settings.rules.size(); ++i) {
        if (i > 0) text += "; ";
        text += describe(settings.rules[i]);
    }
    return text;
}

} // namespace mirelund::platform

/*
 * Translates between the tool's verbs and their command-line words, in both directions, and lists
 * the words for the usage text, all from a single table.
 */
#include "Platform/Services/ServicesToolVerbs.h"

#include <array>
#include <utility>

namespace mirelund::platform {
namespace {

// A verb without an entry here has no word, cannot be parsed and is left out of the usage text,
// which follows this order.
constexpr std::array kVerbs{
    std::pair{ServicesToolVerb::registerDaemon, std::string_view("register")},
    std::pair{ServicesToolVerb::unregisterDaemon, std::string_view("unregister")},
    std::pair{ServicesToolVerb::activateFilter, std::string_view("activate-filter")},
    std::pair{ServicesToolVerb::deactivateFilter, std::string_view("deactivate-filter")},
    std::pair{ServicesToolVerb::enableFiltering, std::string_view("enable-filtering")},
    std::pair{ServicesToolVerb::disableFiltering, std::string_view("disable-filtering")},
    std::pair{ServicesToolVerb::removeFiltering, std::string_view("remove-filtering")},
    std::pair{ServicesToolVerb::removeDaemon, std::string_view("remove")},
    std::pair{ServicesToolVerb::removePlaced, std::string_view("remove-placed")},
    std::pair{ServicesToolVerb::removeInstallation, std::string_view("uninstall")},
    std::pair{ServicesToolVerb::installUpdate, std::string_view("install-update")},
    std::pair{ServicesToolVerb::moveToApplications, std::string_view("move-to-applications")},
};

} // namespace

// Empty for a value that is not in the table.
std::string_view argument(ServicesToolVerb verb) {
    for (const auto& [each, text] : kVerbs) {
        if (each == verb) return text;
    }
    return {};
}

// The whole text must match, case included: "remove" gives removeDaemon, though other words begin
// with it, and "Remove" gives nothing.
std::optional<ServicesToolVerb> parseServicesToolVerb(std::string_view text) {
    for (const auto& [verb, each] : kVerbs) {
        if (each == text) return verb;
    }
    return std::nullopt;
}

std::string servicesToolUsage() {
    std::string usage;
    for (const auto& [verb, text] : kVerbs) {
        // The bar goes before each word but the first, so none trails.
        if (!usage.empty()) usage += '|';
        usage += text;
    }
    return usage;
}

} // namespace mirelund::platform

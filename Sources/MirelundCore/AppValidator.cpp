#include "MirelundCore/AppValidator.h"

#include "MirelundCore/Text/Unicode.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace mirelund::AppValidator {
namespace {

constexpr std::string_view kIdentifierCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_";
constexpr std::string_view kTeamCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view kOwnIdentifier = "com.example.mirelund";

// Both sets are ASCII, so any byte of a longer UTF-8 sequence is outside them.
bool onlyCharactersOf(std::string_view text, std::string_view characters) {
    return text.find_first_not_of(characters) == std::string_view::npos;
}

bool checkIdentifier(std::string_view bundleID) {
    return !bundleID.empty() && graphemeCount(bundleID) <= maxBundleIDLength &&
           onlyCharactersOf(bundleID, kIdentifierCharacters) && !bundleID.starts_with('.') &&
           !bundleID.ends_with('.') && !bundleID.contains("..");
}

bool checkTeam(const std::optional<std::string>& teamID) {
    return !teamID || (graphemeCount(*teamID) == teamIDLength && onlyCharactersOf(*teamID, kTeamCharacters));
}

bool checkName(std::string_view name) {
    return !name.empty() && graphemeCount(name) <= maxNameLength && !containsControlOrFormat(name);
}

bool isAppleApp(std::string_view bundleID) { return std::ranges::find(appleApps, bundleID) != appleApps.end(); }

} // namespace

std::expected<std::vector<AppRule>, DaemonError> validateShape(std::span<const AppRule> rules) {
    std::vector<AppRule> unique;
    std::unordered_set<std::string> seen;
    for (const auto& rule : rules) {
        if (!checkIdentifier(rule.bundleID) || !checkTeam(rule.teamID) || !checkName(rule.name))
            return std::unexpected(DaemonError::invalidApp);
        // The first rule for an app keeps its name; later ones for the same app are repeats whatever they call it.
        if (seen.insert(rule.teamID.value_or("") + "/" + rule.bundleID).second) unique.push_back(rule);
    }
    return unique;
}

std::expected<std::vector<AppRule>, DaemonError> validate(std::span<const AppRule> rules) {
    auto unique = validateShape(rules);
    if (!unique) return unique;
    if (unique->size() > maxApps) return std::unexpected(DaemonError::tooManyApps);
    for (const auto& rule : *unique) {
        // Blocking its own programs would let a session lock the user out of the system itself.
        if (isOwn(rule.bundleID)) return std::unexpected(DaemonError::invalidApp);
        // Only the built-in system apps are signed without a team.
        if (!rule.teamID && !isAppleApp(rule.bundleID)) return std::unexpected(DaemonError::invalidApp);
    }
    return unique;
}

bool isOwn(std::string_view bundleID) {
    const auto lower = lowercased(bundleID);
    return lower == kOwnIdentifier || (lower.starts_with(kOwnIdentifier) && lower[kOwnIdentifier.size()] == '.');
}

} // namespace mirelund::AppValidator

#include "MirelundCore/DomainValidator.h"

#include "MirelundCore/Text/Unicode.h"

#include <ranges>
#include <string_view>
#include <unordered_set>

namespace mirelund::DomainValidator {
namespace {

// After lower-casing; a name outside this alphabet must come in its punycode form.
constexpr std::string_view kAllowed = "abcdefghijklmnopqrstuvwxyz0123456789.-";

bool startsOrEndsWith(std::string_view text, char c) { return text.starts_with(c) || text.ends_with(c); }

bool checkLabel(std::string_view label) {
    return !label.empty() && label.size() <= maxLabelLength && !startsOrEndsWith(label, '-');
}

// Nothing is trimmed or taken apart: a scheme, path, port, wildcard or white space simply fails the alphabet.
bool checkName(std::string_view name) {
    if (name.empty() || graphemeCount(name) > maxLength) return false;
    if (name.find_first_not_of(kAllowed) != std::string_view::npos) return false;
    if (startsOrEndsWith(name, '.') || startsOrEndsWith(name, '-')) return false;
    for (const auto label : name | std::views::split('.'))
        if (!checkLabel(std::string_view(label.begin(), label.end()))) return false;
    return true;
}

} // namespace

std::expected<std::vector<std::string>, DaemonError> validate(std::span<const std::string> domains) {
    if (domains.empty()) return std::unexpected(DaemonError::invalidDomain);
    // Counted before repeats are dropped, so the work done for one list stays bounded.
    if (domains.size() > maxDomains) return std::unexpected(DaemonError::tooManyDomains);
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const auto& domain : domains) {
        auto name = lowercased(domain);
        if (!checkName(name)) return std::unexpected(DaemonError::invalidDomain);
        if (seen.insert(name).second) names.push_back(std::move(name));
    }
    return names;
}

} // namespace mirelund::DomainValidator

/*
 * Cleans the typed text first and judges only the result: an empty rest is Empty, an accepted name
 * is Valid or Duplicate, and whatever else remains gets a sentence from the reason helper.
 */
#include "AppFeature/Blocklists/DomainEntry.h"

#include "MirelundCore/DomainValidator.h"
#include "MirelundCore/Text/Unicode.h"

#include <algorithm>

namespace mirelund::app {
namespace {

// The first matching test wins, so "my site" is told about its space, not its missing dot.
std::string reason(std::string_view name) {
    if (name.find(' ') != std::string_view::npos) return "Domains cannot contain spaces.";
    if (name.find('.') == std::string_view::npos) return "That needs a dot \u2014 like example.com.";
    if (graphemeCount(name) > DomainValidator::maxLength) return "That is too long for a domain name.";
    if (name.starts_with('-') || name.ends_with('-')) return "Domains cannot start or end with a hyphen.";
    return "That is not a valid domain name.";
}

} // namespace

// The order matters. The scheme goes first, or its slashes would end the name; the path goes
// before the user part, so an @ in a path is not mistaken for one; the port goes before the dots.
// "Example.COM.:443/a" becomes "example.com.:443", then "example.com.", then "example.com".
std::string DomainEntry::normalise(std::string_view text) {
    auto name = lowercased(trimmingWhitespaceAndNewlines(text));
    if (const auto scheme = name.find("://"); scheme != std::string::npos) name.erase(0, scheme + 3);
    if (const auto end = name.find_first_of("/?#"); end != std::string::npos) name.resize(end);
    if (const auto at = name.rfind('@'); at != std::string::npos) name.erase(0, at + 1);
    if (const auto port = name.find(':'); port != std::string::npos) name.resize(port);
    while (name.ends_with('.')) name.pop_back();
    return name;
}

DomainEntry::Result DomainEntry::parse(std::string_view text, std::span<const std::string> existing) {
    auto name = normalise(text);
    if (name.empty()) return Empty{};
    if (name.find('.') != std::string::npos) {
        const std::string one[] = {name};
        if (auto accepted = DomainValidator::validate(one); accepted && !accepted->empty()) {
            auto& domain = accepted->front();
            // The validator's own form of the name is compared and returned, not the typed one.
            if (std::ranges::find(existing, domain) != existing.end()) return Duplicate{std::move(domain)};
            return Valid{std::move(domain)};
        }
    }
    return Invalid{reason(name)};
}

} // namespace mirelund::app

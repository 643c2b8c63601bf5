/*
 * Turns ruleset text into a set of addresses and an ordered list of known rules. The text is first
 * cut into statements; the first must be the table, and each later one is compared with the lines
 * that ruleLine() gives. The first statement that does not fit ends the parse with a failure, so a
 * caller gets a whole ruleset or none.
 */
#include "PfTool/AnchorRuleset.h"

#include "DaemonCore/BreakCut.h"
#include "DaemonCore/ListingText.h"

#include <algorithm>
#include <array>
#include <ranges>
#include <string>

namespace mirelund::pftool {

namespace {

using daemon::ListingText::trimming;

// The rules the parser searches. A new CutRule must be added here as well as in ruleLine(), or its
// line is refused as unsupported.
constexpr std::array kRules{CutRule::passNew, CutRule::blockTcp, CutRule::blockQuic};
constexpr std::string_view kBlanks = " \t";

// The statements of a ruleset: its lines with continued ones joined, trimmed, blank ones dropped.
std::vector<std::string> statements(std::string_view text) {
    std::vector<std::string> found;
    std::string statement;
    for (const auto piece : std::views::split(text, '\n')) {
        std::string_view line(piece.begin(), piece.end());
        // The carriage return goes first, so that a backslash before a CRLF line end is still seen
        // as a continuation.
        if (line.ends_with('\r')) line.remove_suffix(1);
        const bool continues = line.ends_with('\\');
        if (continues) line.remove_suffix(1);
        statement += line;
        if (continues) {
            statement += ' ';
            continue;
        }
        if (const auto trimmed = trimming(statement, kBlanks); !trimmed.empty()) found.emplace_back(trimmed);
        statement.clear();
    }
    // Picks up what is left when the last line ends in a backslash; otherwise the statement is
    // already empty here.
    if (const auto trimmed = trimming(statement, kBlanks); !trimmed.empty()) found.emplace_back(trimmed);
    return found;
}

// The words are views into the statement, which must outlive them. Runs of spaces give empty
// pieces, which are dropped.
std::vector<std::string_view> words(std::string_view statement) {
    std::vector<std::string_view> found;
    for (const auto piece : std::views::split(statement, ' '))
        if (const auto word = trimming(std::string_view(piece.begin(), piece.end()), kBlanks); !word.empty())
            found.push_back(word);
    return found;
}

std::expected<std::set<Address>, Failure> tableAddresses(std::string_view statement) {
    const auto parts = words(statement);
    const std::string name = "<" + std::string(daemon::BreakCut::table) + ">";
    if (parts.size() < 5 || parts[0] != "table" || parts[1] != name || parts[2] != "persist" || parts[3] != "{" ||
        parts.back() != "}")
        return std::unexpected(Failure{"expected the table " + name + " first, not: " + printable(statement)});
    std::set<Address> addresses;
    for (const auto word : parts | std::views::drop(4) | std::views::take(parts.size() - 5)) {
        auto address = parseAddress(word);
        if (!address) return std::unexpected(address.error());
        // parseAddress() has rewritten the text in the system's form, so two spellings of one
        // address become a single entry.
        addresses.insert(std::move(*address));
    }
    return addresses;
}

} // namespace

std::string_view ruleLine(CutRule rule) {
    switch (rule) {
    case CutRule::passNew: return daemon::BreakCut::passNew;
    case CutRule::blockTcp: return daemon::BreakCut::blockTcp;
    case CutRule::blockQuic: return daemon::BreakCut::blockQuic;
    }
    // Reached only by a value outside the enumeration; the empty line matches no statement, since
    // blank ones are dropped.
    return {};
}

std::expected<AnchorRuleset, Failure> parseAnchorRuleset(std::string_view text) {
    const auto found = statements(text);
    if (found.empty()) return std::unexpected(Failure{"empty ruleset"});
    auto addresses = tableAddresses(found.front());
    if (!addresses) return std::unexpected(addresses.error());
    AnchorRuleset ruleset{std::move(*addresses), {}};
    for (const auto& statement : found | std::views::drop(1)) {
        // ruleLine() serves as the projection, so each rule is compared by its full line; one
        // extra space inside a statement makes it unknown.
        const auto known = std::ranges::find(kRules, std::string_view(statement), ruleLine);
        if (known == kRules.end()) return std::unexpected(Failure{"unsupported rule: " + printable(statement)});
        ruleset.rules.push_back(*known);
    }
    return ruleset;
}

} // namespace mirelund::pftool

#include "DaemonCore/BreakCut.h"

#include "DaemonCore/ListingText.h"

#include <algorithm>
#include <ranges>

namespace mirelund::daemon::BreakCut {

namespace {

// The pieces between separators, empty ones dropped.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (const auto piece : std::views::split(text, separator))
        if (!piece.empty()) pieces.emplace_back(piece.begin(), piece.end());
    return pieces;
}

std::vector<std::string_view> phaseRules(CutPhase phase) {
    switch (phase) {
    case CutPhase::closing: return {blockTcp, blockQuic};
    case CutPhase::holding: return {passNew, blockTcp, blockQuic};
    case CutPhase::settled: return {passNew, blockTcp};
    }
    return {};
}

// Interfaces whose traffic never leaves the machine for a blocked site: loopback, bridges and the peer-to-peer
// links.
bool isLocalInterface(std::string_view name) {
    return name.starts_with("lo") || name.starts_with("bridge") || name.starts_with("awdl") || name.starts_with("llw");
}

// Whether a rule would quickly pass outgoing TCP or UDP to the internet before the daemon's anchor is reached.
bool shadows(std::string_view line) {
    const auto words = split(line, ' ');
    if (words.empty()) return false;
    const auto has = [&](std::string_view word) { return std::ranges::find(words, word) != words.end(); };
    if (words.front() != "pass" || !has("quick") || has("in")) return false;

    const auto on = std::ranges::find(words, "on");
    if (on != words.end() && on + 1 != words.end() && isLocalInterface(*(on + 1))) return false;

    const auto proto = std::ranges::find(words, "proto");
    if (proto == words.end() || proto + 1 == words.end()) return true;
    const auto protocolsEnd = std::find_if(
        proto + 1, words.end(), [](std::string_view word) { return word == "from" || word == "to" || word == "all"; });
    std::string protocols;
    for (auto word = proto + 1; word != protocolsEnd; ++word) {
        if (!protocols.empty()) protocols += ' ';
        protocols += *word;
    }
    return protocols.contains("tcp") || protocols.contains("udp");
}

// The host of a state listing's address token, or nothing for a token that is no address with a port.
std::optional<std::string_view> hostOf(std::string_view token) {
    token = ListingText::trimming(token, "()");
    if (const auto bracket = token.find('['); bracket != std::string_view::npos) return token.substr(0, bracket);
    if (std::ranges::count(token, ':') == 1) return token.substr(0, token.find(':'));
    return std::nullopt;
}

} // namespace

std::optional<CutPhase> phase(const SessionState& session) {
    if (session.isOnBreak()) return std::nullopt;
    for (const auto& window : std::views::reverse(session.breaks)) {
        if (window.end() > session.consumed) continue;
        const double elapsed = session.consumed - window.end();
        if (elapsed < closingLength) return CutPhase::closing;
        if (elapsed < settlesAfter) return CutPhase::holding;
        return CutPhase::settled;
    }
    return std::nullopt;
}

std::string rules(CutPhase phase) {
    std::string text;
    for (const auto rule : phaseRules(phase)) {
        text += rule;
        text += '\n';
    }
    return text;
}

std::string ruleset(CutPhase phase, const std::set<std::string>& addresses) {
    std::string text = "table <" + std::string(table) + "> persist { \\\n";
    // A set of std::string iterates in byte order, which for UTF-8 is code-point order.
    for (const auto& address : addresses) text += "  " + address + " \\\n";
    text += "}\n";
    return text + rules(phase);
}

std::set<std::string> addresses(std::string_view inStates, const std::set<std::string>& cut) {
    std::set<std::string> found;
    for (const auto line : ListingText::lines(inStates)) {
        for (const auto token : split(line, ' ')) {
            const auto host = hostOf(token);
            if (!host) continue;
            if (const auto match = cut.find(std::string(*host)); match != cut.end()) found.insert(*match);
        }
    }
    return found;
}

BreakCutStatus availability(std::string_view mainRules, const AnchorRules& anchorRules) {
    for (const auto& line : ListingText::trimmedLines(mainRules)) {
        if (line.starts_with(appleAnchor)) return BreakCutStatus::ready;
        if (line.starts_with("anchor ")) {
            const auto pieces = split(line, '"');
            // An anchor line passes nothing itself; only the rules of a named anchor can.
            if (pieces.size() < 2) continue;
            const std::string name(pieces[1]);
            // The rules under a wildcard anchor cannot be listed, so nothing can be said about them.
            if (name.ends_with('*')) return BreakCutStatus::unavailable;
            const auto rules = ListingText::trimmedLines(anchorRules(name));
            if (std::ranges::any_of(rules, [](const auto& rule) { return shadows(rule); }))
                return BreakCutStatus::unavailable;
            continue;
        }
        if (shadows(line)) return BreakCutStatus::unavailable;
    }
    return BreakCutStatus::unavailable;
}

} // namespace mirelund::daemon::BreakCut

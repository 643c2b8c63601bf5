#pragma once

// The pure half of the break cut: after a break ends, the addresses that the blocked names had during the
// break are cut in the packet filter, strictly at first and more loosely as session time passes. Everything
// here is text in, text out: the anchor and its rules, the phase a session is in, the addresses found in a
// state listing, and whether the system's main ruleset lets the anchor's rules take effect at all. Nothing
// here runs a tool or keeps state.

#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/SessionState.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace mirelund::daemon {

// The three stages of the cut after a break, by session time since the break ended.
enum class CutPhase {
    // New connections to the addresses are refused, and so is QUIC.
    closing,
    // New TCP connections may start again; QUIC stays blocked.
    holding,
    // Only connections that started before the cut stay cut.
    settled,
};

namespace BreakCut {

inline constexpr std::string_view anchor = "com.apple/100.com.example.mirelund";
inline constexpr std::string_view table = "cut";
inline constexpr double closingLength = 15;
inline constexpr double settlesAfter = 120;
// The main-ruleset line through which the system evaluates the anchor.
inline constexpr std::string_view appleAnchor = R"(anchor "com.apple/*")";
inline constexpr std::string_view passNew = "pass out quick proto tcp to <cut> flags S/SA keep state";
inline constexpr std::string_view blockTcp = "block return out quick proto tcp to <cut>";
inline constexpr std::string_view blockQuic = "block return out quick proto udp to <cut> port 443";

// None while the session is on a break, before its first break has ended, and without breaks; otherwise the
// phase by session time since the end of the latest ended break.
[[nodiscard]] std::optional<CutPhase> phase(const SessionState& session);
// Whether entering the phase ends the connections the packet filter already tracks to the cut addresses.
[[nodiscard]] constexpr bool killsStates(CutPhase entering) { return entering != CutPhase::holding; }
// The phase's rule lines, each ending in LF.
[[nodiscard]] std::string rules(CutPhase phase);
// What is loaded into the anchor: the table of `addresses` in ascending order, then the phase's rules. With no
// addresses the table is defined empty.
[[nodiscard]] std::string ruleset(CutPhase phase, const std::set<std::string>& addresses);
// The cut addresses that appear in a state listing, as source or destination ("192.0.2.10:443",
// "2001:db8::2[443]"); an IPv6 address without a port in brackets is not recognised.
[[nodiscard]] std::set<std::string> addresses(std::string_view inStates, const std::set<std::string>& cut);

// Returns the rule listing of the named anchor, whatever the tool's status.
using AnchorRules = std::function<std::string(const std::string& name)>;
// `ready` only when the main ruleset holds the Apple anchor line and nothing before it, in the main ruleset
// or inside a named anchor listed before it, quickly passes outgoing TCP or UDP on an ordinary interface. An
// anchor line before it whose name ends in "*" cannot be looked into and counts against the cut.
[[nodiscard]] BreakCutStatus availability(std::string_view mainRules, const AnchorRules& anchorRules);

} // namespace BreakCut

} // namespace mirelund::daemon

namespace mirelund {
template <>
struct EnumCases<daemon::CutPhase> {
    static constexpr std::array cases{
        std::pair{daemon::CutPhase::closing, std::string_view("closing")},
        std::pair{daemon::CutPhase::holding, std::string_view("holding")},
        std::pair{daemon::CutPhase::settled, std::string_view("settled")},
    };
};
} // namespace mirelund

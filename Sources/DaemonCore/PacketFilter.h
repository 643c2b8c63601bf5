#pragma once

#include "DaemonCore/BreakCut.h"

#include <set>
#include <string>

namespace mirelund::daemon {

// What a cut does to the connections the packet filter already tracks to the cut addresses.
enum class TrackedStates { keep, kill };
// What emptying the anchor does to the daemon's enable reference on the packet filter.
enum class EnableReference { keep, release };

// The packet filter as the break cut uses it: the rules of one anchor and its table of cut addresses.
// Operations never fail; whatever goes wrong shows in the answer (`unavailable`, false, no addresses). They may
// block the calling thread for the tool runs they make, so callers hold no lock across them.
class PacketFilter {
public:
    virtual ~PacketFilter() = default;
    // Whether the anchor's rules would take effect now; changes nothing.
    [[nodiscard]] virtual BreakCutStatus check() = 0;
    // Loads the phase's rules for `addresses` into the anchor, replacing what it held, and answers whether the
    // cut is in force.
    [[nodiscard]] virtual BreakCutStatus cut(CutPhase phase, const std::set<std::string>& addresses,
                                             TrackedStates states) = 0;
    // Empties the anchor, rules and table; true when it was emptied. Callers that only clean up may ignore it.
    virtual bool uncut(EnableReference reference) = 0;
    // The addresses in the anchor's table now.
    [[nodiscard]] virtual std::set<std::string> tableAddresses() = 0;
};

// For a daemon that cannot cut: answers as a packet filter whose rules never take effect, and runs nothing.
class NoPacketFilter final : public PacketFilter {
public:
    [[nodiscard]] BreakCutStatus check() override { return BreakCutStatus::unavailable; }
    [[nodiscard]] BreakCutStatus cut(CutPhase, const std::set<std::string>&, TrackedStates) override {
        return BreakCutStatus::unavailable;
    }
    bool uncut(EnableReference) override { return false; }
    [[nodiscard]] std::set<std::string> tableAddresses() override { return {}; }
};

} // namespace mirelund::daemon

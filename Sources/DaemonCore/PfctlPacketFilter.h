#pragma once

#include "DaemonCore/BoundedProcess.h"
#include "DaemonCore/PacketFilter.h"
#include "DaemonCore/PfReferenceStore.h"
#include "Platform/Log/Logger.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::daemon {

// The packet filter driven through its control tool. All of the daemon's rules live in one anchor (see
// BreakCut); the system's main ruleset is never changed.
//
// The packet filter may be switched off. The first cut of a boot switches it on by taking an enable reference,
// whose token is kept in the reference store with the boot it was taken in: a restarted daemon in the same
// boot goes on with it, and one from an earlier boot is dropped without being given back, since its token
// means nothing any more. Only releasing uncuts give the reference back.
//
// No state is kept in memory, so nothing here needs a lock; all of it is the reference file and the packet
// filter itself. Every operation blocks for the tool runs it makes. A failed tool run only ever turns into the
// answer (`unavailable`, false, no addresses); the one failure logged here is a refused load.
class PfctlPacketFilter final : public PacketFilter {
public:
    static constexpr std::string_view tool = "/sbin/pfctl";

    // The current boot's identifier; empty when it cannot be read.
    using BootID = std::function<std::string()>;

    // Runs `tool` through `run` (BoundedProcess::run in the daemon) with the default time-out. Logs under the
    // daemon's subsystem, category "cut". `bootID` defaults to the system time source's.
    PfctlPacketFilter(BoundedProcess::Runner run, PfReferenceStore references,
                      std::shared_ptr<platform::LogSink> logSink, BootID bootID = systemBootID);

    // The system time source's boot identifier.
    [[nodiscard]] static std::string systemBootID();
    // The token of an enable reference in the tool's output: the rest of the first line that starts with
    // "Token : ", trimmed of spaces and tabs; nothing without such a line.
    [[nodiscard]] static std::optional<std::string> token(std::string_view output);

    [[nodiscard]] BreakCutStatus check() override;
    // Nothing is loaded when no enable reference can be held. Killing states ends the tracked connections to
    // the cut addresses only when the cut is in force.
    [[nodiscard]] BreakCutStatus cut(CutPhase phase, const std::set<std::string>& addresses,
                                     TrackedStates states) override;
    // Runs nothing and answers false unless a reference of this boot is held; one of another boot is dropped.
    bool uncut(EnableReference reference) override;
    // Empty unless a reference of this boot is held; a stale reference file is left alone.
    [[nodiscard]] std::set<std::string> tableAddresses() override;

private:
    [[nodiscard]] BoundedProcess::Result run(std::vector<std::string> arguments,
                                             std::optional<std::string> input = std::nullopt) const;
    // The stored reference when it was taken in boot `boot`. One from another boot is deleted on the way, its
    // token not given back: it means nothing now.
    [[nodiscard]] std::optional<PfReference> heldReference(const std::string& boot) const;
    // Reuses the reference of this boot, or takes a new one; whether one is held.
    [[nodiscard]] bool holdReference();

    BoundedProcess::Runner run_;
    PfReferenceStore references_;
    BootID bootID_;
    platform::Logger log_;
};

} // namespace mirelund::daemon

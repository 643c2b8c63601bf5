#include "DaemonCore/PfctlPacketFilter.h"

#include "DaemonCore/ListingText.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/SystemTimeSource.h"

namespace mirelund::daemon {

namespace {

const std::string kAnchor(BreakCut::anchor);
constexpr std::string_view kTokenPrefix = "Token : ";

// A listing counts only when the tool finished it and all of it was kept: anyone can make the states listing
// grow past what is kept, and the part left out could be the part that matters.
[[nodiscard]] bool isWhole(const BoundedProcess::Result& listing) { return listing.status == 0 && !listing.outputCut; }

} // namespace

PfctlPacketFilter::PfctlPacketFilter(BoundedProcess::Runner run, PfReferenceStore references,
                                     std::shared_ptr<platform::LogSink> logSink, BootID bootID)
    : run_(std::move(run)), references_(std::move(references)), bootID_(std::move(bootID)),
      log_(std::move(logSink), LogSubsystem::daemon(), "cut") {}

std::string PfctlPacketFilter::systemBootID() { return SystemTimeSource().bootID(); }

std::optional<std::string> PfctlPacketFilter::token(std::string_view output) {
    for (const auto line : ListingText::lines(output))
        if (line.starts_with(kTokenPrefix))
            return std::string(ListingText::trimming(line.substr(kTokenPrefix.size()), " \t"));
    return std::nullopt;
}

BreakCutStatus PfctlPacketFilter::check() {
    const auto mainRules = run({"-s", "rules"});
    if (!isWhole(mainRules)) return BreakCutStatus::unavailable;
    return BreakCut::availability(mainRules.output, [this](const std::string& name) {
        return run({"-a", name, "-s", "rules"}).output;
    });
}

BreakCutStatus PfctlPacketFilter::cut(CutPhase phase, const std::set<std::string>& addresses, TrackedStates states) {
    if (!holdReference()) return BreakCutStatus::unavailable;
    // One load replaces the anchor's table and rules together, so no packet ever meets a half-made cut.
    const auto loaded = run({"-a", kAnchor, "-f", "-"}, BreakCut::ruleset(phase, addresses));
    if (loaded.status != 0) {
        log_.error("pfctl refused the cut: " + loaded.output);
        return BreakCutStatus::unavailable;
    }
    const auto availability = check();
    if (states == TrackedStates::kill && availability == BreakCutStatus::ready) {
        const auto listing = run({"-s", "states"});
        // Without the whole listing, every break address is killed rather than a connection left standing.
        const bool whole = isWhole(listing);
        if (!whole) log_.error("the connection listing was incomplete; ending connections to every break address");
        for (const auto& address : whole ? BreakCut::addresses(listing.output, addresses) : addresses) {
            const std::string anySource = address.contains(':') ? "::/0" : "0.0.0.0/0";
            (void)run({"-k", anySource, "-k", address});
        }
    }
    return availability;
}

bool PfctlPacketFilter::uncut(EnableReference reference) {
    const auto held = heldReference(bootID_());
    if (!held) return false;
    (void)run({"-a", kAnchor, "-F", "rules"});
    (void)run({"-a", kAnchor, "-F", "Tables"});
    if (reference == EnableReference::release) {
        // The file goes first: should the daemon die in between, the next one takes a fresh reference rather
        // than trust one that was already given back.
        references_.remove();
        (void)run({"-X", held->token});
    }
    return true;
}

std::set<std::string> PfctlPacketFilter::tableAddresses() {
    const auto stored = references_.load();
    if (!stored || stored->bootID != bootID_()) return {};
    const auto listed = run({"-a", kAnchor, "-t", std::string(BreakCut::table), "-T", "show"});
    if (!isWhole(listed)) return {};
    const auto lines = ListingText::trimmedLines(listed.output);
    return {lines.begin(), lines.end()};
}

BoundedProcess::Result PfctlPacketFilter::run(std::vector<std::string> arguments,
                                              std::optional<std::string> input) const {
    return run_({std::string(tool), std::move(arguments), std::move(input), BoundedProcess::defaultTimeout});
}

std::optional<PfReference> PfctlPacketFilter::heldReference(const std::string& boot) const {
    auto stored = references_.load();
    if (!stored) return std::nullopt;
    if (stored->bootID == boot) return stored;
    references_.remove();
    return std::nullopt;
}

bool PfctlPacketFilter::holdReference() {
    const auto boot = bootID_();
    if (heldReference(boot)) return true;
    const auto enabled = run({"-E"});
    if (enabled.status != 0) return false;
    const auto taken = token(enabled.output);
    if (!taken) return false;
    if (!references_.save({*taken, boot})) {
        // Unrecorded, the reference could never be given back; give it back now.
        (void)run({"-X", *taken});
        return false;
    }
    return true;
}

} // namespace mirelund::daemon

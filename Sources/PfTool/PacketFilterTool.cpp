/*
 * Turns a request into runs of nft or conntrack, or into a change of the enable references, and
 * words the outcome as a Reply. answer() picks the private method by the request's type; nftRun()
 * and conntrackRun() then hand program, arguments, script and time-out to the runner given at
 * construction. Showing the anchor's rules or addresses and flushing start from anchor(), which
 * lists the table afresh, since its contents are not kept here between requests. Taking a
 * reference leaves nftables alone, but giving back the last one removes the table.
 */
#include "PfTool/PacketFilterTool.h"

#include "DaemonCore/BreakCut.h"
#include "PfTool/AnchorRuleset.h"
#include "PfTool/NftListing.h"
#include "PfTool/NftScript.h"
#include "PfTool/StateListing.h"

#include <fmt/format.h>

namespace mirelund::pftool {

namespace {

// Joins the lambdas into one object with an overload per request type, so std::visit calls the one
// that fits. A type added to Request without a handler in answer() does not compile.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

// A Failure's reason has no line end of its own, so one is added; failed() passes a program's
// output on as it stands.
Reply refused(const Failure& failure) { return {1, failure.reason + "\n"}; }
Reply failed(const daemon::BoundedProcess::Result& result) { return {1, result.output}; }

std::string lines(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += item + "\n";
    return text;
}

} // namespace

PacketFilterTool::PacketFilterTool(daemon::BoundedProcess::Runner run, EnableReferences references)
    : run_(std::move(run)), references_(std::move(references)) {}

Reply PacketFilterTool::answer(const Request& request, std::string_view input) const {
    return std::visit(Overloaded{
                          [&](const Enable&) { return enable(); },
                          [&](const Release& r) { return release(r); },
                          [&](const LoadAnchor&) { return load(input); },
                          [&](const ShowMainRules&) { return showMainRules(); },
                          [&](const ShowAnchorRules& r) { return showAnchorRules(r); },
                          [&](const ShowStates&) { return showStates(); },
                          [&](const KillStates& r) { return killStates(r); },
                          [&](const FlushAnchorRules&) { return flush(NftScript::flushRules()); },
                          [&](const FlushAnchorTables&) { return flush(NftScript::flushSets()); },
                          [&](const ShowCutTable&) { return showCutTable(); },
                      },
                      request);
}

Reply PacketFilterTool::enable() const {
    const auto token = references_.take();
    if (!token) return refused(token.error());
    return {0, "Token : " + std::to_string(*token) + "\n"};
}

Reply PacketFilterTool::release(const Release& request) const {
    const auto remaining = references_.release(request.token);
    if (!remaining) return refused(remaining.error());
    // Others still hold references, so the table stays and the reply is an empty success.
    if (*remaining > 0) return {};
    // With the last reference gone the filter is off for us: the anchor's table goes too.
    const auto removed = nftRun({"-f", "-"}, NftScript::remove());
    return removed.status == 0 ? Reply{} : failed(removed);
}

Reply PacketFilterTool::load(std::string_view ruleset) const {
    // Parsed in full before nft runs, so a refused ruleset leaves the current table as it was.
    const auto parsed = parseAnchorRuleset(ruleset);
    if (!parsed) return refused(parsed.error());
    const auto loaded = nftRun({"-f", "-"}, NftScript::load(*parsed));
    return loaded.status == 0 ? Reply{} : failed(loaded);
}

Reply PacketFilterTool::showMainRules() const {
    // Rules in another table cannot spare a packet from ours (see NftScript), so the anchor takes effect
    // wherever nftables answers.
    const auto listed = nftRun({"list", "tables"});
    // The exit status is all that is used of this run; the line printed on success is fixed.
    if (listed.status != 0) return failed(listed);
    return {0, fmt::format("{} all\n", daemon::BreakCut::appleAnchor)};
}

Reply PacketFilterTool::showAnchorRules(const ShowAnchorRules& request) const {
    // Only the daemon's anchor exists here; any other is listed as one without rules.
    if (request.anchor != daemon::BreakCut::anchor) return {};
    const auto contents = anchor();
    if (!contents) return contents.error();
    // No table reads as no rules, an empty success, whereas showCutTable() answers a missing table
    // with status 1.
    return {0, *contents ? lines((*contents)->rules) : std::string()};
}

Reply PacketFilterTool::showStates() const {
    const auto listed = conntrackRun({"-L"});
    if (listed.status != 0) return failed(listed);
    return {0, stateLines(listed.output)};
}

Reply PacketFilterTool::killStates(const KillStates& request) const {
    const auto family = request.destination.family == Family::ipv4 ? "ipv4" : "ipv6";
    const auto deleted = conntrackRun({"-D", "-f", family, "-d", request.destination.text});
    // conntrack fails when it deletes nothing; finding no connection to end is no failure here.
    const auto count = deletedCount(deleted.output);
    // The count decides together with the status: status 1 with a count of 0 gives "killed 0
    // states", status 1 with a count of 3 is a failure, and a missing count is a failure even with
    // status 0.
    if (!count || (deleted.status != 0 && *count != 0)) return failed(deleted);
    return {0, "killed " + std::to_string(*count) + " states\n"};
}

Reply PacketFilterTool::flush(std::string script) const {
    const auto contents = anchor();
    if (!contents) return contents.error();
    // nft fails to flush a chain or set whose table is missing, so that case is answered here as
    // success. A flush can thus take two runs of nft, each with its own time-out.
    if (!*contents) return {};
    const auto flushed = nftRun({"-f", "-"}, std::move(script));
    return flushed.status == 0 ? Reply{} : failed(flushed);
}

Reply PacketFilterTool::showCutTable() const {
    const auto contents = anchor();
    if (!contents) return contents.error();
    if (!*contents) return {1, "Table does not exist.\n"};
    return {0, lines((*contents)->addresses)};
}

daemon::BoundedProcess::Result PacketFilterTool::nftRun(std::vector<std::string> arguments,
                                                        std::optional<std::string> script) const {
    return run_({std::string(nft), std::move(arguments), std::move(script), runTimeout});
}

daemon::BoundedProcess::Result PacketFilterTool::conntrackRun(std::vector<std::string> arguments) const {
    return run_({std::string(conntrack), std::move(arguments), std::nullopt, runTimeout});
}

std::expected<std::optional<AnchorContents>, Reply> PacketFilterTool::anchor() const {
    // The whole inet family is listed because asking nft for a missing table is an error, which
    // could not be told from a real failure by status. Here a missing table is a successful
    // listing without our entries, and the result holds nullopt.
    const auto listed = nftRun({"-j", "list", "ruleset", "inet"});
    if (listed.status != 0) return std::unexpected(failed(listed));
    auto contents = anchorContents(listed.output);
    if (!contents) return std::unexpected(refused(contents.error()));
    return std::move(*contents);
}

} // namespace mirelund::pftool

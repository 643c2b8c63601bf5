#pragma once

#include "DaemonCore/BoundedProcess.h"
#include "PfTool/EnableReferences.h"
#include "PfTool/NftListing.h"
#include "PfTool/Request.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::pftool {

// What the tool prints and how it exits.
struct Reply {
    int status = 0;
    std::string output;

    bool operator==(const Reply&) const = default;
};

// Carries out one request on nftables and the connection tracker, answering in the forms the daemon reads:
// "Token : N" for a new reference, rule listings whose main ruleset holds the line through which the daemon's
// anchor takes effect, state lines, and one address per line for the cut table. The anchor is one nftables
// table of our own (see NftScript); its listings come from nft's JSON output.
//
// nft and conntrack are started by path with fixed arguments; the only text that reaches them from a caller is
// an address, and only as parseAddress wrote it anew. A failure of either shows as a nonzero status with its
// own words.
class PacketFilterTool {
public:
    static constexpr std::string_view nft = "/usr/sbin/nft";
    static constexpr std::string_view conntrack = "/usr/sbin/conntrack";
    // Each run of nft or conntrack; a whole request stays well within the daemon's time-out for the tool.
    static constexpr double runTimeout = 4;

    PacketFilterTool(daemon::BoundedProcess::Runner run, EnableReferences references);

    // `input` is what the caller gave on standard input; only a load reads it.
    [[nodiscard]] Reply answer(const Request& request, std::string_view input) const;

private:
    [[nodiscard]] Reply enable() const;
    [[nodiscard]] Reply release(const Release& request) const;
    [[nodiscard]] Reply load(std::string_view ruleset) const;
    [[nodiscard]] Reply showMainRules() const;
    [[nodiscard]] Reply showAnchorRules(const ShowAnchorRules& request) const;
    [[nodiscard]] Reply showStates() const;
    [[nodiscard]] Reply killStates(const KillStates& request) const;
    // Runs `script` when the anchor's table exists; nothing to empty otherwise.
    [[nodiscard]] Reply flush(std::string script) const;
    [[nodiscard]] Reply showCutTable() const;

    [[nodiscard]] daemon::BoundedProcess::Result nftRun(std::vector<std::string> arguments,
                                                        std::optional<std::string> script = std::nullopt) const;
    [[nodiscard]] daemon::BoundedProcess::Result conntrackRun(std::vector<std::string> arguments) const;
    // The anchor as nft lists it now (none when its table does not exist), or the failed run's reply.
    [[nodiscard]] std::expected<std::optional<AnchorContents>, Reply> anchor() const;

    daemon::BoundedProcess::Runner run_;
    EnableReferences references_;
};

} // namespace mirelund::pftool

#pragma once

// Filter settings read once, then asked about each new flow: the first rule whose destination the flow goes to
// gives its action, else the default action. A network rule matches the remote address within its prefix
// (an IPv4 rule only IPv4 flows) and its port, 0 being any; a rule whose address does not parse matches
// nothing. A host rule matches the name the flow was opened for when it is the rule's host or a name under it,
// letters in either case, a trailing dot ignored, and its port. While the name may still be learnt, a host
// rule reached before any other rule matched leaves the flow undecided; a flow whose name will not be learnt
// matches no host rule.
//
// A flow to an address that DNS answers gave for several names is judged by all of them until its own name is
// known (`actionByAddress`): while the name may come, it is refused at once only when every one of them is
// refused, since the name it brings decides; once no name will come, the strictest of their actions holds
// (drop, then filter data, then allow), so that a flow naming no site cannot pass for the unblocked neighbour
// of a blocked one.

#include "Platform/NetFilter/FlowSocket.h"
#include "Platform/NetFilter/NetFilter.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mirelund::platform {

class SettingsMatcher {
public:
    enum class Name { mayCome, final };

    explicit SettingsMatcher(const FilterSettings& settings);

    // Nothing when the flow must wait for its name.
    [[nodiscard]] std::optional<FilterAction> action(const FlowEndpoints& flow, const std::optional<std::string>& name,
                                                     Name nameState) const;
    struct AddressAction {
        FilterAction action = FilterAction::allow;
        // The name that gave the action, when one did.
        std::optional<std::string> name;

        bool operator==(const AddressAction&) const = default;
    };
    // The same for a flow known only by the names DNS answers gave its address (none, one or many). Nothing
    // when the flow must wait for its own name.
    [[nodiscard]] std::optional<AddressAction>
    actionByAddress(const FlowEndpoints& flow, const std::vector<std::string>& names, Name nameState) const;
    // Whether any rule names a host, so that a flow's name can change its action.
    [[nodiscard]] bool hasHostRules() const { return hasHostRules_; }

private:
    struct Rule {
        bool byHost = false;
        std::string host; // lower case, no trailing dot
        std::optional<IpAddress> address;
        int prefixBits = 0; // of the 128-bit form
        bool v4 = false;
        std::uint16_t port = 0;
        FilterAction action = FilterAction::allow;
    };

    [[nodiscard]] static bool matchesAddress(const Rule& rule, const FlowEndpoints& flow);
    // The action for a flow whose name is known, folded.
    [[nodiscard]] FilterAction namedAction(const FlowEndpoints& flow, std::string_view name) const;

    std::vector<Rule> rules_;
    // The indices of the host rules by their host, in order, and of the network rules, in order.
    std::unordered_map<std::string, std::vector<std::size_t>> hostRules_;
    std::vector<std::size_t> networkRules_;
    FilterAction defaultAction_;
    bool hasHostRules_ = false;
};

} // namespace mirelund::platform

#pragma once

// What a content-filter provider is given by the platform and gives back to it. The platform starts and stops
// the provider, takes the filter settings it applies, and hands it each new flow, and each piece of a flow it
// asked to see, for a verdict. The live form (packets queued from the kernel) and the in-process form that
// tests drive both speak this interface, so the provider cannot tell them apart.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace mirelund::platform {

enum class FilterAction { allow, drop, filterData };

// A rule's destination named by host: the platform matches the name a flow was opened for.
struct HostEndpoint {
    std::string hostname;
    std::uint16_t port = 0; // 0 for any

    bool operator==(const HostEndpoint&) const = default;
};

// A rule's destination named by address and prefix length.
struct NetworkEndpoint {
    std::string address;
    std::uint16_t port = 0;
    int prefixLength = 0;

    bool operator==(const NetworkEndpoint&) const = default;
};

// One rule of the settings: flows to the destination, of any protocol, get the action.
struct FilterRule {
    std::variant<HostEndpoint, NetworkEndpoint> destination;
    FilterAction action = FilterAction::allow;

    bool operator==(const FilterRule&) const = default;
};

// The rules in order, first match wins; a flow no rule matches gets the default action, which is allow or
// filter data (the flow is handed to the provider).
struct FilterSettings {
    std::vector<FilterRule> rules;
    FilterAction defaultAction = FilterAction::allow;

    bool operator==(const FilterSettings&) const = default;
};

// One line for logs and for tests that read a program's output: "default=<action> rules=<rule>; <rule>".
[[nodiscard]] std::string describe(const FilterSettings& settings);

// Why the platform refused settings or a start, in its own words.
struct FilterError {
    std::string description;

    bool operator==(const FilterError&) const = default;
};

// A flow as the provider sees it. The audit tokens are the platform's 32-byte form (eight 32-bit words).
struct FilterFlow {
    std::array<unsigned char, 16> identifier{};
    // Of a socket flow, when the platform knows the name it was opened for.
    std::optional<std::string> remoteHostname;
    // Of a flow that carries a URL, its host.
    std::optional<std::string> urlHost;
    std::optional<std::vector<std::byte>> sourceAppAuditToken;
    std::optional<std::vector<std::byte>> sourceProcessAuditToken;
};

struct NewFlowVerdict {
    enum class Kind { drop, allow, filterData };

    Kind kind = Kind::allow;
    // For filter data: which directions the provider sees, and how many bytes of each it sees at a time.
    bool filterInbound = false;
    std::size_t peekInboundBytes = 0;
    bool filterOutbound = false;
    std::size_t peekOutboundBytes = 0;

    [[nodiscard]] static NewFlowVerdict drop() { return {Kind::drop}; }
    [[nodiscard]] static NewFlowVerdict allow() { return {Kind::allow}; }
    [[nodiscard]] static NewFlowVerdict filterData(std::size_t peekInbound, std::size_t peekOutbound) {
        return {Kind::filterData, true, peekInbound, true, peekOutbound};
    }

    bool operator==(const NewFlowVerdict&) const = default;
};

struct DataVerdict {
    // drop: the flow ends; allow: the flow goes on unseen; pass: `passBytes` go through and the provider sees
    // the next `peekBytes`.
    enum class Kind { drop, allow, pass };

    Kind kind = Kind::allow;
    std::size_t passBytes = 0;
    std::size_t peekBytes = 0;

    [[nodiscard]] static DataVerdict drop() { return {Kind::drop}; }
    [[nodiscard]] static DataVerdict allow() { return {Kind::allow}; }
    [[nodiscard]] static DataVerdict pass(std::size_t bytes, std::size_t peek) { return {Kind::pass, bytes, peek}; }

    bool operator==(const DataVerdict&) const = default;
};

// Why the platform stops a provider; the raw values are the ones logged.
enum class FilterStopReason : std::int64_t {
    none = 0,
    userInitiated = 1,
    providerFailed = 2,
    configurationDisabled = 9
};

using FilterCompletion = std::move_only_function<void(std::optional<FilterError>)>;

// The provider's side. The platform calls start and stop on a thread of its own, and the flow operations on
// threads of its own, many at once; each must be safe to call concurrently with all the others.
class FilterProvider {
public:
    virtual ~FilterProvider() = default;

    // Calls `completion` once, with an error when the filter cannot start.
    virtual void startFilter(FilterCompletion completion) = 0;
    virtual void stopFilter(FilterStopReason reason, std::move_only_function<void()> completion) = 0;
    [[nodiscard]] virtual NewFlowVerdict handleNewFlow(const FilterFlow& flow) = 0;
    [[nodiscard]] virtual DataVerdict handleInboundData(const FilterFlow& flow, std::size_t offset,
                                                        std::span<const std::byte> bytes) = 0;
    [[nodiscard]] virtual DataVerdict handleOutboundData(const FilterFlow& flow, std::size_t offset,
                                                         std::span<const std::byte> bytes) = 0;
    [[nodiscard]] virtual DataVerdict handleInboundDataComplete(const FilterFlow& flow) = 0;
    [[nodiscard]] virtual DataVerdict handleOutboundDataComplete(const FilterFlow& flow) = 0;
};

// The platform's side, as the provider calls it.
class NetFilter {
public:
    virtual ~NetFilter() = default;

    // Puts `settings` in force in place of the previous ones and calls `completion` once, on a thread of the
    // platform's, possibly before this returns: without an error when they are in force, with the platform's
    // description when they were refused (the previous settings then stay). The caller must hold no lock the
    // completion takes.
    virtual void apply(FilterSettings settings, FilterCompletion completion) = 0;
};

} // namespace mirelund::platform

#pragma once

// The bookkeeping of the live filter, without the kernel: it takes each queued packet and says what becomes of
// it, and of packets it held back before.
//
// A new outbound flow is matched against the settings with every name the DNS answers seen so far gave its
// remote address (DnsNameCache, `dnsCapacity` addresses). A flow refused for every one of them is refused at
// once. When a host rule could decide a TCP flow otherwise (no name is known, or one known is not blocked: an
// address serves many names), the flow waits for its first data: its packets pass while none carry data, and
// its data is held back, put in order by sequence number (FirstDataAssembly), until the TLS server name or
// HTTP host is read, which then alone decides, or is known to be missing, when the strictest action of the
// address's names holds: a flow naming no site to an address answered for a blocked name is refused. Without
// host rules a flow is decided at its first packet. A UDP flow is decided by its address's names alone, and so
// is a flow that waits too long (`holdTime`), holds too many bytes (`heldBytesPerFlow`, `heldBytes` in all) or
// packets (`heldPacketsPerFlow`), or ends first, unless its first data began as TLS or HTTP without naming its
// host: while host rules are in force such a flow is refused, as is one whose segments disagree where they
// overlap, since the host they would name could be a blocked one.
//
// A filter-data action hands the flow to the provider, with the source process's audit token; its verdict
// drops the flow, allows it, or keeps it under inspection. The token comes from a `SourceToken` at once, or
// from a `SourceLookUp`, which may answer at once or start working it out elsewhere: the flow then waits, its
// packets going out held back (within the same bounds as for a name) while other flows go on, until `sourced`
// brings the token. A flow whose look-up could not be started, that waits `sourceTime`, or outgrows its
// bounds meanwhile, is refused without the provider: as an unknown app's flow it would pass the app rules of
// the app it may be, and a refused app opens its connection again. Each piece of data of an
// inspected flow, in a direction the provider asked to see, is handed to it, as is the end of either
// direction; the flow stays queued until a verdict allows or drops it or neither direction is watched.
// At most `flowCapacity` flows are tracked; one more forgets the oldest. A forgotten flow still waiting for
// its name is decided without it, by the settings and the provider's first verdict (only a drop holds), and
// one waiting for its source, or whose source is not at hand then, is refused, so no flood of flows lets one
// through unjudged; a forgotten inspected flow is let go. A packet of a flow not
// tracked that does not start one is let go for good, so a forgotten flow is never cut off by mistake.
//
// Verdicts: `pass` lets the packet go and keeps the flow queued; `allowFlow` and `dropFlow` settle the flow,
// so its later packets no longer reach the filter. A held packet gets its verdict with a later packet or at
// `expire`. Decided flows are remembered (at most `flowCapacity`, for `decisionRace`) so that packets queued
// before the decision took effect get the same verdict; later, the same addresses and ports make a new flow,
// judged by the settings then in force. Not synchronised: its owner calls it from one thread; times are the
// owner's clock readings.

#include "Platform/NetFilter/DnsNameCache.h"
#include "Platform/NetFilter/FirstDataAssembly.h"
#include "Platform/NetFilter/NetFilter.h"
#include "Platform/NetFilter/QueuedPacket.h"
#include "Platform/NetFilter/SettingsMatcher.h"
#include "Platform/Runtime/SerialQueue.h"

#include <array>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace mirelund::platform {

struct PacketVerdict {
    enum class Kind { pass, allowFlow, dropFlow };

    std::uint32_t packet = 0;
    Kind kind = Kind::pass;

    bool operator==(const PacketVerdict&) const = default;
};

class QueuedFlows {
public:
    struct Limits {
        std::size_t flowCapacity = 4096;
        std::size_t heldPacketsPerFlow = 48;
        // A ClientHello the reader takes, with its record headers.
        std::size_t heldBytesPerFlow = 33 * 1024;
        std::size_t heldBytes = 4 * 1024 * 1024;
        Duration holdTime = std::chrono::seconds(2);
        Duration decisionRace = std::chrono::seconds(2);
        Duration sourceTime = std::chrono::seconds(1);
        std::size_t dnsCapacity = 8192;
    };

    using SourceToken = std::function<std::optional<std::vector<std::byte>>(const FlowEndpoints&)>;
    struct SourceAnswer {
        // found: `token` is the answer (none when the flow has no source); started: the answer comes later
        // through `sourced` with the ticket given; busy: no more work is taken now.
        enum class Kind { found, started, busy };
        Kind kind = Kind::found;
        std::optional<std::vector<std::byte>> token;
    };
    using SourceLookUp = std::function<SourceAnswer(const FlowEndpoints&, std::uint64_t ticket)>;
    using Identifiers = std::function<std::array<unsigned char, 16>()>;

    QueuedFlows(FilterProvider& provider, SourceLookUp lookUp, Identifiers identifiers, Limits limits);
    QueuedFlows(FilterProvider& provider, SourceToken sourceToken, Identifiers identifiers, Limits limits);
    QueuedFlows(FilterProvider& provider, SourceToken sourceToken, Identifiers identifiers)
        : QueuedFlows(provider, std::move(sourceToken), std::move(identifiers), Limits{}) {}

    // Takes effect for flows not yet decided.
    void setSettings(const FilterSettings& settings);

    [[nodiscard]] std::vector<PacketVerdict> packet(std::uint32_t id, const QueuedPacket& packet, Duration now);
    // The source a look-up started for `ticket` found; nothing happens when its flow no longer waits for it.
    [[nodiscard]] std::vector<PacketVerdict> sourced(const FlowEndpoints& flow, std::uint64_t ticket,
                                                     std::optional<std::vector<std::byte>> token, Duration now);
    // The flow's source could not be worked out within the look-up's bounds: it is refused, as at any bound of
    // that wait. A ticket that is not the flow's, or a flow gone, changes nothing.
    [[nodiscard]] std::vector<PacketVerdict> unsourced(const FlowEndpoints& flow, std::uint64_t ticket, Duration now);
    // Verdicts of held packets whose flows waited `holdTime` for a name, or `sourceTime` for a source, by `now`.
    [[nodiscard]] std::vector<PacketVerdict> expire(Duration now);
    // When `expire` next has work, if ever.
    [[nodiscard]] std::optional<Duration> nextExpiry() const;

    // Whether the packets coming in of a flow still queued are wanted: not while it waits for its name or
    // source (they pass unseen), nor once the provider watches only what goes out.
    [[nodiscard]] bool watchesInbound(const FlowEndpoints& flow) const;

    [[nodiscard]] std::size_t trackedFlows() const { return flows_.size(); }
    [[nodiscard]] std::size_t heldBytes() const { return heldBytes_; }

private:
    enum class Stage { naming, sourcing, inspecting };
    struct Held {
        std::uint32_t packet = 0;
        std::size_t bytes = 0; // of its data, counted in the bounds
        // Of the first data in order, what it completed: shown to the provider with it.
        std::size_t shows = 0;
    };
    struct Flow {
        FlowEndpoints endpoints;
        Stage stage = Stage::naming;
        Duration started{};
        // Every name the DNS answers gave its address.
        std::vector<std::string> answered;
        // The name it is judged by: its first data's, else the one of `answered` that decided it.
        std::optional<std::string> name;
        FirstDataAssembly firstData{0, 0};
        std::size_t heldData = 0;
        // Its first data began as TLS or HTTP and has not named the host within its bounds.
        bool nameUnread = false;
        std::vector<Held> held;
        FilterFlow filterFlow;
        std::size_t peekInbound = 0;
        std::size_t peekOutbound = 0;
        std::list<FlowEndpoints>::iterator age;
        std::list<FlowEndpoints>::iterator namingAge;   // while naming
        std::list<FlowEndpoints>::iterator sourcingAge; // while sourcing
        std::uint64_t ticket = 0;
        Duration sourcingSince{};
    };
    struct EndpointsHash {
        [[nodiscard]] std::size_t operator()(const FlowEndpoints& flow) const;
    };
    using Flows = std::unordered_map<FlowEndpoints, Flow, EndpointsHash>;

    void newFlow(std::uint32_t id, const QueuedPacket& packet, Duration now, std::vector<PacketVerdict>& out);
    void naming(Flows::iterator flow, std::uint32_t id, const QueuedPacket& packet, std::vector<PacketVerdict>& out);
    void sourcing(Flows::iterator flow, std::uint32_t id, const QueuedPacket& packet, std::vector<PacketVerdict>& out);
    void inspecting(Flows::iterator flow, std::uint32_t id, const QueuedPacket& packet,
                    std::vector<PacketVerdict>& out);
    // Decides a flow by the settings' action; its held packets, oldest first, get their verdicts, unless it
    // waits for its source.
    void decide(Flows::iterator flow, FilterAction action, std::vector<PacketVerdict>& out);
    // The settings' action for a flow whose wait for its name is over; names it by its address when its data
    // did not.
    [[nodiscard]] FilterAction namedAction(Flow& flow) const;
    enum class Holding { held, overBounds, disagrees };
    // Holds an outbound packet back, its data in the flow's first data when it fits the bounds.
    [[nodiscard]] Holding hold(Flow& flow, std::uint32_t id, const QueuedPacket& packet);
    // Hands a flow the settings left open to the provider, with its source's token.
    void handOver(Flows::iterator flow, std::optional<std::vector<std::byte>> token, std::vector<PacketVerdict>& out);
    // Carries out the provider's data verdict for `packet`; false when it settled the flow, which is then gone.
    [[nodiscard]] bool give(Flows::iterator flow, const DataVerdict& verdict, std::size_t& peek, std::uint32_t packet,
                            std::vector<PacketVerdict>& out);
    // Gives every held packet `kind`, remembers the decision and forgets the flow.
    void settle(Flows::iterator flow, PacketVerdict::Kind kind, std::vector<PacketVerdict>& out);
    void evictOldest(std::vector<PacketVerdict>& out);
    Flows::iterator track(Flow flow);
    void erase(Flows::iterator flow);
    void remember(const FlowEndpoints& endpoints, PacketVerdict::Kind kind, Duration now);
    void readDns(const QueuedPacket& packet, Duration now);

    FilterProvider& provider_;
    SourceLookUp lookUp_;
    Identifiers identifiers_;
    Limits limits_;
    std::shared_ptr<const SettingsMatcher> settings_;
    DnsNameCache names_;
    Flows flows_;
    std::list<FlowEndpoints> oldestFirst_;
    // The flows still waiting for a name, in the order they started and so of their expiry.
    std::list<FlowEndpoints> namingOldestFirst_;
    // The flows waiting for their source, likewise.
    std::list<FlowEndpoints> sourcingOldestFirst_;
    std::uint64_t lastTicket_ = 0;
    std::size_t heldBytes_ = 0;
    // The time of the packet or expiry being handled.
    Duration now_{};
    struct Decision {
        PacketVerdict::Kind kind;
        Duration at;
        std::list<FlowEndpoints>::iterator age;
    };
    std::unordered_map<FlowEndpoints, Decision, EndpointsHash> decided_;
    std::list<FlowEndpoints> decidedOldestFirst_;
};

} // namespace mirelund::platform

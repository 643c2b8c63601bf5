/*
 * Decides network flows packet by packet: a packet gets its verdict at once or is held until its
 * flow is decided. A new flow is judged by settings_ from its address or, for TCP, from the host
 * its first outbound data names. If the settings want it filtered, it waits for its source and
 * then goes to provider_, which may ask to see data. A settled flow moves from flows_ to decided_,
 * which answers its late packets for a while. No method takes a lock, so calls must not overlap;
 * nextExpiry tells when expire is due.
 */
#include "Platform/NetFilter/QueuedFlows.h"

#include "Platform/NetFilter/DnsAnswers.h"
#include "Platform/NetFilter/HttpHost.h"
#include "Platform/NetFilter/TlsServerName.h"

#include <algorithm>

namespace mirelund::platform {
namespace {

// The content type (22) that opens a TLS handshake record. In ASCII it is a control character, so
// no HTTP method starts with it and one byte tells the two protocols apart.
constexpr std::byte kTlsHandshake{0x16};

// Empty data counts as incomplete rather than as nameless, so a flow keeps waiting instead of
// being judged as one without a host.
HostPeek hostOfFirstData(std::span<const std::byte> data) {
    if (data.empty()) return std::unexpected(HostPeekError{HostPeekError::Kind::incomplete, "first data"});
    return data.front() == kTlsHandshake ? serverNameOfClientHello(data) : hostOfHttpRequest(data);
}

PacketVerdict::Kind kindOf(NewFlowVerdict::Kind kind) {
    switch (kind) {
    case NewFlowVerdict::Kind::drop: return PacketVerdict::Kind::dropFlow;
    case NewFlowVerdict::Kind::allow: return PacketVerdict::Kind::allowFlow;
    case NewFlowVerdict::Kind::filterData: break;
    }
    // Not reached from handOver, which deals with filterData itself and asks only about drop and
    // allow.
    return PacketVerdict::Kind::pass;
}

} // namespace

std::size_t QueuedFlows::EndpointsHash::operator()(const FlowEndpoints& flow) const {
    const IpAddressHash addressHash;
    std::size_t hash = addressHash(flow.remoteAddress);
    hash = hash * 31 + addressHash(flow.localAddress);
    // The local port is widened before the shift: port 50000 moved up 16 bits is 3276800000, more
    // than a 32-bit int holds. The remote port then fills the low 16 bits, so the two never
    // overlap.
    hash = hash * 31 + (std::size_t{flow.localPort} << 16 | flow.remotePort);
    // Doubling frees the lowest bit for the protocol, so TCP and UDP flows between the same
    // addresses and ports hash differently.
    return hash * 2 + (flow.protocol == FlowEndpoints::Protocol::tcp ? 1 : 0);
}

QueuedFlows::QueuedFlows(FilterProvider& provider, SourceToken sourceToken, Identifiers identifiers, Limits limits)
    : QueuedFlows(
          provider,
          [sourceToken = std::move(sourceToken)](const FlowEndpoints& flow, std::uint64_t) {
              // The answer is at hand when the call returns, so with this constructor no flow ever
              // enters Stage::sourcing and tickets go unused.
              return SourceAnswer{SourceAnswer::Kind::found, sourceToken(flow)};
          },
          std::move(identifiers), limits) {}

// Starts with a matcher for default settings, so settings_ is never null and packets may come
// before the first setSettings.
QueuedFlows::QueuedFlows(FilterProvider& provider, SourceLookUp lookUp, Identifiers identifiers, Limits limits)
    : provider_(provider), lookUp_(std::move(lookUp)), identifiers_(std::move(identifiers)), limits_(limits),
      settings_(std::make_shared<SettingsMatcher>(FilterSettings{})), names_(limits.dnsCapacity) {}

// Flows still waiting for their name are judged by the new settings, as namedAction reads
// settings_ when it decides. Flows already sourcing, inspecting or decided are not judged again.
void QueuedFlows::setSettings(const FilterSettings& settings) {
    settings_ = std::make_shared<SettingsMatcher>(settings);
}

std::vector<PacketVerdict> QueuedFlows::packet(std::uint32_t id, const QueuedPacket& packet, Duration now) {
    std::vector<PacketVerdict> out;
    now_ = now;
    // Answers are read before the flow is looked up, so names are learned from them whatever stage
    // their own flow is in, and a flow opened next to one of those addresses finds them in names_.
    const bool dnsAnswer =
        !packet.outbound && packet.flow.protocol == FlowEndpoints::Protocol::udp && packet.flow.remotePort == 53;
    if (dnsAnswer) readDns(packet, now);
    if (const auto flow = flows_.find(packet.flow); flow != flows_.end()) {
        switch (flow->second.stage) {
        case Stage::naming: naming(flow, id, packet, out); break;
        case Stage::sourcing: sourcing(flow, id, packet, out); break;
        case Stage::inspecting: inspecting(flow, id, packet, out); break;
        }
        return out;
    }
    if (const auto decided = decided_.find(packet.flow); decided != decided_.end()) {
        // Packets queued before the flow's verdict took effect get that same verdict. Once
        // decisionRace has passed, the record is dropped and the packet is treated as unknown, so
        // a new connection reusing the same ports is judged afresh.
        if (now - decided->second.at <= limits_.decisionRace) {
            out.push_back({id, decided->second.kind});
            return out;
        }
        decidedOldestFirst_.erase(decided->second.age);
        decided_.erase(decided);
    }
    // UDP has no handshake, so any outbound packet of an unknown flow starts one. For TCP only a
    // bare SYN does: an outbound SYN with ACK answers a connection opened from the other side.
    const bool starts = packet.outbound && (packet.flow.protocol == FlowEndpoints::Protocol::udp ||
                                            (packet.synchronize && !packet.acknowledge));
    if (starts) {
        newFlow(id, packet, now, out);
        return out;
    }
    // A flow that was forgotten, or began before the filter: never cut off for want of a record.
    out.push_back({id, PacketVerdict::Kind::allowFlow});
    return out;
}

void QueuedFlows::readDns(const QueuedPacket& packet, Duration now) {
    if (const auto answers = parseDnsAnswers(packet.payload)) names_.remember(*answers, now);
}

void QueuedFlows::newFlow(std::uint32_t id, const QueuedPacket& packet, Duration now, std::vector<PacketVerdict>& out) {
    while (flows_.size() >= limits_.flowCapacity && !oldestFirst_.empty()) evictOldest(out);
    Flow flow;
    flow.endpoints = packet.flow;
    flow.started = now;
    flow.answered = names_.namesOf(packet.flow.remoteAddress, now);
    // A SYN takes up one sequence number, so the first data byte follows it: with a SYN at 1000,
    // data starts at 1001.
    flow.firstData = FirstDataAssembly(packet.sequence + 1, limits_.heldBytesPerFlow);
    const bool tcp = packet.flow.protocol == FlowEndpoints::Protocol::tcp;
    const auto nameState = tcp ? SettingsMatcher::Name::mayCome : SettingsMatcher::Name::final;
    // An address serves many names (shared hosts, content networks), so those its DNS answers gave only tell
    // what the flow may be for: unless they settle it, the first data, which names the host, decides.
    const auto byAddress = settings_->actionByAddress(packet.flow, flow.answered, nameState);
    if (byAddress) flow.name = byAddress->name;
    // Held without bytes so that whichever path decides the flow also gives this packet its
    // verdict; if the look-up is still pending, it stays held through Stage::sourcing.
    flow.held.push_back({id, 0});
    const auto tracked = track(std::move(flow));
    if (byAddress) {
        decide(tracked, byAddress->action, out);
        return;
    }
    // Waits for its first data; the handshake goes on meanwhile.
    tracked->second.held.clear();
    out.push_back({id, PacketVerdict::Kind::pass});
}

// Waits for the host name. Inbound packets and bare outbound ones, such as the handshake's ACK,
// pass; outbound data is held until it names a host, cannot name one, or the flow ends.
void QueuedFlows::naming(Flows::iterator flow, std::uint32_t id, const QueuedPacket& packet,
                         std::vector<PacketVerdict>& out) {
    auto& state = flow->second;
    const bool ended = packet.finish || packet.reset;
    if (!packet.outbound || (packet.payload.empty() && !ended)) {
        out.push_back({id, PacketVerdict::Kind::pass});
        return;
    }
    // Reads the name from the first data; true when no more data can change what it says.
    const auto read = [&state](const FirstDataAssembly& data) {
        const auto host = hostOfFirstData(data.inOrder());
        // Set when a host may be there but could not be read. Other errors mean the data names
        // none, and the flow falls back on the names of its address.
        state.nameUnread = !host && (host.error().kind == HostPeekError::Kind::incomplete ||
                                     host.error().kind == HostPeekError::Kind::beyondLimits);
        if (host) state.name = *host;
        return host || host.error().kind != HostPeekError::Kind::incomplete;
    };
    if (packet.payload.empty()) {
        state.held.push_back({id, 0}); // its end
    } else {
        switch (hold(state, id, packet)) {
        case Holding::disagrees: return settle(flow, PacketVerdict::Kind::dropFlow, out);
        case Holding::held:
            // More data may complete the name, so the packet stays held with no verdict until a
            // later packet, expire or an eviction decides the flow.
            if (!read(state.firstData) && !ended) return;
            break;
        case Holding::overBounds: {
            // Decided now with what is known: this packet's data is read, not kept, and not shown.
            auto whole = state.firstData;
            if (!whole.add(packet.sequence, packet.payload)) return settle(flow, PacketVerdict::Kind::dropFlow, out);
            read(whole);
            break;
        }
        }
    }
    decide(flow, namedAction(state), out);
}

// Holds a packet within three bounds: packets per flow, bytes per flow and bytes of all flows
// together. A packet that breaks a bound or contradicts earlier data is still listed, with 0
// bytes, so that settle answers it without disturbing the byte counts.
QueuedFlows::Holding QueuedFlows::hold(Flow& state, std::uint32_t id, const QueuedPacket& packet) {
    const auto size = packet.payload.size();
    const bool fits = state.held.size() < limits_.heldPacketsPerFlow &&
                      state.heldData + size <= limits_.heldBytesPerFlow && heldBytes_ + size <= limits_.heldBytes;
    const auto before = state.firstData.inOrder().size();
    if (!fits || !state.firstData.add(packet.sequence, packet.payload)) {
        state.held.push_back({id, 0});
        return fits ? Holding::disagrees : Holding::overBounds;
    }
    // The last value is how far the in-order data grew. Take 100 bytes at offset 0, then 50 at
    // 150, then 50 at 100: the packets bring 100, 0 and 100, since the third closes the gap and
    // releases the second's bytes too.
    state.held.push_back({id, size, state.firstData.inOrder().size() - before});
    state.heldData += size;
    heldBytes_ += size;
    return Holding::held;
}

// Name::final says that no better name will come, so the matcher must give an action; both results
// are dereferenced unchecked.
FilterAction QueuedFlows::namedAction(Flow& state) const {
    // The host it would name could be a blocked one.
    if (state.nameUnread && settings_->hasHostRules()) return FilterAction::drop;
    if (state.name) return *settings_->action(state.endpoints, state.name, SettingsMatcher::Name::final);
    // It named no site: the names its address was answered for stand in, the strictest first.
    const auto byAddress = *settings_->actionByAddress(state.endpoints, state.answered, SettingsMatcher::Name::final);
    state.name = byAddress.name;
    return byAddress.action;
}

// Called only for flows in Stage::naming. It may settle and erase the flow, so callers must not
// use the iterator afterwards.
void QueuedFlows::decide(Flows::iterator flow, FilterAction action, std::vector<PacketVerdict>& out) {
    if (action == FilterAction::drop) return settle(flow, PacketVerdict::Kind::dropFlow, out);
    if (action == FilterAction::allow) return settle(flow, PacketVerdict::Kind::allowFlow, out);
    auto& state = flow->second;
    // Each look-up gets a fresh ticket. If the answer is neither busy nor found, the flow keeps
    // the ticket and waits until sourced or unsourced brings it back.
    auto answer = lookUp_(state.endpoints, ++lastTicket_);
    if (answer.kind == SourceAnswer::Kind::busy) return settle(flow, PacketVerdict::Kind::dropFlow, out);
    if (answer.kind == SourceAnswer::Kind::found) return handOver(flow, std::move(answer.token), out);
    namingOldestFirst_.erase(state.namingAge);
    state.stage = Stage::sourcing;
    state.ticket = lastTicket_;
    state.sourcingSince = now_;
    // Appended with the current time, so the list stays ordered by sourcingSince and expire need
    // only look at its front.
    sourcingOldestFirst_.push_back(state.endpoints);
    state.sourcingAge = std::prev(sourcingOldestFirst_.end());
}

void QueuedFlows::sourcing(Flows::iterator flow, std::uint32_t id, const QueuedPacket& packet,
                           std::vector<PacketVerdict>& out) {
    auto& state = flow->second;
    if (!packet.outbound) {
        out.push_back({id, PacketVerdict::Kind::pass});
        return;
    }
    // Outbound packets wait along with the flow. Unlike in naming, exceeding a bound refuses the
    // flow, because without its source there is nothing to decide it by.
    if (hold(state, id, packet) != Holding::held) settle(flow, PacketVerdict::Kind::dropFlow, out);
}

std::vector<PacketVerdict> QueuedFlows::sourced(const FlowEndpoints& endpoints, std::uint64_t ticket,
                                                std::optional<std::vector<std::byte>> token, Duration now) {
    std::vector<PacketVerdict> out;
    now_ = now;
    const auto flow = flows_.find(endpoints);
    // The flow may have expired, been evicted, or given way to a new one on the same endpoints
    // while the look-up ran. The ticket tells them apart, so a late answer never names the wrong
    // flow's source.
    if (flow == flows_.end() || flow->second.stage != Stage::sourcing || flow->second.ticket != ticket) return out;
    handOver(flow, std::move(token), out);
    return out;
}

std::vector<PacketVerdict> QueuedFlows::unsourced(const FlowEndpoints& endpoints, std::uint64_t ticket, Duration now) {
    std::vector<PacketVerdict> out;
    now_ = now;
    const auto flow = flows_.find(endpoints);
    if (flow == flows_.end() || flow->second.stage != Stage::sourcing || flow->second.ticket != ticket) return out;
    settle(flow, PacketVerdict::Kind::dropFlow, out);
    return out;
}

// Asks the provider about the flow, then replays the packets held so far. Reached from decide in
// Stage::naming or from sourced in Stage::sourcing.
void QueuedFlows::handOver(Flows::iterator flow, std::optional<std::vector<std::byte>> token,
                           std::vector<PacketVerdict>& out) {
    auto& state = flow->second;
    state.filterFlow.identifier = identifiers_();
    state.filterFlow.remoteHostname = state.name;
    if (token) {
        state.filterFlow.sourceAppAuditToken = *token;
        state.filterFlow.sourceProcessAuditToken = std::move(*token);
    }
    const auto verdict = provider_.handleNewFlow(state.filterFlow);
    if (verdict.kind != NewFlowVerdict::Kind::filterData) return settle(flow, kindOf(verdict.kind), out);
    // Must come before the stage changes: erase picks the waiting list by stage, so an entry left
    // behind here would stay in its list after the flow is gone.
    if (state.stage == Stage::naming) namingOldestFirst_.erase(state.namingAge);
    if (state.stage == Stage::sourcing) sourcingOldestFirst_.erase(state.sourcingAge);
    state.stage = Stage::inspecting;
    // A peek of 0 means that direction is not shown to the provider.
    state.peekInbound = verdict.filterInbound ? verdict.peekInboundBytes : 0;
    state.peekOutbound = verdict.filterOutbound ? verdict.peekOutboundBytes : 0;
    // The data held for the name is the flow's first outbound data: the provider sees it now, in order.
    // A segment sent again or beyond a gap brings nothing in order, so the provider sees each byte once.
    auto held = std::move(state.held);
    // Moved out of the flow because give may settle and erase it, while the loop still reads the
    // held list and the spans into this data.
    const auto firstData = std::move(state.firstData);
    const auto data = firstData.inOrder();
    // A moved-from vector has no guaranteed content. It must be empty, or settle would answer
    // packets this loop answers itself.
    state.held.clear();
    state.heldData = 0;
    std::size_t offset = 0;
    for (std::size_t index = 0; index < held.size(); ++index) {
        const auto [packet, size, shows] = held[index];
        heldBytes_ -= size;
        const auto piece = data.subspan(offset, shows);
        offset += shows;
        if (shows == 0 || state.peekOutbound == 0) {
            out.push_back({packet, PacketVerdict::Kind::pass});
            continue;
        }
        const auto shown = piece.first(std::min(shows, state.peekOutbound));
        // On a pass, give overwrites peekOutbound, so the provider's answer to one packet sets how
        // much of the next it sees; at 0 the remaining packets pass unshown.
        if (!give(flow, provider_.handleOutboundData(state.filterFlow, 0, shown), state.peekOutbound, packet, out)) {
            // The rest settle with the flow.
            for (std::size_t rest = index + 1; rest < held.size(); ++rest) {
                // settle knew only the packet just shown, so the bytes of the others are released
                // here, and they take the verdict it has just written last.
                heldBytes_ -= held[rest].bytes;
                out.push_back({held[rest].packet, out.back().kind});
            }
            return;
        }
    }
    if (state.peekInbound == 0 && state.peekOutbound == 0) settle(flow, PacketVerdict::Kind::allowFlow, out);
}

// Applies the provider's answer to one packet. False means the flow is settled and erased, so the
// caller must return without touching it; the packet is put in held first, so settle writes its
// verdict.
bool QueuedFlows::give(Flows::iterator flow, const DataVerdict& verdict, std::size_t& peek, std::uint32_t packet,
                       std::vector<PacketVerdict>& out) {
    switch (verdict.kind) {
    case DataVerdict::Kind::drop:
        flow->second.held.push_back({packet, 0});
        settle(flow, PacketVerdict::Kind::dropFlow, out);
        return false;
    case DataVerdict::Kind::allow:
        flow->second.held.push_back({packet, 0});
        settle(flow, PacketVerdict::Kind::allowFlow, out);
        return false;
    case DataVerdict::Kind::pass: break;
    }
    peek = verdict.peekBytes;
    out.push_back({packet, PacketVerdict::Kind::pass});
    return true;
}

void QueuedFlows::inspecting(Flows::iterator flow, std::uint32_t id, const QueuedPacket& packet,
                             std::vector<PacketVerdict>& out) {
    auto& state = flow->second;
    // A reference, so that give updates the count of the packet's own direction.
    auto& peek = packet.outbound ? state.peekOutbound : state.peekInbound;
    const bool ended = packet.finish || packet.reset;
    if (!packet.payload.empty() && peek > 0) {
        // With a peek of 512 and a payload of 1400, the provider sees the first 512 bytes, and its
        // answer replaces the peek rather than reducing it.
        const auto shown = packet.payload.first(std::min(packet.payload.size(), peek));
        const auto verdict = packet.outbound ? provider_.handleOutboundData(state.filterFlow, 0, shown)
                                             : provider_.handleInboundData(state.filterFlow, 0, shown);
        if (!give(flow, verdict, peek, id, out)) return;
        if (!ended) return;
        // A packet must get exactly one verdict, though one that carries both data and the end
        // asks the provider twice.
        out.pop_back(); // the end below gives this packet's verdict
    }
    if (ended && peek > 0) {
        const auto verdict = packet.outbound ? provider_.handleOutboundDataComplete(state.filterFlow)
                                             : provider_.handleInboundDataComplete(state.filterFlow);
        if (!give(flow, verdict, peek, id, out)) return;
        out.pop_back();
    }
    // Nothing is left to show in either direction, so the flow is released. When a data packet
    // brings both peeks to 0, it returns above with a plain pass, and the flow's next packet
    // settles it here.
    if (state.peekInbound == 0 && state.peekOutbound == 0) {
        state.held.push_back({id, 0});
        settle(flow, PacketVerdict::Kind::allowFlow, out);
        return;
    }
    out.push_back({id, PacketVerdict::Kind::pass});
}

// Ends a flow: every held packet gets the same verdict and its bytes are released. The decision is
// remembered before the erase, because the key passed to it lives in the erased entry.
void QueuedFlows::settle(Flows::iterator flow, PacketVerdict::Kind kind, std::vector<PacketVerdict>& out) {
    for (const auto& held : flow->second.held) {
        heldBytes_ -= held.bytes;
        out.push_back({held.packet, kind});
    }
    flow->second.held.clear();
    remember(flow->first, kind, now_);
    erase(flow);
}

// Makes room for a new flow by removing the one tracked longest, whatever its stage. Each path
// erases exactly one flow, which lets newFlow's loop come to an end.
void QueuedFlows::evictOldest(std::vector<PacketVerdict>& out) {
    const auto flow = flows_.find(oldestFirst_.front());
    if (flow->second.stage == Stage::inspecting) {
        // Let go for good: its next packet is not known and so passes.
        erase(flow);
        return;
    }
    // A flow still waiting for its name is decided without it, but never kept: it cannot be inspected. One
    // still waiting for its source is refused, as at any bound of that wait.
    auto& state = flow->second;
    if (state.stage == Stage::sourcing) return settle(flow, PacketVerdict::Kind::dropFlow, out);
    auto kind = PacketVerdict::Kind::allowFlow;
    const auto action = namedAction(state);
    if (action == FilterAction::drop) {
        kind = PacketVerdict::Kind::dropFlow;
    } else if (action == FilterAction::filterData) {
        state.filterFlow.identifier = identifiers_();
        state.filterFlow.remoteHostname = state.name;
        // Only a token at hand: there is no waiting for one, and a flow whose source is not known is refused.
        auto answer = lookUp_(state.endpoints, ++lastTicket_);
        // A look-up started here may still answer later; sourced then finds no flow with that
        // ticket and ignores it.
        if (answer.kind != SourceAnswer::Kind::found) {
            kind = PacketVerdict::Kind::dropFlow;
        } else {
            if (answer.token) {
                state.filterFlow.sourceAppAuditToken = *answer.token;
                state.filterFlow.sourceProcessAuditToken = std::move(*answer.token);
            }
            if (provider_.handleNewFlow(state.filterFlow).kind == NewFlowVerdict::Kind::drop)
                kind = PacketVerdict::Kind::dropFlow;
        }
    }
    settle(flow, kind, out);
}

std::vector<PacketVerdict> QueuedFlows::expire(Duration now) {
    std::vector<PacketVerdict> out;
    now_ = now;
    // Deciding a flow takes it off the list, whether it is settled or inspected from then on.
    while (!namingOldestFirst_.empty()) {
        const auto flow = flows_.find(namingOldestFirst_.front());
        // The list is in order of start, so the first flow not yet due ends the search. A flow
        // started at 10 with a holdTime of 2 is due at exactly 12, the same moment nextExpiry
        // gives.
        if (flow->second.started + limits_.holdTime > now) break;
        // May move the flow into Stage::sourcing, where its wait starts at `now`, so the loop
        // below does not expire it at once unless sourceTime is zero.
        decide(flow, namedAction(flow->second), out);
    }
    while (!sourcingOldestFirst_.empty()) {
        const auto flow = flows_.find(sourcingOldestFirst_.front());
        if (flow->second.sourcingSince + limits_.sourceTime > now) break;
        settle(flow, PacketVerdict::Kind::dropFlow, out);
    }
    return out;
}

// False while a flow waits for its name or source, since its inbound packets would only pass. An
// unknown flow counts as watched.
bool QueuedFlows::watchesInbound(const FlowEndpoints& endpoints) const {
    const auto flow = flows_.find(endpoints);
    return flow == flows_.end() || (flow->second.stage == Stage::inspecting && flow->second.peekInbound > 0);
}

std::optional<Duration> QueuedFlows::nextExpiry() const {
    std::optional<Duration> next;
    if (!namingOldestFirst_.empty()) next = flows_.at(namingOldestFirst_.front()).started + limits_.holdTime;
    if (!sourcingOldestFirst_.empty()) {
        const auto due = flows_.at(sourcingOldestFirst_.front()).sourcingSince + limits_.sourceTime;
        // The earlier of the two waits wins: with a name due at 12 and a source due at 11, the
        // result is 11. It is empty when no flow waits.
        if (!next || due < *next) next = due;
    }
    return next;
}

// The endpoints must not be tracked yet, which packet has checked; replacing an entry would leave
// the old flow's places in both lists behind.
QueuedFlows::Flows::iterator QueuedFlows::track(Flow flow) {
    oldestFirst_.push_back(flow.endpoints);
    flow.age = std::prev(oldestFirst_.end());
    namingOldestFirst_.push_back(flow.endpoints);
    flow.namingAge = std::prev(namingOldestFirst_.end());
    // Copied first, because the flow is moved into the map in the same call that needs its key.
    const auto endpoints = flow.endpoints;
    return flows_.insert_or_assign(endpoints, std::move(flow)).first;
}

// Does not touch heldBytes_: settle has released the bytes by then, and an inspected flow holds
// none. The list places are stored in the entry, so they are used before it goes.
void QueuedFlows::erase(Flows::iterator flow) {
    oldestFirst_.erase(flow->second.age);
    if (flow->second.stage == Stage::naming) namingOldestFirst_.erase(flow->second.namingAge);
    if (flow->second.stage == Stage::sourcing) sourcingOldestFirst_.erase(flow->second.sourcingAge);
    flows_.erase(flow);
}

void QueuedFlows::remember(const FlowEndpoints& endpoints, PacketVerdict::Kind kind, Duration now) {
    if (const auto known = decided_.find(endpoints); known != decided_.end()) {
        known->second.kind = kind;
        known->second.at = now;
        return;
    }
    // Bounded like the tracked flows. The map entry goes first, since its key is read from the
    // front of the list.
    if (decided_.size() >= limits_.flowCapacity) {
        decided_.erase(decidedOldestFirst_.front());
        decidedOldestFirst_.pop_front();
    }
    decidedOldestFirst_.push_back(endpoints);
    decided_.emplace(endpoints, Decision{kind, now, std::prev(decidedOldestFirst_.end())});
}

} // namespace mirelund::platform

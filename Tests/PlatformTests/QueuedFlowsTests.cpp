/*
 * Builds IPv4 packets byte by byte, runs them through QueuedFlows and compares the verdicts it
 * returns, each tied to a packet id, with expected lists. FlowQueueHarness has a flow's source
 * found at once; SourcingHarness scripts the look-up so that a flow can wait for it. A call
 * returns nothing while its packet is held and may later return verdicts for several held packets
 * together. Ids start at 1 and grow by one per packet fed, DNS answers included, so expected
 * numbers depend on the order of calls. Time is passed in as a duration, so no test sleeps.
 */
#include "Platform/NetFilter/FilterTable.h"
#include "Platform/NetFilter/QueuedFlows.h"
#include "Platform/NetFilter/SettingsMatcher.h"

#include "PlatformTests/WireBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>

namespace mirelund::platform {
namespace {

using namespace testing;
using testing::wireOf;
using namespace std::chrono_literals;
using VerdictKind = PacketVerdict::Kind;

constexpr std::uint8_t kSyn = 0x02, kAck = 0x10, kFin = 0x01;
constexpr std::uint8_t kLocal[4] = {10, 0, 0, 2};

// An IPv4 packet between this machine (10.0.0.2) and `remote`, in the direction `outbound` says.
Wire packetBytes(bool tcp, bool outbound, const std::uint8_t (&remote)[4], std::uint16_t localPort,
                 std::uint16_t remotePort, std::uint8_t flags, const Wire& payload = {}, std::uint32_t sequence = 1) {
    // The transport part is built first because the IP header needs its size: a 5-byte payload
    // over TCP gives 20 + 5 = 25 bytes, so the total length field holds 45.
    Wire transport;
    // The ports swap with the direction, as the addresses do further down, so both directions of a
    // flow name the same local and remote end.
    appendNumber(transport, outbound ? localPort : remotePort, 2);
    appendNumber(transport, outbound ? remotePort : localPort, 2);
    if (tcp) {
        appendNumber(transport, sequence, 4);
        appendNumber(transport, 0, 4);
        // The high four bits give the header length in 32-bit words: 5 words are 20 bytes, so
        // there are no options and the payload follows at once.
        appendNumber(transport, 0x50, 1);
        appendNumber(transport, flags, 1);
        appendNumber(transport, 0xffff, 2);
        // Checksum and urgent pointer stay zero. The tests rely on QueuedPacket::parse accepting
        // packets without a valid checksum.
        appendNumber(transport, 0, 4);
    } else {
        // UDP's length covers its own 8-byte header as well as the payload. `flags` and `sequence`
        // play no part in a datagram.
        appendNumber(transport, static_cast<std::uint32_t>(8 + payload.size()), 2);
        appendNumber(transport, 0, 2);
    }
    appendWire(transport, payload);
    Wire ip;
    // Version 4 with a header of 5 words, 20 bytes. The four zero bytes after the length are
    // identification, flags and fragment offset, so the packet is not a fragment.
    appendNumber(ip, 0x4500, 2);
    appendNumber(ip, static_cast<std::uint32_t>(20 + transport.size()), 2);
    appendNumber(ip, 0, 4);
    appendNumber(ip, 64, 1);
    appendNumber(ip, tcp ? 6 : 17, 1);
    appendNumber(ip, 0, 2);
    const auto& source = outbound ? kLocal : remote;
    const auto& destination = outbound ? remote : kLocal;
    for (const auto byte : source) appendNumber(ip, byte, 1);
    for (const auto byte : destination) appendNumber(ip, byte, 1);
    appendWire(ip, transport);
    return ip;
}

constexpr std::uint8_t kServer[4] = {192, 0, 2, 7};
constexpr std::uint8_t kResolver[4] = {192, 0, 2, 53};

// An inbound datagram from the resolver's port 53 that answers an address query for `name`.
// Feeding it is how a test teaches the queue which names an address has; it uses up an id, so a
// SYN sent after one answer has id 2.
Wire dnsAnswer(std::string_view name, const std::uint8_t (&address)[4]) {
    Wire question;
    // Each label goes out behind its one-byte length: "blocked.example" becomes 7 "blocked" 7
    // "example", closed by the zero byte added after the loop. At the last label find returns
    // npos, substr takes all that is left, and the empty view ends the loop.
    for (std::string_view rest = name; !rest.empty();) {
        const auto dot = rest.find('.');
        appendWire(question, withLength(wireOf(rest.substr(0, dot)), 1));
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    }
    question.push_back(std::byte{0});
    Wire wire;
    appendNumber(wire, 0x1234, 2);
    // A response without error, followed by one question, one answer and four zero bytes for the
    // authority and additional counts.
    appendNumber(wire, 0x8180, 2);
    appendNumber(wire, 1, 2);
    appendNumber(wire, 1, 2);
    appendNumber(wire, 0, 4);
    appendWire(wire, question);
    appendNumber(wire, 0x00010001, 4);
    // A compression pointer to offset 12, just past the DNS header, where the question's name
    // begins. It holds only while the question follows the header directly.
    appendNumber(wire, 0xc00c, 2);
    appendNumber(wire, 0x00010001, 4);
    appendNumber(wire, 300, 4);
    appendNumber(wire, 4, 2);
    for (const auto byte : address) appendNumber(wire, byte, 1);
    return packetBytes(false, false, kResolver, 40000, 53, 0, wire);
}

// The blank line completes the head, so the request is never waiting for more. Tests that need an
// unfinished one spell out its bytes, such as "GET / HT".
Wire httpRequest(std::string_view host) { return wireOf("GET / HTTP/1.1\r\nHost: " + std::string(host) + "\r\n\r\n"); }

// A provider whose verdicts are scripted and whose calls are recorded, one line each.
class ScriptedProvider final : public FilterProvider {
public:
    // Given for each new flow until a test changes it; unlike `dataVerdicts` it is not used up.
    NewFlowVerdict newFlowVerdict = NewFlowVerdict::allow();
    // Taken from the front, one per data or completion call. Once it is empty, data() answers with
    // a pass that leaves the flow undecided.
    std::deque<DataVerdict> dataVerdicts;
    // Holds entries such as "new fine.example token", "out 30" or "in complete" in the order of
    // the calls. A "-" stands for a flow without a hostname, and " token" is there only when the
    // flow's source is known.
    std::vector<std::string> calls;

    void startFilter(FilterCompletion completion) override { completion(std::nullopt); }
    void stopFilter(FilterStopReason, std::move_only_function<void()> completion) override { completion(); }
    NewFlowVerdict handleNewFlow(const FilterFlow& flow) override {
        calls.push_back("new " + flow.remoteHostname.value_or("-") + (flow.sourceAppAuditToken ? " token" : ""));
        return newFlowVerdict;
    }
    DataVerdict handleInboundData(const FilterFlow&, std::size_t, std::span<const std::byte> bytes) override {
        return data("in " + std::to_string(bytes.size()));
    }
    DataVerdict handleOutboundData(const FilterFlow&, std::size_t, std::span<const std::byte> bytes) override {
        return data("out " + std::to_string(bytes.size()));
    }
    DataVerdict handleInboundDataComplete(const FilterFlow&) override { return data("in complete"); }
    DataVerdict handleOutboundDataComplete(const FilterFlow&) override { return data("out complete"); }

private:
    // All four data callbacks end here, so both directions share one script: with pass, pass, drop
    // queued, the calls out, in, out use them up in that order.
    DataVerdict data(std::string call) {
        calls.push_back(std::move(call));
        if (dataVerdicts.empty()) return DataVerdict::pass(0, 131072);
        auto verdict = dataVerdicts.front();
        dataVerdicts.pop_front();
        return verdict;
    }
};

// Close to the wrap of sequence numbers, so that every flow's first data crosses it.
constexpr std::uint32_t kFirstSequence = 0xfffffff0;

// One QueuedFlows over a scripted provider, fed packets of one TCP flow to 192.0.2.7 at a time, ids counted;
// what goes out is numbered as a TCP sender numbers it, unless placed at an offset of the first data.
struct FlowQueueHarness {
    explicit FlowQueueHarness(FilterSettings settings = {}) { flows.setSettings(settings); }

    // Uses the next id even if the packet ends up held, so `lastId` is the id of the packet last
    // fed. `at` is the queue's clock; left at 0 s, it puts the deadline of a flow waiting for its
    // name at 2 s.
    std::vector<PacketVerdict> feed(const Wire& bytes, bool outbound, Duration at = 0s) {
        const auto packet = QueuedPacket::parse(bytes, outbound);
        EXPECT_TRUE(packet);
        return flows.packet(++lastId, *packet, at);
    }
    std::vector<PacketVerdict> out(std::uint8_t flags, const Wire& payload = {}, std::uint16_t remotePort = 443) {
        // The SYN takes a sequence number of its own, so it goes out as 0xffffffef and the first
        // data byte as 0xfffffff0. The number wraps to zero 16 bytes later, so this unsigned sum
        // is expected to overflow.
        const auto sequence = flags & kSyn ? kFirstSequence - 1 : kFirstSequence + sent;
        // Added after `sequence` is taken, so that a segment starts where the one before ended; a
        // FIN counts as one number beyond its payload. at() and piece() leave `sent` alone, so a
        // test that mixes them picks its offsets itself: after 20 bytes through out(), new data
        // starts at 20.
        if (!(flags & kSyn)) sent += static_cast<std::uint32_t>(payload.size()) + (flags & kFin ? 1 : 0);
        return feed(packetBytes(true, true, kServer, 50000, remotePort, flags, payload, sequence), true);
    }
    // `payload` sent as a segment at `offset` of the first data.
    std::vector<PacketVerdict> at(std::size_t offset, const Wire& payload) {
        return feed(packetBytes(true, true, kServer, 50000, 443, kAck, payload,
                                kFirstSequence + static_cast<std::uint32_t>(offset)),
                    true);
    }
    // Bytes [from, to) of `data` at their offset.
    std::vector<PacketVerdict> piece(const Wire& data, std::size_t from, std::size_t to) {
        return at(from, Wire(data.begin() + static_cast<long>(from), data.begin() + static_cast<long>(to)));
    }
    std::vector<PacketVerdict> in(std::uint8_t flags, const Wire& payload = {}) {
        return feed(packetBytes(true, false, kServer, 50000, 443, flags, payload), false);
    }
    [[nodiscard]] bool watchesInbound() const {
        // Only the parsed flow is used, so the packet is never fed: it takes no id and leaves
        // `sent` as it is.
        const auto bytes = packetBytes(true, true, kServer, 50000, 443, kSyn);
        return flows.watchesInbound(QueuedPacket::parse(bytes, true)->flow);
    }

    // Must stay above `flows`: members are built in the order they are declared, and the queue is
    // constructed with the provider.
    ScriptedProvider provider;
    std::uint32_t lastId = 0;
    std::uint32_t sent = 0;
    // The look-up answers at once with 32 zero bytes, so no flow in this harness waits for its
    // source and the new-flow calls recorded end in "token".
    QueuedFlows flows{provider, [](const FlowEndpoints&) { return std::optional(std::vector<std::byte>(32)); },
                      [] { return std::array<unsigned char, 16>{}; }};
};

// Tests compare the whole vector, so the order counts and a missing or extra packet fails them.
std::vector<PacketVerdict> verdicts(std::initializer_list<std::pair<std::uint32_t, VerdictKind>> list) {
    std::vector<PacketVerdict> result;
    for (const auto& [id, kind] : list) result.push_back({id, kind});
    return result;
}

// One rule that drops `host` on any port, which is what port 0 stands for. Flows the rule does not
// catch get `fallback`.
FilterSettings dropHost(std::string host, FilterAction fallback = FilterAction::allow) {
    return {{{HostEndpoint{std::move(host), 0}, FilterAction::drop}}, fallback};
}

// Sends only a SYN. The flow is decided there unless a host rule might still catch it by a name
// that comes later: with a rule for other.example and an answer for blocked.example the SYN
// passes. A network rule needs no name, so placed first it decides even with a host rule behind
// it.
TEST(QueuedFlows, SettingsDecideAFlowAtItsFirstPacketWhenTheyNeedNoNameOrBlockTheKnownOne) {
    // `pass`: the first data may still name a blocked host, so the flow waits for it.
    struct Case {
        const char* name;
        FilterSettings settings;
        bool answerSeen;
        std::uint16_t port;
        VerdictKind expected;
    };
    // The host cases pin how names compare. "EXAMPLE." covers blocked.example despite its case and
    // trailing dot, because it is a whole label above it; "ked.example" does not, because it cuts
    // into a label.
    const Case cases[] = {
        {"nothing but the default", {{}, FilterAction::allow}, false, 443, VerdictKind::allowFlow},
        {"a network rule",
         {{{NetworkEndpoint{"192.0.2.0", 443, 24}, FilterAction::drop}}},
         false,
         443,
         VerdictKind::dropFlow},
        {"a network rule on another port",
         {{{NetworkEndpoint{"192.0.2.0", 443, 24}, FilterAction::drop}}},
         false,
         80,
         VerdictKind::allowFlow},
        {"an IPv6 rule", {{{NetworkEndpoint{"::", 0, 0}, FilterAction::drop}}}, false, 443, VerdictKind::allowFlow},
        {"a host rule for the answered name", dropHost("blocked.example"), true, 443, VerdictKind::dropFlow},
        {"a host rule above the answered name", dropHost("EXAMPLE."), true, 443, VerdictKind::dropFlow},
        {"a host rule for another name", dropHost("other.example"), true, 443, VerdictKind::pass},
        {"a host rule whose name only ends alike", dropHost("ked.example"), true, 443, VerdictKind::pass},
        {"a network rule before a host rule",
         {{{NetworkEndpoint{"192.0.2.7", 0, 32}, FilterAction::allow},
           {HostEndpoint{"blocked.example", 0}, FilterAction::drop}}},
         false,
         443,
         VerdictKind::allowFlow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlowQueueHarness harness(c.settings);
        if (c.answerSeen) {
            EXPECT_EQ(harness.feed(dnsAnswer("blocked.example", kServer), false),
                      verdicts({{1, VerdictKind::allowFlow}}));
        }
        // The DNS answer, when there is one, has used id 1, so the SYN is then packet 2.
        const auto id = harness.lastId + 1;
        EXPECT_EQ(harness.out(kSyn, {}, c.port), verdicts({{id, c.expected}}));
        // A decided flow is tracked no longer; one that passed stays tracked until its first data.
        EXPECT_EQ(harness.flows.trackedFlows(), c.expected == VerdictKind::pass ? 1u : 0u);
        // The settings alone settle or postpone these flows, so the provider must not have been
        // asked.
        EXPECT_TRUE(harness.provider.calls.empty());
    }
}

TEST(QueuedFlows, AFlowToAnAddressOfAnAllowedNameIsDecidedByTheNameInItsFirstData) {
    // A shared host: the DNS answer names an allowed site, the first data may name a blocked one.
    const FilterSettings settings{{{HostEndpoint{"blocked.example", 0}, FilterAction::drop},
                                   {HostEndpoint{"allowed.example", 0}, FilterAction::allow}},
                                  FilterAction::drop};
    struct Case {
        const char* name;
        Wire firstData;
        VerdictKind expected;
    };
    const Case cases[] = {
        {"TLS server name on the list", inRecords(clientHello({serverNameExtension("blocked.example")})),
         VerdictKind::dropFlow},
        {"HTTP Host on the list", httpRequest("blocked.example"), VerdictKind::dropFlow},
        {"TLS server name of the answer", inRecords(clientHello({serverNameExtension("allowed.example")})),
         VerdictKind::allowFlow},
        // Without a name of its own the flow keeps the answer's, not the default.
        {"no name in the data", wireOf("SSH-2.0-client\r\n"), VerdictKind::allowFlow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In each case the answer is packet 1, the SYN 2 and the SYN-ACK 3. Both pass, and the
        // verdict falls on packet 4, the first with data.
        FlowQueueHarness harness(settings);
        harness.feed(dnsAnswer("allowed.example", kServer), false);
        EXPECT_EQ(harness.out(kSyn), verdicts({{2, VerdictKind::pass}}));
        EXPECT_EQ(harness.in(kSyn | kAck), verdicts({{3, VerdictKind::pass}}));
        EXPECT_EQ(harness.out(kAck, c.firstData), verdicts({{4, c.expected}}));
        EXPECT_EQ(harness.flows.heldBytes(), 0u);
    }
    // Waiting too long for the rest of a request, it is refused: the answer's name does not stand for it.
    FlowQueueHarness harness(settings);
    harness.feed(dnsAnswer("allowed.example", kServer), false);
    harness.out(kSyn);
    // The request breaks off inside a header name, so its packet is held and the call returns no
    // verdict at all, not a pass. The wait counts from 0 s, hence the refusal at 2 s.
    EXPECT_TRUE(harness.out(kAck, wireOf("GET / HT")).empty());
    EXPECT_EQ(harness.flows.expire(2s), verdicts({{3, VerdictKind::dropFlow}}));
    // Settings put in force while it waits judge the answer's name anew.
    FlowQueueHarness later(settings);
    later.feed(dnsAnswer("allowed.example", kServer), false);
    later.out(kSyn);
    later.flows.setSettings(dropHost("allowed.example"));
    EXPECT_EQ(later.out(kAck, httpRequest("allowed.example")), verdicts({{3, VerdictKind::dropFlow}}));
}

TEST(SettingsMatcher, AKnownNameTakesTheFirstRuleForItOrAboveItOnItsPort) {
    const SettingsMatcher settings({{{HostEndpoint{"www.example.com", 80}, FilterAction::drop},
                                     {HostEndpoint{"example.com", 0}, FilterAction::filterData},
                                     {NetworkEndpoint{"192.0.2.0", 0, 24}, FilterAction::allow},
                                     {HostEndpoint{"www.example.com", 0}, FilterAction::drop},
                                     {HostEndpoint{"other.example", 0}, FilterAction::drop}},
                                    FilterAction::allow});
    struct Case {
        const char* name;
        const char* host;
        std::uint16_t port;
        FilterAction expected;
    };
    const Case cases[] = {
        {"its own rule on its port", "www.example.com", 80, FilterAction::drop},
        {"the rule above it, before its own for any port", "WWW.Example.com.", 443, FilterAction::filterData},
        {"two levels under a rule", "a.b.example.com", 443, FilterAction::filterData},
        {"a name that only ends alike", "notexample.com", 443, FilterAction::allow},
        {"an address rule before its rule", "x.other.example", 443, FilterAction::allow},
    };
    FlowEndpoints flow;
    flow.remoteAddress = IpAddress::v4(std::span<const std::uint8_t, 4>(kServer));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        flow.remotePort = c.port;
        EXPECT_EQ(settings.action(flow, c.host, SettingsMatcher::Name::final), c.expected);
    }
}

// While the flow's own name may still come, these cases get an answer only if every known name is
// dropped, or if an address rule ahead of the host rules makes the name irrelevant. Once no name
// will come, drop beats filterData and filterData beats allow.
TEST(SettingsMatcher, AnAddressOfManyNamesIsRefusedWhileItsFlowsNameMayComeOnlyIfEveryNameIs) {
    using Name = SettingsMatcher::Name;
    using Action = SettingsMatcher::AddressAction;
    const SettingsMatcher hosts({{{HostEndpoint{"social.example", 0}, FilterAction::drop},
                                  {HostEndpoint{"watched.example", 0}, FilterAction::filterData}},
                                 FilterAction::allow});
    const SettingsMatcher addressFirst({{{NetworkEndpoint{"192.0.2.0", 0, 24}, FilterAction::allow},
                                         {HostEndpoint{"social.example", 0}, FilterAction::drop}},
                                        FilterAction::allow});
    struct Case {
        const char* name;
        const SettingsMatcher* settings;
        std::vector<std::string> names;
        Name state;
        std::optional<Action> expected; // none: wait for the flow's own name
    };
    // The expected Action also carries the name that decided it. With watched.example and
    // social.example known, drop wins and brings social.example, although it comes second; where
    // both names are dropped, the first is given.
    const Case cases[] = {
        {"no name known, its own may come", &hosts, {}, Name::mayCome, std::nullopt},
        {"no name known, none will come", &hosts, {}, Name::final, Action{FilterAction::allow}},
        {"an unblocked name", &hosts, {"shared.example"}, Name::mayCome, std::nullopt},
        {"a blocked and an unblocked name",
         &hosts,
         {"shared.example", "m.social.example"},
         Name::mayCome,
         std::nullopt},
        {"every name blocked",
         &hosts,
         {"m.social.example", "social.example"},
         Name::mayCome,
         Action{FilterAction::drop, "m.social.example"}},
        {"naming none, one name blocked",
         &hosts,
         {"shared.example", "m.social.example"},
         Name::final,
         Action{FilterAction::drop, "m.social.example"}},
        {"naming none, one name watched",
         &hosts,
         {"watched.example", "shared.example"},
         Name::final,
         Action{FilterAction::filterData, "watched.example"}},
        {"naming none, blocked beats watched",
         &hosts,
         {"watched.example", "social.example"},
         Name::final,
         Action{FilterAction::drop, "social.example"}},
        {"naming none, only unblocked names",
         &hosts,
         {"shared.example"},
         Name::final,
         Action{FilterAction::allow, "shared.example"}},
        {"an address rule before the host rule",
         &addressFirst,
         {"shared.example", "m.social.example"},
         Name::mayCome,
         Action{FilterAction::allow, "shared.example"}},
    };
    FlowEndpoints flow;
    flow.remoteAddress = IpAddress::v4(std::span<const std::uint8_t, 4>(kServer));
    flow.remotePort = 443;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.settings->actionByAddress(flow, c.names, c.state), c.expected);
    }
}

// A SYN passes as long as one answer is unblocked or there is none. The first data then decides by
// its own name or, lacking one, by the strictest of the answers. The datagram here is judged by
// the answers at once, without waiting for a name.
TEST(QueuedFlows, AnAddressAnsweredForSeveralNamesRefusesOnlyWhatNamesABlockedOneOrNoneAtAll) {
    // One address serves a blocked site and an unblocked one; the DNS answers came in the order given.
    const auto settings = dropHost("social.example");
    const Wire noServerName = inRecords(clientHello({}));
    const Wire noHost = wireOf("GET / HTTP/1.0\r\n\r\n");
    struct Case {
        const char* name;
        std::vector<const char*> answers;
        std::optional<Wire> firstData; // none: a datagram
        VerdictKind atFirstPacket;
        std::optional<VerdictKind> atFirstData;
    };
    const Case cases[] = {
        {"unblocked name, blocked answer last",
         {"shared.example", "m.social.example"},
         inRecords(clientHello({serverNameExtension("shared.example")})),
         VerdictKind::pass,
         VerdictKind::allowFlow},
        {"unblocked name, blocked answer first",
         {"m.social.example", "shared.example"},
         inRecords(clientHello({serverNameExtension("shared.example")})),
         VerdictKind::pass,
         VerdictKind::allowFlow},
        {"blocked name",
         {"m.social.example", "shared.example"},
         httpRequest("m.social.example"),
         VerdictKind::pass,
         VerdictKind::dropFlow},
        {"TLS without a server name",
         {"shared.example", "m.social.example"},
         noServerName,
         VerdictKind::pass,
         VerdictKind::dropFlow},
        {"HTTP without Host", {"m.social.example", "shared.example"}, noHost, VerdictKind::pass, VerdictKind::dropFlow},
        {"no name, only unblocked answers",
         {"shared.example", "other.example"},
         noHost,
         VerdictKind::pass,
         VerdictKind::allowFlow},
        {"no name, no answer", {}, noServerName, VerdictKind::pass, VerdictKind::allowFlow},
        {"every answer blocked", {"m.social.example", "social.example"}, std::nullopt, VerdictKind::dropFlow, {}},
        {"datagram, one answer blocked",
         {"shared.example", "m.social.example"},
         std::nullopt,
         VerdictKind::dropFlow,
         {}},
        {"datagram, only unblocked answers", {"shared.example"}, std::nullopt, VerdictKind::allowFlow, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlowQueueHarness harness(settings);
        for (const auto* answer : c.answers) harness.feed(dnsAnswer(answer, kServer), false);
        // Each answer took an id: after two of them the flow opens with packet 3 and its data is
        // packet 4.
        const auto first = harness.lastId + 1;
        // A datagram is sent only if the case's name begins with "datagram", so renaming a case
        // can change what it sends. "every answer blocked" has no first data either, yet opens
        // with a SYN.
        const bool datagram = !c.firstData && std::string_view(c.name).starts_with("datagram");
        const auto opened = datagram ? harness.feed(packetBytes(false, true, kServer, 50000, 443, 0, wireOf("q")), true)
                                     : harness.out(kSyn);
        EXPECT_EQ(opened, verdicts({{first, c.atFirstPacket}}));
        // Cases settled by their first packet end here. The dereference below needs every case
        // with `atFirstData` to have `firstData` too.
        if (!c.atFirstData) continue;
        EXPECT_EQ(harness.out(kAck, *c.firstData), verdicts({{first + 1, *c.atFirstData}}));
    }
}

TEST(QueuedFlows, AFlowWhoseNameIsUnknownIsDecidedByTheNameInItsFirstData) {
    struct Case {
        const char* name;
        Wire firstData;
        VerdictKind expected;
    };
    // A name that can be read is judged by the rule, with a port such as :8080 left aside. Data
    // that names nobody gets the default, as does the malformed hello, whose type is 2 where a
    // ClientHello has 1. Data that began properly but exceeds what the reader takes is dropped;
    // the long hello claims 0xffffff, or 16,777,215, bytes.
    const Case cases[] = {
        {"TLS server name on the list", inRecords(clientHello({serverNameExtension("www.blocked.example")})),
         VerdictKind::dropFlow},
        {"TLS server name elsewhere", inRecords(clientHello({serverNameExtension("www.fine.example")})),
         VerdictKind::allowFlow},
        {"HTTP Host on the list", httpRequest("blocked.example:8080"), VerdictKind::dropFlow},
        {"HTTP without Host", wireOf("GET / HTTP/1.0\r\n\r\n"), VerdictKind::allowFlow},
        {"neither", wireOf("SSH-2.0-client\r\n"), VerdictKind::allowFlow},
        {"a malformed ClientHello", inRecords(Wire{std::byte{2}, std::byte{0}, std::byte{0}, std::byte{0}}),
         VerdictKind::allowFlow},
        // It may name a blocked site where the reader stops.
        {"a ClientHello too long to read",
         inRecords(Wire{std::byte{1}, std::byte{0xff}, std::byte{0xff}, std::byte{0xff}}), VerdictKind::dropFlow},
        {"an HTTP head that names no host within 8 KiB", wireOf("GET / HTTP/1.1\r\nCookie: " + std::string(9000, 'c')),
         VerdictKind::dropFlow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlowQueueHarness harness(dropHost("blocked.example"));
        EXPECT_EQ(harness.out(kSyn), verdicts({{1, VerdictKind::pass}}));
        // What comes in before the name is not needed.
        EXPECT_FALSE(harness.watchesInbound());
        EXPECT_EQ(harness.in(kSyn | kAck), verdicts({{2, VerdictKind::pass}}));
        EXPECT_EQ(harness.out(kAck), verdicts({{3, VerdictKind::pass}}));
        EXPECT_EQ(harness.out(kAck, c.firstData), verdicts({{4, c.expected}}));
        // A decision must release whatever was held for it, whichever way it went.
        EXPECT_EQ(harness.flows.heldBytes(), 0u);
        // Packets queued before the decision took effect get the same verdict.
        EXPECT_EQ(harness.out(kAck), verdicts({{5, c.expected}}));
    }
}

// The first half gets no verdict when it is fed. The call that completes the hello returns the
// verdicts for both packets, in the order of their ids.
TEST(QueuedFlows, AClientHelloOverSeveralPacketsIsHeldUntilItsNameIsRead) {
    FlowQueueHarness harness(dropHost("blocked.example"));
    const auto hello = inRecords(clientHello({serverNameExtension("blocked.example")}));
    const auto half = static_cast<long>(hello.size() / 2);
    harness.out(kSyn);
    EXPECT_TRUE(harness.out(kAck, Wire(hello.begin(), hello.begin() + half)).empty());
    // Only payload counts as held; the 40 bytes of IP and TCP headers are not in the sum.
    EXPECT_EQ(harness.flows.heldBytes(), static_cast<std::size_t>(half));
    EXPECT_EQ(harness.out(kAck, Wire(hello.begin() + half, hello.end())),
              verdicts({{2, VerdictKind::dropFlow}, {3, VerdictKind::dropFlow}}));
    EXPECT_EQ(harness.flows.heldBytes(), 0u);
}

// A ClientHello or head whose name is not read within the bounds could name a blocked site: while host rules are
// in force it is refused, whatever the default. Without them nothing waits for a name.
TEST(QueuedFlows, FirstDataThatBeganTlsOrHttpButNamedNoHostWithinItsBoundsIsRefused) {
    // The 20,000-byte extension stands before the server name, and no case sends more than the
    // first 17,000 bytes. The name, which the rule would let through, is thus never read.
    const auto hello =
        inRecords(clientHello({tlsExtension(21, Wire(20000, std::byte{0})), serverNameExtension("fine.example")}));
    // Enough to show that TLS has begun, so the queue waits for more instead of treating the data
    // as nameless.
    const Wire start(hello.begin(), hello.begin() + 20);
    struct Case {
        const char* name;
        // Takes a flow whose packet 2 is already held to one of the bounds and returns the
        // verdicts of the step that reaches it.
        std::function<std::vector<PacketVerdict>(FlowQueueHarness&)> reach;
        std::vector<PacketVerdict> expected;
    };
    const Case cases[] = {
        {"time held", [](FlowQueueHarness& h) { return h.flows.expire(2s); }, verdicts({{2, VerdictKind::dropFlow}})},
        {"the flow ends", [](FlowQueueHarness& h) { return h.out(kFin | kAck); },
         verdicts({{2, VerdictKind::dropFlow}, {3, VerdictKind::dropFlow}})},
        {"bytes held, by segments sent again",
         [&hello](FlowQueueHarness& h) {
             // With the 20 bytes already held this makes 17,000. The next segment, 0 to 17000,
             // brings nothing new but raises the held payload to 34,000 bytes, which is over the
             // bound: segments sent again count in full.
             EXPECT_TRUE(h.piece(hello, 20, 17000).empty());
             return h.piece(hello, 0, 17000);
         },
         verdicts({{2, VerdictKind::dropFlow}, {3, VerdictKind::dropFlow}, {4, VerdictKind::dropFlow}})},
        {"packets held, the rest a byte at a time",
         [&hello](FlowQueueHarness& h) {
             // These 47 packets, ids 3 to 49, join packet 2, so 48 are held without a verdict. The
             // byte at offset 67 is packet 50, the 49th, and brings the refusal of all of them.
             for (std::size_t at = 20; at < 67; ++at) EXPECT_TRUE(h.piece(hello, at, at + 1).empty());
             return h.piece(hello, 67, 68);
         },
         [] {
             std::vector<PacketVerdict> all;
             for (std::uint32_t id = 2; id <= 50; ++id) all.push_back({id, VerdictKind::dropFlow});
             return all;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlowQueueHarness harness(dropHost("blocked.example"));
        harness.out(kSyn);
        EXPECT_TRUE(harness.out(kAck, start).empty());
        // Halfway through the wait nothing may be decided, and asking must not move the deadline,
        // which stays at 2 s.
        EXPECT_TRUE(harness.flows.expire(1s).empty());
        EXPECT_EQ(harness.flows.nextExpiry(), std::optional<Duration>(2s));
        EXPECT_EQ(c.reach(harness), c.expected);
        EXPECT_EQ(harness.flows.heldBytes(), 0u);
        // The deadline has to go with the decision.
        EXPECT_EQ(harness.flows.nextExpiry(), std::nullopt);
    }
}

// Pieces of the first data by their offsets, in the order they are sent: [from, to), `kWhole` for its end.
constexpr std::size_t kWhole = ~std::size_t{0};
using Pieces = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(QueuedFlows, FirstDataIsReadInSequenceOrderHoweverItsSegmentsCome) {
    struct Case {
        const char* name;
        Pieces pieces;
    };
    // In the gap case, 0 to 10 and 40 to the end leave 10 to 40 missing. The piece from 5 to 45
    // fills that and repeats five bytes on each side, which is no conflict since they agree.
    const Case cases[] = {
        {"one byte, then the rest", {{0, 1}, {1, kWhole}}},
        {"thirds, the middle one sent again", {{0, 25}, {25, 50}, {25, 50}, {50, kWhole}}},
        {"a piece sent again with more", {{0, 25}, {0, kWhole}}},
        {"the last piece first", {{50, kWhole}, {0, 25}, {25, 50}}},
        {"a piece behind a gap, then one that fills it overlapping both sides", {{0, 10}, {40, kWhole}, {5, 45}}},
        {"a piece far ahead of the rest", {{0, 10}, {1'000'000'000, 1'000'000'010}, {10, kWhole}}},
    };
    for (const auto& c : cases) {
        // Each order runs with a blocked and an unblocked name, so a verdict reached without
        // reading the name fails one of the two.
        for (const auto& [site, expected] :
             {std::pair{"blocked.example", VerdictKind::dropFlow}, {"fine.example", VerdictKind::allowFlow}}) {
            SCOPED_TRACE(std::string(c.name) + ", " + site);
            const auto hello = inRecords(clientHello({serverNameExtension(site)}));
            FlowQueueHarness harness(dropHost("blocked.example"));
            harness.out(kSyn);
            std::vector<PacketVerdict> last;
            std::vector<PacketVerdict> all;
            for (const auto& [from, to] : c.pieces) {
                // `last` still holds the result of the piece before, so a verdict there means that
                // the flow was decided too early.
                EXPECT_TRUE(last.empty()) << "decided before its last piece";
                const auto end = to == kWhole ? hello.size() : to;
                // A piece that starts past the end of the hello has nothing to copy, so filler is
                // sent. Its bytes must not disturb the name, but its packet is held like the
                // others and shares their verdict.
                last = from < hello.size() ? harness.piece(hello, from, end)
                                           : harness.at(from, Wire(end - from, std::byte{'z'}));
                // Every piece is expected in the final result, repeated ones included: three
                // pieces give ids 2, 3 and 4.
                all.push_back({harness.lastId, expected});
            }
            EXPECT_EQ(last, all);
            EXPECT_EQ(harness.flows.heldBytes(), 0u);
        }
    }
}

TEST(QueuedFlows, SegmentsThatDisagreeWhereTheyOverlapAreRefused) {
    const auto hello = inRecords(clientHello({serverNameExtension("fine.example")}));
    auto other = hello;
    // Byte 20 lies in both segments, 0 to 30 and 10 to the end, and one differing bit is enough. A
    // receiver may keep either copy, so a name read from one of them need not be the one it acts
    // on.
    other[20] ^= std::byte{1};
    FlowQueueHarness harness(dropHost("blocked.example"));
    harness.out(kSyn);
    EXPECT_TRUE(harness.piece(hello, 0, 30).empty());
    EXPECT_EQ(harness.piece(other, 10, hello.size()),
              verdicts({{2, VerdictKind::dropFlow}, {3, VerdictKind::dropFlow}}));
    EXPECT_EQ(harness.flows.heldBytes(), 0u);
}

TEST(QueuedFlows, AFirstPacketBeyondTheBoundsIsStillReadForItsName) {
    for (const auto& [site, expected] :
         {std::pair{"blocked.example", VerdictKind::dropFlow}, {"fine.example", VerdictKind::allowFlow}}) {
        SCOPED_TRACE(site);
        auto request = httpRequest(site);
        // The complete head stays in front and filler brings the request to 40,960 bytes, more
        // than the 34,000 that get held segments refused above. Since it comes in one packet, the
        // name is read at once and nothing has to be held.
        request.resize(40 * 1024, std::byte{'b'});
        FlowQueueHarness harness(dropHost("blocked.example"));
        harness.out(kSyn);
        EXPECT_EQ(harness.out(kAck, request), verdicts({{2, expected}}));
    }
}

TEST(QueuedFlows, TheProviderSeesTheFirstDataInOrderAndEachByteOnce) {
    const auto hello = inRecords(clientHello({serverNameExtension("fine.example")}));
    FlowQueueHarness harness(dropHost("blocked.example", FilterAction::filterData));
    // The rule does not catch fine.example, and the default hands the flow to the provider, which
    // must ask for data here or it would be shown none.
    harness.provider.newFlowVerdict = NewFlowVerdict::filterData(131072, 131072);
    harness.out(kSyn);
    // These are packets 2 to 4, and packet 5 closes the gap from 30 to 40. The provider gets the
    // first 30 bytes and then all the rest in one call; the repeated packet 4 adds no call but
    // still gets its verdict.
    harness.piece(hello, 40, hello.size());
    harness.piece(hello, 0, 30);
    harness.piece(hello, 0, 30);
    EXPECT_EQ(
        harness.piece(hello, 30, 40),
        verdicts({{2, VerdictKind::pass}, {3, VerdictKind::pass}, {4, VerdictKind::pass}, {5, VerdictKind::pass}}));
    EXPECT_EQ(harness.provider.calls, (std::vector<std::string>{"new fine.example token", "out 30",
                                                                "out " + std::to_string(hello.size() - 30)}));
}

TEST(FirstDataAssembly, KeepsOnlyTheBytesWithinReachAndBeforeNone) {
    // Keeps 8 bytes from 0xfffffffe on, so the last sequence number within reach is 0x00000005,
    // past the wrap.
    FirstDataAssembly data(0xfffffffe, 8);
    EXPECT_TRUE(data.add(0xfffffffc, wireOf("xyab"))); // the two bytes before the first are not the flow's
    // This starts at offset 6, so "gh" is kept and "ijkl" is cut off without making the call fail.
    // Offsets 2 to 5 are still missing, so inOrder() stops after "ab".
    EXPECT_TRUE(data.add(0x00000004, wireOf("ghijkl")));
    EXPECT_EQ(Wire(data.inOrder().begin(), data.inOrder().end()), wireOf("ab"));
    EXPECT_TRUE(data.add(0x00000000, wireOf("cdef")));
    EXPECT_EQ(Wire(data.inOrder().begin(), data.inOrder().end()), wireOf("abcdefgh"));
    // A byte that contradicts a kept one makes add() return false, and the bytes that came first
    // stay as they were.
    EXPECT_FALSE(data.add(0x00000000, wireOf("cXef")));
    EXPECT_EQ(Wire(data.inOrder().begin(), data.inOrder().end()), wireOf("abcdefgh"));
}

TEST(QueuedFlows, FlowsTheSettingsLeaveOpenAreJudgedByTheProviderUntilItDecides) {
    FlowQueueHarness harness({{}, FilterAction::filterData});
    harness.provider.newFlowVerdict = NewFlowVerdict::filterData(131072, 131072);
    // Used up by "out 5", "in 3" and "out 4" in turn. The SYN and SYN-ACK have no payload and use
    // none; if they did, the drop would fall on an earlier packet.
    harness.provider.dataVerdicts = {DataVerdict::pass(5, 131072), DataVerdict::pass(3, 131072), DataVerdict::drop()};
    EXPECT_EQ(harness.out(kSyn), verdicts({{1, VerdictKind::pass}}));
    // Unlike a flow that waits for its name, one that the provider judges needs its inbound
    // packets as well.
    EXPECT_TRUE(harness.watchesInbound());
    EXPECT_EQ(harness.in(kSyn | kAck), verdicts({{2, VerdictKind::pass}}));
    EXPECT_EQ(harness.out(kAck, wireOf("hello")), verdicts({{3, VerdictKind::pass}}));
    EXPECT_EQ(harness.in(kAck, wireOf("hey")), verdicts({{4, VerdictKind::pass}}));
    EXPECT_EQ(harness.out(kAck, wireOf("more")), verdicts({{5, VerdictKind::dropFlow}}));
    EXPECT_EQ(harness.provider.calls, (std::vector<std::string>{"new - token", "out 5", "in 3", "out 4"}));
    EXPECT_EQ(harness.flows.trackedFlows(), 0u);
}

TEST(QueuedFlows, TheProvidersFirstVerdictAndTheEndOfADirectionSettleTheFlow) {
    struct Case {
        const char* name;
        NewFlowVerdict first;
        std::deque<DataVerdict> data;
        VerdictKind expected;
        std::vector<std::string> calls;
    };
    // A filterData verdict that asks for no bytes in either direction leaves nothing to wait for,
    // so the flow is allowed like one with an allow verdict.
    const Case cases[] = {
        {"dropped at once", NewFlowVerdict::drop(), {}, VerdictKind::dropFlow, {"new - token"}},
        {"allowed at once", NewFlowVerdict::allow(), {}, VerdictKind::allowFlow, {"new - token"}},
        {"watching neither direction",
         NewFlowVerdict{NewFlowVerdict::Kind::filterData},
         {},
         VerdictKind::allowFlow,
         {"new - token"}},
        {"allowed at the end of its data",
         NewFlowVerdict::filterData(131072, 131072),
         {DataVerdict::allow()},
         VerdictKind::allowFlow,
         {"new - token", "in complete"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlowQueueHarness harness({{}, FilterAction::filterData});
        harness.provider.newFlowVerdict = c.first;
        harness.provider.dataVerdicts = c.data;
        auto first = harness.out(kSyn);
        // Only the flow whose data is asked for is still open after the SYN. The inbound FIN ends
        // that direction, which makes the "in complete" call, and the allow it returns settles the
        // flow.
        if (first == verdicts({{1, VerdictKind::pass}})) first = harness.in(kFin | kAck);
        EXPECT_EQ(first.back().kind, c.expected);
        EXPECT_EQ(harness.provider.calls, c.calls);
    }
}

TEST(QueuedFlows, TheSameAddressesAndPortsLaterMakeANewFlowJudgedByTheSettingsThen) {
    FlowQueueHarness harness({{{NetworkEndpoint{"192.0.2.7", 0, 32}, FilterAction::drop}}});
    const auto datagram = [&](Duration at) {
        // Each datagram has the same addresses and ports, so nothing in its bytes tells a new flow
        // from the old one.
        return harness.feed(packetBytes(false, true, kServer, 123, 123, 0, wireOf("time?")), true, at);
    };
    EXPECT_EQ(datagram(0s), verdicts({{1, VerdictKind::dropFlow}}));
    // Queued before the drop took effect.
    EXPECT_EQ(datagram(1s), verdicts({{2, VerdictKind::dropFlow}}));
    // Empty settings have no rules and allow by default. The datagram 39 s after the last is
    // judged by them, not by the remembered drop.
    harness.flows.setSettings({});
    EXPECT_EQ(datagram(40s), verdicts({{3, VerdictKind::allowFlow}}));
}

TEST(QueuedFlows, APacketOfAFlowNotTrackedIsLetGoForGood) {
    // No SYN came first, so the queue knows nothing of the flow. As the default is drop, allowFlow
    // shows that the settings were not applied to it.
    FlowQueueHarness harness({{}, FilterAction::drop});
    EXPECT_EQ(harness.out(kAck, wireOf("late")), verdicts({{1, VerdictKind::allowFlow}}));
    EXPECT_EQ(harness.in(kAck), verdicts({{2, VerdictKind::allowFlow}}));
}

TEST(QueuedFlows, UnderAFloodOfFlowsTheOldestIsDecidedWithoutItsNameAndNeverLetThrough) {
    // The provider's first verdict holds only when it drops; a request yet to name its host is refused first.
    for (const auto& [start, provider] :
         {std::pair{Wire{}, NewFlowVerdict::drop()}, {wireOf("GET / HT"), NewFlowVerdict::allow()}}) {
        SCOPED_TRACE(start.size());
        FlowQueueHarness harness(dropHost("blocked.example", FilterAction::filterData));
        harness.provider.newFlowVerdict = provider;
        harness.out(kSyn);
        if (!start.empty()) harness.out(kAck, start);
        std::vector<PacketVerdict> evicted;
        // The first flow and these 4,096 make 4,097, one more than may be tracked, so the oldest,
        // from local port 50000, has to go.
        for (std::uint16_t port = 1; port <= 4096; ++port) {
            const auto result = harness.feed(
                packetBytes(true, true, kServer, static_cast<std::uint16_t>(50000 + port), 443, kSyn), true);
            // The last verdict is for the SYN just fed; whatever stands before it is for packets
            // of flows pushed out. This needs each result to hold at least one verdict.
            evicted.insert(evicted.end(), result.begin(), result.end() - 1);
        }
        // A flow that sent only its SYN has no packet held, so pushing it out returns nothing and
        // its drop shows only at its next packet. With a request begun, packet 2 was held and is
        // refused here.
        EXPECT_EQ(evicted, start.empty() ? verdicts({}) : verdicts({{2, VerdictKind::dropFlow}}));
        EXPECT_LE(harness.flows.trackedFlows(), 4096u);
        // A packet of it queued meanwhile gets the same verdict.
        EXPECT_EQ(harness.out(kAck).back().kind, VerdictKind::dropFlow);
    }
}

// Flows whose source look-up answers as `answers` says by remote port, the tickets of those started kept.
struct SourcingHarness {
    // `flows` is the last member, so `provider`, `answers` and `tickets` exist before it is built
    // with a look-up that captures `this`.
    explicit SourcingHarness(QueuedFlows::Limits limits = {}) : flows(provider, lookUp(), ids(), limits) {
        flows.setSettings({{}, FilterAction::filterData});
    }

    QueuedFlows::SourceLookUp lookUp() {
        return [this](const FlowEndpoints& flow, std::uint64_t ticket) {
            // at() throws for a port without an entry, so a test must set the answer for a port
            // before the first packet to it.
            const auto kind = answers.at(flow.remotePort);
            // Only a started look-up is answered later; the flow is kept with its ticket because
            // sourced() and unsourced() take both.
            if (kind == QueuedFlows::SourceAnswer::Kind::started) tickets[flow.remotePort] = {flow, ticket};
            return QueuedFlows::SourceAnswer{kind, kind == QueuedFlows::SourceAnswer::Kind::found
                                                       ? std::optional(std::vector<std::byte>(32))
                                                       : std::nullopt};
        };
    }
    static QueuedFlows::Identifiers ids() {
        return [] { return std::array<unsigned char, 16>{}; };
    }
    std::vector<PacketVerdict> syn(std::uint16_t remotePort, Duration at = 0s) {
        // The same bytes each time for a given port, so a second call acts as a SYN sent again.
        const auto bytes = packetBytes(true, true, kServer, 50000, remotePort, kSyn);
        return flows.packet(++lastId, *QueuedPacket::parse(bytes, true), at);
    }
    std::vector<PacketVerdict> found(std::uint16_t remotePort, Duration at) {
        const auto& [flow, ticket] = tickets.at(remotePort);
        return flows.sourced(flow, ticket, std::vector<std::byte>(32), at);
    }

    ScriptedProvider provider;
    std::map<std::uint16_t, QueuedFlows::SourceAnswer::Kind> answers;
    std::map<std::uint16_t, std::pair<FlowEndpoints, std::uint64_t>> tickets;
    std::uint32_t lastId = 0;
    QueuedFlows flows;
};

TEST(QueuedFlows, AFlowWaitsForItsSourceWhileOthersAreDecided) {
    using Answer = QueuedFlows::SourceAnswer::Kind;
    SourcingHarness harness;
    // The remote port tells the flows apart: the look-up for port 1 stays open, the one for port 2
    // is answered at once.
    harness.answers = {{1, Answer::started}, {2, Answer::found}};
    EXPECT_TRUE(harness.syn(1).empty());
    // The wait for a source ends after 1 s, half the time that a flow may wait for its name.
    EXPECT_EQ(harness.flows.nextExpiry(), std::optional<Duration>(1s));
    // The app sends its first packet again meanwhile; both wait.
    EXPECT_TRUE(harness.syn(1, 200ms).empty());
    EXPECT_EQ(harness.syn(2, 300ms), verdicts({{3, VerdictKind::allowFlow}}));
    EXPECT_EQ(harness.found(1, 400ms), verdicts({{1, VerdictKind::allowFlow}, {2, VerdictKind::allowFlow}}));
    // The provider is asked once per flow, not per packet: two calls for three packets.
    EXPECT_EQ(harness.provider.calls, (std::vector<std::string>{"new - token", "new - token"}));
    EXPECT_EQ(harness.flows.trackedFlows(), 0u);
    EXPECT_EQ(harness.flows.nextExpiry(), std::nullopt);
}

// A blocked app's flow whose look-up a flood of others' holds up: each bound of its wait must refuse it, since
// the provider, like one with an app rule, lets an unknown app's flow through.
TEST(QueuedFlows, AFlowWhoseSourceCannotBeHadInTimeIsRefusedNotLetThroughAsAnUnknownApps) {
    using Answer = QueuedFlows::SourceAnswer::Kind;
    struct Case {
        const char* name;
        Answer answer;
        std::function<std::vector<PacketVerdict>(SourcingHarness&)> reach;
        std::vector<PacketVerdict> expected;
    };
    // Each `reach` runs after the SYN has taken id 1, and its verdicts are appended to those the
    // SYN got. A busy look-up has the SYN refused at once; a started one holds it until a bound is
    // reached.
    const Case cases[] = {
        {"no look-up taken", Answer::busy, [](SourcingHarness&) { return std::vector<PacketVerdict>{}; },
         verdicts({{1, VerdictKind::dropFlow}})},
        {"waited too long", Answer::started,
         [](SourcingHarness& h) {
             // Pins the bound exactly: still waiting at 999 ms, refused at 1 s.
             EXPECT_TRUE(h.flows.expire(999ms).empty());
             return h.flows.expire(1s);
         },
         verdicts({{1, VerdictKind::dropFlow}})},
        {"too many packets held", Answer::started, [](SourcingHarness& h) { return h.syn(1); },
         verdicts({{1, VerdictKind::dropFlow}, {2, VerdictKind::dropFlow}})},
        {"forgotten under a flood of flows", Answer::started,
         [](SourcingHarness& h) {
             // There is room for one flow, so the one to port 2 pushes out the one that waits. The
             // refusal of packet 1 comes before the newcomer's own verdict.
             h.answers[2] = Answer::found;
             return h.syn(2);
         },
         verdicts({{1, VerdictKind::dropFlow}, {2, VerdictKind::allowFlow}})},
        {"its holder not found within the look-up's bounds", Answer::started,
         [](SourcingHarness& h) {
             const auto& [flow, ticket] = h.tickets.at(1);
             return h.flows.unsourced(flow, ticket, 100ms);
         },
         verdicts({{1, VerdictKind::dropFlow}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With room for one flow and one held packet, the second of either already reaches its
        // bound.
        SourcingHarness harness({.flowCapacity = 1, .heldPacketsPerFlow = 1});
        harness.provider.newFlowVerdict = NewFlowVerdict::allow();
        harness.answers = {{1, c.answer}};
        auto result = harness.syn(1);
        const auto reached = c.reach(harness);
        result.insert(result.end(), reached.begin(), reached.end());
        EXPECT_EQ(result, c.expected);
        // A bare "new -" would mean that the provider was asked about a flow without its source,
        // and since it allows every flow here, that call would let the flow through.
        EXPECT_TRUE(std::ranges::none_of(harness.provider.calls, [](const auto& call) { return call == "new -"; }));
        EXPECT_EQ(harness.flows.trackedFlows(), 0u);
        // A source found too late changes nothing.
        if (harness.tickets.contains(1)) { EXPECT_TRUE(harness.found(1, 2s).empty()); }
    }
}

TEST(QueuedPacket, ASegmentTurnedIntoAResetKeepsItsFlowAndSequenceWithValidChecksums) {
    // The segment's own checksums are zero, so valid ones in the reset cannot have been copied
    // from it.
    const auto segment = packetBytes(true, false, kServer, 50000, 443, kAck, wireOf("server data"));
    const auto reset = QueuedPacket::resetInPlaceOf(segment);
    ASSERT_TRUE(reset);
    const auto parsed = QueuedPacket::parse(*reset, false);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->flow, QueuedPacket::parse(segment, false)->flow);
    EXPECT_TRUE(parsed->reset);
    EXPECT_TRUE(parsed->payload.empty());
    // Bytes 24 to 31 are the sequence and acknowledgement numbers, which begin four bytes into the
    // TCP header behind 20 bytes of IP header.
    EXPECT_EQ(Wire(reset->begin() + 24, reset->begin() + 32), Wire(segment.begin() + 24, segment.begin() + 32));
    // A valid checksum makes the ones' complement sum over the header, or the pseudo-header and segment, 0xffff.
    const auto sum = [](const Wire& bytes, std::uint32_t start) {
        // Adds 16-bit words in network order to `start`, so one sum can continue another, then
        // folds the carries back in: 0x1fffe becomes 0xfffe + 1 = 0xffff. The length must be even,
        // since an odd last byte would be left out.
        for (std::size_t index = 0; index + 1 < bytes.size(); index += 2)
            start +=
                std::to_integer<std::uint32_t>(bytes[index]) << 8 | std::to_integer<std::uint32_t>(bytes[index + 1]);
        while (start >> 16) start = (start & 0xffff) + (start >> 16);
        return start;
    };
    EXPECT_EQ(sum(Wire(reset->begin(), reset->begin() + 20), 0), 0xffffu);
    const Wire addresses(reset->begin() + 12, reset->begin() + 20);
    // The pseudo-header consists of both addresses, protocol 6 and the TCP length, which is 20
    // because a reset has a bare header and no payload.
    EXPECT_EQ(sum(Wire(reset->begin() + 20, reset->end()), sum(addresses, 6 + 20)), 0xffffu);
    EXPECT_FALSE(QueuedPacket::resetInPlaceOf(dnsAnswer("blocked.example", kServer)));
}

TEST(FilterTable, EveryQueueRuleBypassesAndTheScriptReplacesTheTable) {
    const auto script = FilterTable::script(7411);
    // Declaring the table first lets the delete succeed even where there was none, so the script
    // also works on its first load.
    EXPECT_TRUE(script.starts_with("table inet mirelund-filter\ndelete table inet mirelund-filter\n"));
    std::size_t queueRules = 0;
    for (const auto& rule : FilterTable::rules()) {
        const auto text = FilterTable::describe(rule, 7411);
        SCOPED_TRACE(text);
        EXPECT_NE(script.find(text), std::string::npos);
        if (rule.action != FilterTableRule::Action::queue) continue;
        ++queueRules;
        // With `bypass` the kernel lets packets go on when no program listens on the queue;
        // without it they would be dropped.
        EXPECT_TRUE(text.ends_with("queue flags bypass to 7411"));
        // A packet going round again with its verdict's bits must never be queued a second time.
        EXPECT_EQ(rule.packetMark, std::optional<std::uint32_t>(0));
    }
    // Keeps the loop from succeeding because it found no queue rule at all, and makes a change in
    // their number show up here.
    EXPECT_EQ(queueRules, 5u);
    EXPECT_NE(script.find("udp sport 53 ct direction reply queue"), std::string::npos);
    // Every new flow, whatever its protocol, so that none passes unjudged while app rules are in force.
    EXPECT_NE(script.find("ct mark & 0x70000000 == 0x00000000 ct state new queue"), std::string::npos);
    EXPECT_NE(script.find("meta l4proto udplite drop"), std::string::npos);
    // A watched flow's bare acknowledgements skip the queue; its data, SYN, FIN and RST never do.
    const auto bare = script.find("ct direction original ip version 4 ip hdrlength 5 ip protocol tcp ip length 52 "
                                  "tcp doff 8 tcp flags & (fin | syn | rst) == 0 accept");
    // The length of 52 is 20 bytes of IP header and 8 words, or 32 bytes, of TCP header, so the
    // rule fits only a segment without payload.
    EXPECT_NE(bare, std::string::npos);
    // Rules are tried in order, so the accept has to stand before the queue rule for the same
    // direction or the packets would be queued first.
    EXPECT_LT(bare, script.find("ct mark & 0x70000000 == 0x30000000 ct direction original queue"));
    // IPv6 counts only what follows its fixed header, so a length of 20 is just a TCP header of 5
    // words.
    EXPECT_NE(script.find("ct direction reply ip6 nexthdr tcp ip6 length 20 tcp doff 5"), std::string::npos);
}

} // namespace
} // namespace mirelund::platform

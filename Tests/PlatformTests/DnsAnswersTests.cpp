/*
 * Builds DNS responses byte by byte and parses them, then separately feeds ready-made answers to a
 * cache that leads from addresses back to names. The builders nest: a name becomes the owner of a
 * record, records go into a response, and parseDnsAnswers must return the addresses or an error
 * naming the place where reading stopped. The cache tests skip the wire format and pass in their
 * own times, so lifetimes are checked without waiting. A lookup can change which address is
 * forgotten next, so the order of calls in those tests matters.
 */
#include "Platform/NetFilter/DnsAnswers.h"
#include "Platform/NetFilter/DnsNameCache.h"

#include "PlatformTests/WireBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace mirelund::platform {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Puts a one-byte length before each label and a zero byte at the end, so "a.example" takes 1 + 1
// + 1 + 7 + 1 = 11 bytes. An empty name gives the zero byte alone, which is the root.
Wire dnsName(std::string_view name) {
    Wire wire;
    while (!name.empty()) {
        const auto dot = name.find('.');
        const auto label = name.substr(0, dot);
        appendWire(wire, withLength(wireOf(label), 1));
        // The last label has no dot behind it. Without the test for npos, dot + 1 would wrap to 0
        // and the loop would take the same label for ever.
        name = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    }
    wire.push_back(std::byte{0});
    return wire;
}

// A compression pointer: the two top bits mark it and the rest is an offset, here 12. That is
// where the 12-byte header ends and response() writes the question name.
const Wire kToQuestion = {std::byte{0xc0}, std::byte{12}};

// The class comes last among the parameters so that it can default to 1, but on the wire it stands
// between the type and the TTL.
Wire record(const Wire& owner, std::uint16_t type, std::uint32_t ttl, const Wire& data, std::uint16_t recordClass = 1) {
    Wire wire = owner;
    appendNumber(wire, type, 2);
    appendNumber(wire, recordClass, 2);
    appendNumber(wire, ttl, 4);
    appendWire(wire, withLength(data, 2));
    return wire;
}

Wire aRecord(const Wire& owner, std::uint32_t ttl, std::uint8_t last) {
    return record(owner, 1, ttl, Wire{std::byte{192}, std::byte{0}, std::byte{2}, std::byte{last}});
}

// A response to one question for `name`, with the records given as its answers.
Wire response(const Wire& question, std::initializer_list<Wire> answers, std::uint16_t flags = 0x8180) {
    Wire wire;
    appendNumber(wire, 0x1234, 2);
    appendNumber(wire, flags, 2);
    appendNumber(wire, 1, 2);
    appendNumber(wire, static_cast<std::uint32_t>(answers.size()), 2);
    // Four zero bytes fill the two record counts that stay empty. They bring the header to the 12
    // bytes that kToQuestion counts on.
    appendNumber(wire, 0, 4);
    appendWire(wire, question);
    // The question's type 1 and class 1, two bytes each, written as one number.
    appendNumber(wire, 0x00010001, 4);
    for (const auto& answer : answers) appendWire(wire, answer);
    return wire;
}

IpAddress v4(std::uint8_t last) {
    const std::uint8_t bytes[4] = {192, 0, 2, last};
    return IpAddress::v4(std::span<const std::uint8_t, 4>(bytes));
}

// The second record belongs to the alias target, yet its address must come back under the name
// asked about. Addresses keep their order on the wire, a TTL with its top bit set reads as 0, and
// the record of class 3 is left out.
TEST(DnsAnswers, MapsEveryAddressToTheNameAskedAbout) {
    Wire v6Data(16, std::byte{0});
    v6Data[0] = std::byte{0x20};
    v6Data[15] = std::byte{1};
    const auto wire =
        response(dnsName("www.example.org"),
                 {record(kToQuestion, 5, 300, dnsName("edge.cdn.example")), aRecord(dnsName("edge.cdn.example"), 60, 7),
                  record(kToQuestion, 28, 0x80000000u, v6Data), aRecord(kToQuestion, 30, 8),
                  /* class CHAOS */ record(kToQuestion, 1, 30, Wire(4, std::byte{9}), 3)});
    const auto answers = parseDnsAnswers(wire);
    ASSERT_TRUE(answers) << answers.error().where;
    std::array<std::uint8_t, 16> v6Bytes{0x20};
    v6Bytes[15] = 1;
    const DnsAnswers expected{"www.example.org", {{v4(7), 60}, {IpAddress::v6(v6Bytes), 0}, {v4(8), 30}}};
    EXPECT_EQ(*answers, expected);
}

// Response code 3 in 0x8183 makes the parser return no addresses even though the message carries
// one. That is still a successful parse, not an error.
TEST(DnsAnswers, TakesNothingFromAFailedLookupAndKeepsAtMost64) {
    const auto failed = parseDnsAnswers(response(dnsName("gone.example"), {aRecord(kToQuestion, 60, 1)}, 0x8183));
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->addresses.empty());

    Wire many = response(dnsName("many.example"), {});
    // Offset 7 is the low byte of the answer count. It has to match the 100 records appended
    // below, since the response was built with none.
    many[7] = std::byte{100};
    for (int index = 0; index < 100; ++index)
        appendWire(many, aRecord(kToQuestion, 60, static_cast<std::uint8_t>(index)));
    const auto capped = parseDnsAnswers(many);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->addresses.size(), 64u);
}

TEST(DnsAnswers, RefusesMalformedMessages) {
    // Takes the message by value, so each case changes its own copy and `plain` stays whole for
    // the next.
    const auto edited = [](Wire wire, std::size_t offset, int value) {
        wire[offset] = std::byte(value);
        return wire;
    };
    const auto plain = response(dnsName("a.example"), {aRecord(kToQuestion, 60, 1)});
    Wire longName;
    // Five labels of 60 bytes with their lengths and the final zero make 5 * 61 + 1 = 306 bytes.
    // Each label is within the limit of 63, so only the total is wrong.
    for (int label = 0; label < 5; ++label) appendWire(longName, withLength(wireOf(std::string(60, 'a')), 1));
    longName.push_back(std::byte{0});
    struct Case {
        const char* name;
        Wire bytes;
        const char* where;
    };
    // Offsets 2, 5 and 7 are the high byte of the flags and the low bytes of the question and
    // answer counts. The question in `plain` ends at 12 + 11 + 4 = 27, so a cut at 25 leaves half
    // of its type and class. Dropping the last 2 bytes leaves half of an address.
    const Case cases[] = {
        {"shorter than a header", Wire(11, std::byte{0}), "header"},
        {"a query", edited(plain, 2, 0x01), "flags"},
        {"another opcode", edited(plain, 2, 0x80 | 0x10), "flags"},
        {"two questions", edited(plain, 5, 2), "question count"},
        {"a question pointing at itself", response(kToQuestion, {}), "question name"},
        {"a pointer forwards", response(Wire{std::byte{0xc0}, std::byte{40}}, {}), "question name"},
        {"a reserved label type", response(Wire{std::byte{0x40}, std::byte{0}}, {}), "question name"},
        {"a name over 255 bytes", response(longName, {}), "question name"},
        {"a name that is no host name", response(dnsName("a b.example"), {}), "question name"},
        {"the root", response(dnsName(""), {}), "question name"},
        {"a question cut short", Wire(plain.begin(), plain.begin() + 25), "question"},
        {"an answer cut short", Wire(plain.begin(), plain.end() - 2), "answer data"},
        {"more answers than there are", edited(plain, 7, 2), "answer name"},
        {"an address of five bytes",
         response(dnsName("a.example"), {record(kToQuestion, 1, 60, Wire(5, std::byte{1}))}), "answer data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answers = parseDnsAnswers(c.bytes);
        ASSERT_FALSE(answers);
        EXPECT_STREQ(answers.error().where, c.where);
    }
}

DnsAnswers answersFor(std::string name, std::initializer_list<std::pair<std::uint8_t, std::uint32_t>> addresses) {
    DnsAnswers answers{std::move(name), {}};
    for (const auto& [last, ttl] : addresses) answers.addresses.push_back({v4(last), ttl});
    return answers;
}

using Names = std::vector<std::string>;

// A TTL of 5 is raised to 60 s, 3600 stays as it is, and a year is cut to 86400 s. The end is
// exclusive: a name is still found one second before it and gone at it.
TEST(DnsNameCache, KeepsEachNameForItsLifeWithinAMinuteAndADay) {
    DnsNameCache cache(16);
    cache.remember(answersFor("short.example", {{1, 5}}), 0s);
    cache.remember(answersFor("hour.example", {{2, 3600}}), 0s);
    cache.remember(answersFor("year.example", {{3, 365 * 86400}}), 0s);
    struct Probe {
        std::chrono::seconds at;
        std::uint8_t address;
        Names names;
    };
    const Probe probes[] = {
        {59s, 1, {"short.example"}},
        {60s, 1, {}},
        {3599s, 2, {"hour.example"}},
        {3600s, 2, {}},
        {86399s, 3, {"year.example"}},
        {86400s, 3, {}},
        {0s, 4, {}},
    };
    for (const auto& probe : probes) {
        SCOPED_TRACE(std::to_string(probe.at.count()) + " s, address " + std::to_string(probe.address));
        EXPECT_EQ(cache.namesOf(v4(probe.address), probe.at), probe.names);
    }
    EXPECT_EQ(cache.size(), 0u);
}

TEST(DnsNameCache, KeepsEveryNameOfAnAddressEachForItsOwnLife) {
    DnsNameCache cache(16);
    cache.remember(answersFor("M.Social.Example.", {{1, 600}}), 0s);
    // This entry lapses at 1 + 60 = 61 s, which is the moment probed below.
    cache.remember(answersFor("shared.example", {{1, 60}, {2, 60}}), 1s);
    EXPECT_EQ(cache.namesOf(v4(1), 2s), (Names{"shared.example", "m.social.example"})) << "folded, newest first";
    cache.remember(answersFor("m.social.example", {{1, 600}}), 3s);
    EXPECT_EQ(cache.namesOf(v4(1), 4s), (Names{"m.social.example", "shared.example"})) << "one entry per name";
    EXPECT_EQ(cache.namesOf(v4(1), 61s), Names{"m.social.example"}) << "the other name lapsed alone";
    // Replaces the end at 603 s with 100 + 60 = 160 s, so a repeated answer can shorten a life as
    // well as extend it.
    cache.remember(answersFor("m.social.example", {{1, 60}}), 100s);
    EXPECT_EQ(cache.namesOf(v4(1), 160s), Names{}) << "the later answer's life counts, however short";
    EXPECT_EQ(cache.namesOf(v4(2), 5s), Names{"shared.example"});
}

TEST(DnsNameCache, BoundsNamesPerAddressAndAddresses) {
    // Room for two addresses with three names each.
    DnsNameCache cache(2, 3);
    // A fourth name on one address forgets the one that would lapse first, whatever its age.
    cache.remember(answersFor("long.example", {{1, 3600}}), 0s);
    // Ends at 61 s, before the 3600, 602 and 603 s of the others, so this name goes although
    // "long.example" is older.
    cache.remember(answersFor("short.example", {{1, 60}}), 1s);
    cache.remember(answersFor("middle.example", {{1, 600}}), 2s);
    cache.remember(answersFor("new.example", {{1, 600}}), 3s);
    EXPECT_EQ(cache.namesOf(v4(1), 4s), (Names{"new.example", "middle.example", "long.example"}));
    // A third address forgets the one least recently answered or looked up.
    cache.remember(answersFor("two.example", {{2, 600}}), 5s);
    // This lookup matters beyond its count: it makes address 1 more recent than address 2, so the
    // third address pushes out address 2.
    EXPECT_EQ(cache.namesOf(v4(1), 6s).size(), 3u);
    cache.remember(answersFor("three.example", {{3, 600}}), 7s);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.namesOf(v4(2), 8s), Names{});
    EXPECT_EQ(cache.namesOf(v4(1), 8s).size(), 3u);
}

} // namespace
} // namespace mirelund::platform

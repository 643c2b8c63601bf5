/*
 * Builds ClientHello bytes with the wire helpers, hands them to `serverNameOfClientHello` and
 * checks which of its outcomes comes back: a name, a request for more bytes, no host named,
 * malformed input or input beyond the reader's limits. Most tests are tables whose rows pair bytes
 * with the exact text `describe` gives for the result, so both the kind of an error and the field
 * it stopped at are pinned. The truncation test instead feeds growing prefixes of one hello and
 * looks at the error kind itself. The malformed rows start from `standardHello()` and change
 * single bytes by offset, so they depend on its exact layout.
 */
#include "Platform/NetFilter/TlsServerName.h"

#include "PlatformTests/WireBytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace mirelund::platform {
namespace {

using namespace testing;
using Kind = HostPeekError::Kind;

const Wire kPadding = tlsExtension(21, Wire(40, std::byte{0}));
// Two nested lengths: "h2" gets a one-byte length, and the list holding it a two-byte one, so the
// body reads 00 03 02 68 32.
const Wire kAlpn = tlsExtension(16, withLength(withLength(wireOf("h2"), 1), 2));

Wire standardHello() { return inRecords(clientHello({serverNameExtension("www.example.org")})); }

// Flattens both outcomes to one string, so a table needs a single expected column. The "found "
// prefix keeps a name from passing for an error text.
std::string describe(const HostPeek& peek) { return peek ? "found " + *peek : peek.error().describe(); }

TEST(TlsServerName, ReadsTheNameWhereverTheClientPutsIt) {
    struct Case {
        const char* name;
        Wire bytes;
    };
    const Case cases[] = {
        {"the only extension", standardHello()},
        {"after others", inRecords(clientHello({kAlpn, kPadding, serverNameExtension("www.example.org")}))},
        {"behind another entry of the list",
         inRecords(clientHello({tlsExtension(0, withLength(
                                                    [] {
                                                        // An entry of type 9 stands before the host name's
                                                        // entry of type 0. The reader has to step over it by
                                                        // its own two-byte length to reach the name.
                                                        Wire list;
                                                        appendNumber(list, 9, 1);
                                                        appendWire(list, withLength(wireOf("other"), 2));
                                                        appendNumber(list, 0, 1);
                                                        appendWire(list, withLength(wireOf("www.example.org"), 2));
                                                        return list;
                                                    }(),
                                                    2))}))},
        {"split over records of 20 bytes", inRecords(clientHello({kAlpn, serverNameExtension("www.example.org")}), 20)},
        {"behind 20 KiB of padding, in two records",
         inRecords(clientHello({tlsExtension(21, Wire(20000, std::byte{0})), serverNameExtension("www.example.org")}))},
        {"followed by application data",
         [] {
             // Appends a whole record of type 0x17, version 3.3 and length 1. It follows a
             // complete hello, so it must not turn the result into a record type error, as the
             // same byte does inside a hello.
             auto wire = standardHello();
             appendWire(wire,
                        Wire{std::byte{0x17}, std::byte{3}, std::byte{3}, std::byte{0}, std::byte{1}, std::byte{0}});
             return wire;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(serverNameOfClientHello(c.bytes)), "found www.example.org");
    }
}

TEST(TlsServerName, ReadsAHelloAsATlsLibrarySendsIt) {
    std::ifstream file(MIRELUND_FUZZ_CORPUS "/TlsServerNameFuzzer/client-hello", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that can't be opened reads as empty text. Stopping here tells a missing corpus file
    // from a reader that failed on it.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(describe(serverNameOfClientHello(wireOf(text))), "found www.example.org");
}

TEST(TlsServerName, EveryTruncationWaitsForMoreUntilTheNameIsWhole) {
    // Records of 30 bytes put cuts inside record headers as well as inside fields, and the padding
    // after the name leaves prefixes that hold the whole name but not the whole hello.
    const auto hello = inRecords(clientHello({kAlpn, serverNameExtension("www.example.org"), kPadding}), 30);
    // The full size stands for "not found yet", since the loop stops one byte short of it.
    std::size_t firstFound = hello.size();
    for (std::size_t length = 0; length < hello.size(); ++length) {
        SCOPED_TRACE(length);
        const auto peek = serverNameOfClientHello(std::span(hello).first(length));
        if (peek) {
            EXPECT_EQ(*peek, "www.example.org");
            firstFound = std::min(firstFound, length);
        } else {
            EXPECT_EQ(peek.error().kind, Kind::incomplete);
            // Once some prefix gave the name, a longer one that asks for more fails here, because
            // its length is above `firstFound`.
            EXPECT_LT(length, firstFound) << "a longer prefix lost the name";
        }
    }
    // The name has to come out of a proper prefix: the reader may not hold out for the padding
    // behind it.
    EXPECT_LT(firstFound, hello.size());
}

TEST(TlsServerName, TellsWhenNoHostIsNamed) {
    struct Case {
        const char* name;
        Wire bytes;
        const char* error;
    };
    // These hellos are well formed, so the answer is "no host" rather than "malformed". The last
    // row has a server name extension, but its entry is of type 7, and so the search ends one
    // level deeper.
    const Case cases[] = {
        {"no extensions", inRecords(clientHello({})), "no host at extensions"},
        {"no server name among them", inRecords(clientHello({kAlpn, kPadding})), "no host at extensions"},
        {"a server name of another type", inRecords(clientHello({serverNameExtension("x", 7)})),
         "no host at server name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(serverNameOfClientHello(c.bytes)), c.error);
    }
}

TEST(TlsServerName, RefusesMalformedAndOversizedHellos) {
    // Offsets into standardHello(): record header 0-4, handshake header 5-8, session id length 43, cipher
    // suites length 44-45, compression length 48, extensions length 50-51, server name extension length 54-55,
    // its list length 56-57.
    const auto edited = [](std::function<void(Wire&)> edit) {
        auto wire = standardHello();
        edit(wire);
        return wire;
    };
    // Overwrites one byte of a fresh hello. For example, `set(57, 1)` lowers the list length from
    // 18 (1 type byte, 2 length bytes, 15 of name) to 1, while the extension still holds 18 bytes
    // after that field.
    const auto set = [&](std::size_t offset, int value) {
        return edited([=](Wire& wire) { wire[offset] = std::byte(value); });
    };
    struct Case {
        const char* name;
        Wire bytes;
        const char* error;
    };
    const Case cases[] = {
        {"not a handshake record", set(0, 0x17), "malformed at record type"},
        {"not TLS", set(1, 2), "malformed at record version"},
        {"an empty record", edited([](Wire& w) { w[3] = w[4] = std::byte{0}; }), "malformed at record length"},
        {"a record over 16 KiB", edited([](Wire& w) {
             // 0x4001 is 16385, one byte more than the 16 KiB a record may hold.
             w[3] = std::byte{0x40};
             w[4] = std::byte{1};
         }),
         "malformed at record length"},
        {"not a ClientHello", set(5, 2), "malformed at handshake type"},
        {"a hello over 32 KiB",
         inRecords(clientHello({tlsExtension(21, Wire(40000, std::byte{0})), serverNameExtension("www.example.org")})),
         "beyond limits at handshake length"},
        {"a session id over 32 bytes", set(43, 33), "malformed at session id"},
        {"half a cipher suite", set(45, 3), "malformed at cipher suites"},
        {"no compression method", set(48, 0), "malformed at compression methods"},
        {"extensions longer than the hello", set(51, 200), "malformed at extensions length"},
        {"an extension past the hello's end", set(55, 200), "malformed at extension length"},
        {"a name list shorter than its extension", set(57, 1), "malformed at server name list"},
        {"a name that is no host name", inRecords(clientHello({serverNameExtension("exa mple.org")})),
         "malformed at server name"},
        {"a name over 255 bytes", inRecords(clientHello({serverNameExtension(std::string(300, 'a'))})),
         "malformed at server name length"},
        {"more than eight records before the name", inRecords(clientHello({kPadding, serverNameExtension("a.org")}), 8),
         "beyond limits at record count"},
        {"another record type inside the hello",
         [] {
             auto wire = inRecords(clientHello({kPadding, serverNameExtension("www.example.org")}), 50);
             // The first record takes 5 header bytes and 50 of payload, so offset 55 is the type
             // byte of the second record, where the hello is still going on.
             wire[55] = std::byte{0x17};
             return wire;
         }(),
         "malformed at record type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(serverNameOfClientHello(c.bytes)), c.error);
    }
}

} // namespace
} // namespace mirelund::platform

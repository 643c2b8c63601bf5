/*
 * Feeds HTTP/1 request heads, whole or cut short, to the function that finds which host a request
 * is meant for, and compares each answer as one line of text. A failure is described by its kind
 * and the part of the request where it arose, so the tables pin down both. They cover requests
 * whose host can be read, requests that need more bytes or name no usable host, and bytes that are
 * no HTTP/1 request.
 */
#include "Platform/NetFilter/HttpHost.h"

#include "PlatformTests/WireBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace mirelund::platform {
namespace {

using testing::wireOf;

// The prefix keeps a host apart from an error text, so a failure can't pass for a host that
// happens to read the same.
std::string peekOf(const std::string& request) {
    const auto peek = hostOfHttpRequest(wireOf(request));
    return peek ? "found " + *peek : peek.error().describe();
}

TEST(HttpHost, ReadsTheHostOfTheFirstRequest) {
    struct Case {
        const char* name;
        std::string request;
        const char* peek;
    };
    const Case cases[] = {
        {"the usual request", "GET / HTTP/1.1\r\nHost: example.com\r\n\r\n", "found example.com"},
        {"after other headers, with a port",
         "POST /form?a=1 HTTP/1.1\r\nUser-Agent: x\r\nHost: www.example.com:8080\r\n", "found www.example.com"},
        {"any letter case, tabs and bare line feeds", "GET / HTTP/1.0\nhOsT:\t example.org \n\n", "found example.org"},
        {"the first of two", "GET / HTTP/1.1\r\nHost: a.example\r\nHost: b.example\r\n\r\n", "found a.example"},
        {"an address", "GET / HTTP/1.1\r\nHost: 192.0.2.7:80\r\n\r\n", "found 192.0.2.7"},
        // A target that names its host wins over Host, as the server takes it, and needs no header at all.
        {"an absolute target", "GET http://other.example/ HTTP/1.1\r\nHost: example.net\r\n\r\n",
         "found other.example"},
        {"an absolute target with a port, user and query", "GET HTTPS://me:pw@other.example:8443?q=1 HTTP/1.1\r\n",
         "found other.example"},
        {"a CONNECT target", "CONNECT other.example:443 HTTP/1.1\r\nHost: example.net\r\n\r\n", "found other.example"},
        {"a header whose name ends in host", "GET / HTTP/1.1\r\nX-Host: evil.example\r\nHost: ok.example\r\n\r\n",
         "found ok.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(peekOf(c.request), c.peek);
    }
}

TEST(HttpHost, WaitsForMoreOrTellsWhyNoHostIsNamed) {
    struct Case {
        const char* name;
        std::string request;
        const char* peek;
    };
    // An incomplete head asks for more bytes and names the part being read. The blank line ends
    // that wait: a Host after it belongs to the body and doesn't count. The length bound ends it
    // too, as 9000 filler bytes exceed 8 KiB, which is 8192, whether they sit in a header or in an
    // unfinished request line.
    const Case cases[] = {
        {"nothing yet", "", "incomplete at method"},
        {"part of the method", "GE", "incomplete at method"},
        {"part of the request line", "GET /index.html HTTP/1.", "incomplete at request line"},
        {"part of the headers", "GET / HTTP/1.1\r\nAccept: */*\r\nHo", "incomplete at header"},
        {"a head without Host", "GET / HTTP/1.0\r\nAccept: */*\r\n\r\nHost: body.example\r\n", "no host at host"},
        {"an IPv6 address", "GET / HTTP/1.1\r\nHost: [2001:db8::1]:80\r\n\r\n", "no host at host"},
        {"an absolute target at an IPv6 address", "GET http://[2001:db8::1]/ HTTP/1.1\r\nHost: a.example\r\n\r\n",
         "no host at host"},
        {"a head whose Host lies past 8 KiB",
         "GET / HTTP/1.1\r\nCookie: " + std::string(9000, 'c') + "\r\nHost: a.example\r\n\r\n",
         "beyond limits at head length"},
        {"a request line over 8 KiB", "GET /" + std::string(9000, 'p'), "beyond limits at head length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(peekOf(c.request), c.peek);
    }
}

TEST(HttpHost, RefusesWhatIsNotAnHttpOneRequest) {
    struct Case {
        const char* name;
        std::string request;
        const char* peek;
    };
    // The first request is built with its length, 6, because it contains a zero byte that would
    // otherwise end the string after four. A method of 100 letters is refused at once, whereas the
    // short "GE" above may still grow into a valid one. HTTP/2's preface has a well-formed first
    // line, so it fails only at the version.
    const Case cases[] = {
        {"a TLS record", std::string("\x16\x03\x01\x02\x00\x01", 6), "malformed at method"},
        {"a method in lower case", "get / HTTP/1.1\r\nHost: a.example\r\n\r\n", "malformed at method"},
        {"an endless method", std::string(100, 'A'), "malformed at method"},
        {"no target", "GET HTTP/1.1\r\n", "malformed at request line"},
        {"HTTP/2's preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", "malformed at version"},
        {"a control character in the target", "GET /\x01 HTTP/1.1\r\nHost: a.example\r\n\r\n", "malformed at target"},
        {"a Host that is no host name", "GET / HTTP/1.1\r\nHost: a example\r\n\r\n", "malformed at host"},
        {"a port that is no number", "GET / HTTP/1.1\r\nHost: a.example:http\r\n\r\n", "malformed at host port"},
        {"an absolute target without a host", "GET http:/// HTTP/1.1\r\nHost: a.example\r\n\r\n", "malformed at host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(peekOf(c.request), c.peek);
    }
}

} // namespace
} // namespace mirelund::platform

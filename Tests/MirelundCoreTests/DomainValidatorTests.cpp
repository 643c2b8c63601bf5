/*
 * Checks how a list of host names is normalised or refused as a whole. A call first counts the
 * entries, then lower-cases and checks them, and drops repeats in the lower-cased form. The result
 * is either the cleaned list or a single DaemonError, with no partial list. Limits are tested on
 * both sides: labels of 63 and 64, names of 253 and 254, lists of 500 and 501.
 */
#include "MirelundCore/DomainValidator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirelund {
namespace {

using Names = std::vector<std::string>;

// A label of `length` letters followed by `rest`.
std::string label(std::size_t length, std::string_view rest = "") {
    std::string name(length, 'a');
    name.append(rest);
    return name;
}

// Labels of 63 characters joined by dots, then a last label that brings the name to `length`.
std::string nameOfLength(std::size_t length) {
    std::string name;
    while (length - name.size() > 64) name.append(label(63, "."));
    // For 253 the loop adds three blocks of 64 and leaves 61 letters for the last label. For 254
    // it leaves 62, still a legal label, so that name can be refused only for its total length.
    name.append(length - name.size(), 'a');
    return name;
}

TEST(DomainValidator, AcceptsPlainHostNamesInLowerCase) {
    struct Case {
        const char* name;
        std::string input;
        std::string output;
    };
    // The Kelvin sign is three bytes that lower-case to a plain k, so the alphabet has to be
    // checked after lower-casing. Its literal is split in two because a hex escape takes in every
    // hex digit that follows, and the e of "ernel" is one.
    const Case cases[] = {
        {"plain", "example.com", "example.com"},
        {"mixed case", "News.Example.COM", "news.example.com"},
        {"single label", "localhost", "localhost"},
        {"single letter", "x", "x"},
        {"all digits", "127.0.0.1", "127.0.0.1"},
        {"inner hyphens", "a--b.example", "a--b.example"},
        {"punycode", "xn--bcher-kva.example", "xn--bcher-kva.example"},
        {"label of 63", label(63, ".com"), label(63, ".com")},
        {"name of 253", nameOfLength(253), nameOfLength(253)},
        {"kelvin sign lower-cases to k",
         "\xE2\x84\xAA"
         "ernel.org",
         "kernel.org"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DomainValidator::validate(Names{c.input}), Names{c.output});
    }
}

TEST(DomainValidator, RefusesAnythingButAPlainHostName) {
    struct Case {
        const char* name;
        std::string input;
    };
    // The entries are refused and not repaired: spaces are not trimmed, a trailing dot is not
    // dropped, and no host is picked out of a URL.
    const Case cases[] = {
        {"empty", ""},
        {"trailing dot", "example.com."},
        {"leading dot", ".example.com"},
        {"two dots", "example..com"},
        {"leading space", " example.com"},
        {"trailing space", "example.com "},
        {"scheme", "https://example.com"},
        {"path", "example.com/news"},
        {"port", "example.com:443"},
        {"wildcard", "*.example.com"},
        {"underscore", "my_site.example"},
        {"non-ASCII letter", "b\xC3\xBC"
                             "cher.example"},
        {"dotted capital I lower-cases outside the alphabet", "\xC4\xB0nfo.example"},
        {"leading hyphen", "-example.com"},
        {"trailing hyphen", "example.com-"},
        {"label starting with hyphen", "www.-example.com"},
        {"label ending with hyphen", "www.example-.com"},
        {"label of 64", label(64, ".com")},
        {"name of 254", nameOfLength(254)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DomainValidator::validate(Names{c.input}), std::unexpected(DaemonError::invalidDomain));
    }
    // An empty list gets the same error as a malformed name, not an empty result.
    EXPECT_EQ(DomainValidator::validate(Names{}), std::unexpected(DaemonError::invalidDomain));
}

TEST(DomainValidator, DropsRepeatsAndKeepsTheOrderOfFirstAppearance) {
    // Example.COM becomes example.com before the comparison, so the fourth entry repeats the
    // second, and B.EXAMPLE repeats the first. Six entries leave four.
    const Names input{"b.example", "Example.COM", "a.example", "example.com", "B.EXAMPLE", "c.example"};
    EXPECT_EQ(DomainValidator::validate(input), (Names{"b.example", "example.com", "a.example", "c.example"}));
}

TEST(DomainValidator, FirstMalformedEntryEndsTheCall) {
    // The valid name ahead of the bad one is not returned.
    EXPECT_EQ(DomainValidator::validate(Names{"example.com", "bad name", "example.com"}),
              std::unexpected(DaemonError::invalidDomain));
}

TEST(DomainValidator, CountsEntriesBeforeDroppingRepeats) {
    EXPECT_EQ(DomainValidator::validate(Names(500, "example.com")), Names{"example.com"});
    // These 501 entries would shrink to one name, so the limit applies to the raw input.
    EXPECT_EQ(DomainValidator::validate(Names(501, "example.com")), std::unexpected(DaemonError::tooManyDomains));
    // The count is checked before any entry is looked at.
    EXPECT_EQ(DomainValidator::validate(Names(501, "not a name")), std::unexpected(DaemonError::tooManyDomains));
}

} // namespace
} // namespace mirelund

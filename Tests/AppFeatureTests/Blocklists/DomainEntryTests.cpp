#include "AppFeature/Blocklists/DomainEntry.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using namespace DomainEntry;

TEST(DomainEntry, TurnsWhatIsTypedIntoOneDomainOrTheSentenceWhyNot) {
    std::string longName; // 254 characters in labels of 60
    for (const char letter : {'a', 'b', 'c', 'd'}) longName.append(60, letter).push_back('.');
    longName.append(10, 'e');
    std::string longLabel(64, 'a');
    longLabel += ".com";
    const std::vector<std::string> existing = {"example.com", "Mixed.org"};
    struct Case {
        const char* name;
        std::string text;
        Result result;
    };
    const Case cases[] = {
        {"only spaces", "   \t\n", Empty{}},
        {"only a scheme", "https://", Empty{}},
        {"whole address", "  HTTPS://User:Pass@Shop.Example.COM:8443/path/x?q=1#top \n", Valid{"shop.example.com"}},
        {"at sign in the path", "https://news.example.org/people/@someone", Valid{"news.example.org"}},
        {"at sign in the query", "news.example.org?from=a@b.c", Valid{"news.example.org"}},
        {"trailing dots", "example.net...", Valid{"example.net"}},
        {"www stays", "www.example.net", Valid{"www.example.net"}},
        {"port without scheme", "example.net:80", Valid{"example.net"}},
        {"held exactly", "Example.com", Duplicate{"example.com"}},
        {"held in another case", "mixed.org", Valid{"mixed.org"}},
        {"wildcard", "*.example.com", Invalid{"That is not a valid domain name."}},
        {"one word", "localhost", Invalid{"That needs a dot \u2014 like example.com."}},
        {"inner space before no dot", "local host", Invalid{"Domains cannot contain spaces."}},
        {"inner space", "example .com", Invalid{"Domains cannot contain spaces."}},
        {"too long", longName, Invalid{"That is too long for a domain name."}},
        {"leading hyphen", "-example.com", Invalid{"Domains cannot start or end with a hyphen."}},
        {"label ends with hyphen", "shop.example-.com", Invalid{"That is not a valid domain name."}},
        {"underscore", "my_site.com", Invalid{"That is not a valid domain name."}},
        {"accented letter", "caf\u00E9.fr", Invalid{"That is not a valid domain name."}},
        {"two dots", "example..com", Invalid{"That is not a valid domain name."}},
        {"label over 63", longLabel, Invalid{"That is not a valid domain name."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.text, existing), c.result);
    }
    EXPECT_EQ(normalise("  Caf\u00C9.FR/menu "), "caf\u00E9.fr");
}

} // namespace
} // namespace mirelund::app

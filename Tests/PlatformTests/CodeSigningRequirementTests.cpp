/*
 * Checks the parser that turns the text of a code requirement into an identifier and a team.
 * Accepted text is compared with the daemon's requirement from the fixtures, first as the core
 * writes it and then with other white space. Refused text must give both the offset where reading
 * stopped and what was expected there.
 */
#include "Platform/CodeSigning/CodeRequirement.h"
#include "PlatformTests/CodeSigningFixtures.h"

#include <gtest/gtest.h>

namespace mirelund::platform {
namespace {

// The text the core builds for the daemon.
constexpr const char* kDaemonText = R"(identifier "com.example.mirelund.daemon" and anchor apple generic )"
                                    R"(and certificate leaf[subject.OU] = "A1B2C3D4E5")";

TEST(CodeRequirement, ReadsTheTextTheCoreBuilds) {
    const auto& daemon = testing::kDaemonRequirement;
    EXPECT_EQ(parseRequirement(kDaemonText), daemon);
    EXPECT_EQ(parseRequirement(" identifier\t\"com.example.mirelund.daemon\"\nand  anchor apple generic and "
                               "certificate leaf[subject.OU]   =  \"A1B2C3D4E5\"  "),
              daemon)
        << "white space between words is free";
}

TEST(CodeRequirement, RefusesAnythingElseAndSaysWhere) {
    struct Case {
        const char* name;
        std::string text;
        RequirementError error;
    };
    const std::string tail = R"( and anchor apple generic and certificate leaf[subject.OU] = "A1B2C3D4E5")";
    // Ends in a space, so the word that a case appends starts exactly at head.size().
    const std::string head = R"(identifier "a" and anchor apple generic and certificate )";
    // Offsets count from 0 and point at the start of the word or character refused, or at the end
    // of text that stops too soon. In the unquoted case, "identifier" and a space fill 0 to 10, so
    // the missing quote is reported at 11. The daemon's text is 113 characters long, so after one
    // more space the further "or" stands at 114.
    const Case cases[] = {
        {"empty", "", {0, "'identifier'"}},
        {"unquoted identifier", "identifier com.example.mirelund.daemon" + tail, {11, "a quoted value"}},
        {"empty identifier", R"(identifier "")" + tail, {12, "a value"}},
        {"escape in a value", R"(identifier "com\"x")" + tail, {15, "a closing quote"}},
        {"unterminated value", R"(identifier "com.example)", {23, "a closing quote"}},
        {"words in another case", R"(Identifier "a")" + tail, {0, "'identifier'"}},
        {"anchor left out", R"(identifier "a" and certificate leaf[subject.OU] = "T")", {19, "'anchor'"}},
        {"another anchor",
         R"(identifier "a" and anchor apple and certificate leaf[subject.OU] = "T")",
         {32, "'generic'"}},
        {"another certificate field", head + R"(leaf[subject.CN] = "T")", {head.size(), "'leaf[subject.OU]'"}},
        {"operator run into its operands", head + R"(leaf[subject.OU]="T")", {head.size(), "'leaf[subject.OU]'"}},
        {"team left out", head + "leaf[subject.OU] =", {head.size() + 18, "a quoted value"}},
        {"a further clause", std::string(kDaemonText) + R"( or identifier "b")", {114, "the end of the requirement"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseRequirement(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), c.error);
    }
    // The first case covers the fields of this same error; here its wording is checked.
    EXPECT_EQ(parseRequirement("").error().describe(), "requirement refused at offset 0: expected 'identifier'");
}

} // namespace
} // namespace mirelund::platform

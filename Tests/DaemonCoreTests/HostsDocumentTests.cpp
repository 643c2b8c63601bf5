/*
 * Checks the text transformation behind the hosts file: adding one managed block, taking managed
 * blocks out, and telling whether a rewrite would change anything. It works on strings alone, with
 * no file access. Applying behaves as a removal followed by appending a fresh block at the end, so
 * the tests lean on two properties: applying twice equals applying once, and removing after
 * applying returns the user's lines. Much of the input is damaged on purpose, with markers that
 * nest, stray, lack a line feed or end in carriage returns.
 */
#include "DaemonCore/HostsDocument.h"

#include "MirelundCore/Uuid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirelund::daemon {
namespace {

using Domains = std::vector<std::string>;

// Parsed from lower case while kBegin spells the same identifier in upper case, so comparing
// against kBegin also pins the case that is written.
const Uuid kHostsSession = *Uuid::parse("6f0c2d1e-0000-4000-8000-00000000a11c");
const Uuid kOldSession = *Uuid::parse("0B5E55ED-0000-4000-8000-000000000001");

const std::string kBegin = "# BEGIN MIRELUND 6F0C2D1E-0000-4000-8000-00000000A11C\n";
const std::string kComment = "# Managed by Mirelund. Edits inside this block are overwritten.\n";
const std::string kEnd = "# END MIRELUND\n";
const std::string kUserHosts = "127.0.0.1\tlocalhost\n";
const std::string kOldBlock = "# BEGIN MIRELUND 0B5E55ED-0000-4000-8000-000000000001\n0.0.0.0\told.example\n" + kEnd;

// The block for one domain that already has its "www." form, as written for kHostsSession.
const std::string kNewsBlock = kBegin + kComment + "127.0.0.1\twww.news.example\n::1\twww.news.example\n" + kEnd;

TEST(HostsDocument, NamesAddTheWwwFormOnlyWhereItIsMissing) {
    EXPECT_EQ(HostsDocument::names(Domains{"b.example", "www.a.example", "a.example"}),
              (Domains{"b.example", "www.b.example", "www.a.example", "a.example", "www.a.example"}));
    EXPECT_EQ(HostsDocument::names(Domains{}), Domains{});
}

TEST(HostsDocument, RendersTheBlockLineByLine) {
    struct Case {
        const char* name;
        Domains domains;
        std::string block;
    };
    const Case cases[] = {
        {"one name gives four address lines",
         {"example.com"},
         kBegin + kComment +
             "127.0.0.1\texample.com\n::1\texample.com\n127.0.0.1\twww.example.com\n"
             "::1\twww.example.com\n" +
             kEnd},
        {"a www. name gives two", {"www.news.example"}, kNewsBlock},
        {"no domains: begin, comment and end only", {}, kBegin + kComment + kEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With an empty file as input, the result is the block and nothing more.
        EXPECT_EQ(HostsDocument::applying(c.domains, kHostsSession, ""), c.block);
    }
}

TEST(HostsDocument, AppliesTheBlockAtTheEndAndKeepsEverythingElse) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // Old blocks are cut wherever they stand and one new block goes at the end. A last line
    // without a line feed is given one first, or the begin marker would be glued to it. A lone
    // carriage return does not end a line, so "localhost\r" still gets its line feed. A marker
    // followed by "\r\n" does count as a marker, whereas one followed by "\r\r\n" is a user line
    // and survives.
    const Case cases[] = {
        {"empty file", "", kNewsBlock},
        {"last byte not a line feed", "127.0.0.1\tlocalhost", kUserHosts + kNewsBlock},
        {"last line ending in a lone carriage return", "127.0.0.1\tlocalhost\r",
         "127.0.0.1\tlocalhost\r\n" + kNewsBlock},
        {"ends with a line feed", kUserHosts, kUserHosts + kNewsBlock},
        {"blank line before the old block stays", kUserHosts + "\n" + kOldBlock, kUserHosts + "\n" + kNewsBlock},
        {"two old blocks, one in the middle", kOldBlock + kUserHosts + kOldBlock + "::1\tlocalhost\n",
         kUserHosts + "::1\tlocalhost\n" + kNewsBlock},
        {"a begin line never closed is no block; only the line itself goes", kUserHosts + kBegin + "0.0.0.0\tx\n",
         kUserHosts + "0.0.0.0\tx\n" + kNewsBlock},
        {"carriage returns outside the block kept", "a\r\n# BEGIN MIRELUND\r\n# END MIRELUND\r\nb\r\n",
         "a\r\nb\r\n" + kNewsBlock},
        // Ended by the line feed alone, the user's last lines would read as markers and go at the next apply.
        {"last line a user's end line with a carriage return", kUserHosts + "# END MIRELUND\r",
         kUserHosts + "# END MIRELUND\r\r\n" + kNewsBlock},
        {"last line a user's begin line with a carriage return", kUserHosts + "# BEGIN MIRELUND\r",
         kUserHosts + "# BEGIN MIRELUND\r\r\n" + kNewsBlock},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto applied = HostsDocument::applying(Domains{"www.news.example"}, kHostsSession, c.before);
        EXPECT_EQ(applied, c.after);
        EXPECT_TRUE(HostsDocument::containsManagedRegion(applied));
        // A second apply must change nothing, otherwise a file already in order would be rewritten
        // again and again.
        EXPECT_EQ(HostsDocument::applying(Domains{"www.news.example"}, kHostsSession, applied), applied);
        // Taken out again, the block leaves the user's lines as it found them, ended.
        EXPECT_EQ(HostsDocument::removingManagedRegion(applied), c.after.substr(0, c.after.size() - kNewsBlock.size()));
    }
}

TEST(HostsDocument, RemovesEveryRegionAndNothingElse) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // A region reaches from its begin line through its end line, and the end line closes it even
    // as the file's last bytes with no line feed. The blank line between two regions belongs to
    // the user and stays.
    const Case cases[] = {
        {"no marker: same bytes", kUserHosts + "x\n", kUserHosts + "x\n"},
        {"regions between user lines", kUserHosts + kOldBlock + "\n" + kOldBlock + kUserHosts,
         kUserHosts + "\n" + kUserHosts},
        {"end line without a line feed", kUserHosts + kBegin + "# END MIRELUND", kUserHosts},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HostsDocument::removingManagedRegion(c.before), c.after);
    }
}

// Markers that nest or stray: a removal takes out the regions and every marker line outside them, and not one
// other line, so nothing is left to pair up into a region around the user's lines; writing the block twice
// gives the bytes of writing it once.
TEST(HostsDocument, NestedAndStrayMarkersGoWithoutTakingAUserLine) {
    const std::string kOther = "# BEGIN MIRELUND 0B5E55ED-0000-4000-8000-000000000001\n";
    const std::string kPrinter = "10.0.0.1\tprinter\n";
    const std::string kNas = "10.0.0.2\tnas\n";
    const std::string kListed = "0.0.0.0\tad.example\n";
    struct Case {
        const char* name;
        std::string before;
        std::string removed;
    };
    // A region pairs an end with the nearest begin before it. In the first case kOther is
    // therefore a stray marker, the first kListed lies outside and is kept, and the region runs
    // from kBegin to the first kEnd. The second kEnd is stray too, so just its own line goes and
    // kPrinter stays.
    const Case cases[] = {
        {"nested begins, two ends", kUserHosts + kOther + kListed + kBegin + kListed + kEnd + kPrinter + kEnd + kNas,
         kUserHosts + kListed + kPrinter + kNas},
        {"two ends", kUserHosts + kBegin + kListed + kEnd + kPrinter + kEnd + kNas, kUserHosts + kPrinter + kNas},
        {"a stray end before a begin", kUserHosts + kEnd + kPrinter + kBegin + kListed + kEnd + kNas,
         kUserHosts + kPrinter + kNas},
        {"a begin with no end", kUserHosts + kBegin + kPrinter + kNas, kUserHosts + kPrinter + kNas},
        {"a begin with no end after a block", kUserHosts + kOldBlock + kPrinter + kOther + kNas,
         kUserHosts + kPrinter + kNas},
        {"crlf, nested",
         "a\r\n# BEGIN MIRELUND 1\r\n# BEGIN MIRELUND 2\r\n0.0.0.0 x\r\n# END MIRELUND\r\nb\r\n"
         "# END MIRELUND\r\nc\r\n",
         "a\r\nb\r\nc\r\n"},
        {"a stray end as the last line without line feed", kUserHosts + kOldBlock + kPrinter + "# END MIRELUND",
         kUserHosts + kPrinter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto removed = HostsDocument::removingManagedRegion(c.before);
        EXPECT_EQ(removed, c.removed);
        EXPECT_FALSE(HostsDocument::containsManagedRegion(removed));
        // A removal must not leave markers that a second removal would pair up, which would cost
        // the user the lines between them.
        EXPECT_EQ(HostsDocument::removingManagedRegion(removed), removed);

        const auto once = HostsDocument::applying(Domains{"www.news.example"}, kHostsSession, c.before);
        // Applying to damaged text gives exactly what a removal leaves, plus the block, so both
        // must treat stray markers alike.
        EXPECT_EQ(once, c.removed + kNewsBlock);
        EXPECT_EQ(HostsDocument::applying(Domains{"www.news.example"}, kHostsSession, once), once);
        EXPECT_EQ(HostsDocument::removingManagedRegion(once), c.removed);
    }
}

// The tick rewrites the file only when its rewrite differs from the bytes: a rewrite that claimed to match a
// file it does not match would leave a block damaged.
TEST(HostsDocument, RewritesMatchOnlyTheExactBytesTheyWrite) {
    const std::string withBlock = kUserHosts + kNewsBlock;
    struct Case {
        const char* name;
        std::string bytes;
        bool same;
    };
    // User lines ahead of the block are carried over, so changing them still matches. An extra
    // "\n" at the end is a blank user line that moves in front of the block: the rewrite has the
    // same length but different bytes, so comparing sizes would not do. With the last byte
    // missing, the end line still closes the region and the rewrite puts its line feed back.
    const Case cases[] = {
        {"the block as written", withBlock, true},
        {"a byte more at the end", withBlock + "\n", false},
        {"a byte less at the end", withBlock.substr(0, withBlock.size() - 1), false},
        {"another user line before the block", "127.0.0.1\tlocalhosts\n" + kNewsBlock, true},
        {"a block line changed", kUserHosts + kBegin + kComment + "127.0.0.1\twww.news.example\n" + kEnd, false},
        {"another session's block", kUserHosts + kOldBlock, false},
        {"no block", kUserHosts, false},
        {"a user line after the block", withBlock + kUserHosts, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rewrite offers its result as whole text, as pieces and as a comparison; the three
        // are held against applying so that they cannot drift apart.
        const auto rewrite = HostsDocument::application(Domains{"www.news.example"}, kHostsSession, c.bytes);
        const auto text = HostsDocument::applying(Domains{"www.news.example"}, kHostsSession, c.bytes);
        EXPECT_EQ(rewrite.text(), text);
        std::string joined;
        for (const auto piece : rewrite.pieces()) joined += piece;
        EXPECT_EQ(joined, text);
        EXPECT_EQ(rewrite.equals(c.bytes), c.same);
        // Checks the table itself: the expected flag has to agree with a plain comparison of the
        // bytes.
        EXPECT_EQ(c.same, text == c.bytes);
        // A removal leaves the bytes alone when they hold neither a region nor a stray marker. The
        // search for the upper-case word covers stray markers, and no user line in these cases
        // contains it.
        EXPECT_EQ(HostsDocument::removal(c.bytes).equals(c.bytes),
                  !HostsDocument::containsManagedRegion(c.bytes) && c.bytes.find("MIRELUND") == std::string::npos);
    }
}

TEST(HostsDocument, ApplyAndRemoveCyclesNeitherAddNorLoseLines) {
    const std::string originals[] = {kUserHosts + "\n", "127.0.0.1\tlocalhost", ""};
    for (const auto& original : originals) {
        SCOPED_TRACE(original);
        const auto firstRound =
            HostsDocument::removingManagedRegion(HostsDocument::applying(Domains{"a.example"}, kOldSession, original));
        auto bytes = firstRound;
        for (int round = 0; round < 3; ++round) {
            const auto applied = HostsDocument::applying(Domains{"a.example"}, kHostsSession, bytes);
            bytes = HostsDocument::removingManagedRegion(applied);
        }
        EXPECT_EQ(bytes, firstRound);
        // Text that was empty or already ended in a line feed has nothing to gain, so even the
        // first round must return it unchanged.
        if (original.empty() || original.back() == '\n') { EXPECT_EQ(firstRound, original); }
    }
}

} // namespace
} // namespace mirelund::daemon

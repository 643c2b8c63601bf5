#include "DaemonCore/PfctlPacketFilter.h"
#include "DaemonCoreTests/RecordingRunner.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

namespace mirelund::daemon {
namespace {

using BoundedProcess::Invocation;
using BoundedProcess::Result;
using platform::LogLevel;
using platform::testing::CaptureLogSink;
using platform::testing::contentsOf;
using platform::testing::TempRoot;
using platform::testing::writeFile;
using testing::RecordingRunner;
using Arguments = std::vector<std::string>;
using Invocations = std::vector<Invocation>;
using Addresses = std::set<std::string>;

const std::string kAnchor = "com.apple/100.com.example.mirelund";

// Leaving out the input gives an empty optional, which is not equal to empty text on standard
// input.
Invocation pfctl(Arguments arguments, std::optional<std::string> input = std::nullopt) {
    return {"/sbin/pfctl", std::move(arguments), std::move(input), 10};
}

const Invocation kEnable = pfctl({"-E"});
const Invocation kMainRules = pfctl({"-s", "rules"});
const Invocation kStates = pfctl({"-s", "states"});
const Invocation kFlushRules = pfctl({"-a", kAnchor, "-F", "rules"});
const Invocation kFlushTables = pfctl({"-a", kAnchor, "-F", "Tables"});
const Invocation kShowTable = pfctl({"-a", kAnchor, "-t", "cut", "-T", "show"});

// The expected rules come from BreakCut itself, so these tests pin down which phase and addresses
// are loaded, not the wording of the rules.
Invocation load(CutPhase phase, const Addresses& addresses) {
    return pfctl({"-a", kAnchor, "-f", "-"}, BreakCut::ruleset(phase, addresses));
}

// The token line comes last, after other output, so the filter has to search for it.
const Result kEnabled{0, "No ALTQ support in kernel\nALTQ related functions disabled\n"
                         "pf enabled\nToken : 4242424242\n"};
// The wildcard covers kAnchor, whose name starts with com.apple/, and no quick rule stands ahead
// of it.
const Result kAppleAnchorRules{0, "scrub-anchor \"com.apple/*\" all fragment reassemble\n"
                                  "anchor \"com.apple/*\" all\n"};
const Addresses kCut = {"192.0.2.10", "198.51.100.7", "2001:db8::2"};

// Members are built in the order they are declared, and the filter is made from the store, the
// sink and the tool, so it has to stay last. The boot is read through a callback, which lets a
// test move to another boot by assigning to the string.
class PfctlPacketFilterTest : public ::testing::Test {
protected:
    // A packet-filter tool that hands out a token and whose main ruleset lets the anchor take effect.
    [[nodiscard]] static RecordingRunner workingTool() {
        RecordingRunner tool;
        answer(tool, {"-E"}, kEnabled);
        answer(tool, {"-s", "rules"}, kAppleAnchorRules);
        return tool;
    }

    static void answer(RecordingRunner& tool, Arguments arguments, Result result) {
        tool.answer(std::string(PfctlPacketFilter::tool), std::move(arguments), std::move(result));
    }

    // Every filter made here uses the same reference file, so a second one acts like a restarted
    // daemon. Its boot callback captures the fixture and must not outlive it.
    [[nodiscard]] PfctlPacketFilter filterRunning(BoundedProcess::Runner run) {
        return PfctlPacketFilter(std::move(run), references, sink, [this] { return boot; });
    }

    // A failed ASSERT_TRUE returns from this helper only: the test is marked as failed, but its
    // body runs on.
    void storeReference(const std::string& token, const std::string& takenIn) {
        ASSERT_TRUE(references.save({token, takenIn}));
    }

    [[nodiscard]] bool referenceFileExists() const { return std::filesystem::exists(references.fileURL()); }

    TempRoot folder;
    PfReferenceStore references{folder / "support", nullptr};
    std::string boot = "boot-A";
    std::shared_ptr<CaptureLogSink> sink = std::make_shared<CaptureLogSink>();
    RecordingRunner tool = workingTool();
    PfctlPacketFilter filter = filterRunning(tool.runner());
};

TEST_F(PfctlPacketFilterTest, FirstCutOfABootTakesAReferenceLoadsAndEndsTrackedConnections) {
    answer(tool, {"-s", "states"},
           {0, "all tcp 10.0.0.5:52311 -> 192.0.2.10:443       ESTABLISHED:ESTABLISHED\n"
               "all tcp 2001:db8::5[50000] -> 2001:db8::2[443]       ESTABLISHED:ESTABLISHED\n"});

    EXPECT_EQ(filter.cut(CutPhase::closing, kCut, TrackedStates::kill), BreakCutStatus::ready);
    // The rules must be in force before connections are ended, or a client could reconnect in
    // between.
    EXPECT_EQ(tool.invocations(), (Invocations{
                                      kEnable,
                                      load(CutPhase::closing, kCut),
                                      kMainRules,
                                      kStates,
                                      pfctl({"-k", "0.0.0.0/0", "-k", "192.0.2.10"}),
                                      pfctl({"-k", "::/0", "-k", "2001:db8::2"}),
                                  }));
    EXPECT_EQ(contentsOf(references.fileURL()), R"({"token":"4242424242","bootID":"boot-A"})");
    EXPECT_TRUE(sink->messages().empty());

    // A daemon restarted in the same boot goes on with the reference.
    RecordingRunner restarted = workingTool();
    // The token is already on disk under boot-A, so -E is not run again and pf does not count a
    // second reference. With keep, the connections are not even listed.
    EXPECT_EQ(filterRunning(restarted.runner()).cut(CutPhase::holding, kCut, TrackedStates::keep),
              BreakCutStatus::ready);
    EXPECT_EQ(restarted.invocations(), (Invocations{load(CutPhase::holding, kCut), kMainRules}));
}

TEST_F(PfctlPacketFilterTest, WithoutTheWholeConnectionListingEveryBreakAddressLosesItsConnections) {
    struct Case {
        const char* name;
        Result states;
    };
    const Case cases[] = {
        {"cut short", {0, "all tcp 10.0.0.5:52311 -> 192.0.2.10:443       ESTABLISHED:ESTABLISHED\n", true}},
        {"failed", {1, "pfctl: DIOCGETSTATES: Cannot allocate memory\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRunner listing = workingTool();
        answer(listing, {"-s", "states"}, c.states);
        EXPECT_EQ(filterRunning(listing.runner()).cut(CutPhase::closing, kCut, TrackedStates::kill),
                  BreakCutStatus::ready);
        // Counting from the end fits both passes: the first begins with -E, while the second finds
        // the reference already stored and makes one run fewer.
        const Invocations kills(listing.invocations().end() - 3, listing.invocations().end());
        EXPECT_EQ(kills, (Invocations{
                             pfctl({"-k", "0.0.0.0/0", "-k", "192.0.2.10"}),
                             pfctl({"-k", "0.0.0.0/0", "-k", "198.51.100.7"}),
                             pfctl({"-k", "::/0", "-k", "2001:db8::2"}),
                         }));
    }
}

TEST_F(PfctlPacketFilterTest, AListingCutShortIsNoAnswer) {
    // Taken whole, this text would let the check pass, so the truncation flag alone decides here.
    answer(tool, {"-s", "rules"}, {0, "anchor \"com.apple/*\" all\n", true});
    EXPECT_EQ(filter.check(), BreakCutStatus::unavailable);

    // Without a reference of this boot the table is not read at all, and the result would be empty
    // for the wrong reason.
    storeReference("77", boot);
    answer(tool, {"-a", kAnchor, "-t", "cut", "-T", "show"}, {0, "   192.0.2.10\n", true});
    EXPECT_TRUE(filter.tableAddresses().empty());
}

TEST_F(PfctlPacketFilterTest, AReferenceOfAnEarlierBootIsDroppedWithoutGivingItBack) {
    storeReference("1111", "boot-old");
    EXPECT_EQ(filter.cut(CutPhase::settled, kCut, TrackedStates::keep), BreakCutStatus::ready);
    // There is no -X for 1111: a token does not outlive its boot, so the running kernel would not
    // know it. A fresh one takes its place on disk.
    EXPECT_EQ(tool.invocations(), (Invocations{kEnable, load(CutPhase::settled, kCut), kMainRules}));
    EXPECT_EQ(references.load(), (PfReference{"4242424242", "boot-A"}));
}

TEST_F(PfctlPacketFilterTest, TokenIsTheRestOfTheFirstTokenLine) {
    struct Case {
        const char* name;
        const char* output;
        std::optional<std::string> token;
    };
    // The line must begin exactly with the word Token, a space and a colon; blanks around the
    // value are trimmed. The value stays text: 18446744073709551615 is 2^64 - 1, too large for a
    // signed 64-bit integer.
    const Case cases[] = {
        {"trimmed", "pf enabled\r\nToken : \t 18446744073709551615  \n", "18446744073709551615"},
        {"first of two", "Token : 1\nToken : 2\n", "1"},
        {"no line", "pf already enabled\n", std::nullopt},
        {"no space before the colon", "Token: 1\n", std::nullopt},
        {"indented", "  Token : 1\n", std::nullopt},
        {"empty output", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PfctlPacketFilter::token(c.output), c.token);
    }
}

TEST_F(PfctlPacketFilterTest, WithoutAReferenceNothingIsLoaded) {
    struct Case {
        const char* name;
        Result enabled;
    };
    // Status 0 is not enough: without a token the reference could never be given back, so the last
    // case counts as a failure too.
    const Case cases[] = {
        {"tool fails", {1, "pfctl: /dev/pf: Permission denied\n"}},
        {"tool times out", {Result::timedOut, "/sbin/pfctl did not exit within 10 s"}},
        {"no token", {0, "pf enabled\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRunner failing = workingTool();
        answer(failing, {"-E"}, c.enabled);
        EXPECT_EQ(filterRunning(failing.runner()).cut(CutPhase::closing, kCut, TrackedStates::kill),
                  BreakCutStatus::unavailable);
        // Only -E has run, so no rules were loaded and no connection was ended. As no file is
        // written either, the next case also starts without a reference.
        EXPECT_EQ(failing.invocations(), Invocations{kEnable});
        EXPECT_FALSE(referenceFileExists());
    }
}

TEST_F(PfctlPacketFilterTest, AReferenceThatCannotBeKeptIsGivenBackAtOnce) {
    // A file where the support folder belongs makes every write fail.
    writeFile(folder / "support", "");
    EXPECT_EQ(filter.cut(CutPhase::closing, kCut, TrackedStates::kill), BreakCutStatus::unavailable);
    // A token that is not on disk would be lost when the daemon stops, and pf would go on counting
    // it. So it is given back straight away and nothing is loaded.
    EXPECT_EQ(tool.invocations(), (Invocations{kEnable, pfctl({"-X", "4242424242"})}));
}

TEST_F(PfctlPacketFilterTest, ARefusedLoadIsLogged) {
    answer(tool, {"-a", kAnchor, "-f", "-"}, {1, "stdin:2: syntax error\n"});
    EXPECT_EQ(filter.cut(CutPhase::closing, kCut, TrackedStates::kill), BreakCutStatus::unavailable);
    // Without rules in force, ended connections could simply come back, so the cut stops here. The
    // new reference is not given back.
    EXPECT_EQ(tool.invocations(), (Invocations{kEnable, load(CutPhase::closing, kCut)}));
    // The tool's output goes into the message unaltered, with its final newline.
    EXPECT_EQ(sink->messages(LogLevel::error),
              std::vector<std::string>{"pfctl refused the cut: stdin:2: syntax error\n"});
    EXPECT_EQ(sink->records().front().category, "cut");
}

TEST_F(PfctlPacketFilterTest, ACutThatCannotTakeEffectKillsNothing) {
    struct Case {
        const char* name;
        Result mainRules;
    };
    // In the second listing a quick rule stands ahead of the anchor. pf stops at the first quick
    // rule that matches, so outgoing packets would never reach the anchor's rules.
    const Case cases[] = {
        {"listing fails", {Result::couldNotStart, "posix_spawn /sbin/pfctl: No such file or directory"}},
        {"shadowed", {0, "pass out quick all\nanchor \"com.apple/*\" all\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRunner shadowing = workingTool();
        answer(shadowing, {"-s", "rules"}, c.mainRules);
        auto shadowed = filterRunning(shadowing.runner());
        EXPECT_EQ(shadowed.cut(CutPhase::closing, kCut, TrackedStates::kill), BreakCutStatus::unavailable);
        // With the main rules as the last run, neither the connection listing nor a kill can have
        // followed, although kill was asked for.
        EXPECT_EQ(shadowing.invocations().back(), kMainRules);
        EXPECT_EQ(shadowed.check(), BreakCutStatus::unavailable);
    }
}

TEST_F(PfctlPacketFilterTest, CheckLooksIntoNamedAnchorsWithoutTakingAReference) {
    answer(tool, {"-s", "rules"}, {0, "anchor \"vpn\" all\nanchor \"com.apple/*\" all\n"});
    // The anchor's listing counts whatever the tool's status.
    answer(tool, {"-a", "vpn", "-s", "rules"}, {1, "pass out quick proto tcp all\n"});
    EXPECT_EQ(filter.check(), BreakCutStatus::unavailable);
    EXPECT_EQ(tool.invocations(), (Invocations{kMainRules, pfctl({"-a", "vpn", "-s", "rules"})}));

    // The new answer replaces the earlier one, so the second check must list the anchor again.
    // This rule differs from the refused one in both interface and protocol; the test does not
    // tell which of them makes it acceptable.
    answer(tool, {"-a", "vpn", "-s", "rules"}, {0, "pass out quick on utun0 proto icmp all\n"});
    EXPECT_EQ(filter.check(), BreakCutStatus::ready);
    EXPECT_FALSE(referenceFileExists());
}

TEST_F(PfctlPacketFilterTest, ReleasingUncutEmptiesTheAnchorThenGivesTheReferenceBack) {
    storeReference("77", boot);
    // Starting with true makes the later check fail if -X is never run.
    bool fileLeftAtGiveBack = true;
    // Looks at the disk at the moment -X would run, then passes the call on to the shared
    // recorder.
    auto filterWatchingTheFile = filterRunning([&, record = tool.runner()](const Invocation& invocation) {
        if (invocation.arguments.front() == "-X") fileLeftAtGiveBack = referenceFileExists();
        return record(invocation);
    });
    EXPECT_TRUE(filterWatchingTheFile.uncut(EnableReference::release));
    EXPECT_EQ(tool.invocations(), (Invocations{kFlushRules, kFlushTables, pfctl({"-X", "77"})}));
    // The file must go before -X runs. A crash in between then leaves one reference too many,
    // whereas the other order would leave a file naming a reference pf no longer counts, and a
    // later cut would rely on it.
    EXPECT_FALSE(fileLeftAtGiveBack);
    EXPECT_FALSE(referenceFileExists());

    // With no reference left there is nothing to undo: the result is false and the three earlier
    // runs stay the only ones.
    EXPECT_FALSE(filterWatchingTheFile.uncut(EnableReference::release));
    EXPECT_EQ(tool.invocations().size(), 3u);
}

TEST_F(PfctlPacketFilterTest, KeepingUncutKeepsTheReference) {
    storeReference("77", boot);
    EXPECT_TRUE(filter.uncut(EnableReference::keep));
    EXPECT_EQ(tool.invocations(), (Invocations{kFlushRules, kFlushTables}));
    // With the token still stored, a later cut in this boot can skip -E.
    EXPECT_EQ(references.load(), (PfReference{"77", boot}));
}

TEST_F(PfctlPacketFilterTest, UncutDropsAStaleReferenceAndRunsNothing) {
    storeReference("77", "boot-old");
    // Rules loaded into an anchor are gone after a reboot, so a reference of an earlier boot
    // leaves nothing to flush.
    EXPECT_FALSE(filter.uncut(EnableReference::keep));
    EXPECT_TRUE(tool.invocations().empty());
    EXPECT_FALSE(referenceFileExists());
}

TEST_F(PfctlPacketFilterTest, TableAddressesAreReadOnlyUnderAReferenceOfThisBoot) {
    storeReference("77", boot);
    // Addresses come indented and the listing ends with a blank line, so each line is trimmed and
    // empty ones are dropped.
    answer(tool, {"-a", kAnchor, "-t", "cut", "-T", "show"}, {0, "   192.0.2.10\n   2001:db8::2\n \n"});
    EXPECT_EQ(filter.tableAddresses(), (Addresses{"192.0.2.10", "2001:db8::2"}));
    EXPECT_EQ(tool.invocations(), Invocations{kShowTable});

    // The text of a failed run must not be taken for an address.
    answer(tool, {"-a", kAnchor, "-t", "cut", "-T", "show"}, {1, "pfctl: Table does not exist.\n"});
    EXPECT_TRUE(filter.tableAddresses().empty());

    boot = "boot-B";
    EXPECT_TRUE(filter.tableAddresses().empty());
    // The count stays at two because the reference is stale once the boot has changed. Reading
    // leaves the stale file in place, whereas uncut removes it.
    EXPECT_EQ(tool.invocations().size(), 2u);
    EXPECT_TRUE(referenceFileExists());
}

} // namespace
} // namespace mirelund::daemon

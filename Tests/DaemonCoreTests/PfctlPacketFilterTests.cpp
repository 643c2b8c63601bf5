#include "DaemonCore/PfctlPacketFilter.h"
#include "DaemonCoreTests/FileHelpers.h"
#include "DaemonCoreTests/RecordingPfctl.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

namespace mirelund::daemon {
namespace {

using platform::LogLevel;
using platform::testing::CaptureLogSink;
using platform::testing::TempRoot;
using testing::contentsOf;
using testing::RecordingPfctl;
using testing::writeFile;
using Invocations = std::vector<RecordingPfctl::Invocation>;
using Addresses = std::set<std::string>;
using Result = PfctlPacketFilter::Result;

const std::string kAnchor = "com.apple/100.com.example.mirelund";
const RecordingPfctl::Invocation kEnable{{"-E"}, std::nullopt};
const RecordingPfctl::Invocation kMainRules{{"-s", "rules"}, std::nullopt};
const RecordingPfctl::Invocation kStates{{"-s", "states"}, std::nullopt};
const RecordingPfctl::Invocation kFlushRules{{"-a", kAnchor, "-F", "rules"}, std::nullopt};
const RecordingPfctl::Invocation kFlushTables{{"-a", kAnchor, "-F", "Tables"}, std::nullopt};
const RecordingPfctl::Invocation kShowTable{{"-a", kAnchor, "-t", "cut", "-T", "show"}, std::nullopt};

RecordingPfctl::Invocation load(CutPhase phase, const Addresses& addresses) {
    return {{"-a", kAnchor, "-f", "-"}, BreakCut::ruleset(phase, addresses)};
}

RecordingPfctl::Invocation giveBack(std::string token) {
    return {{"-X", std::move(token)}, std::nullopt};
}

const Result kEnabled{0, "No ALTQ support in kernel\nALTQ related functions disabled\npf enabled\nToken : 4242424242\n"};
const Result kAppleAnchorRules{0, "scrub-anchor \"com.apple/*\" all fragment reassemble\n"
                                  "anchor \"com.apple/*\" all\n"};
const Addresses kCut = {"192.0.2.10", "198.51.100.7", "2001:db8::2"};

class PfctlPacketFilterTest : public ::testing::Test {
protected:
    PfctlPacketFilterTest() {
        pfctl.answer({"-E"}, kEnabled);
        pfctl.answer({"-s", "rules"}, kAppleAnchorRules);
    }

    void storeReference(const std::string& token, const std::string& takenIn) {
        ASSERT_TRUE(references.save({token, takenIn}));
    }

    [[nodiscard]] bool referenceFileExists() const { return std::filesystem::exists(references.fileURL()); }

    TempRoot folder;
    PfReferenceStore references{folder / "support"};
    RecordingPfctl pfctl;
    std::string boot = "boot-A";
    std::shared_ptr<CaptureLogSink> sink = std::make_shared<CaptureLogSink>();
    PfctlPacketFilter filter{pfctl.runner(), references, sink, [this] { return boot; }};
};

TEST_F(PfctlPacketFilterTest, FirstCutOfABootTakesAReferenceLoadsAndEndsTrackedConnections) {
    pfctl.answer({"-s", "states"},
                 {0, "all tcp 10.0.0.5:52311 -> 192.0.2.10:443       ESTABLISHED:ESTABLISHED\n"
                     "all tcp 2001:db8::5[50000] -> 2001:db8::2[443]       ESTABLISHED:ESTABLISHED\n"});

    EXPECT_EQ(filter.cut(CutPhase::closing, kCut, TrackedStates::kill), BreakCutStatus::ready);
    EXPECT_EQ(pfctl.invocations, (Invocations{
                                     kEnable,
                                     load(CutPhase::closing, kCut),
                                     kMainRules,
                                     kStates,
                                     {{"-k", "0.0.0.0/0", "-k", "192.0.2.10"}, std::nullopt},
                                     {{"-k", "::/0", "-k", "2001:db8::2"}, std::nullopt},
                                 }));
    EXPECT_EQ(contentsOf(references.fileURL()), R"({"token":"4242424242","bootID":"boot-A"})");

    pfctl.invocations.clear();
    EXPECT_EQ(filter.cut(CutPhase::holding, kCut, TrackedStates::keep), BreakCutStatus::ready);
    EXPECT_EQ(pfctl.invocations, (Invocations{load(CutPhase::holding, kCut), kMainRules}));
    EXPECT_TRUE(sink->messages().empty());
}

TEST_F(PfctlPacketFilterTest, AReferenceOfAnEarlierBootIsDroppedWithoutGivingItBack) {
    storeReference("1111", "boot-old");
    EXPECT_EQ(filter.cut(CutPhase::settled, kCut, TrackedStates::keep), BreakCutStatus::ready);
    EXPECT_EQ(pfctl.invocations, (Invocations{kEnable, load(CutPhase::settled, kCut), kMainRules}));
    EXPECT_EQ(references.load(), (PfReference{"4242424242", "boot-A"}));
}

TEST_F(PfctlPacketFilterTest, TokenIsTheRestOfTheFirstTokenLine) {
    struct Case { const char* name; const char* output; std::optional<std::string> token; };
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
    struct Case { const char* name; Result enabled; };
    const Case cases[] = {
        {"tool fails", {1, "pfctl: /dev/pf: Permission denied\n"}},
        {"tool times out", {-2, "/sbin/pfctl did not exit within 10 s"}},
        {"no token", {0, "pf enabled\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pfctl.invocations.clear();
        pfctl.answer({"-E"}, c.enabled);
        EXPECT_EQ(filter.cut(CutPhase::closing, kCut, TrackedStates::kill), BreakCutStatus::unavailable);
        EXPECT_EQ(pfctl.invocations, Invocations{kEnable});
        EXPECT_FALSE(referenceFileExists());
    }
}

TEST_F(PfctlPacketFilterTest, AReferenceThatCannotBeKeptIsGivenBackAtOnce) {
    // A file where the support folder belongs makes every write fail.
    writeFile(folder / "support", "");
    EXPECT_EQ(filter.cut(CutPhase::closing, kCut, TrackedStates::kill), BreakCutStatus::unavailable);
    EXPECT_EQ(pfctl.invocations, (Invocations{kEnable, giveBack("4242424242")}));
}

TEST_F(PfctlPacketFilterTest, ARefusedLoadIsLogged) {
    pfctl.answer({"-a", kAnchor, "-f", "-"}, {1, "stdin:2: syntax error\n"});
    EXPECT_EQ(filter.cut(CutPhase::closing, kCut, TrackedStates::kill), BreakCutStatus::unavailable);
    EXPECT_EQ(pfctl.invocations, (Invocations{kEnable, load(CutPhase::closing, kCut)}));
    EXPECT_EQ(sink->messages(LogLevel::error), std::vector<std::string>{"pfctl refused the cut: stdin:2: syntax error\n"});
    EXPECT_EQ(sink->records().front().category, "cut");
}

TEST_F(PfctlPacketFilterTest, ACutThatCannotTakeEffectKillsNothing) {
    struct Case { const char* name; Result mainRules; };
    const Case cases[] = {
        {"listing fails", {-1, "posix_spawn /sbin/pfctl: No such file or directory"}},
        {"shadowed", {0, "pass out quick all\nanchor \"com.apple/*\" all\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pfctl.invocations.clear();
        pfctl.answer({"-s", "rules"}, c.mainRules);
        EXPECT_EQ(filter.cut(CutPhase::closing, kCut, TrackedStates::kill), BreakCutStatus::unavailable);
        EXPECT_EQ(pfctl.invocations.back(), kMainRules);
        EXPECT_EQ(filter.check(), BreakCutStatus::unavailable);
    }
}

TEST_F(PfctlPacketFilterTest, CheckLooksIntoNamedAnchorsWithoutTakingAReference) {
    pfctl.answer({"-s", "rules"}, {0, "anchor \"vpn\" all\nanchor \"com.apple/*\" all\n"});
    pfctl.answer({"-a", "vpn", "-s", "rules"}, {1, "pass out quick proto tcp all\n"});
    EXPECT_EQ(filter.check(), BreakCutStatus::unavailable);
    EXPECT_EQ(pfctl.invocations, (Invocations{kMainRules, {{"-a", "vpn", "-s", "rules"}, std::nullopt}}));

    pfctl.answer({"-a", "vpn", "-s", "rules"}, {0, "pass out quick on utun0 proto icmp all\n"});
    EXPECT_EQ(filter.check(), BreakCutStatus::ready);
    EXPECT_FALSE(referenceFileExists());
}

TEST_F(PfctlPacketFilterTest, ReleasingUncutEmptiesTheAnchorThenGivesTheReferenceBack) {
    storeReference("77", boot);
    bool fileLeftAtGiveBack = true;
    pfctl.onRun = [&](const RecordingPfctl::Invocation& invocation) {
        if (invocation.arguments.front() == "-X") fileLeftAtGiveBack = referenceFileExists();
    };
    EXPECT_TRUE(filter.uncut(EnableReference::release));
    EXPECT_EQ(pfctl.invocations, (Invocations{kFlushRules, kFlushTables, giveBack("77")}));
    EXPECT_FALSE(fileLeftAtGiveBack);
    EXPECT_FALSE(referenceFileExists());

    pfctl.invocations.clear();
    EXPECT_FALSE(filter.uncut(EnableReference::release));
    EXPECT_TRUE(pfctl.invocations.empty());
}

TEST_F(PfctlPacketFilterTest, KeepingUncutKeepsTheReference) {
    storeReference("77", boot);
    EXPECT_TRUE(filter.uncut(EnableReference::keep));
    EXPECT_EQ(pfctl.invocations, (Invocations{kFlushRules, kFlushTables}));
    EXPECT_EQ(references.load(), (PfReference{"77", boot}));
}

TEST_F(PfctlPacketFilterTest, UncutDropsAStaleReferenceAndRunsNothing) {
    storeReference("77", "boot-old");
    EXPECT_FALSE(filter.uncut(EnableReference::keep));
    EXPECT_TRUE(pfctl.invocations.empty());
    EXPECT_FALSE(referenceFileExists());
}

TEST_F(PfctlPacketFilterTest, TableAddressesAreReadOnlyUnderAReferenceOfThisBoot) {
    storeReference("77", boot);
    pfctl.answer({"-a", kAnchor, "-t", "cut", "-T", "show"}, {0, "   192.0.2.10\n   2001:db8::2\n \n"});
    EXPECT_EQ(filter.tableAddresses(), (Addresses{"192.0.2.10", "2001:db8::2"}));
    EXPECT_EQ(pfctl.invocations, Invocations{kShowTable});

    pfctl.answer({"-a", kAnchor, "-t", "cut", "-T", "show"}, {1, "pfctl: Table does not exist.\n"});
    EXPECT_TRUE(filter.tableAddresses().empty());

    pfctl.invocations.clear();
    boot = "boot-B";
    EXPECT_TRUE(filter.tableAddresses().empty());
    EXPECT_TRUE(pfctl.invocations.empty());
    EXPECT_TRUE(referenceFileExists());
}

} // namespace
} // namespace mirelund::daemon

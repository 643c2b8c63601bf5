/*
 * Checks how pf-style requests are answered by running nft and conntrack. The fixture hands a
 * typed request to the tool, whose runner is a recorder: a test sets what a program will answer,
 * reads the reply and compares the recorded runs with those it expects. Answers set on the
 * recorder and references kept in the temporary folder last from one request to the next within a
 * test, so the order of requests matters.
 */
#include "PfTool/PacketFilterTool.h"

#include "DaemonCore/BreakCut.h"
#include "DaemonCoreTests/RecordingRunner.h"
#include "PfTool/NftScript.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

namespace mirelund::pftool {
namespace {

using daemon::BoundedProcess::Invocation;
using daemon::BoundedProcess::Result;
using daemon::testing::RecordingRunner;
using platform::testing::TempRoot;
using Arguments = std::vector<std::string>;
using Invocations = std::vector<Invocation>;

const std::string kNft(PacketFilterTool::nft);
const std::string kConntrack(PacketFilterTool::conntrack);
const std::string kAnchor(daemon::BreakCut::anchor);
const Arguments kListRuleset = {"-j", "list", "ruleset", "inet"};
// Both results exit 0, so the JSON alone tells them apart: this one has no table object, and the
// table counts as missing.
const Result kNoTable{0, R"({"nftables": [{"metainfo": {"version": "1.0.6"}}]})"};
const Result kEmptyTable{0, R"({"nftables": [{"table": {"family": "inet", "name": "mirelund"}}]})"};

Invocation nft(Arguments arguments, std::optional<std::string> script = std::nullopt) {
    return {kNft, std::move(arguments), std::move(script), PacketFilterTool::runTimeout};
}

Invocation conntrack(Arguments arguments) {
    return {kConntrack, std::move(arguments), std::nullopt, PacketFilterTool::runTimeout};
}

class PacketFilterToolTest : public ::testing::Test {
protected:
    Reply answer(const Request& request, std::string_view input = {}) { return tool.answer(request, input); }

    TempRoot root;
    RecordingRunner runner;
    // Must stay above the tool: members are initialised in declaration order, and the tool is
    // built from both the runner and these references.
    EnableReferences references{root / "pf"};
    PacketFilterTool tool{runner.runner(), references};
};

TEST_F(PacketFilterToolTest, TheDaemonFindsItsAnchorInForceWhereverNftablesAnswers) {
    const auto mainRules = answer(ShowMainRules{});
    ASSERT_EQ(mainRules.status, 0);
    const auto anchorRules = [this](const std::string& name) { return answer(ShowAnchorRules{name}).output; };
    EXPECT_EQ(daemon::BreakCut::availability(mainRules.output, anchorRules), BreakCutStatus::ready);
    // One table listing is the whole cost: whatever availability asked through the callback
    // started no further run.
    EXPECT_EQ(runner.invocations(), Invocations{nft({"list", "tables"})});

    runner.answer(kNft, {1, "netlink: Error: cannot open socket: Operation not permitted\n"});
    EXPECT_EQ(answer(ShowMainRules{}), (Reply{1, "netlink: Error: cannot open socket: Operation not permitted\n"}));
}

TEST_F(PacketFilterToolTest, RefusesAListingThatIsNotNftsInOneLine) {
    // The JSON is valid and nft succeeded, but the set's name is an array. The reply must become a
    // failure, not a guess at the addresses.
    runner.answer(kNft, {0, R"({"nftables": [{"table": {"family": "inet", "name": "mirelund"}},
        {"set": {"family": "inet", "table": "mirelund", "name": ["cut4"], "elem": ["192.0.2.10"]}}]})"});
    EXPECT_EQ(answer(ShowCutTable{}), (Reply{1, "nft listed a set whose name is not text\n"}));
}

TEST_F(PacketFilterToolTest, LoadsOnlyARulesetItCouldRead) {
    const auto ruleset = daemon::BreakCut::ruleset(daemon::CutPhase::closing, {"192.0.2.10"});
    EXPECT_EQ(answer(LoadAnchor{}, ruleset), Reply{});
    // The table line alone would be readable, but the rule after it is not, so nothing of this
    // ruleset is loaded: the runs recorded below hold just the first load.
    EXPECT_EQ(answer(LoadAnchor{}, "table <cut> persist { }\nblock out all\n"),
              (Reply{1, "unsupported rule: block out all\n"}));
    EXPECT_EQ(runner.invocations(), Invocations{nft({"-f", "-"}, NftScript::load(*parseAnchorRuleset(ruleset)))});

    runner.answer(kNft, {1, "Error: Could not process rule: No such file or directory\n"});
    EXPECT_EQ(answer(LoadAnchor{}, ruleset).status, 1);
}

TEST_F(PacketFilterToolTest, TheLastReferenceGivenBackTakesTheTableAway) {
    // "Token : " is 8 characters long, so substr(8) begins at the number; stoull throws if none
    // follows.
    const auto token = [this] {
        const auto enabled = answer(Enable{});
        EXPECT_TRUE(enabled.output.starts_with("Token : ")) << enabled.output;
        return std::stoull(enabled.output.substr(8));
    };
    const auto first = token();
    const auto second = token();

    // Two references are out. Giving back the first leaves one and runs nothing; giving back the
    // second leaves none and runs the removal script. The same token given back again is an error.
    EXPECT_EQ(answer(Release{first}), Reply{});
    EXPECT_TRUE(runner.invocations().empty());
    EXPECT_EQ(answer(Release{second}), Reply{});
    EXPECT_EQ(runner.invocations(), Invocations{nft({"-f", "-"}, NftScript::remove())});
    EXPECT_EQ(answer(Release{second}).status, 1);
}

TEST_F(PacketFilterToolTest, EmptiesAndListsTheTableOnlyWhenItExists) {
    // Without a table both flushes succeed and send no script, while listing the cut table is an
    // error. Four requests make four listing runs and nothing else.
    runner.answer(kNft, kListRuleset, kNoTable);
    EXPECT_EQ(answer(FlushAnchorRules{}), Reply{});
    EXPECT_EQ(answer(FlushAnchorTables{}), Reply{});
    EXPECT_EQ(answer(ShowCutTable{}), (Reply{1, "Table does not exist.\n"}));
    EXPECT_EQ(answer(ShowAnchorRules{kAnchor}), Reply{});
    EXPECT_EQ(runner.invocations(), Invocations(4, nft(kListRuleset)));

    // This answer replaces the earlier one for the same arguments. Flushing now goes on to a
    // script, and listing an empty table succeeds with no output.
    runner.answer(kNft, kListRuleset, kEmptyTable);
    EXPECT_EQ(answer(FlushAnchorTables{}), Reply{});
    EXPECT_EQ(runner.invocations().back(), nft({"-f", "-"}, NftScript::flushSets()));
    EXPECT_EQ(answer(ShowCutTable{}), Reply{});
}

TEST_F(PacketFilterToolTest, AnotherAnchorHasNoRulesAndCostsNoRun) {
    EXPECT_EQ(answer(ShowAnchorRules{"com.apple/200.other"}), Reply{});
    EXPECT_TRUE(runner.invocations().empty());
}

TEST_F(PacketFilterToolTest, EndingNoConnectionIsNoFailure) {
    struct Case {
        const char* name;
        Result deleted;
        Reply reply;
    };
    // conntrack exits 1 both when nothing matched and when it was refused, so the status cannot
    // decide. The text does: "0 flow entries" becomes a success with "killed 0 states", while the
    // other two failures keep their text and end in status 1.
    const Case cases[] = {
        {"some ended",
         {0, "tcp 6 …\nconntrack v1.4.7 (conntrack-tools): 1 flow entries have been deleted.\n"},
         {0, "killed 1 states\n"}},
        {"none to end",
         {1, "conntrack v1.4.7 (conntrack-tools): 0 flow entries have been deleted.\n"},
         {0, "killed 0 states\n"}},
        {"refused",
         {1, "conntrack v1.4.7 (conntrack-tools): Operation failed: Operation not permitted\n"},
         {1, "conntrack v1.4.7 (conntrack-tools): Operation failed: Operation not permitted\n"}},
        {"not started",
         {Result::couldNotStart, "posix_spawn /usr/sbin/conntrack: No such file or directory"},
         {1, "posix_spawn /usr/sbin/conntrack: No such file or directory"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runner.answer(kConntrack, c.deleted);
        EXPECT_EQ(answer(KillStates{{Family::ipv6, "2001:db8::2"}}), c.reply);
        EXPECT_EQ(runner.invocations().back(), conntrack({"-D", "-f", "ipv6", "-d", "2001:db8::2"}));
    }
}

} // namespace
} // namespace mirelund::pftool

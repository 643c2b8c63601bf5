// A `mirelund` run inside the application: the names it gives become lists, and every outcome becomes the
// message the command shows, in this system's words.

#include "AppFeature/Intents/IntentCommandRun.h"
#include "AppFeatureTests/Intents/IntentWorld.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TaskProbe.h"

#include <gtest/gtest.h>

namespace mirelund::app::testing {
namespace {

using platform::IntentCall;
using platform::IntentMessage;

// Runs one command at a time against three saved lists and hands back the message it ends with.
// Each run builds a new client that knows only two things: the background component is not
// registered, and the readings. A complete start therefore gets no further than the installation
// check. The words function wraps its input in square brackets, so brackets around an expected
// message prove that it went through that function. Questions put to the person are collected in
// `asked` across runs.
class CommandRunWorld : public ::testing::Test {
protected:
    platform::testing::ManualClock clock;
    std::unique_ptr<platform::SerialQueue> queue = clock.makeQueue("main");
    platform::TaskQueue main{*queue};
    // "Social" and "Socks" share their first letters, so "so" fits both, while "news" fits one
    // list only.
    std::vector<Blocklist> saved{socialList(), newsList(), makeList("Socks", {"socks.example"}, {}, 7)};
    std::optional<IntentStart::Request> startedWith;
    std::vector<std::string> asked;
    bool goesAhead = true;
    std::expected<std::string, IntentRefused> answer = std::string("Blocking.");

    IntentMessage run(IntentCall call) {
        IntentSessionClient client;
        // Only the flows' outcome matters here: the client's own order is tested with the client.
        client.installationStatus = [] {
            return DaemonInstallationStatus{DaemonInstallationStatus::Kind::notRegistered, {}};
        };
        client.readings = [] { return intentReadings(); };
        const IntentCommandRun command{
            .client = client,
            .query = {[this] { return saved; }},
            .ask = [this](std::string question) -> boost::asio::awaitable<bool> {
                asked.push_back(std::move(question));
                co_return goesAhead;
            },
            .words = [](std::string_view text) { return "[" + std::string(text) + "]"; },
        };
        platform::testing::TaskProbe<IntentMessage> probe(main, command.run(std::move(call)));
        // Runs what is ready without moving the clock. The flow has to end in this call, because
        // the next line dereferences its result.
        clock.runReady();
        return *probe.value();
    }
};

TEST_F(CommandRunWorld, ANameThatFitsNoListOrSeveralIsRefused) {
    // The duration is given, so the list's name is the only thing left to refuse.
    const auto start = [](std::vector<std::string> lists) {
        return IntentCall{IntentCall::Action::start, std::move(lists), 30, false};
    };
    // "Work" is part of none of the three names, so the message offers all of them.
    EXPECT_EQ(run(start({"Work"})), (IntentMessage{IntentMessage::Kind::refused,
                                                   "[No block list is named \u201CWork\u201D. The lists are "
                                                   "\u201CSocial\u201D, \u201CNews\u201D, and \u201CSocks\u201D.]"}));
    // Case is ignored, and only the two lists that fit are offered; "News" is left out.
    EXPECT_EQ(run(start({"so"})),
              (IntentMessage{IntentMessage::Kind::refused, "[\u201Cso\u201D fits more than one list. The lists are "
                                                           "\u201CSocial\u201D and \u201CSocks\u201D.]"}));
}

TEST_F(CommandRunWorld, RefusalsAndMissingValuesComeBackInTheirOwnWords) {
    // Reaching the installation refusal proves that "news" was resolved to a list, since an
    // unknown name would have been refused first.
    EXPECT_EQ(run({IntentCall::Action::start, {"news"}, 30, false}),
              (IntentMessage{IntentMessage::Kind::refused,
                             "[Mirelund's background component isn't installed, so no session can start. Open Mirelund "
                             "from the menu bar to install it.]"}))
        << "a name found as part of one list's name";
    // Something missing is reported as usage, ahead of the installation check that would fail here
    // as well.
    EXPECT_EQ(run({IntentCall::Action::start, {}, std::nullopt, false}),
              (IntentMessage{IntentMessage::Kind::usage, "[Which list should Mirelund block?]"}));
    // With the list known, the duration is the next thing asked for.
    EXPECT_EQ(run({IntentCall::Action::start, {"Social"}, std::nullopt, false}),
              (IntentMessage{IntentMessage::Kind::usage, "[For how long should Mirelund block it?]"}));
    // A default call asks for the time left, and it has its own sentence for a component that is
    // not there.
    EXPECT_EQ(run(IntentCall{}),
              (IntentMessage{IntentMessage::Kind::refused,
                             "[Mirelund's background component isn't running, so Mirelund can't tell whether a block "
                             "is in place. Open Mirelund from the menu bar to set it up.]"}));
    // All four runs ended before the point at which a person would be asked.
    EXPECT_TRUE(asked.empty());
}

} // namespace
} // namespace mirelund::app::testing

#include "AppFeature/Blocklists/ListsSettingsModel.h"
#include "AppFeature/Shell/ListEditsAtQuit.h"
#include "AppFeatureTests/Blocklists/ListsPaneWorld.h"
#include "Platform/Testing/TaskProbe.h"

#include <gtest/gtest.h>

#include <chrono>

namespace mirelund::app {
namespace {

using namespace std::chrono_literals;
using platform::testing::TaskProbe;

// A quit waiting on list edits whose sending takes `sending`, on the virtual clock.
struct QuitRace {
    testing::ListsPaneWorld world;
    ListEditsAtQuit edits{[this](platform::Duration length) { return world.main.sleep(length); }};
    std::vector<std::chrono::milliseconds> answeredAt;
    std::vector<std::chrono::milliseconds> sentAt;

    void registerWindow(std::chrono::milliseconds sending, bool hasEdits = true) {
        edits.setWindow(ListEditsAtQuit::Window{[hasEdits] { return hasEdits; },
                                                [this, sending] { return sendingFor(this, sending); }});
    }
    [[nodiscard]] std::chrono::milliseconds now() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(world.clock.now());
    }
    [[nodiscard]] TaskProbe<void> quit() {
        return TaskProbe<void>(world.main, edits.send([this] { answeredAt.push_back(now()); }));
    }

private:
    static boost::asio::awaitable<void> sendingFor(QuitRace* race, std::chrono::milliseconds length) {
        co_await race->world.main.sleep(length);
        race->sentAt.push_back(race->now());
    }
};

TEST(ListEditsAtQuitRace, TheQuitIsAnsweredOnceWhenTheEditsAreSentOrTheBoundHasPassed) {
    const struct {
        const char* name;
        std::optional<std::chrono::milliseconds> sending; // none: no window
        std::vector<std::chrono::milliseconds> answeredAt;
        std::chrono::milliseconds returnsAt;
    } cases[] = {
        {"no window", std::nullopt, {0ms}, 0ms},
        {"edits sent in 0.3 s", 300ms, {300ms}, 2000ms},
        {"a sending that takes 5 s", 5000ms, {2000ms}, 5000ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuitRace race;
        if (c.sending) race.registerWindow(*c.sending);
        auto quit = race.quit();
        race.world.clock.runReady();
        while (!quit.ended() && race.now() < 10s) race.world.clock.advance(100ms);
        EXPECT_EQ(race.answeredAt, c.answeredAt);
        EXPECT_EQ(race.now(), c.returnsAt) << "it returns once both the sending and the bound have ended";
        if (c.sending) EXPECT_EQ(race.sentAt, std::vector{*c.sending}) << "the sending is never cut short";
    }
}

TEST(ListEditsAtQuitRace, EditsAreAskedOfTheRegisteredWindowAndTheModelItHoldsWeakly) {
    QuitRace race;
    EXPECT_FALSE(race.edits.hasEdits()) << "no window";
    race.registerWindow(300ms, false);
    EXPECT_FALSE(race.edits.hasEdits());

    auto model = race.world.model();
    int sends = 0;
    race.edits.setWindow(ListsSettingsModel::quitWindow(model, [&]() -> boost::asio::awaitable<void> {
        ++sends;
        co_return;
    }));
    EXPECT_FALSE(race.edits.hasEdits());
    (void)model->add("Evenings");
    EXPECT_TRUE(race.edits.hasEdits());
    TaskProbe<void> sending(race.world.main, race.edits.window()->send());
    race.world.clock.runReady();
    EXPECT_EQ(sends, 1);

    model.reset();
    EXPECT_FALSE(race.edits.hasEdits()) << "the model is gone";
    auto quit = race.quit();
    race.world.clock.advance(2s);
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(race.answeredAt, std::vector{0ms});
}

} // namespace
} // namespace mirelund::app

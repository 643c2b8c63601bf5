/*
 * Checks typed values kept over a preferences domain: how stored JSON becomes a value, how a write
 * reaches the domain and the other holders, and how observers hear of it. Holders are cheap
 * handles; the value belongs to the SharedValues they are made from, so two holders of one key see
 * the same thing. The main queue belongs to a manual clock, and the observer test lets it run with
 * runReady, which makes the moment of each evaluation exact.
 */
#include "Platform/Observation/Observer.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"

#include <gtest/gtest.h>

#include <thread>

namespace mirelund::platform {
namespace {

const PreferenceKey<bool> kFlag{"flag", false};
const PreferenceKey<double> kSeconds{"seconds", 1800.0};
const PreferenceKey<int> kMinutes{"minutes", 45};
const PreferenceKey<std::optional<bool>> kMaybe{"maybe", std::nullopt};
const PreferenceKey<std::optional<std::string>> kText{"text", std::nullopt};
const MemoryKey<int> kSection{"section", 0};

class SharedValueTest : public ::testing::Test {
protected:
    testing::ManualClock clock;
    // The scheduler and the shared values keep using this queue, so it is declared before them and
    // outlives them: members are destroyed in reverse order.
    std::unique_ptr<SerialQueue> main = clock.makeQueue("main");
    ObservationScheduler scheduler{*main};
    InMemoryPreferencesDomain domain;
    std::shared_ptr<testing::CaptureLogSink> sink = std::make_shared<testing::CaptureLogSink>();
    SharedValues values{domain, *main, Logger(sink, "test", "shared")};
};

// A value stored with another JSON type than the key's reads as the default, and so does an absent one.
TEST_F(SharedValueTest, ReadsTheDefaultForAbsentOrMistypedValues) {
    struct Case {
        const char* name;
        const char* key;
        Json stored;
    };
    // Nothing is converted by guesswork: 1 is not true, "3600" is not parsed, and 3.5 is not
    // rounded but gives the default 45.
    const Case cases[] = {
        {"number for Boolean", "flag", Json(1)},           {"text for real", "seconds", Json("3600")},
        {"fraction for integer", "minutes", Json(3.5)},    {"text for optional Boolean", "maybe", Json("true")},
        {"null for optional text", "text", Json(nullptr)},
    };
    // Goes past the keys' types, which is how a value of the wrong type can get into the domain at
    // all.
    for (const auto& c : cases) domain.changeFromOutside(c.key, c.stored);
    InMemoryPreferencesDomain fresh;
    SharedValues freshValues{fresh, *main, Logger(sink, "test", "shared")};
    for (auto* shared : {&values, &freshValues}) {
        EXPECT_FALSE(Shared(*shared, kFlag).get());
        EXPECT_EQ(Shared(*shared, kSeconds).get(), 1800.0);
        EXPECT_EQ(Shared(*shared, kMinutes).get(), 45);
        EXPECT_EQ(Shared(*shared, kMaybe).get(), std::nullopt);
        EXPECT_EQ(Shared(*shared, kText).get(), std::nullopt);
    }
    // An integral number is a real, and a real with no fraction an integer.
    domain.changeFromOutside("seconds", Json(3600));
    domain.changeFromOutside("minutes", Json(30.0));
    EXPECT_EQ(Shared(values, kSeconds).get(), 3600.0);
    EXPECT_EQ(Shared(values, kMinutes).get(), 30);
}

TEST_F(SharedValueTest, WritesStoreTheValueAndEveryHolderSeesIt) {
    Shared first(values, kMaybe);
    Shared second(values, kMaybe);
    // False is a value of its own here: it is stored and must not be confused with the absent
    // value that follows.
    first.set(false);
    EXPECT_EQ(second.get(), std::optional(false));
    EXPECT_EQ(domain.value("maybe"), Json(false));
    second.set(std::nullopt);
    EXPECT_EQ(first.get(), std::nullopt);
    EXPECT_FALSE(domain.value("maybe")) << "an absent optional is no key at all";

    Shared memory(values, kSection);
    // The holder that writes is gone at the end of this line, and the value stays.
    Shared(values, kSection).set(3);
    EXPECT_EQ(memory.get(), 3);
    EXPECT_EQ(domain.values(), PreferenceValues{}) << "a memory value is never stored";
}

TEST_F(SharedValueTest, ObserversEvaluateAgainWhenAnyHolderThreadOrProcessChangesTheValue) {
    Shared flag(values, kFlag);
    Shared section(values, kSection);
    std::vector<std::pair<bool, int>> rendered;
    Observer view(scheduler, [&] { rendered.emplace_back(flag.get(), section.get()); });
    // The first evaluation reads both values, and from then on a change to either of them brings
    // another.
    view.evaluate();

    Shared(values, kFlag).set(false); // equal: no change
    clock.runReady();
    EXPECT_EQ(rendered.size(), 1u);

    Shared(values, kFlag).set(true); // another holder, in this process
    clock.runReady();
    // Joined before the queue runs, so the write is complete when the observer looks.
    std::thread([&] { Shared(values, kSection).set(2); }).join(); // another thread
    clock.runReady();
    domain.changeFromOutside("flag", Json(false)); // another process
    clock.runReady();
    domain.changeFromOutside("flag", Json(false)); // the same value again
    clock.runReady();
    // Five writes follow the first evaluation. The two that repeat the current value add nothing,
    // so four entries remain, each differing from the one before in a single value.
    EXPECT_EQ(rendered, (std::vector<std::pair<bool, int>>{{false, 0}, {true, 0}, {true, 2}, {false, 2}}));
}

TEST_F(SharedValueTest, ChangesUnderTheLockAreNeverLost) {
    Shared minutes(values, kMinutes);
    constexpr int kRounds = 2000;
    auto add = [&] {
        // Reading and writing happen in one step under the lock. With get and then set, both
        // threads could read 45 and both store 46, and one addition would be gone.
        for (int round = 0; round < kRounds; ++round) minutes.withLock([](int& value) { ++value; });
    };
    std::thread other(add);
    add();
    other.join();
    // 45 + 2 * 2000 = 4045, in memory and in the domain alike, so the last store must also carry
    // the last value.
    EXPECT_EQ(minutes.get(), 45 + 2 * kRounds);
    EXPECT_EQ(domain.value("minutes"), Json(45 + 2 * kRounds));
}

TEST_F(SharedValueTest, ABindingReadsAndWritesTheSharedValue) {
    // Made from a temporary holder, so the binding has to work after that holder is gone.
    auto binding = Shared(values, kSeconds).binding();
    binding.set(60.0);
    EXPECT_EQ(Shared(values, kSeconds).get(), 60.0);
    EXPECT_EQ(binding.get(), 60.0);
}

} // namespace
} // namespace mirelund::platform

#include "Platform/Runtime/SequenceChecker.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace mirelund::platform {
namespace {

struct MainQueueCounter {
    void add() {
        mainQueueOnly_.check();
        ++count;
    }
    int count = 0;
    SequenceChecker mainQueueOnly_;
};

TEST(SequenceChecker, BindsAtItsFirstCheckAndEndsTheProcessOnAnotherThread) {
#ifdef NDEBUG
    GTEST_SKIP() << "the checks run in builds without NDEBUG";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Made on one thread and used on another, as a model made before the main queue runs.
    std::optional<MainQueueCounter> counter;
    std::thread([&] { counter.emplace(); }).join();
    counter->add();
    counter->add();
    EXPECT_EQ(counter->count, 2);
    // A copy is a new object, free to live on another thread.
    MainQueueCounter copy = *counter;
    std::thread([&] { copy.add(); }).join();
    EXPECT_EQ(copy.count, 3);
    EXPECT_DEATH(std::thread([&] { counter->add(); }).join(),
                 "MainQueueCounter::add\\(\\) was called off the main queue's thread");
#endif
}

} // namespace
} // namespace mirelund::platform

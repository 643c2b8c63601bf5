#include "Platform/Runtime/Cancellation.h"
#include "Platform/Runtime/Spawnable.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace mirelund::platform {
namespace {

namespace asio = boost::asio;

// What a spawned task's completion was handed.
struct SpawnEnd {
    bool ran = false;
    std::exception_ptr failure;
    std::optional<int> value;
};

// A task cancelled while it runs — as a view task whose own change drops its view — that then ends without
// waiting again: the spawn's own last look must not throw it out of the event loop.
asio::awaitable<void> cancelsItselfThenReturns(asio::cancellation_signal& signal) {
    signal.emit(asio::cancellation_type::terminal);
    co_return;
}
asio::awaitable<void> cancelsItselfThenFails(asio::cancellation_signal& signal) {
    signal.emit(asio::cancellation_type::terminal);
    throw std::runtime_error("its own failure");
    co_return;
}
asio::awaitable<int> cancelsItselfThenAnswers(asio::cancellation_signal& signal) {
    signal.emit(asio::cancellation_type::terminal);
    co_return 7;
}

template <typename Body>
SpawnEnd spawnAndRun(Body body) {
    asio::io_context io;
    asio::cancellation_signal signal;
    SpawnEnd end;
    // Spawned from a turn of the loop, as the view host and the task groups spawn, so the body starts at once.
    asio::post(io, [&] {
        asio::co_spawn(io, spawnable(body(signal)),
                       asio::bind_cancellation_slot(signal.slot(), [&end](std::exception_ptr failure, auto... value) {
                           end.ran = true;
                           end.failure = failure;
                           if constexpr (sizeof...(value) == 1) end.value = (value, ...);
                       }));
    });
    io.run();
    return end;
}

TEST(Spawnable, ATaskCancelledWhileItRunsEndsThroughItsCompletion) {
    const auto returned = spawnAndRun(cancelsItselfThenReturns);
    EXPECT_TRUE(returned.ran);
    EXPECT_FALSE(returned.failure);

    const auto failed = spawnAndRun(cancelsItselfThenFails);
    ASSERT_TRUE(failed.ran);
    ASSERT_TRUE(failed.failure);
    try {
        std::rethrow_exception(failed.failure);
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "its own failure");
    }

    const auto answered = spawnAndRun(cancelsItselfThenAnswers);
    EXPECT_TRUE(answered.ran);
    EXPECT_FALSE(answered.failure);
    EXPECT_EQ(answered.value, 7);
}

} // namespace
} // namespace mirelund::platform

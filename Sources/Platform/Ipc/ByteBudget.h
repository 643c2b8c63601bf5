#pragma once

#include <atomic>
#include <cstddef>

namespace mirelund::platform {

// A number of bytes that several holders share, so that together they never hold more than `limit`. Any
// thread may take and give back; a take that would go over the limit takes nothing.
class ByteBudget {
public:
    explicit ByteBudget(std::size_t limit) : limit_(limit) {}
    ByteBudget(const ByteBudget&) = delete;
    ByteBudget& operator=(const ByteBudget&) = delete;

    [[nodiscard]] bool take(std::size_t bytes);
    // Gives back bytes taken before; never more than were.
    void giveBack(std::size_t bytes) { used_.fetch_sub(bytes); }
    [[nodiscard]] std::size_t used() const { return used_.load(); }
    [[nodiscard]] std::size_t limit() const { return limit_; }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> used_{0};
};

} // namespace mirelund::platform

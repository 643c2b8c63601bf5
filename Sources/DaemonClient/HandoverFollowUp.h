#pragma once

// At most one extra look at the daemon, planned by its owner after every read: while an update of the daemon is
// handed over (30 s and 60 s after the difference was first seen; once, 30 s on, for an owner that first learns of
// it after both), and once, 30 s on, after a failed read outside a handover, not again until a read succeeds.
// The owner's `refresh` is the look; it usually reads again and plans again.
//
// Main queue only, like its owner. Each `plan` cancels the pending look first. A look cancelled in its sleep runs
// nothing. The look holds the follow-up weakly: once the follow-up is gone the look still runs `refresh` (which
// holds its owner weakly) but keeps no marks. The look forgets its own handle before `refresh`, so the `plan`
// that `refresh` makes does not cancel the look that is running it.

#include "MirelundCore/Date.h"
#include "Platform/Runtime/SequenceChecker.h"
#include "Platform/Runtime/SerialQueue.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace mirelund::app {

class HandoverFollowUp : public std::enable_shared_from_this<HandoverFollowUp> {
public:
    // A sleep on a clock that keeps counting while the machine sleeps.
    using Sleep = std::function<boost::asio::awaitable<void>(platform::Duration)>;
    using Refresh = std::function<boost::asio::awaitable<void>()>;

    HandoverFollowUp() = default;
    HandoverFollowUp(const HandoverFollowUp&) = delete;
    HandoverFollowUp& operator=(const HandoverFollowUp&) = delete;

    // `failed`: the read gave no usable answer, as the owner defines it. The look runs on `executor`.
    void plan(bool failed, std::optional<Date> dueSince, Date now, const Sleep& sleep, Refresh refresh,
              const boost::asio::any_io_executor& executor);

    // Cancels the pending look, for an owner that goes away and wants no look after it.
    void cancelLook();

private:
    struct Look;

    void schedule(double after, bool afterFailure, const Sleep& sleep, Refresh refresh,
                  const boost::asio::any_io_executor& executor);

    std::shared_ptr<Look> look_;
    bool sawItFinishing_ = false;
    bool lookedPastTheGrace_ = false;
    bool lookedAfterFailure_ = false;
    platform::SequenceChecker mainQueueOnly_;
};

} // namespace mirelund::app

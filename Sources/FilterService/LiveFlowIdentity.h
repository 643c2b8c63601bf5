#pragma once

#include "FilterService/FlowIdentifying.h"
#include "MirelundCore/AuditToken.h"
#include "MirelundCore/BoundedMemory.h"
#include "Platform/AppIdentity/AppIdentitySource.h"

#include <functional>
#include <mutex>

namespace mirelund::filter {

// Resolves audit tokens through the platform's app identities and remembers each answer per process (pid and
// pid version), the oldest of `cacheCapacity` forgotten first, so that a process's later flows cost one
// look-up under a lock. `never` is remembered like any answer: a process that cannot be named is not read
// again while it stays remembered. A process that is still the token's once its source found no app for it
// runs no installed app (`noApp`); one gone by then could not be named (`never`). A token that is not 32 bytes
// is `never` and leaves the memory alone. The
// source is read with no lock held, so two flows of a new process may both read it; the later store wins.
// `forgetAll` (after the installed apps changed) empties the memory, and an answer read before it is not kept.
class LiveFlowIdentity final : public FlowIdentifying {
public:
    static constexpr std::int64_t cacheCapacity = 512;

    // Whether the process a token names still runs (its pid has the token's version).
    using StillRuns = std::function<bool(const platform::ProcessToken&)>;
    [[nodiscard]] static bool stillRuns(const platform::ProcessToken& token);

    // `source` must outlive this.
    explicit LiveFlowIdentity(const platform::AppIdentitySource& source, StillRuns runs = stillRuns)
        : source_(source), runs_(std::move(runs)) {}

    [[nodiscard]] AppIdentityAnswer resolve(std::span<const std::byte> token) override;
    // Whether `resolve` would answer from memory, reading nothing.
    [[nodiscard]] bool remembers(std::span<const std::byte> token);
    void forgetAll();

private:
    [[nodiscard]] AppIdentityAnswer read(std::span<const std::byte> token) const;

    const platform::AppIdentitySource& source_;
    StillRuns runs_;
    std::mutex mutex_;
    BoundedMemory<AuditToken, AppIdentityAnswer> cache_{cacheCapacity};
    std::uint64_t generation_ = 0;
};

} // namespace mirelund::filter

#pragma once

#include "Platform/NetFilter/InProcessNetFilter.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Runtime/UniqueFd.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace mirelund::filter {

// Synthetic flows for the filter program's test platform, read as lines from a FIFO that the test writes:
//   flow <number> <host or -> <pid or ->             a new flow of that process (its audit token read now)
//   data <number> <host or -> <in|out> <bytes>       a piece of that flow's data
// Each verdict is logged as "flow <number>: new <drop|allow|filterData>" or "flow <number>: data
// <drop|allow|pass>". Lines longer than `longestLine` and lines of any other form are skipped, so what is
// written can cost the filter no more than a bounded buffer.
class FlowScript {
public:
    static constexpr std::size_t longestLine = 4096;

    // Opens the FIFO (refusing anything else) and reads it on `queue`.
    [[nodiscard]] static std::expected<std::unique_ptr<FlowScript>, std::string>
    open(const std::filesystem::path& fifo, platform::SerialQueue& queue, platform::InProcessNetFilter& platform,
         platform::FilterProvider& provider, platform::Logger log);

    // Runs one line.
    void run(std::string_view line);

private:
    FlowScript(platform::UniqueFd fd, platform::InProcessNetFilter& platform, platform::FilterProvider& provider,
               platform::Logger log);
    void readAvailable();

    platform::UniqueFd fd_;
    platform::InProcessNetFilter& platform_;
    platform::FilterProvider& provider_;
    platform::Logger log_;
    std::string pending_;
    bool skipping_ = false;
    platform::Cancellable watch_;
};

} // namespace mirelund::filter

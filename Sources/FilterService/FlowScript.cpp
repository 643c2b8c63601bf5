/*
 * Turns text lines from a FIFO into calls on the in-process packet filter and logs the verdicts.
 * `open` checks the FIFO and puts a watch on the queue; the watch calls `readAvailable`, which
 * cuts the bytes at newlines and hands whole lines to `run`. An unfinished line waits in
 * `pending_` between reads, so a line may arrive in several pieces. No flow is remembered here:
 * `run` builds it afresh from the line, and its number alone ties a `data` line to an earlier
 * `flow` line.
 */
#include "FilterService/FlowScript.h"

#include "Platform/AppIdentity/ProcessToken.h"
#include "Platform/Text/WholeNumber.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <sstream>

namespace mirelund::filter {
namespace {

[[nodiscard]] std::string_view newName(platform::NewFlowVerdict::Kind kind) {
    switch (kind) {
    case platform::NewFlowVerdict::Kind::drop: return "drop";
    case platform::NewFlowVerdict::Kind::allow: return "allow";
    case platform::NewFlowVerdict::Kind::filterData: return "filterData";
    }
    return "?";
}

[[nodiscard]] std::string_view dataName(platform::DataVerdict::Kind kind) {
    switch (kind) {
    case platform::DataVerdict::Kind::drop: return "drop";
    case platform::DataVerdict::Kind::allow: return "allow";
    case platform::DataVerdict::Kind::pass: return "pass";
    }
    return "?";
}

// The number's bytes go to the front of the identifier, so the same number gives the same flow on
// later lines. A host of "-" leaves the hostname unset.
[[nodiscard]] platform::FilterFlow flowNumbered(std::uint64_t n, const std::string& host) {
    platform::FilterFlow flow;
    std::memcpy(flow.identifier.data(), &n, sizeof n);
    if (host != "-") flow.remoteHostname = host;
    return flow;
}

} // namespace

std::expected<std::unique_ptr<FlowScript>, std::string>
FlowScript::open(const std::filesystem::path& fifo, platform::SerialQueue& queue,
                 platform::InProcessNetFilter& platform, platform::FilterProvider& provider, platform::Logger log) {
    // Read and write, so that the FIFO never reads as ended while no writer has it open.
    platform::UniqueFd fd(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return std::unexpected(fmt::format("cannot open {}: {}", fifo.string(), std::strerror(errno)));
    struct stat status {};
    // The opened descriptor is checked rather than the path, so what was checked is what is read.
    if (::fstat(fd.get(), &status) != 0 || !S_ISFIFO(status.st_mode))
        return std::unexpected(fmt::format("{} is not a FIFO", fifo.string()));
    std::unique_ptr<FlowScript> script(new FlowScript(std::move(fd), platform, provider, std::move(log)));
    // The callback holds a plain pointer, which stays good when the unique_ptr moves to the
    // caller. `watch_` is the last member and so is destroyed before the buffer and descriptor the
    // callback uses.
    auto watch = queue.watchReadable(script->fd_.get(), [raw = script.get()] { raw->readAvailable(); });
    if (!watch) return std::unexpected(watch.error().describe());
    script->watch_ = std::move(*watch);
    return script;
}

FlowScript::FlowScript(platform::UniqueFd fd, platform::InProcessNetFilter& platform,
                       platform::FilterProvider& provider, platform::Logger log)
    : fd_(std::move(fd)), platform_(platform), provider_(provider), log_(std::move(log)) {}

void FlowScript::readAvailable() {
    char buffer[4096];
    // Drains the FIFO; since the descriptor is non-blocking, an empty one makes `read` fail and
    // ends the loop instead of holding up the queue.
    for (;;) {
        const auto count = ::read(fd_.get(), buffer, sizeof buffer);
        if (count <= 0) return;
        for (const char c : std::string_view(buffer, static_cast<std::size_t>(count))) {
            if (c == '\n') {
                if (!skipping_) run(pending_);
                pending_.clear();
                skipping_ = false;
            } else if (!skipping_) {
                pending_.push_back(c);
                // A line of 4096 bytes still runs; the 4097th byte empties the buffer, and the
                // rest is dropped up to the next newline, after which reading starts afresh.
                if (pending_.size() > longestLine) {
                    pending_.clear();
                    skipping_ = true;
                }
            }
        }
    }
}

void FlowScript::run(std::string_view line) {
    std::istringstream words{std::string(line)};
    std::string command, numberText, host;
    words >> command >> numberText >> host;
    const auto n = platform::wholeNumber<std::uint64_t>(numberText);
    if (!n || host.empty()) return;
    auto flow = flowNumbered(*n, host);
    if (command == "flow") {
        std::string pidText;
        words >> pidText;
        // Without a readable pid or a token for it, the flow is still sent, just with no audit
        // token.
        if (const auto pid = platform::wholeNumber<pid_t>(pidText)) {
            if (auto token = platform::ProcessToken::ofProcess(*pid)) {
                const auto bytes = token->bytes();
                flow.sourceAppAuditToken.emplace(bytes.begin(), bytes.end());
            }
        }
        const auto verdict = platform_.newFlow(provider_, flow);
        log_.notice(fmt::format("flow {}: new {}", *n, newName(verdict.kind)));
    } else if (command == "data") {
        std::string direction, bytesText;
        words >> direction >> bytesText;
        const auto bytes = platform::wholeNumber<std::size_t>(bytesText);
        // Words missing from the line are empty strings and fail here too. With the direction
        // checked, anything but "in" below means "out".
        if (!bytes || *bytes > FlowScript::longestLine || (direction != "in" && direction != "out")) return;
        const auto verdict = platform_.data(provider_, flow,
                                            direction == "in" ? platform::InProcessNetFilter::Direction::inbound
                                                              : platform::InProcessNetFilter::Direction::outbound,
                                            *bytes);
        log_.notice(fmt::format("flow {}: data {}", *n, dataName(verdict.kind)));
    }
}

} // namespace mirelund::filter

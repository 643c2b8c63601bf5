#pragma once

// The live platform: packets from the kernel through an NFQUEUE, verdicts back, the filter's own nftables table
// (FilterTable) steering them. Entry point for a program:
//
//     QueueNetFilter netFilter({.sourceToken = ..., .log = ...});
//     provider.startFilter(...);                 // applies its first settings through `netFilter.apply`
//     if (auto error = netFilter.begin(provider)) ...;   // queue bound, table installed, packets flow
//     ...
//     netFilter.end();                           // table removed, queue unbound; the provider is stopped after
//
// `begin` binds the queue first and installs the table second, replacing one a previous run left, so no flow
// is queued with nobody to read it; the queue rules bypass in any case, so a filter that dies or stops never
// cuts the machine off. One thread of its own reads the queue and calls the provider's flow operations, one
// packet at a time (QueuedFlows holds the bookkeeping); it reads whatever the kernel has queued, a few reads
// at a time, and sends the verdicts of a round together, in the order they were given. Working out which app
// a flow comes from can take long (an executable seen for the first time is read whole), so it runs on a few
// source threads while the flow waits in the queue and the reader decides other flows; the look-ups wait
// their turn by user (SourceLanes), and those whose flow stopped waiting (`Limits::sourceTime`, after which
// the flow is refused) are skipped, not worked out. One begun is finished, so the app's next try finds its
// answer remembered. A TCP flow
// dropped going out is refused with a reset to its app; one dropped on data coming in has that data replaced by
// a reset, so the app waiting for it learns at once. Packets beyond what the kernel holds for the queue are
// dropped, as in any flood, rather than let through: an app sends a new flow's first packet again, and no
// flood of flows opens a way around the filter. Only a filter that is gone lets everything through.
//
// A packet the filter cannot read (a protocol other than TCP, UDP and UDP-Lite, IPv6 extension headers it cannot
// walk) cannot be judged: while the settings hand flows to the provider its flow is refused, as an unknown
// app's would pass the app rules of the app it may be; otherwise it is let through.
//
// `apply` checks the settings and puts them in force for flows not yet decided; it completes on the calling
// thread before it returns. Settings whose network rules name no address, or whose host rules name no host
// name, are refused, and the previous ones stay. Safe from any thread. `end` waits for the reading thread.

#include "Platform/NetFilter/FilterTable.h"
#include "Platform/NetFilter/NetFilter.h"
#include "Platform/NetFilter/QueuedFlows.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace mirelund::platform {

class QueueNetFilter final : public NetFilter {
public:
    // The processes holding a flow's socket: the token of the one it is named by, and those of the others that
    // share it, each of which is judged beside it (SharedSocketProvider).
    struct Source {
        std::optional<std::vector<std::byte>> token;
        std::vector<std::vector<std::byte>> sharers;
        // The look-up could not tell within its bounds who holds the flow's socket: the flow is refused, never
        // let through as no app's.
        bool undetermined = false;
    };
    struct KnownSource {
        std::optional<Source> source;
        std::optional<uid_t> user;
    };
    struct Options {
        std::uint16_t queue = FilterTable::defaultQueue;
        // The audit token of the process that owns a flow's socket (see SocketProcesses), worked out on threads
        // of the filter's own (`sourceThreads`), never on the reader, so it may take its time.
        std::function<Source(const FlowEndpoints&)> sourceToken;
        // What is found at once on the reader from what is already known: the source, which spares the flow
        // `sourceToken`, else the user owning the flow's socket, whose lane its look-up waits in (SourceLanes).
        // Optional.
        std::function<KnownSource(const FlowEndpoints&)> knownSource;
        std::size_t sourceThreads = 2;
        // Look-ups waiting for a source thread, in all and of one user; a flow beyond them is refused.
        std::size_t pendingSources = 1024;
        std::size_t pendingSourcesPerUser = 256;
        QueuedFlows::Limits limits;
        // A line for the log when something about the queue itself fails.
        std::function<void(const std::string&)> log;
        // Called with each settings put in force, on the applying thread.
        std::function<void(const FilterSettings&)> onApplied;
    };

    explicit QueueNetFilter(Options options);
    ~QueueNetFilter() override;
    QueueNetFilter(const QueueNetFilter&) = delete;
    QueueNetFilter& operator=(const QueueNetFilter&) = delete;

    void apply(FilterSettings settings, FilterCompletion completion) override;

    // `provider` must outlive `end`. Fails, leaving nothing installed, when the queue cannot be bound or the
    // table installed (no CAP_NET_ADMIN, no queue support in the kernel).
    [[nodiscard]] std::optional<FilterError> begin(FilterProvider& provider);
    // Removes the table and stops reading; does nothing when not begun.
    void end();

private:
    struct Reader;

    Options options_;
    std::mutex mutex_;
    std::shared_ptr<const FilterSettings> settings_;
    std::atomic<std::uint64_t> settingsVersion_{0};
    std::unique_ptr<Reader> reader_;
};

} // namespace mirelund::platform

#pragma once

// A session coordinator over temp folders, a settable clock and recording stand-ins for everything outward, so
// that a test can drive whole sessions and read back what the coordinator did, in order.

#include "DaemonCore/SessionCoordinator.h"
#include "DaemonCore/SessionStore.h"
#include "DaemonCoreTests/SettableClock.h"
#include "MirelundCore/Coding/Json.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/FileSizeLimit.h"
#include "Platform/Testing/TempRoot.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace mirelund {

inline void PrintTo(const SessionState& state, std::ostream* out) { *out << encodeJsonText(state); }

} // namespace mirelund

namespace mirelund::daemon {

inline void PrintTo(const SessionCoordinator::Outcome& outcome, std::ostream* out) {
    static constexpr const char* kinds[] = {"running", "ended", "stuck", "idle"};
    *out << kinds[static_cast<int>(outcome.kind)];
    if (outcome.state) *out << " " << encodeJsonText(*outcome.state);
    if (outcome.error) *out << " " << message(*outcome.error);
}

} // namespace mirelund::daemon

namespace mirelund::daemon::testing {

// What the coordinator's tests name unqualified.
using platform::LogLevel;
using platform::testing::contentsOf;
using platform::testing::FileSizeLimit;
using platform::testing::writeFile;
using platform::testing::writeSparseFile;
using Kind = SessionCoordinator::Outcome::Kind;

// The outward actions of one or more steps, in the order they happened.
class Events {
public:
    void add(std::string event) { events_.push_back(std::move(event)); }
    // Everything since the last call.
    [[nodiscard]] std::vector<std::string> take() { return std::exchange(events_, {}); }
    void clear() { events_.clear(); }

private:
    std::vector<std::string> events_;
};

// The daemon's session store, with its deletions recorded among the events and able to refuse them.
class RecordingStore final : public SessionPersisting {
public:
    RecordingStore(SessionStore& store, Events& events) : store_(store), events_(events) {}

    [[nodiscard]] bool exists() const override { return store_.exists(); }
    [[nodiscard]] std::expected<std::optional<SessionState>, DaemonError> load() const override {
        return store_.load();
    }
    [[nodiscard]] std::expected<void, RootFileError> save(const SessionState& state) override {
        if (refusesSaves) return std::unexpected(RootFileError::failed("write", "session.json", ENOSPC));
        return store_.save(state);
    }
    [[nodiscard]] std::expected<void, RootFileError> remove() override {
        events_.add("delete state");
        if (refusesRemoval) return std::unexpected(RootFileError::failed("remove", "session.json", EIO));
        return store_.remove();
    }

    bool refusesRemoval = false;
    bool refusesSaves = false;

private:
    SessionStore& store_;
    Events& events_;
};

// A packet filter that records each call and answers as the test sets it.
class RecordingPacketFilter final : public PacketFilter {
public:
    explicit RecordingPacketFilter(Events& events) : events_(events) {}

    [[nodiscard]] BreakCutStatus check() override {
        events_.add("pf check");
        return checkAnswer;
    }
    [[nodiscard]] BreakCutStatus cut(CutPhase phase, const std::set<std::string>& addresses,
                                     TrackedStates states) override {
        events_.add(fmt::format("pf cut {} {} {}", caseName(phase), fmt::join(addresses, ","),
                                states == TrackedStates::kill ? "kill" : "keep"));
        return cutAnswer;
    }
    bool uncut(EnableReference reference) override {
        events_.add(reference == EnableReference::release ? "pf uncut release" : "pf uncut keep");
        return true;
    }
    [[nodiscard]] std::set<std::string> tableAddresses() override {
        events_.add("pf table");
        return table;
    }

    BreakCutStatus checkAnswer = BreakCutStatus::ready;
    BreakCutStatus cutAnswer = BreakCutStatus::ready;
    std::set<std::string> table;

private:
    Events& events_;
};

// A ring's event, marked when another thread could not take the mutation lock meanwhile: a doorbell that rings
// under it waits, with every step, on whoever holds the doorbell up.
inline std::string ringing(std::string event) {
    const bool lockFree = std::async(std::launch::async, [] {
                              const std::unique_lock tried(BlockController::mutationLock(), std::try_to_lock);
                              return tried.owns_lock();
                          }).get();
    return lockFree ? event : event + " under the mutation lock";
}

inline constexpr std::string_view kBaseHosts = "127.0.0.1\tlocalhost\n::1\tlocalhost\n";
// Saturday 2025-03-29 12:00 UTC.
inline constexpr Date kNoon{764'942'400};

// The hosts file with the block for `session` blocking `domains`, as the daemon writes it.
inline std::string hostsWithBlock(const Uuid& session, const std::vector<std::string>& names) {
    std::string text = fmt::format("{}# BEGIN MIRELUND {}\n# Managed by Mirelund. Edits inside this block are "
                                   "overwritten.\n",
                                   kBaseHosts, session.text());
    for (const auto& name : names) text += fmt::format("127.0.0.1\t{}\n::1\t{}\n", name, name);
    return text + "# END MIRELUND\n";
}

class CoordinatorTest : public ::testing::Test {
protected:
    using Outcome = SessionCoordinator::Outcome;
    using Path = std::filesystem::path;

    CoordinatorTest() {
        std::filesystem::create_directories(markerPath.parent_path().parent_path());
        platform::testing::writeFile(hostsPath, std::string(kBaseHosts));
        coordinator = makeCoordinator();
    }

    // A coordinator over the same files, as a daemon started again would build it.
    std::unique_ptr<SessionCoordinator> makeCoordinator() {
        return std::make_unique<SessionCoordinator>(SessionCoordinator::Collaborators{
            .store = store,
            .schedules = ScheduleStore(support, sink, scheduleSyscalls()),
            .blocks = BlockController{.hostsFile = HostsFile(hostsPath), .logSink = sink},
            .clock = clock,
            .packetFilter = packetFilter,
            .breakAddresses = addresses,
            .lookUp =
                [this](const std::vector<std::string>& names, const Uuid& session) {
                    events.add(fmt::format("look up {}", fmt::join(names, " ")));
                    addresses->insert(resolved, session);
                },
            .onFilterRulesChanged = [this] { events.add(ringing("rules changed")); },
            .onSessionExtended = [this] { events.add(ringing("session rang")); },
            .filter =
                FilterLink{
                    .ask =
                        [this] {
                            events.add("filter asked");
                            return filterAnswer;
                        },
                    .answeredLastRing = [this] { return filterAnswered; },
                    .hasEnforced = [this](const Uuid&) { return filterEnforced; },
                    .ring = [this] { events.add(ringing("filter ring")); },
                },
            .logSink = sink,
            .calendar = [] { return *Calendar::inZone("Europe/Berlin"); },
            .flush =
                [this] {
                    events.add("flush");
                    if (duringFlush) duringFlush();
                },
            .scheduledBreaks = scheduledBreaks,
        });
    }

    // The daemon process ends and a new one starts over the same files; memory is not carried over.
    void restartDaemon() {
        coordinator.reset();
        addresses = std::make_shared<BreakAddresses>();
        coordinator = makeCoordinator();
    }

    // The schedule store's file calls, as a failing disk would make them while the flags are set: writes refused,
    // reads that fail, or start failing once a write is done.
    RootOwnedFile::Syscalls scheduleSyscalls() {
        auto syscalls = RootOwnedFile::Syscalls::live();
        syscalls.writeAndSync = [this, live = syscalls.writeAndSync](
                                    const Path& path, std::string_view bytes) -> std::expected<void, RootFileError> {
            if (schedulesRefuseWrites) return std::unexpected(RootFileError::failed("write", path.string(), ENOSPC));
            auto written = live(path, bytes);
            if (written && schedulesFailReadsAfterWrites) schedulesFailReads = true;
            return written;
        };
        syscalls.readOwned = [this, live = syscalls.readOwned](
                                 const Path& path, std::size_t maxBytes) -> std::expected<std::string, FileError> {
            if (schedulesFailReads) return std::unexpected(FileError{"read", path.string(), EIO});
            return live(path, maxBytes);
        };
        return syscalls;
    }

    // The session file's session; none when there is none or it cannot be read.
    [[nodiscard]] std::optional<SessionState> storedSession() const {
        return sessionStore.load().value_or(std::nullopt);
    }
    [[nodiscard]] std::string hosts() const { return platform::testing::contentsOf(hostsPath); }
    [[nodiscard]] std::vector<std::string> logged(platform::LogLevel level) const { return sink->messages(level); }
    // Moves the clock and ticks.
    Outcome tickAfter(double seconds) {
        clock.advance(seconds);
        return coordinator->tick();
    }
    SessionState startPlain(double duration = 3'600, std::optional<BreakPattern> breaks = std::nullopt,
                            std::vector<std::string> domains = {"example.com"}) {
        auto started = coordinator->start(std::move(domains), duration, breaks, {});
        EXPECT_TRUE(started) << (started ? "" : describe(started.error()));
        return started ? *started : SessionState{};
    }

    platform::testing::TempRoot folder;
    Path support = folder / "support" / "com.example.mirelund.daemon";
    Path markerPath = folder / "support" / "com.example.mirelund.keeper" / "apps-blocked";
    Path hostsPath = folder / "hosts";
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    Events events;
    SettableClock clock{kNoon};
    SessionStore sessionStore{support, markerPath, sink};
    RecordingStore store{sessionStore, events};
    RecordingPacketFilter packetFilter{events};
    std::shared_ptr<BreakAddresses> addresses = std::make_shared<BreakAddresses>();
    // What the names of a session on a break resolve to.
    std::set<std::string> resolved = {"192.0.2.10"};
    FilterAnswer filterAnswer = FilterAnswer::capable;
    bool filterAnswered = true;
    bool filterEnforced = false;
    bool schedulesRefuseWrites = false;
    bool schedulesFailReads = false;
    bool schedulesFailReadsAfterWrites = false;
    // Runs inside every flush, to look at the coordinator while a step's effects are under way.
    std::function<void()> duringFlush;
    SessionCoordinator::ScheduledBreaks scheduledBreaks = &Timekeeper::scheduledBreaks;
    std::unique_ptr<SessionCoordinator> coordinator;
};

} // namespace mirelund::daemon::testing

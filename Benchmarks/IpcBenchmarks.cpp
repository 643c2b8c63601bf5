// Requests to the control service over the real IPC layer, each from the call to its reply, against the floor
// of an 8-byte echo on a plain Unix socket pair. The service is the daemon's own wiring — listener on its pool
// of connection threads, request handler and session coordinator over real files — with only the outward
// effects left out (DNS flush, packet filter, doorbells, filter), and its files on a tmpfs, so that the figures
// show the IPC layer and the engine rather than the disk.
//
// The floor's caller writes and then blocks reading on its own thread; so does the caller of the main rows,
// which speaks the frames itself, so that both rows cross the same two threads and differ only in what serves
// the request. Each such row also runs the floor right after itself, as many times, and reports its time over
// the floor's as `xFloor`: a busy machine slows both alike. A last row calls through the application's
// connection, from another thread as the application's models do, which adds that connection's own queue.

#include "DaemonCore/BlockController.h"
#include "DaemonCore/HostsFile.h"
#include "DaemonCore/PacketFilter.h"
#include "DaemonCore/ScheduleStore.h"
#include "DaemonCore/SessionCoordinator.h"
#include "DaemonCore/SessionStore.h"
#include "DaemonService/DaemonEnvironment.h"
#include "DaemonService/DaemonListener.h"
#include "DaemonService/DaemonRequestHandler.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DaemonRequests.h"
#include "MirelundCore/FilterLink.h"
#include "MirelundCore/Files/FileSystem.h"
#include "MirelundCore/HostsRegions.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/Keeper.h"
#include "MirelundCore/ServiceProtocols.h"
#include "MirelundCore/SessionState.h"
#include "MirelundCore/SystemTimeSource.h"
#include "Platform/Ipc/Connection.h"
#include "Platform/Ipc/Socket.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Runtime/QueuePool.h"

#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/socket.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mirelund::daemon {
namespace {

using namespace std::chrono_literals;
using Result = std::expected<platform::ReplyContents, platform::IpcError>;

constexpr std::array kTmpfsCandidates = {"/dev/shm", "/run"};

// The first candidate folder that is a writable tmpfs, or none.
[[nodiscard]] std::optional<std::filesystem::path> tmpfsFolder() {
    for (const char* candidate : kTmpfsCandidates) {
        struct statfs info {};
        if (::statfs(candidate, &info) == 0 && info.f_type == TMPFS_MAGIC && ::access(candidate, W_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// A fresh folder of its own inside `parent`, removed with everything in it at the end.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::filesystem::path& parent) {
        std::string pattern = (parent / "mirelund-bench-XXXXXX").native();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The system clock, which a benchmark can move forward to end a session without waiting for it.
class ShiftableClock final : public TimeSource {
public:
    [[nodiscard]] Date wallClock() const override { return system_.wallClock() + shift_.load(); }
    [[nodiscard]] Date bootTime() const override { return system_.bootTime(); }
    [[nodiscard]] std::string bootID() const override { return system_.bootID(); }
    [[nodiscard]] double continuous() const override { return system_.continuous() + shift_.load(); }

    void advance(double seconds) { shift_.store(shift_.load() + seconds); }

private:
    SystemTimeSource system_;
    std::atomic<double> shift_{0};
};

constexpr std::string_view kBaseHosts = "127.0.0.1\tlocalhost\n::1\tlocalhost\n";

// Lays out a root as the daemon finds it at first launch: a hosts file and nothing else.
[[nodiscard]] platform::SystemRoot freshRoot(const std::filesystem::path& folder) {
    auto root = platform::SystemRoot::at(folder);
    if (!root) std::abort();
    const auto hosts = root->place("/etc/hosts");
    std::filesystem::create_directories(hosts.parent_path());
    if (!createExclusive(hosts, 0644, Umask::ignored) || !writeAndSync(hosts, kBaseHosts)) std::abort();
    return *root;
}

[[nodiscard]] std::filesystem::path placed(std::string_view sharedPath, const platform::SystemRoot& root) {
    auto path = platform::linuxPath(sharedPath, root);
    if (!path) std::abort();
    return *path;
}

[[nodiscard]] platform::PeerCheck admitEveryone() {
    return [](const platform::PeerCredentials&) -> std::expected<void, platform::PeerRefusal> { return {}; };
}

[[nodiscard]] std::unique_ptr<platform::SerialQueue> liveQueue(std::string label) {
    return std::make_unique<platform::LiveSerialQueue>(std::move(label));
}

// The control service as the daemon wires it, under a root of its own, and an application's connection to it.
struct ControlService {
    explicit ControlService(const std::filesystem::path& folder)
        : root(freshRoot(folder)), hostsPath(root.place("/etc/hosts")),
          sessions(placed(fmt::format("/Library/Application Support/{}", DaemonIdentity::bundleID), root),
                   placed(Keeper::markerPath, root), nullptr),
          coordinator({
              .store = sessions,
              .schedules = ScheduleStore(sessions.directory(), nullptr),
              .blocks = unflushedBlocks(),
              .clock = clock,
              .packetFilter = packetFilter,
              .breakAddresses = std::make_shared<BreakAddresses>(),
              .lookUp = [](const std::vector<std::string>&, const Uuid&) {},
              .onFilterRulesChanged = [] {},
              .onSessionExtended = [] {},
              .filter = FilterLink::present(),
              .logSink = nullptr,
              .flush = [] {},
          }),
          handler(std::make_shared<DaemonRequestHandler>(DaemonRequestHandler::Collaborators{
              .coordinator = coordinator,
              .blockController = unflushedBlocks(),
              .filterStatus = [] { return std::optional<FilterStatus>(); },
              .clock = clock,
              .bundle = {},
              .logSink = nullptr,
          })),
          socketPath(*platform::socketPath(DaemonIdentity::machServiceName, root)),
          listener(handler,
                   {.socketPath = socketPath,
                    .checkPeer = admitEveryone(),
                    .makeQueue = [this](std::string label) { return connectionThreads.makeQueue(std::move(label)); },
                    .logSink = nullptr}),
          client({socketPath,
                  MirelundDaemonProtocol::interface,
                  admitEveryone(),
                  {},
                  {},
                  platform::Logger(nullptr, "benchmarks", "caller")},
                 liveQueue("caller")) {
        if (!listener.start()) std::abort();
    }

    [[nodiscard]] BlockController unflushedBlocks() const {
        return BlockController{.hostsFile = HostsFile(hostsPath), .flushesDNS = false, .runTool = {}, .logSink = {}};
    }

    // Sends one request and waits for its reply.
    Result call(const platform::Method& method, std::optional<platform::Blob> argument = std::nullopt) {
        std::promise<Result> settled;
        auto reply = settled.get_future();
        client.call(method, std::move(argument), 10s,
                    [settled = std::move(settled)](Result result) mutable { settled.set_value(std::move(result)); });
        return reply.get();
    }

    // The session in the reply, when the reply carries one.
    [[nodiscard]] static std::optional<SessionState> sessionIn(const Result& reply) {
        if (!reply || reply->error || !reply->data) return std::nullopt;
        auto session = decodeJsonText<SessionState>(*reply->data);
        if (!session) return std::nullopt;
        return *session;
    }

    // Whether the hosts file holds the block of `session`.
    [[nodiscard]] bool isBlocked(const Uuid& session) const {
        const auto bytes = readWholeFile(hostsPath);
        return bytes && HostsRegions::contains(*bytes) && bytes->find(session.text()) != std::string::npos;
    }

    // Ends the running session the way it ends in the daemon, at the first tick after its time is used up.
    [[nodiscard]] bool endSession(double duration) {
        clock.advance(duration + 1);
        const auto outcome = coordinator.tick();
        const auto bytes = readWholeFile(hostsPath);
        return outcome.kind == SessionCoordinator::Outcome::Kind::ended && bytes && !HostsRegions::contains(*bytes) &&
               !sessions.exists();
    }

    platform::SystemRoot root;
    std::filesystem::path hostsPath;
    ShiftableClock clock;
    SessionStore sessions;
    NoPacketFilter packetFilter;
    SessionCoordinator coordinator;
    std::shared_ptr<DaemonRequestHandler> handler;
    platform::QueuePool connectionThreads{kConnectionThreads};
    std::filesystem::path socketPath;
    DaemonListener listener;
    // Last, so that it closes before the service goes.
    platform::Connection client;
};

const StartSessionRequest kStart{
    .domains = {"example.com", "news.example.org", "video.example.net", "social.example.io"},
    .duration = 1'500,
    .breaks = std::nullopt,
    .apps = {},
};

constexpr std::size_t kEchoBytes = 8;

// The floor: a few bytes to a thread that echoes them on a blocking socket pair, and back.
class SocketPairEcho {
public:
    SocketPairEcho() {
        std::array<int, 2> ends{};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) std::abort();
        near_ = platform::sockets::UniqueFd(ends[0]);
        far_ = platform::sockets::UniqueFd(ends[1]);
        // Small messages on a Unix stream socket arrive whole, so one read or write is one message.
        echo_ = std::thread([fd = far_.get()] {
            std::array<char, kEchoBytes> bytes{};
            while (::read(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(kEchoBytes)) {
                if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(kEchoBytes)) break;
            }
        });
    }
    SocketPairEcho(const SocketPairEcho&) = delete;
    SocketPairEcho& operator=(const SocketPairEcho&) = delete;
    ~SocketPairEcho() {
        ::shutdown(near_.get(), SHUT_WR);
        echo_.join();
    }

    [[nodiscard]] bool roundTrip() {
        std::array<char, kEchoBytes> request{'r', 'e', 'q', 'u', 'e', 's', 't', '\0'};
        std::array<char, kEchoBytes> reply{};
        const bool whole = ::write(near_.get(), request.data(), kEchoBytes) == static_cast<ssize_t>(kEchoBytes) &&
                           ::read(near_.get(), reply.data(), kEchoBytes) == static_cast<ssize_t>(kEchoBytes);
        benchmark::DoNotOptimize(reply);
        return whole;
    }

private:
    platform::sockets::UniqueFd near_;
    platform::sockets::UniqueFd far_;
    std::thread echo_;
};

void IpcFloorSocketPairRoundTrip(benchmark::State& state) {
    SocketPairEcho echo;
    for (auto _ : state) {
        if (!echo.roundTrip()) {
            state.SkipWithError("the echo broke off");
            break;
        }
    }
}

// Runs the floor as many times as the row ran and reports the row's time over the floor's.
void reportOverFloor(benchmark::State& state, std::chrono::steady_clock::duration rowTime) {
    SocketPairEcho echo;
    const auto started = std::chrono::steady_clock::now();
    for (benchmark::IterationCount index = 0; index < state.iterations(); ++index) {
        if (!echo.roundTrip()) return state.SkipWithError("the echo broke off");
    }
    const auto floorTime = std::chrono::steady_clock::now() - started;
    state.counters["xFloor"] = std::chrono::duration<double>(rowTime) / std::chrono::duration<double>(floorTime);
}

// A caller as lean as the floor's: it writes each request's frame and reads until its reply has come, on the
// calling thread, over a blocking socket.
class BareCaller {
public:
    explicit BareCaller(const std::filesystem::path& socketPath) {
        auto connected = platform::sockets::connectTo(socketPath);
        if (!connected) std::abort();
        socket_ = std::move(*connected);
        const int flags = ::fcntl(socket_.get(), F_GETFL);
        if (flags < 0 || ::fcntl(socket_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) std::abort();
    }

    [[nodiscard]] std::optional<platform::Frame> call(const platform::Method& method) {
        const auto wire = platform::encodeFrame(
            {platform::FrameKind::request, ++serial_, std::string(method.selector), std::nullopt, std::nullopt});
        if (!wire || ::write(socket_.get(), wire->data(), wire->size()) != static_cast<ssize_t>(wire->size())) {
            return std::nullopt;
        }
        std::array<char, 16 * 1024> bytes{};
        for (;;) {
            auto next = reader_.next();
            if (!next) return std::nullopt;
            if (*next) return std::move(**next);
            const ssize_t count = ::read(socket_.get(), bytes.data(), bytes.size());
            if (count <= 0) return std::nullopt;
            reader_.append(std::string_view(bytes.data(), static_cast<std::size_t>(count)));
        }
    }

private:
    platform::sockets::UniqueFd socket_;
    platform::FrameReader reader_;
    std::uint64_t serial_ = 0;
};

enum class Session { none, running };

// A service with the session the row asks about, the connection opened by a first request.
[[nodiscard]] bool prepareControlService(ControlService& service, Session session) {
    auto opened = service.call(MirelundDaemonProtocol::currentSession);
    if (session == Session::running) {
        opened = service.call(MirelundDaemonProtocol::startSession, encodeJsonText(kStart));
    }
    return opened && (session == Session::none || ControlService::sessionIn(opened));
}

void IpcCurrentSessionRoundTrip(benchmark::State& state, Session session) {
    const ScratchFolder folder(tmpfsFolder().value_or(std::filesystem::temp_directory_path()));
    ControlService service(folder.path());
    if (!prepareControlService(service, session)) {
        return state.SkipWithError("the control service did not answer as expected");
    }
    BareCaller caller(service.socketPath);
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto reply = caller.call(MirelundDaemonProtocol::currentSession);
        if (!reply || reply->error || reply->data.has_value() != (session == Session::running)) {
            state.SkipWithError("currentSession did not answer as expected");
            break;
        }
    }
    reportOverFloor(state, std::chrono::steady_clock::now() - started);
}

void IpcCurrentSessionThroughConnection(benchmark::State& state) {
    const ScratchFolder folder(tmpfsFolder().value_or(std::filesystem::temp_directory_path()));
    ControlService service(folder.path());
    if (!prepareControlService(service, Session::running)) {
        return state.SkipWithError("the control service did not answer");
    }
    for (auto _ : state) {
        const auto reply = service.call(MirelundDaemonProtocol::currentSession);
        if (!reply || !reply->data) {
            state.SkipWithError("currentSession did not answer as expected");
            break;
        }
    }
}

void IpcStartSessionUntilBlocked(benchmark::State& state) {
    const auto tmpfs = tmpfsFolder();
    if (!tmpfs) {
        state.SkipWithError("no tmpfs at /dev/shm or /run to hold the hosts file");
        return;
    }
    const ScratchFolder folder(*tmpfs);
    ControlService service(folder.path());
    if (!service.call(MirelundDaemonProtocol::currentSession)) {
        state.SkipWithError("the control service did not answer");
        return;
    }
    const auto request = encodeJsonText(kStart);
    for (auto _ : state) {
        const auto reply = service.call(MirelundDaemonProtocol::startSession, request);
        state.PauseTiming();
        const auto started = ControlService::sessionIn(reply);
        const bool fine = started && service.isBlocked(started->id) && service.endSession(kStart.duration);
        state.ResumeTiming();
        if (!fine) {
            state.SkipWithError("a start did not block, or its session did not end");
            break;
        }
    }
}

BENCHMARK(IpcFloorSocketPairRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(IpcCurrentSessionRoundTrip, noSession, Session::none)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(IpcCurrentSessionRoundTrip, runningSession, Session::running)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(IpcCurrentSessionThroughConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(IpcStartSessionUntilBlocked)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
} // namespace mirelund::daemon

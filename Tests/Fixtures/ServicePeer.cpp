// A peer of the running daemon for the end-to-end tests: it makes one request and prints how it ended. The
// build gives it the application's identity or the filter's, so that the daemon judges it as it would judge
// them; either form may make any request, and the daemon decides whom it serves.
//
//   <program> <root> session | start <json> | extend <json> | schedules | save <json> | health
//       the application's requests, through the daemon clients as the application's registry wires them
//   <program> <root> send "<selector> <data>" | send "<selector> @<file>"
//       the application's request of that selector with the data, or the file's bytes, as they are, as no
//       client would write them
//   <program> <root> rules | report <json>
//       the filter's, on the rules interface
//   <program> <root> flood <connections> <bytes>
//       a hostile peer: opens that many connections to the control socket, sends each the first `bytes` of
//       a frame that claims the largest size, prints "ok flooding" and holds them open until it is killed
//   <program> <root> hold <connections>
//       a hostile peer: opens that many connections to the control socket, sends nothing on them, prints
//       "ok holding" and holds them open until it is killed
//
// It prints one line: "ok" and the reply's JSON ("none" for no session), "refused <code> <sentence>" for the
// daemon's refusal, or "failed <reason>". The exit status is 0 whenever a line was printed. Like the programs it
// stands in for, it first closes itself to the debuggers of the user who runs it, and it judges the daemon as
// they do: the application, which users run, by the root-only folder of its socket; the filter, which root
// runs, by the daemon's identity.

#include "DaemonClient/AppEnvironment.h"
#include "DaemonClient/DaemonScheduleClient.h"
#include "DaemonClient/DaemonSessionClient.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/DaemonRequests.h"
#include "MirelundCore/FilterRuleSet.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/Schedule.h"
#include "MirelundCore/ScheduleSet.h"
#include "MirelundCore/ServiceProtocols.h"
#include "MirelundCore/SessionState.h"
#include "Platform/CodeSigning/LiveCodeChecker.h"
#include "Platform/CodeSigning/NonDumpable.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Ipc/Connection.h"
#include "Platform/Ipc/RootService.h"
#include "Platform/Ipc/Socket.h"
#include "Platform/Log/StderrLogSink.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/TaskQueue.h"

#include <boost/asio/co_spawn.hpp>
#include <fmt/format.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace {

using namespace mirelund;
using namespace std::chrono_literals;

[[nodiscard]] std::string failureLine(const app::DaemonRequestError& error) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, DaemonError>) {
                return fmt::format("refused {} {}", static_cast<int>(e), message(e));
            } else if constexpr (std::is_same_v<E, app::DaemonConnectionError>) {
                return "failed " + e.description();
            } else if constexpr (std::is_same_v<E, ErrorObject>) {
                return fmt::format("failed {} {} {}", e.domain, e.code, e.description);
            } else if constexpr (std::is_same_v<E, app::UnimplementedOperation>) {
                return "failed " + e.name;
            } else {
                return "failed " + e.describe();
            }
        },
        error);
}

template <class T>
[[nodiscard]] std::string outcome(const app::DaemonResult<T>& result) {
    if (!result) return failureLine(result.error());
    if constexpr (std::is_same_v<T, std::optional<SessionState>>) {
        return *result ? "ok " + encodeJsonText(**result) : "ok none";
    } else {
        return "ok " + encodeJsonText(*result);
    }
}

template <class T>
[[nodiscard]] T decoded(const std::string& text) {
    auto value = decodeJsonText<T>(text);
    if (!value) throw std::runtime_error("bad argument: " + value.error().describe());
    return *value;
}

boost::asio::awaitable<std::string> request(app::DaemonSessionClient session, app::DaemonScheduleClient schedules,
                                            std::string command, std::string argument) {
    if (command == "session") co_return outcome(co_await session.currentSession());
    if (command == "start") {
        auto start = decoded<StartSessionRequest>(argument);
        co_return outcome(co_await session.startSession(start.domains, start.duration, start.breaks, start.apps));
    }
    if (command == "extend") co_return outcome(co_await session.extendSession(decoded<ExtendSessionRequest>(argument)));
    if (command == "schedules") co_return outcome(co_await schedules.schedules());
    if (command == "save")
        co_return outcome(co_await schedules.saveSchedules(decoded<std::vector<Schedule>>(argument)));
    if (command == "health") co_return outcome(co_await session.healthCheck());
    co_return "failed unknown command " + command;
}

[[nodiscard]] platform::PeerCheck daemonOnly(const platform::CodeChecker& checker) {
    return platform::requirePeer(checker, platform::parseRequirement(CodeSigningRequirement::forDaemon()).value());
}

[[nodiscard]] platform::Logger logger(std::string_view subsystem) {
    return {std::make_shared<platform::StderrLogSink>(platform::LogLevel::error), std::string(subsystem), "peer"};
}

// The application's side, on a main queue of its own as the application has, through the clients its registry
// wires: they admit the daemon by its root-only socket, since the application runs as a user.
[[nodiscard]] std::string askAsApp(const platform::SystemRoot& root, const std::string& command,
                                   const std::string& argument) {
    platform::MainQueue main;
    platform::TaskQueue tasks(main);
    const auto log = logger(AppIdentity::bundleID);
    const auto values =
        platform::DependencyValues({platform::DependencyContext::live, main, tasks, platform::reportingTo(log)})
            .with(app::appEnvironment,
                  app::AppEnvironment{
                      root,
                      [](std::string label) { return std::make_unique<platform::LiveSerialQueue>(std::move(label)); },
                      std::make_shared<platform::StderrLogSink>(platform::LogLevel::error),
                  });
    std::string line;
    boost::asio::co_spawn(tasks.executor(),
                          request(values[app::daemonSession], values[app::daemonSchedules], command, argument),
                          [&](std::exception_ptr failure, std::string answer) {
                              line = failure ? "failed the request threw" : std::move(answer);
                              main.stop();
                          });
    main.run();
    return line;
}

[[nodiscard]] std::string failedIpc(const platform::IpcError& error) {
    return fmt::format("failed {} {} {}", error.domain, error.code, error.description);
}

// The application's side without its client, so that the daemon gets bytes the client would never send.
[[nodiscard]] std::string sendAsApp(const platform::SystemRoot& root, const std::string& argument) {
    const auto space = argument.find(' ');
    const auto selector = argument.substr(0, space);
    const auto method = std::ranges::find(MirelundDaemonProtocol::methods, selector, &platform::Method::selector);
    if (space == std::string::npos || method == MirelundDaemonProtocol::methods.end())
        return "failed unknown selector " + selector;
    const auto socket = platform::socketPath(DaemonIdentity::machServiceName, root).value();
    platform::Connection control(
        {
            .socketPath = socket,
            .interface = MirelundDaemonProtocol::interface,
            .checkPeer = platform::requireRootService(socket),
            .log = logger(AppIdentity::bundleID),
        },
        std::make_unique<platform::LiveSerialQueue>("app-peer"));
    std::promise<std::string> answered;
    auto data = argument.substr(space + 1);
    if (data.starts_with('@')) {
        std::ifstream file(data.substr(1), std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    control.call(*method, std::move(data), 10s, [&](std::expected<platform::ReplyContents, platform::IpcError> reply) {
        if (!reply) return answered.set_value(failedIpc(reply.error()));
        if (reply->error) return answered.set_value(failedIpc(*reply->error));
        answered.set_value(reply->data ? "ok " + *reply->data : "ok none");
    });
    return answered.get_future().get();
}

// The filter's side: a report goes one way, so a fetch after it shows that the daemon has taken it in.
[[nodiscard]] std::string askAsFilter(const platform::SystemRoot& root, const std::string& command,
                                      const std::string& argument) {
    const platform::LiveCodeChecker checker;
    platform::Connection rules(
        {
            .socketPath = platform::socketPath(FilterIdentity::rulesMachServiceName(), root).value(),
            .interface = MirelundFilterRulesProtocol::interface,
            .checkPeer = daemonOnly(checker),
            .log = logger(FilterIdentity::bundleID),
        },
        std::make_unique<platform::LiveSerialQueue>("filter-peer"));
    std::promise<std::string> answered;
    if (command == "report") {
        rules.notify(MirelundFilterRulesProtocol::report, argument, [](platform::IpcError) {});
    } else if (command != "rules") {
        return "failed unknown command " + command;
    }
    rules.call(MirelundFilterRulesProtocol::currentRules, std::nullopt, 10s,
               [&](std::expected<platform::ReplyContents, platform::IpcError> reply) {
                   if (!reply) return answered.set_value(failedIpc(reply.error()));
                   answered.set_value(reply->data ? "ok " + *reply->data : "ok none");
               });
    return answered.get_future().get();
}

// The connections are left in `held`. A connection the daemon has closed fails its send and is left at that;
// a send that stalls for long counts as done.
[[nodiscard]] std::string flood(const platform::SystemRoot& root, int connections, std::size_t bytes,
                                std::vector<platform::sockets::UniqueFd>& held) {
    const auto socket = platform::socketPath(DaemonIdentity::machServiceName, root).value();
    // The largest size a frame may claim, and the first bytes of its body.
    const std::string wire = std::string{'\x00', '\x80', '\x00', '\x00'} + std::string(bytes, 'x');
    for (int index = 0; index < connections; ++index) {
        auto connected = platform::sockets::connectTo(socket);
        if (!connected) continue;
        const int fd = connected->get();
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const timeval stall{.tv_sec = 2, .tv_usec = 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
        for (std::size_t sent = 0; sent < wire.size();) {
            const auto count = ::send(fd, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) break;
            sent += static_cast<std::size_t>(count);
        }
        held.push_back(std::move(*connected));
    }
    return "ok flooding";
}

[[nodiscard]] std::string hold(const platform::SystemRoot& root, int connections,
                               std::vector<platform::sockets::UniqueFd>& held) {
    const auto socket = platform::socketPath(DaemonIdentity::machServiceName, root).value();
    for (int index = 0; index < connections; ++index) {
        if (auto connected = platform::sockets::connectTo(socket)) held.push_back(std::move(*connected));
    }
    return "ok holding";
}

} // namespace

int main(int argc, char** argv) {
    if (const auto closed = platform::makeNonDumpable(); !closed) {
        std::cout << "failed " << closed.error().describe() << std::endl;
        return 0;
    }
    const std::span arguments(argv, static_cast<std::size_t>(argc));
    if (arguments.size() < 3) {
        std::cerr << "usage: " << arguments[0] << " <root> <command> [json]\n";
        return 2;
    }
    const auto root = platform::SystemRoot::at(arguments[1]);
    if (!root) {
        std::cerr << root.error().describe() << '\n';
        return 2;
    }
    const std::string command = arguments[2];
    const std::string argument = arguments.size() > 3 ? arguments[3] : "";
    try {
        if (command == "flood" && arguments.size() > 4) {
            std::vector<platform::sockets::UniqueFd> held;
            std::cout << flood(*root, std::stoi(arguments[3]), std::stoul(arguments[4]), held) << std::endl;
            ::pause();
            return 0;
        }
        if (command == "hold" && arguments.size() > 3) {
            std::vector<platform::sockets::UniqueFd> held;
            std::cout << hold(*root, std::stoi(arguments[3]), held) << std::endl;
            ::pause();
            return 0;
        }
        const bool filterSide = command == "rules" || command == "report";
        if (command == "send") std::cout << sendAsApp(*root, argument) << std::endl;
        else if (filterSide) std::cout << askAsFilter(*root, command, argument) << std::endl;
        else std::cout << askAsApp(*root, command, argument) << std::endl;
    } catch (const std::exception& failure) { std::cout << "failed " << failure.what() << std::endl; }
    return 0;
}

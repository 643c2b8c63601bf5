#include "MirelundCommand/CommandRun.h"

#include "Platform/Instance/ControlRequest.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <thread>

extern char** environ;

namespace mirelund::command {
namespace {

using platform::IntentMessage;
using Kind = platform::InstanceClientError::Kind;

// A fresh Mirelund opens its socket within moments; a slow machine is given a while more.
constexpr auto kStartLimit = std::chrono::seconds(15);
constexpr auto kStartPoll = std::chrono::milliseconds(100);

[[nodiscard]] std::expected<platform::IntentOutcome, platform::InstanceClientError>
call(const platform::IntentCall& intent, const CommandSurroundings& around) {
    const auto ask = [&around](const std::string& question) { return around.canAsk && around.ask(question); };
    const auto lineLimit = intent.audience == platform::IntentCall::Audience::desktop
                               ? platform::kDesktopIntentLineLimit
                               : platform::kIntentLineLimit;
    auto outcome = platform::callIntent(around.controlFolder, intent, ask, lineLimit);
    if (outcome || outcome.error().kind != Kind::notRunning) return outcome;
    if (!around.startApplication()) return outcome;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    for (;;) {
        std::this_thread::sleep_for(kStartPoll);
        outcome = platform::callIntent(around.controlFolder, intent, ask, lineLimit);
        if (outcome || outcome.error().kind != Kind::notRunning || std::chrono::steady_clock::now() >= deadline) {
            return outcome;
        }
    }
}

} // namespace

int runIntent(const platform::IntentCall& intent, const CommandSurroundings& around) {
    if (platform::encodeIntentCall(intent).size() > platform::ControlRequest::kMaxIntentBytes) {
        around.err << "mirelund: the list names are too many or too long to send.\n";
        return kUsage;
    }
    const auto outcome = call(intent, around);
    if (!outcome) {
        around.err << "mirelund: Mirelund did not answer (" << outcome.error().reason << "), so nothing happened.\n";
        return kRefused;
    }
    switch (outcome->kind) {
    case IntentMessage::Kind::said: around.out << outcome->text << '\n'; return kAnswered;
    case IntentMessage::Kind::usage: around.err << outcome->text << '\n'; return kUsage;
    case IntentMessage::Kind::refused: around.err << outcome->text << '\n'; return kRefused;
    case IntentMessage::Kind::declined:
        if (around.canAsk || intent.audience == platform::IntentCall::Audience::desktop)
            around.err << "Nothing started.\n";
        else
            around.err << "Mirelund asks before it starts, and there is no terminal to ask on, so nothing started. "
                          "Run it in a terminal, or give --list, --minutes and --no-ask to start without asking.\n";
        return kRefused;
    case IntentMessage::Kind::ask: break;
    }
    return kRefused;
}

bool startHidden(const std::filesystem::path& program) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        posix_spawn_file_actions_addopen(&actions, descriptor, "/dev/null",
                                         descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    // A session of its own, so that the terminal closing does not end it with this command.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string path = program.string();
    std::string hidden(kHiddenArgument);
    char* arguments[] = {path.data(), hidden.data(), nullptr};
    pid_t child = 0;
    const int failed = posix_spawn(&child, path.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed == 0;
}

} // namespace mirelund::command

/*
 * Carries one command call from its words to the message shown. A time-left call goes straight to
 * the client; a start call first resolves its list names, then performs the intent with a
 * confirmation that asks through `ask`. The outcome becomes a message whose sentence passes
 * through `words` last, and a desktop action's message can then be made into a notification.
 */
#include "AppFeature/Intents/IntentCommandRun.h"

#include "AppFeature/Formatting/ConjunctionList.h"
#include "AppFeature/Formatting/Typography.h"
#include "AppFeature/Intents/SiriPhrases.h"
#include "AppFeature/Intents/StartSessionIntent.h"

#include <algorithm>
#include <expected>
#include <memory>

namespace mirelund::app {
namespace {

using CommandMessage = platform::IntentMessage;

[[nodiscard]] std::string listsSentence(const std::vector<BlocklistEntity>& entities) {
    if (entities.empty()) return "There are no lists.";
    std::vector<std::string> names;
    for (const auto& entity : entities) names.push_back(Typography::quoted(entity.name));
    return "The lists are " + ConjunctionList::joined(names, "en_US") + ".";
}

// The saved list a name means, or the sentence that says why there is none.
[[nodiscard]] std::expected<BlocklistEntity, std::string> listNamed(const BlocklistEntityQuery& query,
                                                                    const std::string& name) {
    // An exact name wins: with lists "Work" and "Work late", "Work" means the first, "late" the
    // second, and "work" fits both and is refused. Of two lists with the same name, the first in
    // stored order is taken.
    const auto all = query.allEntities();
    const auto exact = std::ranges::find(all, name, &BlocklistEntity::name);
    if (exact != all.end()) return *exact;
    const auto holding = query.entities(std::string_view(name));
    if (holding.size() == 1) return holding.front();
    const auto quoted = Typography::quoted(name);
    // A blank name that no list bears exactly also ends here, since the query finds nothing for
    // it.
    if (holding.empty()) return std::unexpected("No block list is named " + quoted + ". " + listsSentence(all));
    return std::unexpected(quoted + " fits more than one list. " + listsSentence(holding));
}

// A start that did not happen, as the command shows it: a missing value is a usage error, as the shortcut's
// request for that parameter would be.
[[nodiscard]] CommandMessage failureMessage(const StartSessionIntent::Failure& failure,
                                            const std::function<std::string(std::string_view)>& words) {
    using Kind = StartSessionIntent::Failure::Kind;
    switch (failure.kind) {
    case Kind::needsList:
    case Kind::needsDuration: return {CommandMessage::Kind::usage, words(failure.sentence)};
    case Kind::refused: return {CommandMessage::Kind::refused, words(failure.sentence)};
    case Kind::declined: break;
    }
    // A no carries no sentence; the kind alone tells the command that the person declined.
    return {CommandMessage::Kind::declined, {}};
}

[[nodiscard]] CommandMessage message(CommandMessage::Kind kind, std::string_view text, const IntentCommandRun& run) {
    return {kind, run.words(text)};
}

// The run is shared rather than copied into each frame, and no lambda here captures a parameter
// (Platform/Runtime/CoroutineShape.h).
boost::asio::awaitable<CommandMessage> runningCommand(std::shared_ptr<const IntentCommandRun> run,
                                                      platform::IntentCall call) {
    if (call.action == platform::IntentCall::Action::timeLeft) {
        const auto answer = co_await TimeLeftIntent::perform(run->client);
        if (!answer) co_return message(CommandMessage::Kind::refused, answer.error(), *run);
        co_return message(CommandMessage::Kind::said, answer->sentence, *run);
    }
    StartSessionIntent intent;
    intent.asksFirst = call.asksFirst;
    // The first name that cannot be resolved ends the run, before a question is asked or a start
    // is sent.
    for (const auto& name : call.lists) {
        auto list = listNamed(run->query, name);
        if (!list) co_return message(CommandMessage::Kind::refused, list.error(), *run);
        intent.lists.push_back(std::move(*list));
    }
    // Minutes become seconds: 25 gives 1500. Without minutes the intent's duration is left
    // untouched.
    if (call.minutes) intent.duration = static_cast<double>(*call.minutes) * 60;
    // The closure shares ownership of the run, and as a named local it outlives `perform`; its
    // coroutine reads the captured run after the question has been answered.
    const IntentSessionClient::Confirm confirm =
        [run](std::string question) -> boost::asio::awaitable<std::expected<void, IntentDeclined>> {
        const bool goesAhead = co_await run->ask(run->words(question));
        if (goesAhead) co_return std::expected<void, IntentDeclined>{};
        co_return std::unexpected(IntentDeclined{"the person did not go ahead"});
    };
    const auto answer = co_await intent.perform(run->client, confirm);
    if (answer) co_return message(CommandMessage::Kind::said, *answer, *run);
    co_return failureMessage(answer.error(), run->words);
}

} // namespace

boost::asio::awaitable<platform::IntentMessage> IntentCommandRun::run(platform::IntentCall call) const {
    // The record is copied when this is called, so the awaitable does not depend on this object
    // still existing when it is awaited.
    return runningCommand(std::make_shared<const IntentCommandRun>(*this), std::move(call));
}

std::optional<platform::NotificationRequest>
desktopNotice(const platform::IntentCall& call, const platform::IntentMessage& outcome, std::string identifier) {
    // An `ask` message is passed over too, as it is no final outcome.
    if (outcome.kind == CommandMessage::Kind::declined || outcome.kind == CommandMessage::Kind::ask)
        return std::nullopt;
    // A call other than a start takes the time-left title.
    const auto title =
        call.action == platform::IntentCall::Action::start ? ShortcutActions::startSession : ShortcutActions::timeLeft;
    return platform::NotificationRequest{std::move(identifier), std::string(title), outcome.text,
                                         platform::InterruptionLevel::active, std::nullopt};
}

} // namespace mirelund::app

/*
 * Carries one intent from raw words to a said outcome. The words are decoded, a run is put
 * together from the registry's clients and a way to ask, and its result is encoded, said to the
 * command and, for a desktop action, added as a notice.
 */
#include "MirelundApp/IntentConversation.h"

#include "AppFeature/Blocklists/BlocklistStore.h"
#include "AppFeature/Blocklists/BlocklistStoreKey.h"
#include "AppFeature/Intents/IntentCommandRun.h"
#include "DaemonClient/NotificationCentreKey.h"
#include "DaemonClient/WordingKey.h"
#include "MirelundCore/Uuid.h"
#include "Platform/Intents/IntentCall.h"

#include <fmt/format.h>

namespace mirelund::app {

boost::asio::awaitable<void> runIntent(std::string words, std::shared_ptr<platform::ControlConversation> conversation,
                                       platform::DependencyValues values, std::shared_ptr<DesktopQuestion> desktop,
                                       platform::Logger log) {
    using platform::IntentMessage;
    // Nothing runs on words that do not decode: the reason is logged and said back as a usage
    // message.
    auto call = platform::decodeIntentCall(words);
    if (!call) {
        log.error(fmt::format("intent: refused words: {}", call.error().reason));
        conversation->say(
            platform::encodeIntentMessage({IntentMessage::Kind::usage, "mirelund: " + call.error().reason}));
        co_return;
    }
    const bool fromDesktop = call->audience == platform::IntentCall::Audience::desktop;
    auto toLinux = values[wording];
    // The `ask` lambdas are coroutines, and their captures live in the closure, not in the
    // coroutine's own frame. `run` therefore has to stay here until the awaited run has ended.
    IntentCommandRun run{
        .client = values[intentSession],
        .query = {[store = values[blocklists]] { return store->lists(); }},
        .ask = [conversation](std::string question) -> boost::asio::awaitable<bool> {
            // If the question cannot be delivered, nobody can agree to it, so it counts as a no at
            // once instead of after the wait.
            if (!conversation->say(platform::encodeIntentMessage({IntentMessage::Kind::ask, std::move(question)}))) {
                co_return false;
            }
            const auto answer = co_await conversation->hear(kQuestionLimit);
            co_return answer == platform::kIntentYes;
        },
        .words = [toLinux](std::string_view text) { return toLinux ? toLinux(text) : std::string(text); },
    };
    // A desktop action replaces the terminal question; with no `desktop` to show it, the answer is
    // no.
    if (fromDesktop) {
        run.ask = [desktop](std::string question) -> boost::asio::awaitable<bool> {
            if (!desktop) co_return false;
            co_return co_await desktop->ask(std::move(question), kQuestionLimit);
        };
    }
    const auto outcome = co_await run.run(*call);
    const auto said = platform::encodeIntentMessage(outcome);
    // Only the first word of each text is logged, which keeps arguments and message text out of
    // the log. A text without a space is logged whole, as `find` then gives npos.
    log.notice(
        fmt::format("intent: {} ended with {}", words.substr(0, words.find(' ')), said.substr(0, said.find(' '))));
    // The command gets its outcome and is let go before the notice is added, so it does not wait
    // for the notification centre.
    conversation->say(said);
    conversation->close();
    if (!fromDesktop) co_return;
    // The random part gives each run's notice an identifier of its own.
    if (auto notice = desktopNotice(*call, outcome, "intent." + Uuid::random().text())) {
        if (auto shown = co_await values[notificationCentre]->add(std::move(*notice)); !shown) {
            log.error(fmt::format("intent: the answer was not shown: {}", shown.error().describe()));
        }
    }
}

} // namespace mirelund::app

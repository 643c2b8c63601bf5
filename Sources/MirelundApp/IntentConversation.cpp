#include "MirelundApp/IntentConversation.h"

#include "AppFeature/Blocklists/BlocklistStore.h"
#include "AppFeature/Blocklists/BlocklistStoreKey.h"
#include "AppFeature/Intents/IntentCommandRun.h"
#include "DaemonClient/WordingKey.h"
#include "Platform/Intents/IntentCall.h"

#include <fmt/format.h>

namespace mirelund::app {

boost::asio::awaitable<void> runIntent(std::string words, std::shared_ptr<platform::ControlConversation> conversation,
                                       platform::DependencyValues values, platform::Logger log) {
    using platform::IntentMessage;
    auto call = platform::decodeIntentCall(words);
    if (!call) {
        log.error(fmt::format("intent: refused words: {}", call.error().reason));
        conversation->say(platform::encodeIntentMessage({IntentMessage::Kind::usage, "mirelund: " + call.error().reason}));
        co_return;
    }
    auto toLinux = values[wording];
    const IntentCommandRun run{
        .client = values[intentSession],
        .query = {[store = values[blocklists]] { return store->lists(); }},
        .ask = [conversation](std::string question) -> boost::asio::awaitable<bool> {
            if (!conversation->say(platform::encodeIntentMessage({IntentMessage::Kind::ask, std::move(question)}))) {
                co_return false;
            }
            const auto answer = co_await conversation->hear(kQuestionLimit);
            co_return answer == platform::kIntentYes;
        },
        .words = [toLinux](std::string_view text) { return toLinux ? toLinux(text) : std::string(text); },
    };
    const auto outcome = co_await run.run(std::move(*call));
    const auto said = platform::encodeIntentMessage(outcome);
    log.notice(fmt::format("intent: {} ended with {}", words.substr(0, words.find(' ')), said.substr(0, said.find(' '))));
    conversation->say(said);
    conversation->close();
}

} // namespace mirelund::app

#pragma once

// One run of the `mirelund` command inside the application: the call's words become the intent, the lists it
// names become the saved lists of those names, the intent runs through the intent session client, and what
// comes back becomes the message the command shows. Every text that leaves passes `words` (the platform's
// words for what a person reads); nothing the person typed is interpreted beyond a list's name.
//
// A name is the list of exactly that name, else the one list whose name holds it (case and accents aside);
// a name that fits none, or several, is a refusal that says which lists there are, as a shortcut's list that
// is gone is refused.

#include "AppFeature/Intents/BlocklistEntity.h"
#include "AppFeature/Intents/IntentSessionClient.h"
#include "Platform/Intents/IntentCall.h"
#include "Platform/Notifications/NotificationRequest.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::app {

struct IntentCommandRun {
    IntentSessionClient client;
    BlocklistEntityQuery query;
    // The person's answer to the question: true to go ahead; false when they said no or cannot be asked.
    std::function<boost::asio::awaitable<bool>(std::string question)> ask;
    std::function<std::string(std::string_view)> words;

    // The final message: said, refused, usage or declined.
    [[nodiscard]] boost::asio::awaitable<platform::IntentMessage> run(platform::IntentCall call) const;
};

// What a run from a desktop action shows once it ends, under `identifier`: the answer, the refusal or the usage
// sentence, titled with the shortcut's name. Nothing after a no: the person saw the question go.
[[nodiscard]] std::optional<platform::NotificationRequest>
desktopNotice(const platform::IntentCall& call, const platform::IntentMessage& outcome, std::string identifier);

} // namespace mirelund::app

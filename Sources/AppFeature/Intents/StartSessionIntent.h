#pragma once

// "Start a Session": starts a block from outside the application (the `mirelund start` command, the desktop
// actions). It decides nothing itself: its parameters become a request for the intent session client, which
// applies the rules, asks through `confirm` when the request asks first, starts, and answers the sentence.
// A refusal for a missing list or length becomes the request for that parameter; every other failure passes
// on with its own sentence.
//
// The lists are a choice of several, where the shortcut offers one: the command may name more than one.

#include "AppFeature/Intents/BlocklistEntity.h"
#include "AppFeature/Intents/IntentSessionClient.h"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

struct StartSessionIntent {
    std::vector<BlocklistEntity> lists;
    std::optional<double> duration;
    bool asksFirst = true;

    static constexpr std::string_view title = "Start a Session";
    static constexpr std::string_view description =
        "Blocks a list of sites for 15 minutes to 4 hours. Mirelund asks before it starts unless you turn that off, "
        "and nothing can end a session early. For other lengths, or a block that repeats, use Mirelund's menu or "
        "Schedules.";
    static constexpr std::string_view listTitle = "List";
    static constexpr std::string_view listDescription =
        "Leave empty to block the lists chosen in Mirelund's menu. Needed when Mirelund doesn't ask first.";
    static constexpr std::string_view durationTitle = "Duration";
    static constexpr std::string_view durationDescription =
        "Leave empty to use the duration chosen in Mirelund's menu. Needed when Mirelund doesn't ask first.";
    static constexpr std::string_view asksFirstTitle = "Ask Before Starting";

    // How a run ended when it did not start: a parameter the person must give (with the sentence that asks for
    // it), a refusal with its sentence, or a question declined.
    struct Failure {
        enum class Kind { needsList, needsDuration, refused, declined };
        Kind kind = Kind::refused;
        std::string sentence; // not for declined

        bool operator==(const Failure&) const = default;
    };

    [[nodiscard]] IntentStart::Request request() const;
    // The dialog: the sentence the client answered.
    [[nodiscard]] boost::asio::awaitable<std::expected<std::string, Failure>>
    perform(const IntentSessionClient& client, IntentSessionClient::Confirm confirm) const;
};

// "Get Time Left": how long the running session has left, in minutes and a sentence; changes nothing.
struct TimeLeftIntent {
    static constexpr std::string_view title = "Get Time Left";
    static constexpr std::string_view description =
        "Says how long the running session has left, and gives the minutes to the next action. Changes nothing.";

    // The minutes and the dialog, or the sentence of why it cannot be told.
    [[nodiscard]] static boost::asio::awaitable<std::expected<TimeLeft::Answer, std::string>>
    perform(const IntentSessionClient& client);
};

} // namespace mirelund::app

#pragma once

// The words of an intent run between the `mirelund` command and the running application, over the control
// socket's conversation (ControlConversation.h). Every text travels percent-encoded, so a list's name or a
// sentence of any bytes is one printable word and nothing the person typed is ever read as syntax.
//
//   command → application   "start ask list=So%20cial minutes=30" | "start noask …" | "time-left",
//                           each after "desktop " when run from a desktop action
//   application → command   "ask <question>", answered "yes" or "no"; then one of
//                           "said <sentence>" | "refused <sentence>" | "usage <sentence>" | "declined"
//
// Decoding trusts nothing: a line that is not exactly one of these forms is refused with the reason.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::platform {

struct IntentCodingError {
    std::string reason;

    bool operator==(const IntentCodingError&) const = default;
};

struct IntentCall {
    enum class Action { start, timeLeft };

    Action action = Action::timeLeft;
    // Only for start: the lists' names as the person gave them, the length in whole minutes, and whether to
    // ask before starting.
    std::vector<std::string> lists;
    std::optional<long long> minutes;
    bool asksFirst = true;
    // Where the person is. At a terminal the command asks the question and shows the answer; from a desktop
    // action there is no terminal, so the application asks in a window of its own and shows the answer as a
    // notice (the command still gets the outcome, for its status).
    enum class Audience { terminal, desktop };
    Audience audience = Audience::terminal;

    bool operator==(const IntentCall&) const = default;
};

struct IntentMessage {
    enum class Kind {
        // A question for the person; the command answers "yes" or "no".
        ask,
        // The answer, for standard output.
        said,
        // Why nothing happened, for standard error.
        refused,
        // The command was asked for something that cannot be: a list that does not exist, a missing value.
        usage,
        // The person said no to the question, or could not be asked.
        declined,
    };

    Kind kind = Kind::refused;
    std::string text; // not for declined

    bool operator==(const IntentMessage&) const = default;
};

// A message line, percent-encoded, stays well inside this.
inline constexpr std::size_t kMaxIntentMessageBytes = 8192;

[[nodiscard]] std::string encodeIntentCall(const IntentCall& call);
[[nodiscard]] std::expected<IntentCall, IntentCodingError> decodeIntentCall(std::string_view words);
// Without the newline.
[[nodiscard]] std::string encodeIntentMessage(const IntentMessage& message);
[[nodiscard]] std::expected<IntentMessage, IntentCodingError> decodeIntentMessage(std::string_view line);

inline constexpr std::string_view kIntentYes = "yes";
inline constexpr std::string_view kIntentNo = "no";

// Every byte but letters, digits and "-._~" as "%XX"; and back, refusing a stray "%" or a byte that should
// have been encoded.
[[nodiscard]] std::string percentEncoded(std::string_view text);
[[nodiscard]] std::optional<std::string> percentDecoded(std::string_view word);

} // namespace mirelund::platform

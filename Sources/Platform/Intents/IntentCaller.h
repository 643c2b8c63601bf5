#pragma once

// The command's side of an intent run: sends the call to the user's running instance and follows the
// conversation to its outcome, asking the person through `ask` when the application has a question. The
// instance must be this user's (SO_PEERCRED of the listener). Each line from the application must come within
// `lineLimit` and is at most kIntentMessageBytes; the person's own time with a question is not counted.

#include "Platform/Instance/InstanceClient.h"
#include "Platform/Intents/IntentCall.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace mirelund::platform {

// A start waits for two health reads and the start call (10 s, 10 s and 20 s at most) with room to spare.
inline constexpr Duration kIntentLineLimit = std::chrono::seconds(90);
// From the desktop the application itself asks, and waits up to five minutes for the person before the start.
inline constexpr Duration kDesktopIntentLineLimit = std::chrono::minutes(5) + kIntentLineLimit;

// The final message: said, refused, usage or declined.
using IntentOutcome = IntentMessage;
// The person's answer to a question: true to go ahead.
using IntentAsk = std::function<bool(const std::string& question)>;

[[nodiscard]] std::expected<IntentOutcome, InstanceClientError> callIntent(const std::filesystem::path& folder,
                                                                           const IntentCall& call, const IntentAsk& ask,
                                                                           Duration lineLimit = kIntentLineLimit);

} // namespace mirelund::platform

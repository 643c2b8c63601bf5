#pragma once

// The application's side of one `mirelund` run: reads the command's words strictly, runs the intent through
// the registry's intent session client, asks the person through the command when the intent has a question,
// and says the outcome back. Every line it says is bounded; a question waits for the person at most
// `kQuestionLimit`, after which it counts as a no. A run from a desktop action has no terminal: `desktop` asks
// the question in a window, and the outcome is also shown as a notice.

#include "AppFeature/Intents/DesktopQuestion.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Instance/ControlConversation.h"
#include "Platform/Log/Logger.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace mirelund::app {

inline constexpr platform::Duration kQuestionLimit = std::chrono::minutes(5);

[[nodiscard]] boost::asio::awaitable<void> runIntent(std::string words,
                                                     std::shared_ptr<platform::ControlConversation> conversation,
                                                     platform::DependencyValues values,
                                                     std::shared_ptr<DesktopQuestion> desktop, platform::Logger log);

} // namespace mirelund::app

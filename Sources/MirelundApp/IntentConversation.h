#pragma once

// The application's side of one `mirelund` run: reads the command's words strictly, runs the intent through
// the registry's intent session client, asks the person through the command when the intent has a question,
// and says the outcome back. Every line it says is bounded; a question waits for the person at most
// `kQuestionLimit`, after which it counts as a no.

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
                                                     platform::DependencyValues values, platform::Logger log);

} // namespace mirelund::app

/*
 * Carries an intent's parameters to the session client and turns the client's failures into the
 * forms a caller can show. Both `perform` methods are plain functions that hand their arguments by
 * value to a coroutine above them, which awaits the client and maps its answer.
 */
#include "AppFeature/Intents/StartSessionIntent.h"

namespace mirelund::app {
namespace {

using StartIntentFailure = StartSessionIntent::Failure;

// A declined question carries no sentence. The two missing parameters keep their own kinds so the
// caller can ask for them, and every other refusal becomes `refused`, with its sentence kept.
[[nodiscard]] StartIntentFailure startFailureOf(const IntentSessionClient::StartFailure& failure) {
    if (std::holds_alternative<IntentDeclined>(failure)) return {StartIntentFailure::Kind::declined, {}};
    const auto& refused = std::get<IntentRefused>(failure);
    switch (refused.refusal.kind) {
    case IntentStart::Refusal::Kind::listNeeded: return {StartIntentFailure::Kind::needsList, refused.sentence};
    case IntentStart::Refusal::Kind::durationNeeded: return {StartIntentFailure::Kind::needsDuration, refused.sentence};
    default: return {StartIntentFailure::Kind::refused, refused.sentence};
    }
}

// The parameters are values because the coroutine's frame must own them across the suspension; a
// reference could dangle once `perform` has returned.
boost::asio::awaitable<std::expected<std::string, StartIntentFailure>>
performingStart(IntentSessionClient client, IntentStart::Request request, IntentSessionClient::Confirm confirm) {
    auto answer = co_await client.start(std::move(request), std::move(confirm));
    if (!answer) co_return std::unexpected(startFailureOf(answer.error()));
    co_return std::move(*answer);
}

boost::asio::awaitable<std::expected<TimeLeft::Answer, std::string>> answeringTimeLeft(IntentSessionClient client) {
    auto answer = co_await client.timeLeft();
    if (!answer) co_return std::unexpected(std::string(TimeLeft::sentence(answer.error())));
    co_return std::move(*answer);
}

} // namespace

// Keeps the lists' order and any duplicates. No lists gives empty ids, and a missing duration
// stays missing.
IntentStart::Request StartSessionIntent::request() const {
    std::vector<Uuid> ids;
    for (const auto& list : lists) ids.push_back(list.id);
    return {std::move(ids), duration, asksFirst};
}

boost::asio::awaitable<std::expected<std::string, StartIntentFailure>>
StartSessionIntent::perform(const IntentSessionClient& client, IntentSessionClient::Confirm confirm) const {
    return performingStart(client, request(), std::move(confirm));
}

boost::asio::awaitable<std::expected<TimeLeft::Answer, std::string>>
TimeLeftIntent::perform(const IntentSessionClient& client) {
    return answeringTimeLeft(client);
}

} // namespace mirelund::app

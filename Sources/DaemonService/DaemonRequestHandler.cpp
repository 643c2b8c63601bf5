/*
 * Answers the control requests. The handler picks a method by name, and that method decodes the
 * JSON, calls the coordinator and turns the result into reply contents: data on success, an error
 * object for a refusal, or neither when there is nothing to send. The coordinator decides about
 * sessions and schedules; the state kept here is the cached session answer and the time of the
 * last request, each under its own lock because requests may run on several threads.
 */
#include "DaemonService/DaemonRequestHandler.h"

#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/DaemonRequests.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/Schedule.h"
#include "MirelundCore/ServiceProtocols.h"

#include <fmt/format.h>
#include <unistd.h>

#include <variant>

namespace mirelund::daemon {
namespace {

namespace Protocol = MirelundDaemonProtocol;

// The JSON of an answer; no data when it cannot be encoded.
template <class T>
[[nodiscard]] platform::ReplyContents answer(const T& value) {
    auto text = encodeFiniteJsonText(value);
    if (!text) return {};
    return {std::move(*text), std::nullopt};
}

// The daemon's own refusal among a failure's causes; none for a failed file or encoding.
template <class... Causes>
[[nodiscard]] std::optional<DaemonError> refusalOf(const std::variant<Causes...>& failure) {
    if (const auto* error = std::get_if<DaemonError>(&failure)) return *error;
    return std::nullopt;
}

} // namespace

// Both times start from one reading, so lastRequest gives the time of construction until a first
// request is noted.
DaemonRequestHandler::DaemonRequestHandler(Collaborators collaborators)
    : coordinator_(collaborators.coordinator), blockController_(std::move(collaborators.blockController)),
      filterStatus_(std::move(collaborators.filterStatus)), clock_(collaborators.clock),
      bundle_(std::move(collaborators.bundle)),
      log_(std::move(collaborators.logSink), std::string(DaemonIdentity::bundleID), "requests"),
      awaitLaunch_(std::move(collaborators.awaitLaunch)), startedAt_(clock_.continuous()), lastRequest_(startedAt_) {}

void DaemonRequestHandler::handle(platform::Request request) {
    // When set, this runs before the method is looked at, so no request is answered until it
    // returns.
    if (awaitLaunch_) awaitLaunch_();
    const auto& method = request.method;
    const auto& data = request.data;
    platform::ReplyContents contents;
    // Requests that start, extend or save must arrive with data, as it is dereferenced here. A
    // name that matches nothing leaves the contents empty, and the reply is still sent.
    if (method == Protocol::currentSession) contents = currentSession();
    else if (method == Protocol::startSession) contents = startSession(*data);
    else if (method == Protocol::extendSession) contents = extendSession(*data);
    else if (method == Protocol::schedules) contents = schedules();
    else if (method == Protocol::saveSchedules) contents = saveSchedules(*data);
    else if (method == Protocol::healthCheck) contents = healthCheck();
    request.reply.send(std::move(contents.data), std::move(contents.error));
}

platform::ReplyContents DaemonRequestHandler::currentSession() {
    noteRequest();
    const std::scoped_lock locked(sessionAnswerLock_);
    // The encoded answer is reused until the publication number changes, so repeated polling costs
    // no new encoding. The lock covers both check and refill, so two requests cannot rebuild it at
    // once.
    if (!sessionAnswer_ || sessionAnswer_->first != coordinator_.publication()) {
        auto published = coordinator_.currentPublication();
        // The number stored comes from the same call as the session, not from the comparison
        // above. If 7 was compared and 8 is published before the fetch, session 8 is kept under 8
        // and never under 7. Having no session is cached too, as empty contents.
        sessionAnswer_.emplace(published.number,
                               published.session ? answer(*published.session) : platform::ReplyContents{});
    }
    return sessionAnswer_->second;
}

platform::ReplyContents DaemonRequestHandler::startSession(const platform::Blob& request) {
    noteRequest();
    auto decoded = decodeJsonText<StartSessionRequest>(request);
    if (!decoded) {
        log_.error("startSession: undecodable request");
        // The duration is the request's one number: a number no double holds, or a duration that is no number,
        // is the duration's fault, not the domains'.
        const auto& fault = decoded.error();
        const bool durationFault = fault.problem == kNumberOutOfRange || fault.path == "duration";
        return refuse(durationFault ? DaemonError::durationOutOfRange : DaemonError::invalidDomain);
    }
    auto started = coordinator_.start(std::move(decoded->domains), decoded->duration, std::move(decoded->breaks),
                                      std::move(decoded->apps));
    if (started) return answer(*started);
    // A refusal by the coordinator reaches the caller with its own code. Other causes, such as a
    // failed file, are sent as hostsWriteFailed, and their details go to the log alone.
    if (auto refusal = refusalOf(started.error())) {
        log_.error(fmt::format("startSession refused: {}", caseName(*refusal)));
        return refuse(*refusal);
    }
    log_.error(fmt::format("startSession failed: {}", describe(started.error())));
    return refuse(DaemonError::hostsWriteFailed);
}

platform::ReplyContents DaemonRequestHandler::extendSession(const platform::Blob& request) {
    noteRequest();
    auto decoded = decodeJsonText<ExtendSessionRequest>(request);
    if (!decoded) {
        log_.error("extendSession: undecodable request");
        return refuse(DaemonError::invalidExtension);
    }
    auto extended = coordinator_.extend(*decoded);
    if (extended) return answer(*extended);
    if (auto refusal = refusalOf(extended.error())) {
        log_.error(fmt::format("extendSession refused: {}", caseName(*refusal)));
        return refuse(*refusal);
    }
    log_.error(fmt::format("extendSession failed: {}", describe(extended.error())));
    return refuse(DaemonError::hostsWriteFailed);
}

platform::ReplyContents DaemonRequestHandler::schedules() {
    noteRequest();
    auto set = coordinator_.scheduleSet();
    if (!set) {
        log_.error(fmt::format("schedules failed: {}", set.error().describe()));
        // The caller gets neither data nor an error here, the same contents that answer gives for
        // a value it cannot encode; the cause is in the log.
        return {};
    }
    return answer(*set);
}

platform::ReplyContents DaemonRequestHandler::saveSchedules(const platform::Blob& request) {
    noteRequest();
    auto decoded = decodeJsonText<std::vector<Schedule>>(request);
    if (!decoded) {
        log_.error("saveSchedules: undecodable request");
        return refuse(DaemonError::invalidSchedule);
    }
    auto saved = coordinator_.saveSchedules(*decoded);
    if (!saved) {
        if (auto refusal = refusalOf(saved.error())) {
            log_.error(fmt::format("saveSchedules refused: {}", caseName(*refusal)));
            return refuse(*refusal);
        }
        log_.error(fmt::format("saveSchedules failed: {}", describe(saved.error())));
        // A failure that is no DaemonError also reaches the caller as invalidSchedule; the log
        // line tells the two cases apart.
        return refuse(DaemonError::invalidSchedule);
    }
    // As read back, so the caller sees what the store kept rather than what it sent.
    return answer(*saved);
}

platform::ReplyContents DaemonRequestHandler::healthCheck() {
    noteRequest();
    // The values are asked for one after another, not taken as one snapshot, so a session that
    // ends meanwhile may show in one field and not in another. The uptime is a difference of
    // monotonic readings, so setting the wall clock does not change it.
    const DaemonHealth health{
        .version = bundle_.version,
        .build = bundle_.build,
        .uid = static_cast<std::uint32_t>(::getuid()),
        .hasActiveSession = coordinator_.current().has_value(),
        .uptime = clock_.continuous() - startedAt_,
        .canManageBlock = canManageBlock(),
        .scheduleFailure = coordinator_.scheduleFailureReason(),
        .filter = filterStatus_(),
        .breakCut = coordinator_.breakCutStatus(),
    };
    log_.debug(fmt::format("healthCheck uid={}", health.uid));
    return answer(health);
}

double DaemonRequestHandler::lastRequest() const {
    std::lock_guard lock(lastRequestLock_);
    return lastRequest_;
}

void DaemonRequestHandler::noteRequest() {
    // The clock is read before locking, so the lock covers just the assignment. The request
    // methods call this before decoding, so a request that turns out undecodable counts as well.
    const double now = clock_.continuous();
    std::lock_guard lock(lastRequestLock_);
    lastRequest_ = now;
}

// A refusal carries an error and no data, which sets it apart from the empty contents that mean no
// session.
platform::ReplyContents DaemonRequestHandler::refuse(DaemonError error) const {
    return {std::nullopt, toIpcError(asErrorObject(error))};
}

bool DaemonRequestHandler::canManageBlock() const {
    // The whole file is read each time, so that a file that became unreadable shows at once.
    if (!blockController_.hostsFile.readData()) return false;
    // A readable file is not enough: a failed write can leave the file readable while the
    // coordinator is stuck.
    return !coordinator_.isStuck();
}

} // namespace mirelund::daemon

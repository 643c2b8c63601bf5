#pragma once

// The two interfaces the daemon serves, declared once for the serving and the calling side. Every argument
// and every reply is one data blob holding the JSON of one record (or a JSON list of records); besides that,
// only the three changes of the control interface can reply with an error, which is then the error-object
// form of a DaemonError and comes with no blob.

#include "MirelundCore/ErrorObject.h"
#include "Platform/Ipc/Interface.h"
#include "Platform/Ipc/IpcError.h"

#include <array>

namespace mirelund {

// The control interface, which the application calls on DaemonIdentity::machServiceName. There is no
// message that ends, shortens or pauses a session.
namespace MirelundDaemonProtocol {
using platform::Answer;
using platform::Argument;
using platform::Method;

// Replies with the running SessionState, or no blob when no session is in force.
inline constexpr Method currentSession{"currentSessionWithReply:", Argument::none, Answer::data};
// Takes a StartSessionRequest; replies with the new SessionState, or a DaemonError.
inline constexpr Method startSession{"startSessionWithRequest:reply:", Argument::data, Answer::dataAndError};
// Takes an ExtendSessionRequest; replies with the resulting SessionState, or a DaemonError.
inline constexpr Method extendSession{"extendSessionWithRequest:reply:", Argument::data, Answer::dataAndError};
// Replies with the stored ScheduleSet.
inline constexpr Method schedules{"schedulesWithReply:", Argument::none, Answer::data};
// Takes the whole list of Schedules the user keeps; replies with the ScheduleSet read back after the save,
// or a DaemonError.
inline constexpr Method saveSchedules{"saveSchedulesWithRequest:reply:", Argument::data, Answer::dataAndError};
// Replies with the DaemonHealth.
inline constexpr Method healthCheck{"healthCheckWithReply:", Argument::none, Answer::data};

inline constexpr std::array methods{currentSession, startSession, extendSession, schedules, saveSchedules, healthCheck};
inline constexpr platform::Interface interface { "MirelundDaemonProtocol", methods };
} // namespace MirelundDaemonProtocol

// The rules interface, which the content filter calls on FilterIdentity::rulesMachServiceName().
namespace MirelundFilterRulesProtocol {
using platform::Answer;
using platform::Argument;
using platform::Method;

// Replies with the current FilterRuleSet.
inline constexpr Method currentRules{"currentRulesWithReply:", Argument::none, Answer::data};
// Takes a FilterReport; one-way.
inline constexpr Method report{"report:", Argument::data, Answer::none};

inline constexpr std::array methods{currentRules, report};
inline constexpr platform::Interface interface { "MirelundFilterRulesProtocol", methods };
} // namespace MirelundFilterRulesProtocol

// An error object as a reply carries it, and back.
[[nodiscard]] inline platform::IpcError toIpcError(const ErrorObject& error) {
    return {error.domain, error.code, error.description};
}
[[nodiscard]] inline ErrorObject toErrorObject(const platform::IpcError& error) {
    return {error.domain, error.code, error.description};
}

} // namespace mirelund

/*
 * Sorts a health check's result into a state, keeping a refusal apart from other failures because
 * judgeHandover treats it as another build, not as silence.
 */
#include "DaemonClient/DaemonHealthState.h"

namespace mirelund::app {

DaemonHealthState DaemonHealthState::answer(const DaemonResult<DaemonHealth>& answer) {
    if (answer) return ok(*answer);
    if (const auto* connection = std::get_if<DaemonConnectionError>(&answer.error());
        connection && connection->kind == DaemonConnectionError::Kind::refused) {
        return refused();
    }
    return unreachable(describe(answer.error()));
}

} // namespace mirelund::app

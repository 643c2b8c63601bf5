// The session file and the requests that start and extend a session.

#include "Fuzz/RecordFuzzing.h"
#include "MirelundCore/DaemonRequests.h"
#include "MirelundCore/SessionState.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirelund;
    const auto text = fuzz::textOf(data, size);
    fuzz::checkJsonText(text);
    fuzz::checkRecord<SessionState>(text);
    fuzz::checkRecord<StartSessionRequest>(text);
    fuzz::checkRecord<ExtendSessionRequest>(text);
    return 0;
}

/*
 * Judges the flow as it came, then again with each other holder's audit token in its place, and
 * keeps the strictest verdict.
 */
#include "Platform/NetFilter/SharedSocketProvider.h"

#include <utility>

namespace mirelund::platform {

NewFlowVerdict SharedSocketProvider::handleNewFlow(const FilterFlow& flow) {
    // Emptied before judging, so these holders cannot count against a later flow.
    const auto sharers = std::exchange(sharers_, {});
    auto verdict = provider_.handleNewFlow(flow);
    for (const auto& sharer : sharers) {
        if (verdict.kind == NewFlowVerdict::Kind::drop) break;
        auto shared = flow;
        shared.sourceAppAuditToken = sharer;
        const auto other = provider_.handleNewFlow(shared);
        if (other.kind == NewFlowVerdict::Kind::drop ||
            (other.kind == NewFlowVerdict::Kind::filterData && verdict.kind == NewFlowVerdict::Kind::allow))
            verdict = other;
    }
    return verdict;
}

} // namespace mirelund::platform

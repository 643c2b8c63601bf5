/*
 * Answers the platform's questions about flows, first when a flow opens, then as its data arrives
 * or a direction completes. A new flow is dropped, allowed or put under inspection, and later data
 * is judged against the rules of that moment. The apps found at the opening reach those later
 * verdicts through `watchedFlows_`, keyed by the flow's identifier.
 */
#include "FilterService/MirelundFilterProvider.h"

#include "MirelundCore/FlowInspection.h"

namespace mirelund::filter {

using platform::DataVerdict;
using platform::FilterFlow;
using platform::NewFlowVerdict;

std::optional<std::string_view> MirelundFilterProvider::host(const FilterFlow& flow) {
    if (flow.remoteHostname) return *flow.remoteHostname;
    if (flow.urlHost) return *flow.urlHost;
    return std::nullopt;
}

// Asks about the source app's token first, then the process's, so the result holds at most two
// apps in that order. A flow with neither token gives an empty list and raises no count.
std::vector<ResolvedApp> MirelundFilterProvider::resolvedApps(const FilterFlow& flow) {
    std::vector<ResolvedApp> apps;
    for (const auto* token : {&flow.sourceAppAuditToken, &flow.sourceProcessAuditToken}) {
        if (!*token) continue;
        // The same process given twice is one question, and one failure at most.
        if (token == &flow.sourceProcessAuditToken && flow.sourceAppAuditToken == *token) continue;
        auto answer = environment_.identity.resolve(**token);
        if (const auto* app = answer.app()) {
            apps.push_back(*app);
        } else if (answer.kind() != AppIdentityAnswer::Kind::noApp) {
            ++unresolved_;
        }
    }
    return apps;
}

NewFlowVerdict MirelundFilterProvider::handleNewFlow(const FilterFlow& flow) {
    // This verdict keeps the sets it copied here, even if the rules change while the apps are
    // being resolved.
    const auto inspection = inspection_.copy();
    const auto appRules = appRules_.copy();
    const auto apps = appRules->isEmpty() ? std::vector<ResolvedApp>{} : resolvedApps(flow);
    const auto app = appRules->verdict(apps);
    switch (FlowInspection::newFlow(host(flow), inspection->watching, app)) {
    case FlowInspection::NewFlow::drop:
        environment_.log.notice("app rule: dropped a flow");
        return NewFlowVerdict::drop();
    case FlowInspection::NewFlow::inspect:
        // Kept only when an app rule asks for the watch; the host needs no entry, as each later
        // verdict reads it from the flow again.
        if (app == AppVerdict::watch) {
            watchedFlows_.with([&](auto& flows) { flows.set(Uuid{flow.identifier}, apps); });
        }
        return NewFlowVerdict::filterData(peekBytes, peekBytes);
    case FlowInspection::NewFlow::allow: break;
    }
    return NewFlowVerdict::allow();
}

void MirelundFilterProvider::forget(const FilterFlow& flow) {
    watchedFlows_.with([&](auto& flows) { flows.set(Uuid{flow.identifier}, std::nullopt); });
}

// `passing` is the size of the chunk just seen, absent once a direction has completed. For 1500
// bytes with no drop or release, the answer passes 1500 and peeks at up to 131072 more. A
// completion goes through the same drop check before the flow is forgotten and allowed.
DataVerdict MirelundFilterProvider::verdict(const FilterFlow& flow, std::optional<std::size_t> passing) {
    const auto inspection = inspection_.copy();
    // A flow watched for its host has no remembered apps; apps are never resolved again here.
    const auto apps = watchedFlows_.with([&](auto& flows) { return flows.get(Uuid{flow.identifier}); })
                          .value_or(std::vector<ResolvedApp>{});
    // The remembered apps meet the app rules of now, so a change since the opening counts from the
    // next data on.
    const auto app = appRules_.copy()->verdict(apps);
    switch (FlowInspection::data(host(flow), inspection->watching, inspection->blocking, app)) {
    case FlowInspection::Data::drop:
        environment_.log.notice("break cut: dropped a flow");
        forget(flow);
        return DataVerdict::drop();
    case FlowInspection::Data::release: forget(flow); return DataVerdict::allow();
    case FlowInspection::Data::pass: break;
    }
    if (passing) return DataVerdict::pass(*passing, peekBytes);
    forget(flow);
    return DataVerdict::allow();
}

DataVerdict MirelundFilterProvider::handleInboundData(const FilterFlow& flow, std::size_t,
                                                      std::span<const std::byte> bytes) {
    return verdict(flow, bytes.size());
}

DataVerdict MirelundFilterProvider::handleOutboundData(const FilterFlow& flow, std::size_t,
                                                       std::span<const std::byte> bytes) {
    return verdict(flow, bytes.size());
}

DataVerdict MirelundFilterProvider::handleInboundDataComplete(const FilterFlow& flow) {
    return verdict(flow, std::nullopt);
}

DataVerdict MirelundFilterProvider::handleOutboundDataComplete(const FilterFlow& flow) {
    return verdict(flow, std::nullopt);
}

} // namespace mirelund::filter

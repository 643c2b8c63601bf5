/*
 * Maps an app verdict and a host to a flow's fate, first when the flow opens and then at its data.
 * Only flows answered with inspect or pass stay in view for a later decision.
 */
#include "MirelundCore/FlowInspection.h"

namespace mirelund::FlowInspection {
namespace {

// A watch list is also a FlowRules, so its block verdict here merely means the host is listed.
bool names(const FlowRules& rules, std::optional<std::string_view> host) {
    return rules.verdict(host) == FlowRules::Verdict::block;
}

} // namespace

NewFlow newFlow(std::optional<std::string_view> host, const FlowRules& watching, AppVerdict app) {
    switch (app) {
    case AppVerdict::block: return NewFlow::drop;
    case AppVerdict::watch: return NewFlow::inspect;
    case AppVerdict::none: break;
    }
    return names(watching, host) ? NewFlow::inspect : NewFlow::allow;
}

Data data(std::optional<std::string_view> host, const FlowRules& watching, const FlowRules& blocking, AppVerdict app) {
    switch (app) {
    case AppVerdict::block: return Data::drop;
    case AppVerdict::watch: return Data::pass;
    case AppVerdict::none: break;
    }
    // Checked before watching, so a host on both lists is dropped.
    if (names(blocking, host)) return Data::drop;
    if (names(watching, host)) return Data::pass;
    return Data::release;
}

} // namespace mirelund::FlowInspection

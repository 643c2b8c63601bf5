#pragma once

#include "MirelundCore/AppRulesInForce.h"
#include "MirelundCore/FlowRules.h"

#include <optional>
#include <string_view>

namespace mirelund::FlowInspection {

// What to do with a flow the platform has just handed over: look at its data, let it go, or drop it.
enum class NewFlow { inspect, allow, drop };
// What to do at a flow's next data: let it through and keep looking, drop the flow, or let it go for good.
enum class Data { pass, drop, release };

// The app verdict comes first; otherwise a watched host is inspected and anything else let go. Blocked hosts
// are not consulted: the platform's own drop rules have stopped them before a flow reaches the filter.
[[nodiscard]] NewFlow newFlow(std::optional<std::string_view> host, const FlowRules& watching, AppVerdict app);

// The app verdict comes first; then a blocked host is dropped, a watched one kept in view, and the rest
// released. So a flow watched during a break is dropped once the break ends, and let go once nothing names it.
[[nodiscard]] Data data(std::optional<std::string_view> host, const FlowRules& watching, const FlowRules& blocking,
                        AppVerdict app);

} // namespace mirelund::FlowInspection

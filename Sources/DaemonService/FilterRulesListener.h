#pragma once

#include "DaemonService/FilterRulesHandler.h"
#include "DaemonService/ServiceListener.h"

#include <memory>

namespace mirelund::daemon {

// Serves the rules interface at the filter's socket; `checkPeer` admits the filter alone.
class FilterRulesListener : public ServiceListener {
public:
    FilterRulesListener(std::shared_ptr<FilterRulesHandler> handler, Settings settings);
};

} // namespace mirelund::daemon

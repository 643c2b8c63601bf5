#pragma once

#include "DaemonService/DaemonRequestHandler.h"
#include "DaemonService/ServiceListener.h"

#include <memory>

namespace mirelund::daemon {

// Serves the control interface at the daemon's socket; `checkPeer` admits the application alone.
class DaemonListener : public ServiceListener {
public:
    DaemonListener(std::shared_ptr<DaemonRequestHandler> handler, Settings settings);
};

} // namespace mirelund::daemon

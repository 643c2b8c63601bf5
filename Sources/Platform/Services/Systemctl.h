#pragma once

// systemctl run to its end, as the service tool and the keeper's user units call it.

#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Services/SystemdUnits.h"

#include <expected>
#include <string>
#include <vector>

namespace mirelund::platform {

// Runs "/usr/bin/systemctl" with `arguments`; a run that has not ended within `limit` is killed and fails. What it
// printed goes into `output`.
[[nodiscard]] std::expected<void, UnitsError> runSystemctl(const std::vector<std::string>& arguments, Duration limit,
                                                           std::string& output);

} // namespace mirelund::platform

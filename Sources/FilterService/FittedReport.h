#pragma once

#include "MirelundCore/FilterReport.h"

namespace mirelund::filter {

// The report with its `detail` cut short, at a character boundary, so that its JSON is at most
// FilterReport::maxEncodedSize bytes: the daemon refuses a longer one whole, and a refused report, sent again
// for every unchanged answer, would leave the daemon without a fresh report for good. A report that fits is
// returned unchanged.
[[nodiscard]] FilterReport fittedReport(FilterReport report);

} // namespace mirelund::filter

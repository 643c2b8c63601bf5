// The records that cross between the daemon and the filter: rules, reports and the status built from them.

#include "Fuzz/RecordFuzzing.h"
#include "MirelundCore/FilterReport.h"
#include "MirelundCore/FilterRuleSet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirelund;
    const auto text = fuzz::textOf(data, size);
    fuzz::checkRecord<FilterRuleSet>(text);
    fuzz::checkRecord<FilterReport>(text);
    fuzz::checkRecord<FilterStatus>(text);
    return 0;
}

// The schedules file and the list of schedules a save request carries.

#include "Fuzz/RecordFuzzing.h"
#include "MirelundCore/Schedule.h"
#include "MirelundCore/ScheduleSet.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirelund;
    const auto text = fuzz::textOf(data, size);
    fuzz::checkRecord<ScheduleSet>(text);
    fuzz::checkRecord<std::vector<Schedule>>(text);
    return 0;
}

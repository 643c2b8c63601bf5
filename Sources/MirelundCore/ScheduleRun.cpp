/*
 * Turns a schedule's run into a JSON object and back under the same three keys; only the duration
 * may be missing, since a run that started no session has none.
 */
#include "MirelundCore/ScheduleRun.h"

#include "MirelundCore/Coding/Json.h"

namespace mirelund {

Json JsonCodec<ScheduleRun>::encode(const ScheduleRun& run) {
    return ObjectWriter()
        .field("occurrence", run.occurrence)
        .field("outcome", run.outcome)
        .field("duration", run.duration)
        .done();
}

Decoded<ScheduleRun> JsonCodec<ScheduleRun>::decode(const Json& json) {
    ObjectReader reader(json);
    ScheduleRun run{
        .occurrence = reader.required<Date>("occurrence"),
        .outcome = reader.required<ScheduleRun::Outcome>("outcome"),
        .duration = reader.optional<double>("duration"),
    };
    return reader.finish(run);
}

} // namespace mirelund

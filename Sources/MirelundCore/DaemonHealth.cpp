/*
 * Writes the daemon's health answer as a JSON object and reads it back. The two functions are
 * mirror images: the key strings are the contract between them, so a key renamed in one must be
 * renamed in the other.
 */
#include "MirelundCore/DaemonHealth.h"

#include "MirelundCore/Coding/Json.h"

namespace mirelund {

Json JsonCodec<DaemonHealth>::encode(const DaemonHealth& health) {
    return ObjectWriter()
        .field("version", health.version)
        .field("build", health.build)
        .field("uid", health.uid)
        .field("hasActiveSession", health.hasActiveSession)
        .field("uptime", health.uptime)
        .field("canManageBlock", health.canManageBlock)
        .field("scheduleFailure", health.scheduleFailure)
        .field("filter", health.filter)
        .field("breakCut", health.breakCut)
        .done();
}

Decoded<DaemonHealth> JsonCodec<DaemonHealth>::decode(const Json& json) {
    ObjectReader reader(json);
    // The four `optional` reads match the record's `std::optional` fields, so an answer without a
    // `filter` can still be decoded, whereas `version`, `uid` and the other `required` keys must
    // be there.
    DaemonHealth health{
        .version = reader.required<std::string>("version"),
        .build = reader.optional<std::string>("build"),
        .uid = reader.required<std::uint32_t>("uid"),
        .hasActiveSession = reader.required<bool>("hasActiveSession"),
        .uptime = reader.required<double>("uptime"),
        .canManageBlock = reader.required<bool>("canManageBlock"),
        .scheduleFailure = reader.optional<std::string>("scheduleFailure"),
        .filter = reader.optional<FilterStatus>("filter"),
        .breakCut = reader.optional<BreakCutStatus>("breakCut"),
    };
    return reader.finish(std::move(health));
}

} // namespace mirelund

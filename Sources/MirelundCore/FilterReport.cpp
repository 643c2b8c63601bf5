/*
 * Builds the filter's report and converts it, and the status that wraps it, to and from JSON. Each
 * encoder and its decoder spell the same field names, so a renamed key has to change on both
 * sides. The status codec nests a whole report under one key and so relies on the report's own
 * codec.
 */
#include "MirelundCore/FilterReport.h"

#include "MirelundCore/Coding/Json.h"

namespace mirelund {

FilterReport FilterReport::capable(Outcome outcome, std::optional<Uuid> sessionID, std::int64_t ruleCount,
                                   std::string filterVersion, std::optional<std::string> detail,
                                   std::int64_t unresolvedApps) {
    // schemaVersion is not set here, so it takes its default, currentSchemaVersion.
    return FilterReport{
        .outcome = outcome,
        .sessionID = sessionID,
        .ruleCount = ruleCount,
        .filterVersion = std::move(filterVersion),
        .detail = std::move(detail),
        .supportsApps = true,
        .unresolvedApps = unresolvedApps,
    };
}

Json JsonCodec<FilterReport>::encode(const FilterReport& report) {
    return ObjectWriter()
        .field("schemaVersion", report.schemaVersion)
        .field("outcome", report.outcome)
        .field("sessionID", report.sessionID)
        .field("ruleCount", report.ruleCount)
        .field("filterVersion", report.filterVersion)
        .field("detail", report.detail)
        .field("supportsApps", report.supportsApps)
        .field("unresolvedApps", report.unresolvedApps)
        .done();
}

// The three optional fields may be missing without being confused with a value: an absent
// supportsApps stays empty rather than false. FilterPresence treats both alike, since it compares
// with true.
Decoded<FilterReport> JsonCodec<FilterReport>::decode(const Json& json) {
    ObjectReader reader(json);
    FilterReport report{
        .schemaVersion = reader.required<std::int64_t>("schemaVersion"),
        .outcome = reader.required<FilterReport::Outcome>("outcome"),
        .sessionID = reader.optional<Uuid>("sessionID"),
        .ruleCount = reader.required<std::int64_t>("ruleCount"),
        .filterVersion = reader.required<std::string>("filterVersion"),
        .detail = reader.optional<std::string>("detail"),
        .supportsApps = reader.optional<bool>("supportsApps"),
        .unresolvedApps = reader.optional<std::int64_t>("unresolvedApps"),
    };
    // The report is filled in before finish is called, so its result covers every read above.
    return reader.finish(std::move(report));
}

Json JsonCodec<FilterStatus>::encode(const FilterStatus& status) {
    return ObjectWriter().field("report", status.report).field("secondsSinceReport", status.secondsSinceReport).done();
}

// Both fields are required here, unlike the optional ones inside the report.
Decoded<FilterStatus> JsonCodec<FilterStatus>::decode(const Json& json) {
    ObjectReader reader(json);
    FilterStatus status{
        .report = reader.required<FilterReport>("report"),
        .secondsSinceReport = reader.required<double>("secondsSinceReport"),
    };
    return reader.finish(std::move(status));
}

} // namespace mirelund

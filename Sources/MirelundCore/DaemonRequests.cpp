/*
 * Carries the requests to start and to extend a session to JSON and back. Each encoder and decoder
 * pair shares its key strings, which must stay the same on both sides.
 */
#include "MirelundCore/DaemonRequests.h"

#include "MirelundCore/Coding/Json.h"

namespace mirelund {

Json JsonCodec<StartSessionRequest>::encode(const StartSessionRequest& request) {
    return ObjectWriter()
        .field("domains", request.domains)
        .field("duration", request.duration)
        .field("breaks", request.breaks)
        .field("apps", request.apps)
        .done();
}

Decoded<StartSessionRequest> JsonCodec<StartSessionRequest>::decode(const Json& json) {
    ObjectReader reader(json);
    // `breaks` stays absent when its key is missing, but `apps` is a plain list, so the `{}`
    // fallback makes a missing key an empty list.
    StartSessionRequest request{
        .domains = reader.required<std::vector<std::string>>("domains"),
        .duration = reader.required<double>("duration"),
        .breaks = reader.optional<BreakPattern>("breaks"),
        .apps = reader.optional<std::vector<AppRule>>("apps", {}),
    };
    return reader.finish(std::move(request));
}

Json JsonCodec<ExtendSessionRequest>::encode(const ExtendSessionRequest& request) {
    return ObjectWriter()
        .field("sessionID", request.sessionID)
        .field("from", request.from)
        .field("by", request.by)
        .done();
}

Decoded<ExtendSessionRequest> JsonCodec<ExtendSessionRequest>::decode(const Json& json) {
    ObjectReader reader(json);
    // Both numbers pass through without a range check: `from` 3600 and `by` 600 arrive as those
    // same seconds.
    ExtendSessionRequest request{
        .sessionID = reader.required<Uuid>("sessionID"),
        .from = reader.required<double>("from"),
        .by = reader.required<double>("by"),
    };
    return reader.finish(request);
}

} // namespace mirelund

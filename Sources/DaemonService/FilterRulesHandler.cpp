/*
 * Serves two methods: a fetch encodes the coordinator's rules and replies, while a report is
 * decoded, stored with its arrival time and then passed to the watch. status() turns that arrival
 * time into an age on demand. A request for another method falls through without a reply.
 */
#include "DaemonService/FilterRulesHandler.h"

#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/FilterRuleSet.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/ServiceProtocols.h"

#include <fmt/format.h>

namespace mirelund::daemon {

namespace RulesProtocol = MirelundFilterRulesProtocol;

FilterRulesHandler::FilterRulesHandler(Collaborators collaborators)
    : coordinator_(collaborators.coordinator), watch_(collaborators.watch), clock_(collaborators.clock),
      log_(std::move(collaborators.logSink), LogSubsystem::daemon(), "filter-rules") {}

void FilterRulesHandler::handle(platform::Request request) {
    if (request.method == RulesProtocol::currentRules) {
        auto contents = currentRules();
        request.reply.send(std::move(contents.data), std::move(contents.error));
    } else if (request.method == RulesProtocol::report) {
        // A report without data becomes an empty blob, so it meets the same checks as one with
        // data.
        report(request.data.value_or(platform::Blob{}));
    }
}

platform::ReplyContents FilterRulesHandler::currentRules() const {
    const FilterRuleSet rules = coordinator_.filterRules();
    log_.notice(fmt::format("filter asked: {}, {} domains", caseName(rules.state), rules.domains.size()));
    auto text = encodeFiniteJsonText(rules);
    if (!text) return {};
    return {std::move(*text), std::nullopt};
}

void FilterRulesHandler::report(const platform::Blob& data) {
    std::optional<FilterReport> decoded;
    // Checked before decoding, so an oversized report is never parsed; exactly maxEncodedSize
    // bytes still passes.
    if (data.size() <= FilterReport::maxEncodedSize) {
        if (auto report = decodeJsonText<FilterReport>(data)) decoded = std::move(*report);
    }
    if (!decoded) {
        log_.error(fmt::format("filter report refused: {} bytes, oversized or undecodable", data.size()));
        return;
    }
    const FilterReport& report = *decoded;
    const double now = clock_.continuous();
    {
        const std::lock_guard lock(lastReportLock_);
        lastReport_ = Arrival{report, now};
    }
    // Comes after the store, so whoever sees the watch's answer change finds this report, or a
    // later one, in status().
    watch_.reported(report);
    log_.notice(fmt::format("filter reported: {}, {} rules, filter {}, {}", caseName(report.outcome), report.ruleCount,
                            report.filterVersion, report.detail.value_or("-")));
}

std::optional<FilterStatus> FilterRulesHandler::status() const {
    std::optional<Arrival> last;
    {
        const std::lock_guard lock(lastReportLock_);
        last = lastReport_;
    }
    if (!last) return std::nullopt;
    // Read after the copy, so the age can't be negative: a report stored at 100 is 30 seconds old
    // at 130.
    return FilterStatus{std::move(last->report), clock_.continuous() - last->at};
}

} // namespace mirelund::daemon

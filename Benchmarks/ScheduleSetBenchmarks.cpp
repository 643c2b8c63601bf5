/*
 * Times writing the largest valid schedule set as JSON text and reading it back. Small helpers
 * turn running numbers into ids, names and domains, filling the texts up to their length limits.
 * The set is built and validated once, on first use, and both benchmarks share it. The decoding
 * benchmark first encodes the set and checks the round trip outside the timed loop. Both report
 * their rate over the size of the same JSON text, so the two can be compared.
 */
#include "MirelundCore/AppValidator.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DomainValidator.h"
#include "MirelundCore/ScheduleSet.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace mirelund {
namespace {

// The kind keeps schedule 0 and list 0 apart, and the number goes into the last two bytes, high
// byte first: numbered(2, 300) sets byte 0 to 2, byte 14 to 1 and byte 15 to 44. Numbers from
// 65,536 on would repeat earlier ids.
Uuid numbered(unsigned kind, unsigned number) {
    Uuid id;
    id.bytes[0] = static_cast<unsigned char>(kind);
    id.bytes[14] = static_cast<unsigned char>(number >> 8);
    id.bytes[15] = static_cast<unsigned char>(number);
    return id;
}

// `prefix` and `number`, then `fill` up to `length` characters.
std::string padded(std::string_view prefix, unsigned number, std::size_t length, char fill) {
    std::string text(prefix);
    text.append(std::to_string(number));
    // This also cuts a text that is already too long, which could drop digits and make two names
    // equal. The fill should not be a digit: "d1" and "d12" stay distinct because an 'x' follows
    // the number.
    text.resize(length, fill);
    return text;
}

// A name of the greatest length, 253 characters, in labels of at most 63.
std::string longestDomain(unsigned number) {
    std::string domain = padded("d", number, DomainValidator::maxLabelLength, 'x');
    for (const char fill : {'a', 'b'}) domain.append(".").append(DomainValidator::maxLabelLength, fill);
    domain.append(".");
    // Three labels of 63 and their three dots make 192 characters, so the last label gets 61 and
    // stays within the label limit.
    domain.resize(DomainValidator::maxLength, 'c');
    return domain;
}

// Every limit at its maximum: 32 schedules, each with a 64-character name, every weekday, 64 lists with
// 64-character names, 500 domains of 253 characters, 64 apps with the longest identifiers and names, a
// break pattern and a date; a last-fired time and five runs for each.
ScheduleSet largestScheduleSet() {
    ScheduleSet set;
    for (unsigned s = 0; s < Schedule::maxCount; ++s) {
        // Minute 1,439 is 23:59, and 86,400 seconds are a whole day.
        Schedule schedule{
            .id = numbered(1, s),
            .name = padded("Schedule ", s, Schedule::maxNameLength, 'n'),
            .weekdays = {1, 2, 3, 4, 5, 6, 7},
            .startMinute = 1'439,
            .duration = 86'400,
            .effectiveFrom = Date{7.25e8},
            .breaks = BreakPattern::longBreaks,
        };
        // The numbers start again for each schedule, so all the schedules name the same lists,
        // domains and apps.
        for (unsigned l = 0; l < Schedule::maxLists; ++l)
            schedule.blocklists.push_back({numbered(2, l), padded("List ", l, BlocklistRef::maxNameLength, 'l')});
        for (unsigned d = 0; d < DomainValidator::maxDomains; ++d) schedule.domains.push_back(longestDomain(d));
        for (unsigned a = 0; a < AppValidator::maxApps; ++a)
            schedule.apps.push_back(AppRule{padded("com.vendor.app", a, AppValidator::maxBundleIDLength, 'b'),
                                            "ABCDE12345", padded("App ", a, AppValidator::maxNameLength, 'p')});
        // Both maps are keyed by the schedule's id, so they are filled before the schedule is
        // moved into the set.
        set.lastFired[schedule.id] = Date{7.3e8 + s};
        for (unsigned r = 0; r < ScheduleSet::maxHistory; ++r)
            set.history[schedule.id].push_back(
                ScheduleRun{Date{7.3e8 + 86'400.0 * r}, ScheduleRun::Outcome::ran, 86'340.5});
        set.schedules.push_back(std::move(schedule));
    }
    // Stops the run if a limit or rule no longer admits this set, rather than timing an invalid
    // one.
    if (!set.validated()) throw std::logic_error("the largest schedule set must be a valid one");
    return set;
}

// Both benchmarks call this before their loops, so building the set is never timed.
const ScheduleSet& largest() {
    static const ScheduleSet set = largestScheduleSet();
    return set;
}

void encodeLargestScheduleSet(benchmark::State& state) {
    const auto& set = largest();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = encodeJsonText(set);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["jsonBytes"] = static_cast<double>(bytes);
}
BENCHMARK(encodeLargestScheduleSet)->Unit(benchmark::kMillisecond);

void decodeLargestScheduleSet(benchmark::State& state) {
    const auto text = encodeJsonText(largest());
    // Checked once, before timing. SkipWithError only marks the run as failed, so the return is
    // needed to leave.
    if (decodeJsonText<ScheduleSet>(text) != largest()) {
        state.SkipWithError("the set did not read back");
        return;
    }
    for (auto _ : state) {
        auto decoded = decodeJsonText<ScheduleSet>(text);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["jsonBytes"] = static_cast<double>(text.size());
}
BENCHMARK(decodeLargestScheduleSet)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace mirelund

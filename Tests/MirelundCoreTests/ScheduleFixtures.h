#pragma once

#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/Schedule.h"

#include <expected>
#include <ostream>
#include <string>

namespace mirelund {

// Records print as their JSON and failures as their case, so that a failed comparison says what differed.
inline void PrintTo(const Schedule& schedule, std::ostream* out) { *out << encodeJsonText(schedule); }

template <class T>
void PrintTo(const std::expected<T, DaemonError>& result, std::ostream* out) {
    if (result) *out << encodeJsonText(*result);
    else *out << "error " << static_cast<int>(result.error());
}

} // namespace mirelund

namespace mirelund::testing {

// Identifiers that read back in the order they were numbered: 00000000-0000-0000-0000-0000000000nn.
inline Uuid numberedID(unsigned number) {
    Uuid id;
    id.bytes[14] = static_cast<unsigned char>(number >> 8);
    id.bytes[15] = static_cast<unsigned char>(number);
    return id;
}

inline std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// A schedule that passes validation unchanged: Mondays 09:00 for an hour, one list, one domain.
inline Schedule validSchedule(unsigned number = 1) {
    return Schedule{
        .id = numberedID(number),
        .name = "Work",
        .weekdays = {2},
        .startMinute = 9 * 60,
        .duration = 3'600,
        .blocklists = {BlocklistRef{numberedID(1'000 + number), "News"}},
        .domains = {"example.com"},
    };
}

} // namespace mirelund::testing

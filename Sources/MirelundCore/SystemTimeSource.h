#pragma once

#include "MirelundCore/TimeSource.h"

#include <string_view>

namespace mirelund {

// The real clock, read from the kernel on every call but the boot ID's, which is read once; any thread may read it.
// - wallClock: CLOCK_REALTIME.
// - continuous: CLOCK_BOOTTIME, which keeps counting through suspend (CLOCK_MONOTONIC_RAW does not on Linux).
// - bootTime: "btime" of /proc/stat, whole seconds.
// - bootID: /proc/sys/kernel/random/boot_id, read at the first call.
class SystemTimeSource final : public TimeSource {
public:
    [[nodiscard]] Date wallClock() const override;
    [[nodiscard]] Date bootTime() const override;
    [[nodiscard]] std::string bootID() const override;
    [[nodiscard]] double continuous() const override;
};

// The boot time in the text of /proc/stat: its "btime" line, seconds since 1970. Date::distantPast() when
// there is no such line or its value is not a whole number.
[[nodiscard]] Date bootTimeFromProcStat(std::string_view stat);

// The boot-session identifier in the bytes of the boot_id file: the bytes up to the first zero byte, without
// the newline the kernel ends the file with, read as UTF-8 with each malformed sequence as U+FFFD. Empty when
// nothing is left.
[[nodiscard]] std::string bootIDFromFile(std::string_view bytes);

} // namespace mirelund

#pragma once

// The record through which the widget intents reach everything outside themselves: the press record and the
// snapshot in the widgets' app group, the start of a confirmed press, the application's window and the reload
// of the start widget. The same intents behave differently in the two processes that run them: in the widget
// host a confirmed press writes a wake record and gives the start link; in the application, which replaces
// `start` and `open`, a confirmed press is taken and started on the spot.
//
// `arm` and `wake` are fixed procedures over the operations. A write that fails is dropped by `arm` and makes
// `wake` give no link; so does a read that fails, which writes nothing. Nothing locks the press file: each writer reads the whole record, applies one rule of
// WidgetPressFlow and writes the whole record back.

#include "MirelundCore/Date.h"
#include "MirelundCore/Uuid.h"
#include "MirelundCore/WidgetStore.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Log/Logger.h"

#include <boost/asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace mirelund::widget {

struct WidgetPressClient {
    // Absent when the app group cannot be reached. Any thread.
    std::function<std::optional<WidgetStore>()> store;
    // Main queue: the address to open for a confirmed press, or none.
    std::function<boost::asio::awaitable<std::optional<std::string>>(Uuid armID)> start;
    // Main queue: brings up the application's window.
    std::function<void()> open;
    // Asks for new timelines of the start widget. Any thread.
    std::function<void()> reload;

    // What the two procedures draw on: the time, fresh identifiers and random bytes, and where they log
    // ("com.example.mirelund.widget", "press").
    std::function<Date()> now;
    std::function<Uuid()> newID;
    std::function<std::array<std::uint8_t, 16>()> randomBytes;
    platform::Logger log;

    // Each operation reports itself as never supplied, then gives none or does nothing.
    [[nodiscard]] static WidgetPressClient unimplemented(platform::IssueReporter reportIssue, platform::Logger log);

    using Value = WidgetPressClient;
    [[nodiscard]] static WidgetPressClient liveValue(const platform::DependencyValues& values);
};
inline constexpr platform::Dependency<WidgetPressClient> widgetPress;

// A record read to be written back, or none when the disk failed the read (logged): a rule applied to the empty
// record in its place would write over a pending press.
template <class Record>
[[nodiscard]] std::optional<Record> readToRewrite(const platform::Logger& log, std::expected<Record, FileError> read) {
    if (read) return std::move(*read);
    log.error("a widget record could not be read, so nothing is written over it: " + read.error().describe());
    return std::nullopt;
}

// The first press: applies WidgetPressFlow::arm to the stored records and writes only a changed record.
void arm(const WidgetPressClient& client);
// The second press, where the widget host runs it: a wake record with a fresh token, and the start link.
[[nodiscard]] std::optional<std::string> wake(const WidgetPressClient& client, Uuid armID);

// 16 bytes from the system's random source (getrandom), which alone keeps another program from guessing a
// token; the process ends if the kernel cannot give them, rather than hand out a guessable one.
[[nodiscard]] std::array<std::uint8_t, 16> systemRandomBytes();

} // namespace mirelund::widget

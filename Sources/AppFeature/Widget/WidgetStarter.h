#pragma once

// The application's side of the start widget's two presses. Both roads of a confirmed press end in `start`:
// the start link ("mirelund://start?token=…&arm=…", which `open` takes after it has consumed the matching,
// unexpired wake record) and the start intent run in this process. `start` takes the armed press out of the
// shared press record and starts its choice through the intent session client, so a widget start obeys the
// same rules as an intent start, within 15 s of the press being taken.
//
// The press record is the only state. What is written, by outcome:
// - no app group, no matching wake or armed record: nothing, and nothing starts;
// - the wake (link) or armed record taken: the record without it; a failed write starts nothing;
// - a refused start: the refusal's sentence as the widget's notice for 15 s, on a freshly read record (a
//   failed write is dropped); a start that failed otherwise: the unconfirmed-start sentence unless a fresh
//   read finds a session running;
// - after every start attempt the snapshot is written at once, which also reloads the start widget.
// Widget presses log under "com.example.mirelund.widget", category "press". Main queue.

#include "MirelundCore/Uuid.h"
#include "Platform/Dependencies/DependencyValues.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace mirelund::app::WidgetStarter {

inline constexpr std::string_view unconfirmedSentence =
    "Mirelund couldn't confirm that the session started. If it did, it shows in the menu bar.";

// Every link opened on the application; one that is no widget link is ignored.
[[nodiscard]] boost::asio::awaitable<void> open(platform::DependencyValues values, std::string url);
// Always gives no link, so a start intent run here opens nothing.
[[nodiscard]] boost::asio::awaitable<std::optional<std::string>> start(platform::DependencyValues values, Uuid armID);
// Brings the app window forward, for the open control and the "now" link.
void openWindow(const platform::DependencyValues& values);

} // namespace mirelund::app::WidgetStarter

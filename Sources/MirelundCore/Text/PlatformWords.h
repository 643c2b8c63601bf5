#pragma once

// The application's sentences name the platform they were first written for ("Restart your Mac", "macOS
// said: …", "Open System Settings"). The models keep each sentence as written, and the texts are put into this
// system's words only on their way to a person: a view's page, a notice, the command line. Keys, file names,
// identifiers and log lines never pass through here.
//
// One table, one pass from the start of the text to its end:
// - At each place the rows are tried in table order and the first that fits is taken, so a row comes before
//   every row whose words it holds ("Login Items & Extensions" before "Login Items"). What a row put in is
//   never looked at again.
// - A row fits only between word boundaries: "Mac" in "MacBook" or "iMac", and "Safari" in "coverSafari", are
//   left alone. Letters, marks and digits of any script are word characters; an apostrophe, a quote or a
//   dash is not, so "your Mac’s" becomes "your computer’s".
// - A row whose first word is an ordinary lower-case word also fits with that word capitalised ("Your Mac",
//   "The menu bar"); names such as "macOS" and "iCloud" fit only as spelled, so "Contents/MacOS" stays.
// - The new words start with a capital where the row was found capitalised, and where a row that starts with
//   a name stands at the start of a sentence (the text's start, or after ".", "!", "?" or a line break, past
//   any spaces and opening quotes): "Safari is covered" becomes "Your browser is covered". A row of ordinary
//   words keeps the case it was found in, so a fragment such as "this Mac's firewall" stays lower-case.
// Applying it twice gives what applying it once does.

#include <span>
#include <string>
#include <string_view>

namespace mirelund::PlatformWords {

struct Row {
    std::string_view partWords;
    std::string_view linuxWords;
};

// The rows in the order they are tried.
[[nodiscard]] std::span<const Row> table();

// `text` with this system's words in place of the platform words of the table.
[[nodiscard]] std::string forLinux(std::string_view text);

} // namespace mirelund::PlatformWords

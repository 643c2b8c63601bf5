/*
 * Checks the functions that turn lengths, dates and names into text, and the one that rewrites
 * sentences for Linux. They are called with plain values, and the locale and time zone are passed
 * in where they matter, so no case depends on another. The tables hold the edges of each rule:
 * just under a minute, midnight, dates before the reference date, and words that only look like
 * platform words.
 */
#include "AppFeature/Formatting/ClockTime.h"
#include "AppFeature/Formatting/LengthText.h"
#include "AppFeature/Formatting/MinuteRounding.h"
#include "MirelundCore/Text/PlatformWords.h"
#include "AppFeature/Formatting/Typography.h"

#include <gtest/gtest.h>

#include <limits>

namespace mirelund::app {
namespace {
namespace formatting_tests {

// Seconds are first rounded to whole ones and only then are part minutes dropped: 3599.5 becomes
// 3600 and reads "1 hour", while 3659 is 60 minutes and 59 seconds and reads "1 hour" too. A zero
// part is left out unless it is all there is, as for 30 seconds. Hours are not gathered into days,
// so 86400 gives "24 hours".
TEST(LengthText, SpellsLengthsInWordsDroppingPartMinutes) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {30, "0 minutes"},          {59.5, "1 minute"},   {90, "1 minute"},          {900, "15 minutes"},
        {3600, "1 hour"},           {3659, "1 hour"},     {3660, "1 hour 1 minute"}, {5400, "1 hour 30 minutes"},
        {7260, "2 hours 1 minute"}, {86'400, "24 hours"}, {3599.5, "1 hour"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(LengthText::spelled(c.seconds), c.text);
    }
}

// Follows the same rounding as `spelled`: 3599.5 gives "1h", but 59 is a whole number of seconds
// already and stays "0m". Minutes are left out when they are zero, so 3630 gives "1h".
TEST(LengthText, WritesBriefLengthsForChips) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {59, "0m"}, {900, "15m"}, {3600, "1h"}, {3630, "1h"}, {5400, "1h30m"}, {14'400, "4h"}, {3599.5, "1h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(LengthText::brief(c.seconds), c.text);
    }
}

// Unlike `spelled`, the countdown does not round the seconds first: 59.9 is still "less than a
// minute" and 119.9 is still "1 minute", so it does not name a minute that is not yet full.
TEST(LengthText, CountsNounsAndCountsDownToAStart) {
    EXPECT_EQ(LengthText::counted(0, "minute"), "0 minutes");
    EXPECT_EQ(LengthText::counted(1, "site"), "1 site");
    EXPECT_EQ(LengthText::counted(12, "app"), "12 apps");
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "less than a minute"}, {59.9, "less than a minute"}, {60, "1 minute"},
        {119.9, "1 minute"},       {120, "2 minutes"},           {300, "5 minutes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(LengthText::countdown(c.seconds), c.text);
    }
}

// Seconds into a day whose start is a whole minute from the reference date.
Date at(int hour, int minute, double second) { return Date{86'400.0 * 9000 + hour * 3600 + minute * 60 + second}; }

// A date within one second of a whole minute, on either side and with the second itself included,
// counts as that minute in both directions. Only other dates are rounded up or down.
TEST(MinuteRounding, SnapsWithinASecondThenRoundsUpOrDown) {
    struct Case {
        const char* name;
        Date date;
        Date up;
        Date down;
    };
    // 10:24:01.5 is past the snap, so it goes up to 10:25 and down to 10:24, while 10:24:59.5
    // gives 10:25 both ways. The last row needs true rounding down: -30 must go to -60, where
    // cutting towards zero would give 0.
    const Case cases[] = {
        {"on the minute", at(10, 24, 0), at(10, 24, 0), at(10, 24, 0)},
        {"just after, within the snap", at(10, 24, 0.6), at(10, 24, 0), at(10, 24, 0)},
        {"one second after, inclusive", at(10, 24, 1), at(10, 24, 0), at(10, 24, 0)},
        {"past the snap", at(10, 24, 1.5), at(10, 25, 0), at(10, 24, 0)},
        {"mid-minute", at(10, 24, 30), at(10, 25, 0), at(10, 24, 0)},
        {"just before, within the snap", at(10, 23, 59.2), at(10, 24, 0), at(10, 24, 0)},
        {"half a second before", at(10, 24, 59.5), at(10, 25, 0), at(10, 25, 0)},
        {"before the reference date", Date{-30}, Date{0}, Date{-60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MinuteRounding::roundedUpToMinute(c.date), c.up);
        EXPECT_EQ(MinuteRounding::roundedDownToMinute(c.date), c.down);
    }
    // There is no snap here. 10:23:59.9 stays in 10:23, although `roundedDownToMinute` would take
    // it to 10:24.
    EXPECT_EQ(MinuteRounding::startOfMinute(at(10, 23, 59.9)), at(10, 23, 0));
}

// The zone comes from the calendar and the style from the locale: one date reads 09:25 or 10:25 by
// zone, and only the English text carries a day period.
TEST(ClockTime, FormatsTheShortTimeOfTheInjectedLocaleInTheCalendarsZone) {
    const auto utc = Calendar::inZone("UTC");
    const auto berlin = Calendar::inZone("Europe/Berlin");
    // Both calendars are dereferenced below, so a zone that could not be found must end the test
    // here.
    ASSERT_TRUE(utc && berlin);
    // 2026-01-15 09:25 UTC, 10:25 in Berlin's winter time.
    const Date date = *utc->date({2026, 1, 15}, 9, 25);
    EXPECT_EQ(ClockTime::text(date, "de_DE", *utc), "09:25");
    EXPECT_EQ(ClockTime::text(date, "de_DE", *berlin), "10:25");
    // The locale's own spacing before the day period (a narrow no-break space in current locale data).
    const std::string english = ClockTime::text(date, "en_US", *berlin);
    EXPECT_TRUE(english.starts_with("10:25")) << english;
    EXPECT_TRUE(english.ends_with("AM")) << english;
    // A date that is not finite has no time of day and gives an empty text.
    EXPECT_EQ(ClockTime::text(Date{std::numeric_limits<double>::infinity()}, "en_US", *utc), "");
}

// These take minutes since midnight and no locale: 425 is 7 × 60 + 5. The end of the day, 1440,
// wraps to "00:00".
TEST(ClockTime, WritesScheduleMinutesAndWindowsInTwentyFourHours) {
    EXPECT_EQ(ClockTime::ofMinute(425), "07:05");
    EXPECT_EQ(ClockTime::ofMinute(0), "00:00");
    EXPECT_EQ(ClockTime::ofMinute(1440), "00:00");
    struct Case {
        const char* name;
        int start;
        double duration;
        const char* text;
    };
    // The end is the start plus the whole minutes of the duration, wrapped at 1440. 450 and 5430
    // seconds make 450 + 90 = 540, or 09:00; 1380 and 7200 seconds make 1500, which wraps to 60,
    // or 01:00. A whole day therefore starts and ends on the same text.
    const Case cases[] = {
        {"morning", 540, 7200, "09:00\u201311:00"},
        {"fraction of a minute dropped", 450, 5430, "07:30\u201309:00"},
        {"past midnight", 1380, 7200, "23:00\u201301:00"},
        {"a whole day", 0, 86'400, "00:00\u201300:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClockTime::window(c.start, c.duration), c.text);
    }
}

// The expected values are written as bytes, so the test does not lean on how similar-looking
// characters, such as the two dashes, appear in an editor.
TEST(Typography, CharactersAreTheirUtf8BytesAndQuotesWrapNames) {
    EXPECT_EQ(Typography::nonBreakingHyphen, "\xE2\x80\x91");
    EXPECT_EQ(Typography::separator, " \xC2\xB7 ");
    EXPECT_EQ(Typography::enDash, "\xE2\x80\x93");
    EXPECT_EQ(Typography::emDash, "\xE2\x80\x94");
    EXPECT_EQ(Typography::apostrophe, "\xE2\x80\x99");
    EXPECT_EQ(Typography::ellipsis, "\xE2\x80\xA6");
    // The literal is split because a hex escape takes every hex digit that follows: joined up, the
    // "De" of "Deep" would be read as part of the \x9C escape.
    EXPECT_EQ(Typography::quoted("Deep work"), "\xE2\x80\x9C"
                                               "Deep work"
                                               "\xE2\x80\x9D");
}

// Covers three rules at once: the longest fitting row is used, it must stand as whole words, and
// its replacement gets a capital where a sentence begins.
TEST(PlatformWords, PutsLinuxWordsInTheSentencesAndLeavesEverythingElse) {
    struct Case {
        const char* name;
        const char* text;
        const char* worded;
    };
    // A sentence begins at the start of the text, after a full stop even with an opening quote
    // between, and after a line break, but not after a dash: "— Safari" becomes "— your browser".
    // Letters, digits and underscores next to the words stop a match, so "Safari2" and "macOS_x"
    // stay. Characters outside ASCII need telling apart: the é in "Macé" belongs to the word,
    // while the typographic apostrophe in "Mac’s" ends it.
    const Case cases[] = {
        {"your Mac", "Restart your Mac to finish updating Mirelund.",
         "Restart your computer to finish updating Mirelund."},
        {"macOS, with typographic quotes around what it said", "The filter didn’t turn on. macOS said: “no”",
         "The filter didn’t turn on. Linux said: “no”"},
        {"a longer row wins over the rows inside it",
         "It needs your approval in System Settings → General → Login Items & Extensions, so no session can start.",
         "It needs your approval in Startup Applications, so no session can start."},
        {"the shorter rows where the longer do not fit", "Open Login Items… or Open System Settings",
         "Open Startup Applications… or Open Settings"},
        {"at the start of a text", "Safari is covered", "Your browser is covered"},
        {"at the start of a sentence, inside quotes", "Done. “Safari stops being blocked.”",
         "Done. “Your browser stops being blocked.”"},
        {"after a line break", "Heading\nSafari isn't blocked", "Heading\nYour browser isn't blocked"},
        {"inside a sentence", "To cover Safari, turn on the filter. Almost there — Safari isn't blocked yet",
         "To cover your browser, turn on the filter. Almost there — your browser isn't blocked yet"},
        {"a possessive, straight or typographic", "this Mac's firewall and your Mac’s disk",
         "this computer's firewall and your computer’s disk"},
        {"a row found capitalised", "The menu bar icon comes back. Your Mac restarts.",
         "The top bar icon comes back. Your computer restarts."},
        {"the relay's sentences",
         "iCloud Private Relay sends Safari's lookups through Apple. Turn it off in System "
         "Settings → Apple ID → iCloud.",
         "Private Relay sends your browser's lookups through its provider. Turn it off in your browser's settings."},
        {"the password prompt and the file manager",
         "macOS asks for Touch ID or a password. It shows itself in Finder: drag it to the Trash.",
         "Linux asks for a password. It shows itself in the file manager: drag it to the Trash."},
        {"the filter's approval is a password",
         "Allowed in System Settings → General → Login Items & Extensions → Network Extension. That switch only lets "
         "the filter be installed. macOS has the request. Allow Mirelund under Network Extensions, and this updates "
         "by itself.",
         "Allowed with an administrator's password, which only lets the filter be installed. Linux has the request. "
         "Enter an administrator's password when asked, and this updates by itself."},
        {"every wording of the filter's approval is the password prompt",
         "Waiting for your approval in System Settings. Waiting for you to allow it in System Settings, or in the "
         "alert macOS shows. The filter is still off. Allow it when macOS asks, then try again.",
         "Waiting for an administrator's password. Waiting for an administrator's password in the prompt Linux "
         "shows. The filter is still off. Enter an administrator's password when asked, then try again."},
        {"platform words inside other words",
         "your MacBook, an iMac, the Mach service, Contents/MacOS/Mirelund, coverSafari, Safari2, macOS_x",
         "your MacBook, an iMac, the Mach service, Contents/MacOS/Mirelund, coverSafari, Safari2, macOS_x"},
        {"a letter of another script is part of the word", "your Macé and éSafari", "your Macé and éSafari"},
        {"no platform words", "“Deep work” starts in 1 min", "“Deep work” starts in 1 min"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto worded = PlatformWords::forLinux(c.text);
        EXPECT_EQ(worded, c.worded);
        // The Linux wording must not itself contain anything the table would replace, so text that
        // passes through twice comes out the same.
        EXPECT_EQ(PlatformWords::forLinux(worded), worded) << "worded twice";
    }
}

// Goes through the table itself, so a new row is checked without adding a case here.
TEST(PlatformWords, EachRowInsideASentenceGivesItsOwnWords) {
    // A row placed after a row that holds its words would never be reached.
    for (const auto& row : PlatformWords::table()) {
        SCOPED_TRACE(std::string(row.partWords));
        // The words around the row put it in mid-sentence with a space on both sides. It is then a
        // whole word and gets no capital, so the result must be exactly the row's own Linux words.
        // If an earlier row took part of it, the rest would be left over and the texts would
        // differ.
        EXPECT_EQ(PlatformWords::forLinux("in " + std::string(row.partWords) + " now"),
                  "in " + std::string(row.linuxWords) + " now");
    }
}

} // namespace formatting_tests
} // namespace
} // namespace mirelund::app

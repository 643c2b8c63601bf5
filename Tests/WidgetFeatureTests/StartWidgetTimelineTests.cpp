/*
 * Checks the list of dated faces that the start widget shows over the coming day. One table test
 * feeds a snapshot and a press to StartWidgetTimeline::entries and compares each entry's offset
 * from T and its kind of face. A second test compares whole faces, with the words taken from the
 * session, window and set-up. Together the rows fix an order of precedence: a notice beats a
 * running session, which beats an armed press or a window, and a window beats the plain set-up.
 */
#include "WidgetFeature/StartWidgetTimeline.h"

#include <gtest/gtest.h>

#include <functional>

namespace mirelund::widget {
namespace {

// Every time here is an offset from this moment. It falls at 06:13:20 UTC, which is where the
// minutes in texts such as "Ends at 07:13" come from.
const Date T{800'000'000};
const Uuid kTimelineArm = *Uuid::parse("00000000-0000-0000-0000-0000000000AA");

WidgetSetup timelineSetup() {
    return {{{*Uuid::parse("00000000-0000-0000-0000-000000000111"), "Social", "person.2.fill", "blue"},
             {*Uuid::parse("00000000-0000-0000-0000-000000000112"), "News", "newspaper.fill", "indigo"}},
            3'600,
            std::nullopt,
            "d"};
}

// Offsets are seconds from T, so a negative `from` means the session has already begun.
WidgetSnapshot::Session sessionBetween(double from, double to) {
    return {{"Social + News"}, timelineSetup().lists, T + from, T + to};
}

WidgetSnapshot::Window windowBetween(const char* name, double from, double to) { return {{name}, T + from, T + to}; }

// The face's kind, as the tables name it.
std::string kindOf(const StartWidgetFace& face) {
    // index() is a position, so these names must stand in the order of the face's alternatives. A
    // reordered alternative would be mislabelled, and an added one would read past the array.
    static const char* names[] = {"ready", "confirming", "running", "scheduled", "notice", "empty"};
    return names[face.face.index()];
}

// `moments` and `faces` run in parallel: the face at a position is the one shown from the moment
// at that position.
struct TimelineCase {
    const char* name;
    WidgetSnapshot snapshot;
    WidgetPress press;
    std::vector<double> moments; // seconds after T
    std::vector<std::string> faces;
};

TEST(StartWidgetTimeline, EntriesChangeFaceAtEachMomentByTheFirstRuleThatApplies) {
    // Rows that skip this helper have no set-up, so their fallback face is "empty" instead of
    // "ready".
    const auto withSetup = [](WidgetSnapshot s) {
        s.setup = timelineSetup();
        return s;
    };
    // Pressed two seconds before T with a 15-second life, hence an end at T + 13.
    const WidgetPress armed{.armed = WidgetPress::Armed{kTimelineArm, timelineSetup(), T - 2, T + 13}};
    const WidgetPress noticed{.notice = WidgetPress::Notice{"Apps need the network filter", T + 15}};
    WidgetPress both = armed;
    both.notice = noticed.notice;
    // An end is exclusive: a session ending at 0 is already over, and one ending at 86'400 gives
    // way in the horizon's own entry. Moments before T or past the horizon add no entry, so the
    // session of 90'000 seconds yields just 0 and 86'400, both running. Equal moments merge, as at
    // 20 between the back-to-back windows. The inverted window still adds its 40 and 50, though
    // its face never shows.
    const TimelineCase cases[] = {
        {"set-up only", withSetup({}), {}, {0, 86'400}, {"ready", "ready"}},
        {"armed two seconds ago", withSetup({}), armed, {0, 5, 86'400}, {"confirming", "ready", "ready"}},
        {"notice", withSetup({}), noticed, {0, 5, 86'400}, {"notice", "ready", "ready"}},
        {"session",
         withSetup({.session = sessionBetween(-900, 2'700)}),
         {},
         {0, 2'700, 86'400},
         {"running", "ready", "ready"}},
        {"window ahead",
         {.windows = {windowBetween("Mornings", 3'600, 7'200)}},
         {},
         {0, 3'600, 7'200, 86'400},
         {"empty", "scheduled", "empty", "empty"}},
        {"empty", {}, {}, {0, 86'400}, {"empty", "empty"}},
        {"notice beats armed press", withSetup({}), both, {0, 5, 86'400}, {"notice", "ready", "ready"}},
        {"running hides the armed press",
         withSetup({.session = sessionBetween(-10, 100)}),
         armed,
         {0, 5, 100, 86'400},
         {"running", "running", "ready", "ready"}},
        {"notice over running",
         withSetup({.session = sessionBetween(-10, 100)}),
         noticed,
         {0, 5, 100, 86'400},
         {"notice", "running", "ready", "ready"}},
        {"running wins over a window, which shows after",
         {.session = sessionBetween(-10, 100), .windows = {windowBetween("W", -50, 500)}},
         {},
         {0, 100, 500, 86'400},
         {"running", "scheduled", "empty", "empty"}},
        {"back-to-back windows",
         {.windows = {windowBetween("A", 10, 20), windowBetween("B", 20, 30)}},
         {},
         {0, 10, 20, 30, 86'400},
         {"empty", "scheduled", "scheduled", "empty", "empty"}},
        {"session ending now", withSetup({.session = sessionBetween(-10, 0)}), {}, {0, 86'400}, {"ready", "ready"}},
        {"session ending at the horizon",
         withSetup({.session = sessionBetween(-10, 86'400)}),
         {},
         {0, 86'400},
         {"running", "ready"}},
        {"session ending in 25 hours",
         withSetup({.session = sessionBetween(-10, 90'000)}),
         {},
         {0, 86'400},
         {"running", "running"}},
        {"armed press lapsing now",
         withSetup({}),
         {.armed = WidgetPress::Armed{kTimelineArm, timelineSetup(), T - 15, T}},
         {0, 86'400},
         {"ready", "ready"}},
        {"inverted window never applies",
         {.windows = {windowBetween("X", 50, 40)}},
         {},
         {0, 40, 50, 86'400},
         {"empty", "empty", "empty", "empty"}},
    };
    const auto calendar = *Calendar::inZone("UTC");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entries = StartWidgetTimeline::entries(c.snapshot, c.press, T, calendar, "en_US");
        std::vector<double> moments;
        std::vector<std::string> faces;
        for (const auto& entry : entries) {
            moments.push_back(entry.date - T);
            faces.push_back(kindOf(entry.face));
        }
        // Whole vectors are compared, so a missing, extra or misplaced entry fails too. Exact
        // equality of doubles works because the offsets are whole seconds.
        EXPECT_EQ(moments, c.moments);
        EXPECT_EQ(faces, c.faces);
    }
}

TEST(StartWidgetTimeline, FacesCarryTheWordsOfTheirRecords) {
    const auto calendar = *Calendar::inZone("UTC");
    // The session's name and single list differ from the set-up's, so a face that took its words
    // from the wrong record would not match.
    WidgetSnapshot snapshot{.setup = timelineSetup(),
                            .session =
                                WidgetSnapshot::Session{{"Morning"}, {timelineSetup().lists[1]}, T - 60, T + 3'600},
                            .windows = {windowBetween("Mornings", 7'200, 10'800)}};
    const WidgetPress armed{.armed = WidgetPress::Armed{kTimelineArm, timelineSetup(), T - 2, T + 13}};
    const auto entries = StartWidgetTimeline::entries(snapshot, armed, T, calendar, "en_GB");
    // The window counts twice, for its start at 7'200 and its end at 10'800, which brings the
    // total to six.
    ASSERT_EQ(entries.size(), 6u); // now, the armed press's end, the session's end, the window, the horizon
    EXPECT_EQ(entries[0].face,
              (StartWidgetFace{StartWidgetFace::Running{
                  "Morning", {timelineSetup().lists[1]}, "News", {T - 60, T + 3'600}, "Ends at 07:13"}}));
    // The armed press ends while the session runs, so its moment gets an entry whose face is the
    // same as before.
    EXPECT_EQ(entries[1].face, entries[0].face);
    // The set-up is present here as well, so this also shows a window taking precedence over the
    // ready face.
    EXPECT_EQ(entries[3].face, (StartWidgetFace{StartWidgetFace::Scheduled{"Mornings", "Scheduled until 09:13"}}));
    const StartWidgetFace::Ready ready{"Social + News", timelineSetup().lists, "Social, News", "Start \u00B7 1 hr",
                                       "1 hr \u00B7 Social + News"};
    EXPECT_EQ(StartWidgetTimeline::ready(timelineSetup(), "en_US"), ready);
    // This entry was made for en_GB and `ready` for en_US; they match because both locales are
    // expected to shorten the hour to "1 hr".
    EXPECT_EQ(entries[2].face, StartWidgetFace{ready});
}

} // namespace
} // namespace mirelund::widget

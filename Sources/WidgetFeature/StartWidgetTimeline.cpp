/*
 * Works out when the start widget's face can change within the coming day and picks one face for
 * each such moment. entries() fixes the question state once from the press record and hands the
 * same value to moments() and faceAt(), so the moment at which the question ends is also the first
 * one whose face no longer shows it. The texts on the faces come from StartWidgetWords.
 */
#include "WidgetFeature/StartWidgetTimeline.h"

#include "WidgetFeature/StartWidgetWords.h"

#include <algorithm>

namespace mirelund::widget::StartWidgetTimeline {

namespace {

[[nodiscard]] std::vector<std::string> namesOf(const std::vector<WidgetList>& lists) {
    std::vector<std::string> names;
    names.reserve(lists.size());
    for (const auto& list : lists) names.push_back(list.name);
    return names;
}

// The tests run in order of precedence and the first match wins: notice, running session,
// scheduled window, armed press, saved setup, empty face. An armed press therefore stays hidden
// while a session or window covers the moment. Spans are half-open: a session that ends at 10:00
// is already over in the entry for 10:00, so that entry shows what follows it.
[[nodiscard]] StartWidgetFace faceAt(Date moment, const WidgetSnapshot& snapshot, const Question& question,
                                     const Calendar& calendar, std::string_view locale) {
    using Face = StartWidgetFace;
    const bool asking = moment < question.ends;
    if (asking && question.notice) return {Face::Notice{question.notice->text}};
    if (const auto& session = snapshot.session; session && session->startedAt <= moment && moment < session->endsAt) {
        return {Face::Running{StartWidgetWords::name(session->names),
                              session->lists,
                              StartWidgetWords::listNames(namesOf(session->lists)),
                              {session->startedAt, session->endsAt},
                              StartWidgetWords::ends(session->endsAt, calendar, locale)}};
    }
    // Where windows overlap, the first in snapshot order supplies the face and its end time.
    for (const auto& window : snapshot.windows) {
        if (window.startsAt <= moment && moment < window.endsAt) {
            return {Face::Scheduled{StartWidgetWords::name(window.names),
                                    StartWidgetWords::scheduled(window.endsAt, calendar, locale)}};
        }
    }
    if (asking && question.armed) return {Face::Confirming{ready(question.armed->setup, locale), question.armed->id}};
    if (snapshot.setup) return {ready(*snapshot.setup, locale)};
    return {Face::Empty{}};
}

} // namespace

Question Question::of(const WidgetPress& press, Date now) {
    return {press.armedAt(now), press.noticeAt(now), now + questionLength};
}

std::vector<Date> moments(const WidgetSnapshot& snapshot, const Question& question, Date now) {
    const Date end = now + horizon;
    std::vector<Date> found{now, end};
    if (question.isAsked()) found.push_back(question.ends);
    if (snapshot.session) found.push_back(snapshot.session->endsAt);
    for (const auto& window : snapshot.windows) {
        found.push_back(window.startsAt);
        found.push_back(window.endsAt);
    }
    // Both bounds are inclusive, so now and end survive. Sorting has to come before unique, which
    // drops only neighbouring duplicates. With now at 0, no question or session, and windows from
    // -100 to 3,600 and from 3,600 to 7,200, the result is 0, 3,600, 7,200 and 86,400.
    std::erase_if(found, [&](Date moment) { return !(now <= moment && moment <= end); });
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::vector<Entry> entries(const WidgetSnapshot& snapshot, const WidgetPress& press, Date now, const Calendar& calendar,
                           std::string_view locale) {
    const auto question = Question::of(press, now);
    std::vector<Entry> result;
    for (const auto moment : moments(snapshot, question, now)) {
        result.push_back({moment, faceAt(moment, snapshot, question, calendar, locale)});
    }
    return result;
}

StartWidgetFace::Ready ready(const WidgetSetup& setup, std::string_view locale) {
    const auto names = namesOf(setup.lists);
    auto name = StartWidgetWords::name(names);
    // The question text reads the name, so it has to be built before the name is moved into the
    // result.
    auto question = StartWidgetWords::question(name, setup.duration, locale);
    return {std::move(name), setup.lists, StartWidgetWords::listNames(names),
            StartWidgetWords::startTitle(setup.duration, locale), std::move(question)};
}

} // namespace mirelund::widget::StartWidgetTimeline
